// A migration log read back as runs and agents. A run is what one start of
// regate wrote, from its start banner to its end banner; within it each
// agent's records form a block that its closing text ends. The reader keeps
// only the run at hand and the agent at hand, so memory does not grow with
// the size of the log.
//
// Texts stay in the log's own code page (Windows-1252) here; the output
// converts them.

#ifndef REGATE_CTL_LOG_READER_LOG_RUNS_H_
#define REGATE_CTL_LOG_READER_LOG_RUNS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/log_reader/agent_result.h"
#include "ctl/log_reader/detail_text.h"
#include "ctl/log_reader/log_records.h"

enum class RecordKind;
struct ClassifiedRecord;

// One agent as its block in the log tells it.
struct LoggedAgent {
  int run = 0;
  std::string name;           // empty when the name could not be read
  std::string oldLoadString;  // whole, also when the log split it
  std::string gateway;        // the module token
  std::string newLoadString;  // only for converted agents
  std::string detail;         // failure lines, the reason, the closing text when it failed
  AgentResult result = AgentResult::kInterrupted;
  uint64_t offset = 0;  // where the agent's first record starts in the file
};

// Where two runs of one log overlap: the later run starts while the earlier
// one is still open, and their records interleave from `from` (the later
// run's start banner) on; `evidence` is the first record that shows it.
struct RunOverlap {
  int earlier = 0;  // run numbers
  int later = 0;
  uint64_t from = 0;
  uint64_t evidence = 0;
  bool blockCut = false;  // the earlier run was inside an agent's block at `from`
};

// Every overlap of the log in `file`, read from its start, in the log's
// order (LocateRun's). A log of runs one after the other has none.
std::vector<RunOverlap> FindOverlaps(std::FILE* file);

// "runs 1 and 2 overlap ...": the one-line account of an overlap.
std::string OverlapText(const RunOverlap& overlap);

struct RunInfo {
  int number = 0;       // 1 for the oldest run in the file
  uint64_t offset = 0;  // where its start banner starts
  std::string family;   // from the start banner: "ZEBGATE" or "TOLGATE"
  bool managerReached = true;
  bool enumerationFailed = false;  // the manager's agents could not be enumerated
  bool ended = false;              // the end banner was written
  bool overlapping = false;        // its records interleave with another run's
  RunOverlap overlap;              // the first overlap it is part of
  std::string detail;              // the connection's failure lines
  size_t counts[kAgentResultCount] = {};
};

// "overlapping", "completed", "manager-not-reached", "enumeration-failed" or
// "interrupted".
const char* RunEndName(const RunInfo& run);

class RunReader {
 public:
  // Reads `file` (not owned) from its start.
  explicit RunReader(std::FILE* file, size_t bufferSize = 1 << 16);

  // The overlaps FindOverlaps found in the file: the runs they name are read
  // as overlapping. Without it every run is read on its own.
  void SetOverlaps(std::vector<RunOverlap> overlaps) { overlaps_ = std::move(overlaps); }

  // Moves on to the next run's start banner, skipping what lies before it.
  // False when the file holds no further run.
  bool NextRun();
  // The current run's next agent; false at the run's end, when run() is
  // complete: its end, and the counts of all its agents.
  bool NextAgent(LoggedAgent* agent);
  const RunInfo& run() const { return run_; }

  // Starts again at a run found before (its start banner's offset and its
  // number); NextAgent follows.
  bool SeekRun(uint64_t offset, int number);
  // Reads the one agent whose first record starts at `offset` in run
  // `number`.
  bool ReadAgentAt(uint64_t offset, int number, LoggedAgent* agent);

 private:
  friend struct RunLocation LocateRun(std::FILE* file, int wanted);

  // The next record, or the one given back by Unread; valid until the next
  // Read.
  bool Read(const std::string** record, uint64_t* offset);
  void StartRun(uint64_t offset, const std::string_view family);
  void NoteEvidence(uint64_t offset);
  void Unread();
  void AddRunDetail(const std::string& record);
  void Open(uint64_t offset);
  // Opens a block at a record that does not begin one, unless one is open.
  void OpenTail(uint64_t offset);
  // Ends the agent at hand with `result` into *agent. `closingText` is the
  // record that closed it, if one did; `missingClosing` the note for an
  // agent that no closing text ended.
  // False when the block gives no row: in a stretch where runs overlap, the
  // rest of a block that another block broke.
  bool Finish(LoggedAgent* agent, AgentResult result, const std::string& closingText,
              const char* missingClosing);
  // Where runs overlap: false when the block gives no row; *result becomes
  // kUnattributed when the block's records may be another run's.
  bool Attribute(AgentResult* result, const char* missingClosing);
  // The result that stands, its reasons added to the detail.
  AgentResult Explain(AgentResult result, const std::string& closingText, const char* missingClosing);

  // What a record did to the reading: nothing to give yet, an agent to
  // give, or the end of the run.
  enum class Step { kNext, kAgent, kRunEnd };
  static Step Given(bool agent) { return agent ? Step::kAgent : Step::kNext; }
  // The rest of a line the log split into records of the longest length:
  // true when `record` was taken as the rest of the text at hand.
  bool Continues(RecordKind kind, const std::string& record);
  // Lets the next record continue `text` when the record that ended it was
  // `split`.
  void FollowIfSplit(std::string* text, bool split);
  // Takes a record into the run, or into the agent block at hand.
  Step Take(const ClassifiedRecord& c, const std::string& record, uint64_t offset, LoggedAgent* agent);
  Step TakeEndBanner(uint64_t offset, LoggedAgent* agent);
  Step TakeCallback(RecordKind kind, uint64_t offset, LoggedAgent* agent);
  Step TakeName(std::string_view name, uint64_t offset, LoggedAgent* agent);
  void TakeLoadText(const ClassifiedRecord& c, bool split, uint64_t offset);
  Step TakeCallFailed(std::string_view call, uint64_t offset, LoggedAgent* agent);
  void TakeStepFailed(const std::string& record);

  LogRecordReader records_;
  RunInfo run_;
  bool inRun_ = false;
  // The record read last, which Unread gives back once.
  std::string record_;
  uint64_t recordOffset_ = 0;
  bool unread_ = false;
  // The agent at hand.
  bool open_ = false;
  bool content_ = false;     // more than the debug start line
  bool callFailed_ = false;  // a failing call's line
  bool stopped_ = false;     // a line ending "Continuing with next PA": the agent stopped
  bool migrating_ = false;   // a family-gateway agent: its options were read
  bool conversionError_ = false;  // "Error in the conversion string"
  LoggedAgent agent_;
  std::string* continued_ = nullptr;  // a text the next record may continue
  DetailText detail_;
  DetailText runDetail_;

  // Overlaps. `wholeSegment_`: the run goes on past its end banner up to the
  // next start banner (its records mix with another run's); `region_`: the
  // stricter reading of such a stretch, where only whole blocks give a
  // result; `earlier_`: the run's last block goes on after the next start.
  std::vector<RunOverlap> overlaps_;
  bool scanning_ = false;  // FindOverlaps: every run is read whole
  bool wholeSegment_ = false;
  bool region_ = false;
  bool earlier_ = false;
  bool tail_ = false;       // the block at hand began without its first record
  int dangling_ = 0;        // blocks broken off whose rest has not come yet
  int endBanners_ = 0;      // in the run's stretch of the log
  bool cutAtStart_ = false; // a block was open when the next start banner came
  bool evidence_ = false;   // records no single run writes in this order
  uint64_t evidenceOffset_ = 0;
};

// Where the runs of a log start: their number, and the start banner's
// offset of run `wanted` (0: of the last run); and where runs overlap. One
// reading of the whole file.
struct RunLocation {
  int runs = 0;
  uint64_t offset = 0;
  std::vector<RunOverlap> overlaps;
  bool error = false;  // the file could not be read to its end
};
RunLocation LocateRun(std::FILE* file, int wanted);

#endif  // REGATE_CTL_LOG_READER_LOG_RUNS_H_
