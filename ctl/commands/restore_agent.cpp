// One agent of a restore: deciding, writing its before state back, and its row.

#include "ctl/commands/restore_agent.h"

#include <memory>
#include <string>
#include <vector>

#include "migration/connection.h"
#include "printsvc/attribute_ids.h"
#include "text/code_page.h"

namespace {

// UTF-8 (as the plan holds it) as the client interface takes a text:
// zero-terminated UTF-16 code units. The plan's reader lets only valid
// UTF-8 through.
std::vector<KVUnicode> ClientText(const std::string& utf8) {
  const std::u16string utf16 = text::Utf8ToUtf16(utf8);
  std::vector<KVUnicode> units(utf16.begin(), utf16.end());
  units.push_back(0);
  return units;
}

// The row's status word. `walked`: the walk that should have met the agent
// went over every agent, so an agent it did not meet is not on the manager.
const char* StatusName(const AgentDecision& d, bool dryRun, bool readBack, bool walked) {
  switch (d.decision) {
    case Decision::Missing:
      return walked ? "missing" : "not-reached";
    case Decision::ReadFailed:
      return "failed";
    case Decision::Unchanged:
      return "unchanged";
    case Decision::ChangedSincePlan:
      return "changed-since-plan";
    case Decision::WriteFailed:
      return "failed";
    case Decision::Restore:
      break;
  }
  if (dryRun) return "would-restore";
  return readBack ? "restored" : "failed";
}

// The note of a failing call.
std::string CallNote(const char* call, KVStatus status) {
  return std::string(call != nullptr ? call : "a call") + " failed (status " + std::to_string(status) +
         ")";
}

}  // namespace

void DecideAgent(const AgentFacts& facts, const PlanAgent& agent, bool force, bool dryRun,
                 AgentDecision* d) {
  if (facts.failedCall != nullptr) {
    // What was read may not be what the agent holds: nothing is decided.
    d->decision = Decision::ReadFailed;
    d->call = facts.failedCall;
    d->status = facts.failedStatus;
    return;
  }
  const PlanState now = StateOf(facts.loadStringW, facts.ph, facts.snapin);
  if (CountsAsRestored(now, agent.before, agent.after)) {
    d->decision = Decision::Unchanged;
    return;
  }
  if (StandOf(now, agent.before, agent.after) == StateStand::kElsewhere) {
    if (!force) {
      d->decision = Decision::ChangedSincePlan;
      return;
    }
    d->forced = true;
  }
  d->decision = Decision::Restore;
  if (dryRun) return;
  int written = 0;
  d->status = WriteBeforeState(LibraryContext, facts.objectId, agent.before, &written, &d->call);
  if (d->status != 0) d->decision = Decision::WriteFailed;
}

RestoreRowText RowText(const AgentDecision& e, const PlanAgent& agent, const ReadBack& read, bool dryRun,
                       const WalkVerdict& firstWalk, const WalkVerdict& bothWalks) {
  const PlanState* now = read.now;
  const bool walked = bothWalks.wentOverAll;
  const bool readBack = now != nullptr && ReadsBackAsBefore(*now, agent.before);
  // An agent the first walk did not meet is missing only when that walk
  // went over every agent.
  const bool missingKnown = e.decision == Decision::Missing ? firstWalk.wentOverAll : walked;
  RestoreRowText row{StatusName(e, dryRun, readBack, missingKnown), ""};
  std::string& note = row.note;
  const bool written = e.decision == Decision::Restore && !dryRun;
  if (e.decision == Decision::Missing && !missingKnown) {
    note = "the manager's agents could not all be read; nothing written, run the same restore again";
  } else if (e.decision == Decision::ReadFailed) {
    note = CallNote(e.call, e.status) + " while the agent was read; nothing written, run the same "
           "restore again";
  } else if (e.decision == Decision::WriteFailed) {
    note = CallNote(e.call, e.status) + "; nothing written, run the same restore again";
  } else if (written && read.failedCall != nullptr) {
    note = "written; reading it back failed: " + CallNote(read.failedCall, read.status) +
           " (run the same restore again to see it)";
  } else if (written && now == nullptr) {
    // The second walk did not meet it: it stopped, or the agent went.
    row.status = UnmetAgentResult(bothWalks);
    note = walked ? "written, then not found on the manager"
                  : "written; not read back, the walk failed first (run the same restore again)";
  } else if (written && !readBack) {
    note = "read back differently from what was written";
  } else if (e.decision == Decision::ChangedSincePlan) {
    note = "changed since the plan; left as it is (--force writes it anyway)";
  }
  if (e.forced) note = "changed since the plan; restored because of --force";
  if (now != nullptr && e.decision != Decision::ChangedSincePlan) {
    const std::string kept = KeptAttributesNote(*now, agent.before);
    if (!kept.empty()) note += (note.empty() ? "" : "; ") + kept;
  }
  return row;
}

KVStatus WriteBeforeState(KVHandle ctx, uint32_t objectId, const PlanState& before, int* written,
                          const char** failedCall) {
  *written = 0;
  *failedCall = nullptr;
  // The texts and their value records stay in place until the modification
  // has been sent.
  std::vector<std::vector<KVUnicode>> texts;
  std::vector<const StateAttribute*> attributes;
  for (int i = 0; i < kStateAttributeCount; ++i) {
    if (before.values[i].kind != StateValue::Kind::kText) continue;
    texts.push_back(ClientText(before.values[i].text));
    attributes.push_back(&kStateAttributes[i]);
  }
  if (attributes.empty()) return 0;
  std::vector<ValueRecord> values(attributes.size());

  KVHandle modification = 0;
  AvpRecord avp = {};
  AvpRecord* record = &avp;
  KVStatus status = KVDPASCreateRef(ctx, 0, &modification, &record);
  if (status == 0 && modification == 0) status = -1;
  if (status != 0) *failedCall = "KVDPASCreateRef";
  for (size_t i = 0; status == 0 && i < attributes.size(); ++i) {
    status = KVDPASAddAttribute(ctx, record, attributes[i]->id, 0);
    if (status != 0) {
      *failedCall = "KVDPASAddAttribute";
      break;
    }
    values[i].kind = attributes[i]->valueKind;
    values[i].data = texts[i].data();
    values[i].size = KVUnicodeSize(texts[i].data());
    // The snap-in value is built as the migration builds it.
    if (attributes[i]->valueKind == KV_VALUE_SNAPIN) values[i].field4 = 2;
    status = KVDPASAddValue(ctx, record, 0, &values[i]);
    if (status != 0) *failedCall = "KVDPASAddValue";
  }
  if (status == 0) {
    status = KVDPPsmModifyMODObjectAttrs(ctx, ManagerRef, kOidPrinterAgentClass, objectId,
                                         modification, 1);
    if (status != 0) *failedCall = "KVDPPsmModifyMODObjectAttrs";
  }
  if (status == 0) *written = static_cast<int>(attributes.size());
  if (modification != 0) KVDPASReleaseRef(ctx, &modification);
  return status;
}
