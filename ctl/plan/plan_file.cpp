// Reading a plan file back agent by agent, and one agent again alone.

#include "ctl/plan/plan_file.h"

#include "ctl/plan/plan_bytes.h"
#include "ctl/plan/plan_events.h"

using plan_reader::ByteSource;
using plan_reader::FileBytes;
using plan_reader::PlanEvents;
using plan_reader::PlanProblem;

// Every member of PlanAgent takes part, so an agent read again from its slice must match in each
// field, its states included.
bool operator==(const PlanAgent& a, const PlanAgent& b) {
  return a.id == b.id && a.named == b.named && a.name == b.name && a.action == b.action &&
         a.before == b.before && a.after == b.after && a.hasOutcome == b.hasOutcome &&
         a.outcome == b.outcome && a.hasConsoleBuffers == b.hasConsoleBuffers &&
         a.consoleBuffers == b.consoleBuffers;
}

std::string ReadPlanFile(std::FILE* file, PlanHeader* header,
                         const std::function<void(const PlanAgent& agent, PlanSlice slice)>& agent) {
  // One byte is taken first so that an empty file gets its own message instead of the parser's;
  // the rewind then starts ByteSource at byte 0, so its positions and the slices it yields are
  // file offsets.
  const int first = std::fgetc(file);
  if (first == EOF) return "the plan file is empty";
  std::rewind(file);
  ByteSource source(file);
  PlanEvents events(&source, &agent);
  try {
    // FileBytes(nullptr) holds EOF, so the range ends once the source hands out the file's end.
    Json::sax_parse(FileBytes(&source), FileBytes(nullptr), &events);
  } catch (const PlanProblem& problem) {
    return problem.message;
  } catch (const Json::parse_error& e) {
    // A parse error after the end was handed out means the JSON stopped in the middle of a value.
    if (source.EndHandedOut()) return "the plan file ends too early (cut short?)";
    return "the plan file is not valid JSON (at byte " + std::to_string(e.byte) + ")";
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds, such as 1e400.
    return "the plan file holds a number too large to read (at byte " + std::to_string(source.Position()) + ")";
  }
  return events.Finish(header);
}

namespace {

// The bytes of `slice`, or false.
bool SliceBytes(std::FILE* file, PlanSlice slice, std::string* bytes) {
  // The length must be at least 1, so the buffer below has a first byte, and no more than the
  // bound the whole reading keeps.
  if (slice.length <= 0 || slice.length > plan_reader::kMaxHeldBytes ||
      std::fseek(file, static_cast<long>(slice.offset), SEEK_SET) != 0) {
    return false;
  }
  bytes->resize(static_cast<size_t>(slice.length));
  return std::fread(&(*bytes)[0], 1, bytes->size(), file) == bytes->size();
}

}  // namespace

bool ReadPlanAgent(std::FILE* file, PlanSlice slice, Json* agent) {
  std::string bytes;
  if (!SliceBytes(file, slice, &bytes)) return false;
  *agent = Json::parse(bytes, nullptr, false);
  return agent->is_object();
}

bool ReadPlanAgent(std::FILE* file, PlanSlice slice, PlanAgent* agent) {
  std::string bytes;
  if (!SliceBytes(file, slice, &bytes)) return false;
  // Built without a source, the events read one agent at depth 0; their problems and the parser's
  // are thrown, and each becomes false here.
  PlanEvents events;
  try {
    if (!Json::sax_parse(bytes, &events)) return false;
  } catch (const PlanProblem&) {
    return false;
  } catch (const Json::exception&) {
    return false;
  }
  return events.TakeAgent(agent);
}
