// The printer-control snap-in update: one modification of the agent through
// the manager, carrying the family's snap-in file name.

#include "migration/snapin.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"
#include "log/migration_log.h"
#include "printsvc/attribute_ids.h"
#include "migration/connection.h"

namespace {

constexpr unsigned kSnapinNameCapacity = 64;  // UTF-16 characters
// Returned when the build's family names neither gateway: no file name was
// chosen, so nothing may be added to the modification.
constexpr int32_t kUnknownFamilyStatus = -1;

}  // namespace

int32_t UpdateSnapin(KVHandle ctx, ObjectRecord* object) {
  KVHandle modification = 0;
  AvpRecord avp = {};
  AvpRecord* record = &avp;
  KVStatus status = KVDPASCreateRef(ctx, 0, &modification, &record);
  if (status != 0) return status;

  // A valid family names exactly one file, so exactly one conversion is made.
  KVUnicode snapinName[kSnapinNameCapacity] = {};
  KVHandle toUnicode = 0;
  KVHandle toLocal = 0;
  KVDPGetConversionHandles(ctx, &toUnicode, &toLocal);
  uint32_t count = 0;
  status = kUnknownFamilyStatus;
  if (const char* fileName = SnapinFileName(GatewayFamily)) {
    status = KVLocalToUnicode(toUnicode, snapinName, kSnapinNameCapacity, fileName, 3, &count);
  }
  if (status == 0) status = KVDPASAddAttribute(ctx, record, kOidPrinterControlSnapin, 0);
  if (status == 0) {
    ValueRecord value = {};
    value.kind = KV_VALUE_SNAPIN;
    value.data = snapinName;
    value.size = KVUnicodeSize(snapinName);
    value.field4 = 2;
    value.field5 = 0;
    status = KVDPASAddValue(ctx, record, 0, &value);
    // The value and the name stay in place until the modification is sent.
    if (status == 0) {
      status = KVDPPsmModifyMODObjectAttrs(ctx, ManagerRef, kOidPrinterAgentClass, object->objectId,
                                           modification, 1);
    }
  }
  if (status == 0) LogDebug(1, "Printer Control Snapin attributes were successfully updated.\r\n");
  if (modification != 0) KVDPASReleaseRef(ctx, &modification);
  return status;
}
