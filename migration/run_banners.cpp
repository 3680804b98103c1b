// The run banners of the migration log.

#include "migration/run_banners.h"

#include "log/migration_log.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"

const char kDefaultLogPath[] = "c:\\Migration.log";

namespace {

const char kZebStartBanner[] =
    "\n\n=========================Start of Logging for ZEBGATE.SRX============================";
const char kTolStartBanner[] =
    "\n\n=========================Start of Logging for TOLGATE.SRX============================";
const char kEndBanner[] = "\n\n=========================End of Logging============================";

}  // namespace

void LogStartBanner() {
  const bool zebgate = EqualsIgnoreAsciiCase(GatewayFamily, "zebgate") &&
                       !EqualsIgnoreAsciiCase(GatewayFamily, "tolgate");
  LogAlways(zebgate ? kZebStartBanner : kTolStartBanner);
}

void LogEndBanner() { LogAlways(kEndBanner); }
