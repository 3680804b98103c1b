// regatectl plan: connects as regate does, walks every agent read-only and
// shows for each what a migration run would do to it now. Rows are streamed
// as the agents arrive; the JSON form is the plan file that restore reads.

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "ctl/base/problem.h"
#include "ctl/base/text.h"
#include "ctl/commands/commands.h"
#include "ctl/commands/manager_names.h"
#include "ctl/output/output.h"
#include "ctl/output/progress.h"
#include "ctl/plan/plan_file.h"
#include "migration/agent_prediction.h"
#include "migration/agent_reader.h"
#include "migration/connection.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"

namespace {

// Its keys must match FlatRow's: the state columns are each kStateAttributes key with "Before" or
// "After" appended, so a state attribute added there needs its two columns here too.
const RowLayout kLayout = {{{"id", "Id", 5},
                            {"name", "Agent", 24},
                            {"action", "Action", 17},
                            {"outcome", "Outcome", 7},
                            {"qte", "QTe", 5},
                            {"queueName", "Queue", 11},
                            {"consoleBuffers", "Buffers", 7},
                            {"loadStringBefore", "Load string", 30},
                            {"loadStringAfter", "New load string", 30},
                            {"phBefore", "PH", 10},
                            {"phAfter", "New PH", 10},
                            {"snapinBefore", "Snap-in", 12},
                            {"snapinAfter", "New snap-in", 12},
                            {"reason", "Reason", 0}},
                           "agents",
                           "",
                           "action",
                           "Migration plan"};


// The plan's creation time in UTC to the second, ending in Z; the 20-character text fits the
// 32-byte buffer.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

// Lowercases ASCII A–Z only, without the locale, so "ZEBGATE" is recorded as "zebgate"; other
// bytes, UTF-8 ones included, stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The agent's state after a migration run: its before, with what the
// migration writes.
PlanState AfterOf(const PlanState& before, const AgentPrediction& p) {
  PlanState after = before;
  const auto text = [](std::string value) { return StateValue{StateValue::Kind::kText, std::move(value)}; };
  // Only a converted agent gets the new load string and the emptied PH; every other action keeps
  // its before values.
  if (p.action == PlanAction::Convert) {
    after.values[kStateLoadString] = text(ClientTextToUtf8(p.newLoadStringW));
    after.values[kStatePh] = text("");  // the migration writes the empty PH text
  }
  // A family gateway's snap-in is written even when the agent is not converted, which is why
  // restore also chooses agents whose after differs from their before.
  if (p.familyGateway && p.snapinFile != nullptr) after.values[kStateSnapin] = text(p.snapinFile);
  return after;
}

// The agent's row of the plan file.
Json PlanRow(const AgentFacts& facts, const AgentPrediction& p, const PlanState& before,
             const PlanState& after) {
  Json row = Json::object();
  row["id"] = facts.objectId;
  // A name that is not plain text is null rather than an empty string.
  row["name"] = facts.nameW.state == AttributeState::Text ? Json(ClientTextToUtf8(facts.nameW.text))
                                                          : Json(nullptr);
  row["before"] = StateJson(before);
  row["action"] = PlanActionName(p.action);
  row["outcome"] = p.outcome;
  // QTe means something only for a family gateway: true when qte is 1, null for any other agent.
  row["qte"] = p.familyGateway ? Json(p.qte == 1) : Json(nullptr);
  row["queueName"] = p.queueName != nullptr ? Json(p.queueName) : Json(nullptr);
  // The after is the before changed: its new members come last.
  row["after"] = StateJson(after, before);
  row["consoleBuffers"] = p.consoleBuffers;
  std::string reason = LocalToUtf8(p.reason);
  // The migration logs the name, and looks the agent's printer up by it, in
  // the code page: a character the code page lacks is '?' there.
  if (facts.head.nameRead && facts.nameW.state == AttributeState::Text) {
    const std::string logged = LocalToUtf8(facts.name);
    // Any note is appended to the predictor's own reason, separated by "; " when there is one.
    if (logged != row["name"]) {
      reason += std::string(reason.empty() ? "" : "; ") + "code page " + std::to_string(LocalCodePage()) +
                " lacks characters of the name: the migration logs it as " + logged;
    }
  }
  row["reason"] = reason.empty() ? Json(nullptr) : Json(reason);
  return row;
}

// The same row with the states spread over columns, for table and CSV.
Json FlatRow(const Json& row, const PlanState& before, const PlanState& after) {
  Json flat = Json::object();
  // Plain members are copied as they are; the nested before and after objects become one column
  // per attribute below.
  for (const char* key : {"id", "name", "action", "outcome", "qte", "queueName", "consoleBuffers"}) {
    flat[key] = row[key];
  }
  for (int i = 0; i < kStateAttributeCount; ++i) {
    flat[std::string(kStateAttributes[i].key) + "Before"] = StateCell(before.values[i]);
    flat[std::string(kStateAttributes[i].key) + "After"] = StateCell(after.values[i]);
  }
  flat["reason"] = row["reason"];
  return flat;
}

}  // namespace

int RunPlan(const PlanOptions& options) {
  const OutputFormat format = options.output.format;
  // A family for which SnapinFileName knows no snap-in file is refused here, before any connection
  // is made.
  const std::string family = options.family.empty() ? std::string(GatewayFamily) : options.family;
  if (SnapinFileName(family.c_str()) == nullptr) {
    return BadInput("--family " + family + ": give zebgate or tolgate");
  }
  LocalNames names;
  // Plan uses the workstation's code page; it is recorded in the header so that apply and restore
  // can read the names back in the same one.
  const std::string namesProblem = ManagerNamesToLocal(LocalCodePage(), options.manager, options.tree, &names);
  if (!namesProblem.empty()) return BadInput(namesProblem);

  if (!ConnectManager(names.manager.c_str(), names.tree.c_str(), TellProblem)) {
    // An unreachable manager has its own exit status, distinct from bad input.
    return kExitNotReached;
  }
  std::string error;
  std::unique_ptr<Destination> out = Destination::Open(options.output.path, &error);
  if (!out) return BadInput(error);
  std::unique_ptr<RowWriter> writer = MakeRowWriter(format, kLayout, *out);
  // The codePage recorded here is the one PlanNamesToLocal later holds --code-page to; a plan
  // without it is treated as an older plan.
  writer->Begin({{"format", kPlanFormat},
                 {"version", kPlanVersion},
                 {"family", Lower(family)},
                 {"manager", options.manager},
                 {"tree", options.tree},
                 {"codePage", LocalCodePage()},
                 {"created", UtcNow()}});

  // Indexed by the PlanAction value, so the actions must run from 0 to kPlanActionCount - 1.
  size_t counts[kPlanActionCount] = {};
  // The total is 0 because the number of agents is not known before the walk.
  ProgressLine progress("plan", 0);
  progress.ShareTerminalWith(*out);
  uint64_t walkedCount = 0;
  const KVStatus walked = WalkAgents(
      [&](const AgentFacts& facts) {
        progress.Update(++walkedCount);
        const AgentPrediction prediction = PredictAgent(LibraryContext, facts, family.c_str());
        ++counts[static_cast<int>(prediction.action)];
        const PlanState before = StateOf(facts.loadStringW, facts.ph, facts.snapin);
        const PlanState after = AfterOf(before, prediction);
        const Json row = PlanRow(facts, prediction, before, after);
        // Each row is written as its agent arrives, so memory does not grow with the number of
        // agents.
        writer->Row(format == OutputFormat::kJson ? row : FlatRow(row, before, after));
      },
      TellProblem);

  Json summary = Json::object();
  // Every action is listed, those with a count of 0 included.
  for (int i = 0; i < kPlanActionCount; ++i) {
    summary[PlanActionName(static_cast<PlanAction>(i))] = counts[i];
  }
  writer->End({{"summary", summary}});
  // Commit runs only after End has closed the document; a failed commit is reported as bad input.
  if (!out->Commit(&error)) return BadInput(error);
  const bool unreadable = counts[static_cast<int>(PlanAction::Unreadable)] > 0;
  // A walk that ended with a nonzero status, or even one unreadable agent in a complete walk,
  // gives kExitSomeFailed; otherwise kExitDone.
  return walked != 0 || unreadable ? kExitSomeFailed : kExitDone;
}
