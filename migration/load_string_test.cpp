// Tests of the load-string logic. The main table runs whole load strings
// through the path the agent callback takes (module token, recognition,
// options, queue choice, formatting) and checks every intermediate value,
// the console bytes and the log bytes, with the debug switch on and off.

#include "migration/load_string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "log/migration_log.h"

namespace {

using Kind = GatewayModuleKind;
using OptText = std::optional<std::string>;
// Stands for an absent value in the tables: a step the path never reaches, or a pointer the code
// under test returned as null.
constexpr std::nullopt_t kNone = std::nullopt;

// One expected log message; debug-only messages appear only with the switch.
struct LogLine {
  // True for messages the code writes only while debugGbl is set; LogBytes drops them when
  // building the bytes expected for a run with the switch off.
  bool debugOnly;
  std::string text;
};
LogLine Always(std::string text) { return {false, std::move(text)}; }
LogLine Debug(std::string text) { return {true, std::move(text)}; }

// The one line expected both on the console and in the log, written once the module token is
// recognised as the family's gateway and before the options are read.
const LogLine kMigrating = Always("   Migrating...");
// Expected only for an OtherModule token and only with the debug switch on; its text shows the
// flag after ClassifyGatewayModule has set it to 1.
const LogLine kOtherModuleLine = Debug("in else of Tolgate if...:tolGateCheckMGbl =1");
const LogLine kConversionError = Always("Error in the conversion string");
// The debug line that carries ClassifyHostValue's answer (1, 0 or -1) just before formatting is
// tried.
LogLine AnswerLine(int answer) {
  return Debug("Before converting to the new load string answer=" + std::to_string(answer));
}

// The bytes the log holds for `lines`: each message (none holds a LF here)
// followed by a blank and CR LF.
std::string LogBytes(const std::vector<LogLine>& lines, bool debug) {
  std::string bytes;
  for (const LogLine& line : lines) {
    if (line.debugOnly && !debug) continue;
    bytes += line.text + " \r\n";
  }
  return bytes;
}

// The two expected forms differ only in the host key. The fixed text around the host is 76
// characters for HOSTADDRESS and 73 for HOSTNAME, so with queue "Zeb0" a dotted host may have at
// most 127 - 76 - 4 = 47 characters.
std::string HostAddressForm(const std::string& host, const std::string& queue) {
  return "QORAGW PORT=LPR HOSTADDRESS=" + host +
         " SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=" + queue;
}
std::string HostNameForm(const std::string& host, const std::string& queue) {
  return "QORAGW PORT=LPR HOSTNAME=" + host +
         " SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=" + queue;
}

// A dotted address (answer 1) of exactly `length` characters, length >= 7.
std::string Dotted(size_t length) { return "1.2.3." + std::string(length - 6, '4'); }
// A host name (answer 0) of exactly `length` characters.
std::string Name(size_t length) { return std::string(length, 'p'); }

// Gives every test its own log file and restores the debug switch.
class LoadStringTest : public ::testing::Test {
 protected:
  // Each test logs to its own file, named after the test, in the temporary directory, so no test
  // reads another's lines. The path must leave room for the NUL in logFileGbl. Any stale file is
  // removed, and debug starts on.
  void SetUp() override {
    path_ = ::testing::TempDir() + "load_string_test_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    ASSERT_LT(path_.size(), kLogPathCapacity);
    std::snprintf(logFileGbl, kLogPathCapacity, "%s", path_.c_str());
    std::remove(path_.c_str());
    debugGbl = true;
  }
  // debugGbl is process-wide, so it is set back to off after each test, and the test's log file is
  // deleted.
  void TearDown() override {
    std::remove(path_.c_str());
    debugGbl = false;
  }
  // Deleting the file before each pass makes ReadLog return only that pass's lines; `debug`
  // decides whether the debug-only lines get written.
  void ResetLog(bool debug) {
    std::remove(path_.c_str());
    debugGbl = debug;
  }
  // Read in binary so the CR LF endings come back unchanged. When nothing was logged and the file
  // does not exist, this yields the empty string the expectations use for "nothing logged".
  std::string ReadLog() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string path_;
};

// ---- The whole path over a table of load strings ----------------------------

struct PathCase {
  const char* name;
  const char* family;
  int qte;
  std::string loadString;
  std::optional<Kind> kind;  // none: no module token at all
  // None when ReadGatewayOptions returns no host value, or when it is never called because the
  // module was not the family's gateway.
  OptText host;
  // The port token as read. None when it is absent or never read; a null port still goes on to the
  // queue choice.
  OptText port;
  OptText queue;  // none: the queue is not chosen (no host value)
  // None when formatting refuses, for the answer -1 or for length, or is never reached.
  OptText newLoadString;
  // Every message expected in the log, in order; LogBytes filters out the debug-only ones for the
  // pass with the switch off.
  std::vector<LogLine> log;
};

// The family-gateway lines: "   Migrating...", the queue block's no-match
// line (when given), the host value, the answer, and the error line when the
// conversion is refused.
std::vector<LogLine> FamilyLog(const std::string& host, int answer, const char* noMatch = nullptr,
                               bool refused = false) {
  // The order follows the calls. ReadGatewayOptions writes "   Migrating..." first,
  // ChooseQueueName may add its no-match line, and FormatGatewayLoadString then writes the host
  // value and the answer.
  std::vector<LogLine> lines = {kMigrating};
  if (noMatch != nullptr) lines.push_back(Always(noMatch));
  lines.push_back(Debug(host));
  lines.push_back(AnswerLine(answer));
  // An answer of -1 always ends in the error line; `refused` covers refusals for length, which
  // happen with answer 0 or 1.
  if (refused || answer == -1) lines.push_back(kConversionError);
  return lines;
}

std::vector<PathCase> PathCases() {
  // The dotted address shared by most rows. It answers 1, so those rows expect the HOSTADDRESS
  // form.
  const std::string addr = "10.1.2.3";
  // The four no-match lines of the queue block, one for each family and QTe indication, as the
  // table rows expect them.
  const char* zebNormal = "ZEBGATE & NORMAL condition";
  const char* zebQte = "ZEBGATE & QTE condition";
  const char* tolNormal = "TOLGATE & NORMAL condition";
  const char* tolQte = "TOLGATE & QTE condition";
  std::vector<PathCase> cases = {
      // zebgate, not a QTe.
      {"zeb_par1", "zebgate", 0, "zebgate ADDR=10.1.2.3 Par1", Kind::FamilyGateway, addr, "Par1",
       "Zeb0", HostAddressForm(addr, "Zeb0"), FamilyLog(addr, 1)},
      {"zeb_int", "zebgate", 0, "zebgate addr=10.1.2.3 int", Kind::FamilyGateway, addr, "int",
       "Zeb0", HostAddressForm(addr, "Zeb0"), FamilyLog(addr, 1)},
      {"zeb_par2", "zebgate", 0, "zebgate addr=10.1.2.3 PAR2", Kind::FamilyGateway, addr, "PAR2",
       "Zeb1", HostAddressForm(addr, "Zeb1"), FamilyLog(addr, 1)},
      {"zeb_serial", "zebgate", 0, "zebgate addr=10.1.2.3 Serial", Kind::FamilyGateway, addr,
       "Serial", "Zeb2", HostAddressForm(addr, "Zeb2"), FamilyLog(addr, 1)},
      {"zeb_ser", "zebgate", 0, "zebgate addr=10.1.2.3 ser", Kind::FamilyGateway, addr, "ser",
       "Zeb2", HostAddressForm(addr, "Zeb2"), FamilyLog(addr, 1)},
      {"zeb_parallel_two_words", "zebgate", 0, "zebgate addr=10.1.2.3 Parallel 1",
       Kind::FamilyGateway, addr, "Parallel", "PASSTHROUGH", HostAddressForm(addr, "PASSTHROUGH"),
       FamilyLog(addr, 1, zebNormal)},
      {"zeb_port_option", "zebgate", 0, "zebgate addr=10.1.2.3 PORT=Par1", Kind::FamilyGateway,
       addr, "PORT=Par1", "PASSTHROUGH", HostAddressForm(addr, "PASSTHROUGH"),
       FamilyLog(addr, 1, zebNormal)},
      // zebgate, a QTe.
      {"zebqte_par1", "zebgate", 1, "zebgate addr=10.1.2.3 Par1", Kind::FamilyGateway, addr, "Par1",
       "Tolvex1", HostAddressForm(addr, "Tolvex1"), FamilyLog(addr, 1)},
      {"zebqte_par2", "zebgate", 1, "zebgate addr=10.1.2.3 par2", Kind::FamilyGateway, addr, "par2",
       "Tolvex2", HostAddressForm(addr, "Tolvex2"), FamilyLog(addr, 1)},
      {"zebqte_serial", "zebgate", 1, "zebgate addr=10.1.2.3 SERIAL", Kind::FamilyGateway, addr,
       "SERIAL", "Tolvex9", HostAddressForm(addr, "Tolvex9"), FamilyLog(addr, 1)},
      {"zebqte_ser", "zebgate", 1, "zebgate addr=10.1.2.3 Ser", Kind::FamilyGateway, addr, "Ser",
       "Tolvex9", HostAddressForm(addr, "Tolvex9"), FamilyLog(addr, 1)},
      {"zebqte_int", "zebgate", 1, "zebgate addr=10.1.2.3 int", Kind::FamilyGateway, addr, "int",
       "PASSTHROUGH", HostAddressForm(addr, "PASSTHROUGH"), FamilyLog(addr, 1, zebQte)},
      // tolgate, not a QTe.
      {"tol_par1", "tolgate", 0, "tolgate addr=10.1.2.3 Par1", Kind::FamilyGateway, addr, "Par1",
       "Tolvex0", HostAddressForm(addr, "Tolvex0"), FamilyLog(addr, 1)},
      {"tol_int", "tolgate", 0, "TOLGATE addr=10.1.2.3 INT", Kind::FamilyGateway, addr, "INT",
       "Tolvex0", HostAddressForm(addr, "Tolvex0"), FamilyLog(addr, 1)},
      {"tol_par2", "tolgate", 0, "tolgate addr=10.1.2.3 Par2", Kind::FamilyGateway, addr, "Par2",
       "Tolvex1", HostAddressForm(addr, "Tolvex1"), FamilyLog(addr, 1)},
      {"tol_serial", "tolgate", 0, "tolgate addr=10.1.2.3 Serial", Kind::FamilyGateway, addr,
       "Serial", "Tolvex2", HostAddressForm(addr, "Tolvex2"), FamilyLog(addr, 1)},
      {"tol_ser", "tolgate", 0, "tolgate addr=10.1.2.3 Ser", Kind::FamilyGateway, addr, "Ser",
       "Tolvex2", HostAddressForm(addr, "Tolvex2"), FamilyLog(addr, 1)},
      {"tol_other_port", "tolgate", 0, "tolgate addr=10.1.2.3 lpt1", Kind::FamilyGateway, addr,
       "lpt1", "PASSTHROUGH", HostAddressForm(addr, "PASSTHROUGH"), FamilyLog(addr, 1, tolNormal)},
      // tolgate, a QTe.
      {"tolqte_par1", "tolgate", 1, "tolgate addr=10.1.2.3 Par1", Kind::FamilyGateway, addr, "Par1",
       "Tolvex1", HostAddressForm(addr, "Tolvex1"), FamilyLog(addr, 1)},
      {"tolqte_par2", "tolgate", 1, "tolgate addr=10.1.2.3 Par2", Kind::FamilyGateway, addr, "Par2",
       "Tolvex2", HostAddressForm(addr, "Tolvex2"), FamilyLog(addr, 1)},
      {"tolqte_serial", "tolgate", 1, "tolgate addr=10.1.2.3 Serial", Kind::FamilyGateway, addr,
       "Serial", "Tolvex9", HostAddressForm(addr, "Tolvex9"), FamilyLog(addr, 1)},
      {"tolqte_ser", "tolgate", 1, "tolgate addr=10.1.2.3 Ser", Kind::FamilyGateway, addr, "Ser",
       "Tolvex9", HostAddressForm(addr, "Tolvex9"), FamilyLog(addr, 1)},
      {"tolqte_int", "tolgate", 1, "tolgate addr=10.1.2.3 int", Kind::FamilyGateway, addr, "int",
       "PASSTHROUGH", HostAddressForm(addr, "PASSTHROUGH"), FamilyLog(addr, 1, tolQte)},
      // The family as configured at build time may be in any letter case.
      {"family_in_capitals", "ZebGate", 0, "zebGATE addr=10.1.2.3 Par2", Kind::FamilyGateway, addr,
       "Par2", "Zeb1", HostAddressForm(addr, "Zeb1"), FamilyLog(addr, 1)},

      // Module recognition.
      {"already_converted_caps",
       "zebgate",
       0,
       HostAddressForm(addr, "Zeb0"),
       Kind::AlreadyConverted,
       kNone,
       kNone,
       kNone,
       kNone,
       {}},
      {"already_converted_lower",
       "tolgate",
       0,
       "qoragw port=lpr hostname=x",
       Kind::AlreadyConverted,
       kNone,
       kNone,
       kNone,
       kNone,
       {}},
      {"other_family",
       "zebgate",
       0,
       "tolgate addr=10.1.2.3 Par1",
       Kind::OtherModule,
       kNone,
       kNone,
       kNone,
       kNone,
       {kOtherModuleLine}},
      {"module_with_extension",
       "zebgate",
       0,
       "zebgate.nlm addr=10.1.2.3 Par1",
       Kind::OtherModule,
       kNone,
       kNone,
       kNone,
       kNone,
       {kOtherModuleLine}},
      {"converted_with_extension",
       "zebgate",
       0,
       "QORAGW.NLM PORT=LPR",
       Kind::OtherModule,
       kNone,
       kNone,
       kNone,
       kNone,
       {kOtherModuleLine}},
      {"module_prefix_only",
       "zebgate",
       0,
       "zebgat addr=10.1.2.3 Par1",
       Kind::OtherModule,
       kNone,
       kNone,
       kNone,
       kNone,
       {kOtherModuleLine}},
      {"tab_after_module",
       "zebgate",
       0,
       "zebgate\taddr=10.1.2.3 Par1",
       Kind::OtherModule,
       kNone,
       kNone,
       kNone,
       kNone,
       {kOtherModuleLine}},
      {"module_byte_above_7f",
       "zebgate",
       0,
       "zebgat\xC5 addr=10.1.2.3 Par1",
       Kind::OtherModule,
       kNone,
       kNone,
       kNone,
       kNone,
       {kOtherModuleLine}},
      {"empty", "zebgate", 0, "", kNone, kNone, kNone, kNone, kNone, {}},
      {"blanks_only", "zebgate", 0, "     ", kNone, kNone, kNone, kNone, kNone, {}},

      // Option reading: blanks, tabs, keys.
      {"leading_blanks", "zebgate", 0, "   zebgate addr=10.1.2.3 Par1", Kind::FamilyGateway, addr,
       "Par1", "Zeb0", HostAddressForm(addr, "Zeb0"), FamilyLog(addr, 1)},
      {"three_blanks_before_key", "zebgate", 0, "zebgate   ADDR=10.1.2.3 Par1", Kind::FamilyGateway,
       addr, "Par1", "Zeb0", HostAddressForm(addr, "Zeb0"), FamilyLog(addr, 1)},
      {"blanks_around_values", "zebgate", 0, "zebgate addr=  10.1.2.3    Par1   more",
       Kind::FamilyGateway, addr, "Par1", "Zeb0", HostAddressForm(addr, "Zeb0"),
       FamilyLog(addr, 1)},
      {"blank_before_equals",
       "zebgate",
       0,
       "zebgate ADDR =10.1.2.3 Par1",
       Kind::FamilyGateway,
       kNone,
       "10.1.2.3",
       kNone,
       kNone,
       {kMigrating}},
      {"option_before_addr",
       "zebgate",
       0,
       "zebgate PORT=Par1 ADDR=10.1.2.3",
       Kind::FamilyGateway,
       kNone,
       "Par1",
       kNone,
       kNone,
       {kMigrating}},
      {"no_equals",
       "zebgate",
       0,
       "zebgate 10.1.2.3 Par1",
       Kind::FamilyGateway,
       kNone,
       kNone,
       kNone,
       kNone,
       {kMigrating}},
      {"module_alone",
       "zebgate",
       0,
       "zebgate",
       Kind::FamilyGateway,
       kNone,
       kNone,
       kNone,
       kNone,
       {kMigrating}},
      {"module_and_blank",
       "zebgate",
       0,
       "zebgate ",
       Kind::FamilyGateway,
       kNone,
       kNone,
       kNone,
       kNone,
       {kMigrating}},
      {"addr_without_value",
       "zebgate",
       0,
       "zebgate addr=",
       Kind::FamilyGateway,
       kNone,
       kNone,
       kNone,
       kNone,
       {kMigrating}},
      {"tab_before_key",
       "zebgate",
       0,
       "zebgate \taddr=10.1.2.3 Par1",
       Kind::FamilyGateway,
       kNone,
       "10.1.2.3",
       kNone,
       kNone,
       {kMigrating}},
      // The value read skips blanks, so the next word becomes the host value.
      {"addr_then_blank", "zebgate", 0, "zebgate addr= Par1", Kind::FamilyGateway, "Par1", kNone,
       "PASSTHROUGH", HostNameForm("Par1", "PASSTHROUGH"), FamilyLog("Par1", 0, zebNormal)},
      // No port token: matches nothing, the conversion still happens.
      {"no_port", "zebgate", 0, "zebgate addr=10.1.2.3", Kind::FamilyGateway, addr, kNone,
       "PASSTHROUGH", HostAddressForm(addr, "PASSTHROUGH"), FamilyLog(addr, 1, zebNormal)},
      {"no_port_trailing_blanks", "tolgate", 1, "tolgate addr=10.1.2.3   ", Kind::FamilyGateway,
       addr, kNone, "PASSTHROUGH", HostAddressForm(addr, "PASSTHROUGH"),
       FamilyLog(addr, 1, tolQte)},
      // A tab is part of the token: the host value runs on to the next blank.
      {"tab_inside_host", "zebgate", 0, "zebgate addr=10.1.2.3\tPar1", Kind::FamilyGateway,
       "10.1.2.3\tPar1", kNone, "PASSTHROUGH", HostNameForm("10.1.2.3\tPar1", "PASSTHROUGH"),
       FamilyLog("10.1.2.3\tPar1", 0, zebNormal)},
      {"tab_inside_port", "zebgate", 0, "zebgate addr=10.1.2.3 Par1\t", Kind::FamilyGateway, addr,
       "Par1\t", "PASSTHROUGH", HostAddressForm(addr, "PASSTHROUGH"),
       FamilyLog(addr, 1, zebNormal)},

      // Host classification through the whole path.
      {"host_name", "zebgate", 0, "zebgate addr=prt7 Par1", Kind::FamilyGateway, "prt7", "Par1",
       "Zeb0", HostNameForm("prt7", "Zeb0"), FamilyLog("prt7", 0)},
      {"host_letter_after_digits", "zebgate", 0, "zebgate addr=10.1.2.3a Par1", Kind::FamilyGateway,
       "10.1.2.3a", "Par1", "Zeb0", HostNameForm("10.1.2.3a", "Zeb0"), FamilyLog("10.1.2.3a", 0)},
      {"host_byte_above_7f", "zebgate", 0, "zebgate addr=10.1.2.\xB3 Par1", Kind::FamilyGateway,
       "10.1.2.\xB3", "Par1", "Zeb0", HostNameForm("10.1.2.\xB3", "Zeb0"),
       FamilyLog("10.1.2.\xB3", 0)},
      {"host_empty_groups", "zebgate", 0, "zebgate addr=999.1..7 Ser", Kind::FamilyGateway,
       "999.1..7", "Ser", "Zeb2", HostAddressForm("999.1..7", "Zeb2"), FamilyLog("999.1..7", 1)},
      {"host_three_dots_alone", "zebgate", 0, "zebgate addr=... Ser", Kind::FamilyGateway, "...",
       "Ser", "Zeb2", HostAddressForm("...", "Zeb2"), FamilyLog("...", 1)},
      {"host_two_dots", "zebgate", 0, "zebgate addr=10.1.2 Par1", Kind::FamilyGateway, "10.1.2",
       "Par1", "Zeb0", kNone, FamilyLog("10.1.2", -1)},
      {"host_digits_only", "tolgate", 0, "tolgate addr=123 Par1", Kind::FamilyGateway, "123",
       "Par1", "Tolvex0", kNone, FamilyLog("123", -1)},
      {"host_four_dots", "tolgate", 1, "tolgate addr=10.1.2.3. Par1", Kind::FamilyGateway,
       "10.1.2.3.", "Par1", "Tolvex1", kNone, FamilyLog("10.1.2.3.", -1)},
  };

  // The 127-character limit on both sides, both forms, two queue lengths.
  struct Limit {
    // One row at the 127-character limit. `fits` says whether fixed text + host + queue stays
    // within 127; for address_128 that is 76 + 41 + 11 = 128, so it does not fit.
    const char* name;
    const char* family;
    int qte;
    std::string host;
    const char* port;
    const char* queue;
    bool dotted;
    bool fits;
  };
  // The sums for each row: address_126 is 76 + 39 + 11 = 126, address_127_short_queue is 76 + 47 +
  // 4 = 127, name_126 is 73 + 42 + 11 = 126, and name_128_queue7 is 73 + 48 + 7 = 128.
  const Limit limits[] = {
      {"address_126", "zebgate", 1, Dotted(39), "x", "PASSTHROUGH", true, true},
      {"address_127", "zebgate", 1, Dotted(40), "x", "PASSTHROUGH", true, true},
      {"address_128", "zebgate", 1, Dotted(41), "x", "PASSTHROUGH", true, false},
      {"address_127_short_queue", "zebgate", 0, Dotted(47), "Par1", "Zeb0", true, true},
      {"address_128_short_queue", "zebgate", 0, Dotted(48), "Par1", "Zeb0", true, false},
      {"name_126", "tolgate", 0, Name(42), "x", "PASSTHROUGH", false, true},
      {"name_127", "tolgate", 0, Name(43), "x", "PASSTHROUGH", false, true},
      {"name_128", "tolgate", 0, Name(44), "x", "PASSTHROUGH", false, false},
      {"name_127_queue7", "tolgate", 0, Name(47), "Ser", "Tolvex2", false, true},
      {"name_128_queue7", "tolgate", 0, Name(48), "Ser", "Tolvex2", false, false},
  };
  // Each limit row becomes a whole-path case. The load string is rebuilt from the family, the host
  // and the port, so the tokenizer and the queue choice are exercised as well.
  for (const Limit& l : limits) {
    const bool noMatch = std::strcmp(l.queue, "PASSTHROUGH") == 0;
    // Only PASSTHROUGH rows expect a no-match line. In this table every zebgate PASSTHROUGH row is
    // a QTe and every tolgate row is normal, so these two lines cover every row.
    const char* line = !noMatch                                ? nullptr
                       : std::strcmp(l.family, "zebgate") == 0 ? zebQte
                                                               : tolNormal;
    const std::string form =
        l.dotted ? HostAddressForm(l.host, l.queue) : HostNameForm(l.host, l.queue);
    // The port "x" matches no queue, which is how the PASSTHROUGH rows reach their queue. A
    // refusal expects no new load string plus the error line.
    cases.push_back({l.name, l.family, l.qte,
                     std::string(l.family) + " addr=" + l.host + " " + l.port, Kind::FamilyGateway,
                     l.host, l.port, l.queue, l.fits ? OptText(form) : kNone,
                     FamilyLog(l.host, l.dotted ? 1 : 0, line, !l.fits)});
  }

  // 255-character load strings, the most the working copy holds.
  const std::string longHost = Name(255 - std::strlen("zebgate addr="));
  // longHost has 255 - 13 = 242 characters. Then 73 + 242 + 11 = 326 is more than 127, so this
  // host name is refused for length after its answer-0 line.
  cases.push_back({"load_string_255_long_host", "zebgate", 0, "zebgate addr=" + longHost,
                   Kind::FamilyGateway, longHost, kNone, "PASSTHROUGH", kNone,
                   FamilyLog(longHost, 0, zebNormal, true)});
  // The port has 255 - 22 = 233 'S' characters. It matches no queue, but the port never enters the
  // new load string, so the conversion still succeeds.
  const std::string longPort = std::string(255 - std::strlen("zebgate addr=10.1.2.3 "), 'S');
  cases.push_back({"load_string_255_long_port", "zebgate", 0, "zebgate addr=10.1.2.3 " + longPort,
                   Kind::FamilyGateway, addr, longPort, "PASSTHROUGH",
                   HostAddressForm(addr, "PASSTHROUGH"), FamilyLog(addr, 1, zebNormal)});
  // A 255-character module fills the whole working copy and differs from every module name, so the
  // only effect is the OtherModule debug line.
  cases.push_back({"load_string_255_module",
                   "zebgate",
                   0,
                   std::string(255, 'z'),
                   Kind::OtherModule,
                   kNone,
                   kNone,
                   kNone,
                   kNone,
                   {kOtherModuleLine}});
  return cases;
}

// Mirrors the checked fields of PathCase. Each field stays none when RunPath stops before the step
// that would fill it.
struct PathResult {
  std::optional<Kind> kind;
  OptText host;
  OptText port;
  OptText queue;
  OptText newLoadString;
};

// Turns a null pointer from the code under test into none, so it can be compared with the table's
// optional fields.
OptText Text(const char* p) { return p != nullptr ? OptText(p) : kNone; }

// The calls of the agent callback, in its order, for one load string.
PathResult RunPath(const char* family, int qte, const std::string& loadString) {
  PathResult result;
  char workingCopy[kLoadStringCapacity] = {};
  // The working copy needs one byte for the terminating NUL, so 255 characters is the most a load
  // string can have here.
  if (loadString.size() >= kLoadStringCapacity) {
    ADD_FAILURE() << "load string too long for the working copy";
    return result;
  }
  // The array starts zero-filled, so the copied text is already terminated and no NUL has to be
  // written.
  std::memcpy(workingCopy, loadString.data(), loadString.size());
  LoadStringTokenizer tokenizer(workingCopy);
  // The module token is split at blanks only. A tab after the module therefore stays inside the
  // token, and the token is not recognised.
  const char* module = tokenizer.Next(" ");
  // An empty or blank-only load string gives no token. The path ends with nothing printed or
  // logged and the kind left as none.
  if (module == nullptr) return result;
  result.kind = ClassifyGatewayModule(module, family);
  // Already converted and other modules stop here, which is how the agent callback handles them.
  if (result.kind != Kind::FamilyGateway) return result;
  const GatewayOptions options = ReadGatewayOptions(tokenizer);
  result.host = Text(options.hostValue);
  result.port = Text(options.portToken);
  // Without a host value the queue is never chosen and nothing is formatted. A missing port token
  // alone does not stop the path.
  if (options.hostValue == nullptr) return result;
  const char* queue = ChooseQueueName(family, qte, options.portToken);
  result.queue = Text(queue);
  char out[kNewLoadStringCapacity];
  std::memset(out, 'X', sizeof out);  // so a missing terminator shows
  const bool ok = FormatGatewayLoadString(options.hostValue, queue, out);
  // A refusal must leave `out` empty, so success and a non-empty first byte have to agree even
  // though `out` was filled with 'X'.
  EXPECT_EQ(ok, out[0] != '\0');
  if (ok) result.newLoadString = std::string(out);
  return result;
}

// Each case runs twice, with debug on and off, each time on a fresh log file. This checks that the
// debug-only lines are present in one pass and absent in the other.
TEST_F(LoadStringTest, WholePathOverTable) {
  for (const PathCase& c : PathCases()) {
    for (const bool debug : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (debug ? " (debug)" : " (no debug)"));
      ResetLog(debug);
      ::testing::internal::CaptureStdout();
      const PathResult r = RunPath(c.family, c.qte, c.loadString);
      const std::string console = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(r.kind, c.kind);
      EXPECT_EQ(r.host, c.host);
      EXPECT_EQ(r.port, c.port);
      EXPECT_EQ(r.queue, c.queue);
      EXPECT_EQ(r.newLoadString, c.newLoadString);
      if (r.newLoadString) {
        EXPECT_LE(r.newLoadString->size(), kNewLoadStringCapacity - 1);
      }
      // Only "   Migrating..." may reach stdout. The queue block's line, the debug lines and the
      // error line are expected in the log alone.
      EXPECT_EQ(console, c.kind == Kind::FamilyGateway ? "   Migrating...\n" : "");
      EXPECT_EQ(ReadLog(), LogBytes(c.log, debug));
    }
  }
}

// ---- Tokeniser ---------------------------------------------------------------

TEST_F(LoadStringTest, TokenizerSharesOnePositionAndConsumesOneDelimiter) {
  // Traced: "mod" ends at the first blank, which is consumed. The "=" read starts at the second
  // blank, so the token is " key" and the "=" is consumed. Then "a==b" runs to the next blank, and
  // "c" runs to the end of the text.
  char work[kLoadStringCapacity] = "mod  key=a==b c";
  LoadStringTokenizer t(work);
  EXPECT_STREQ(t.Next(" "), "mod");
  // Only one blank was consumed; the "=" read does not skip blanks.
  EXPECT_STREQ(t.Next("="), " key");
  EXPECT_STREQ(t.Next(" "), "a==b");
  EXPECT_STREQ(t.Next("="), "c");
  EXPECT_EQ(t.Next(" "), nullptr);
  EXPECT_EQ(t.Next("="), nullptr);  // the end stays the end
}

TEST_F(LoadStringTest, TokenizerSkipsOnlyItsOwnDelimitersAndKeepsTabs) {
  // Traced: the "=" read skips both leading '=' and keeps the tab and the blank, giving "\ta b"
  // and consuming the '='. Only "\t" is left, and a tab is not a blank delimiter, so it forms a
  // token of its own.
  char work[kLoadStringCapacity] = "==\ta b=\t";
  LoadStringTokenizer t(work);
  EXPECT_STREQ(t.Next("="), "\ta b");
  EXPECT_STREQ(t.Next(" "), "\t");
  EXPECT_EQ(t.Next(" "), nullptr);
}

// 255 'a' with a blank at index 100. The blank becomes the NUL of a 100-character first token, and
// the rest starts at index 101 with 255 - 101 = 154 characters before the final NUL.
TEST_F(LoadStringTest, TokenizerOverAFullWorkingCopy) {
  char work[kLoadStringCapacity];
  std::memset(work, 'a', sizeof work - 1);
  work[sizeof work - 1] = '\0';
  work[100] = ' ';
  LoadStringTokenizer t(work);
  EXPECT_EQ(t.Next(" "), work);
  EXPECT_EQ(std::strlen(work), 100u);
  char* rest = t.Next(" ");
  EXPECT_EQ(rest, work + 101);
  EXPECT_EQ(std::strlen(rest), 154u);
  EXPECT_EQ(t.Next(" "), nullptr);
}

// ---- Comparison and host classification -------------------------------------

TEST_F(LoadStringTest, EqualsIgnoreAsciiCaseFoldsOnlyAsciiLetters) {
  // Each pair is also tried in reverse, so the comparison must be symmetric. Like "@" and "`", "["
  // (0x5B) and "{" (0x7B) differ only in bit 0x20 and still must not match.
  struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"", "", true},         {"addr", "ADDR", true},   {"AzZa", "aZzA", true},
      {"addr", "add", false}, {"add", "addr", false},   {"addr", "", false},
      {"@", "`", false},                                // 0x40 and 0x60 differ only in the case bit
      {"[", "{", false},      {"\xC9", "\xE9", false},  // Latin-1 letters are not folded
      {"\xC9", "\xC9", true}, {"a\xFF", "A\xFF", true}, {"\xFF", "\x7F", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.b, c.a), c.equal);
  }
}

// The table fixes the rule. Text made only of ASCII digits and dots answers 1 with exactly three
// dots, empty groups allowed, and -1 with any other count, the empty text included. Any other
// byte, even a trailing blank or a byte above 0x7F, gives 0.
TEST_F(LoadStringTest, ClassifyHostValue) {
  struct {
    const char* text;
    int answer;
  } cases[] =
      {
          {"10.1.2.3", 1},    {"...", 1},       {"999.1..7", 1},  {"0000.99999.1.", 1},
          {"", -1},           {"123", -1},      {"10.1.2", -1},   {"10.1.2.3.", -1},
          {"....", -1},       {"prt7", 0},      {"10.1.2.3a", 0}, {"a.1.2.3", 0},
          {"10.1.2.\xB3", 0},  // superscript three in Latin-1 is not a digit
          {"\xB9.2.3.4", 0},  {"1\t.2.3.4", 0}, {"1-2.3.4.5", 0}, {"10.1.2.3 ", 0},
          {"\xFF", 0},        {"1.2.3.4/", 0},  {"1.2.3.4:", 0},
      };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ClassifyHostValue(c.text), c.answer);
  }
}

// ---- Module recognition --------------------------------------------------------

TEST_F(LoadStringTest, ModuleRecognitionSetsTheFlagForEveryOtherModule) {
  // The flag starts at 0 so each change can be seen. "Qoragw" leaves it alone, while both the
  // family gateway and another module set it to 1.
  tolGateCheckMGbl = 0;
  EXPECT_EQ(ClassifyGatewayModule("Qoragw", "zebgate"), Kind::AlreadyConverted);
  EXPECT_EQ(tolGateCheckMGbl, 0);
  EXPECT_EQ(ClassifyGatewayModule("ZEBGATE", "zebgate"), Kind::FamilyGateway);
  EXPECT_EQ(tolGateCheckMGbl, 1);
  tolGateCheckMGbl = 0;
  EXPECT_EQ(ClassifyGatewayModule("zebgate", "tolgate"), Kind::OtherModule);
  EXPECT_EQ(tolGateCheckMGbl, 1);
  // With debug on from SetUp, only the OtherModule call logs. Recognising "Qoragw" or the family
  // gateway writes nothing.
  EXPECT_EQ(ReadLog(), "in else of Tolgate if...:tolGateCheckMGbl =1 \r\n");
}

// ---- Queue choice ----------------------------------------------------------------

TEST_F(LoadStringTest, ChooseQueueNameCoversBothFamiliesAndBlocks) {
  // Every port is a whole token compared ignoring ASCII case, so "Par1 " with its trailing blank
  // and "Par" do not match. "int" is known for zebgate only when it is not a QTe, while tolgate
  // knows "INT" only in its normal block. The family's letter case does not matter.
  struct {
    const char* family;
    int qte;
    const char* port;  // null: no port token
    const char* queue;
    const char* line;  // null: nothing logged
  } cases[] = {
      {"zebgate", 0, "int", "Zeb0", nullptr},
      {"zebgate", 0, "Parallel 1", "Zeb0", nullptr},
      {"zebgate", 0, "PAR1", "Zeb0", nullptr},
      {"zebgate", 0, "Parallel 2", "Zeb1", nullptr},
      {"zebgate", 0, "par2", "Zeb1", nullptr},
      {"zebgate", 0, "serial", "Zeb2", nullptr},
      {"zebgate", 0, "SER", "Zeb2", nullptr},
      {"zebgate", 0, "Par", "PASSTHROUGH", "ZEBGATE & NORMAL condition"},
      {"zebgate", 0, "Par1 ", "PASSTHROUGH", "ZEBGATE & NORMAL condition"},
      {"zebgate", 0, "", "PASSTHROUGH", "ZEBGATE & NORMAL condition"},
      {"zebgate", 0, nullptr, "PASSTHROUGH", "ZEBGATE & NORMAL condition"},
      {"zebgate", 1, "Parallel 1", "Tolvex1", nullptr},
      {"zebgate", 1, "Par1", "Tolvex1", nullptr},
      {"zebgate", 1, "Parallel 2", "Tolvex2", nullptr},
      {"zebgate", 1, "Par2", "Tolvex2", nullptr},
      {"zebgate", 1, "Serial", "Tolvex9", nullptr},
      {"zebgate", 1, "Ser", "Tolvex9", nullptr},
      {"zebgate", 1, "int", "PASSTHROUGH", "ZEBGATE & QTE condition"},
      {"zebgate", 1, nullptr, "PASSTHROUGH", "ZEBGATE & QTE condition"},
      {"tolgate", 0, "INT", "Tolvex0", nullptr},
      {"tolgate", 0, "Parallel 1", "Tolvex0", nullptr},
      {"tolgate", 0, "Par1", "Tolvex0", nullptr},
      {"tolgate", 0, "Parallel 2", "Tolvex1", nullptr},
      {"tolgate", 0, "Par2", "Tolvex1", nullptr},
      {"tolgate", 0, "Serial", "Tolvex2", nullptr},
      {"tolgate", 0, "Ser", "Tolvex2", nullptr},
      {"tolgate", 0, "Ser\xC9", "PASSTHROUGH", "TOLGATE & NORMAL condition"},
      {"tolgate", 0, nullptr, "PASSTHROUGH", "TOLGATE & NORMAL condition"},
      {"tolgate", 1, "Parallel 1", "Tolvex1", nullptr},
      {"tolgate", 1, "par1", "Tolvex1", nullptr},
      {"tolgate", 1, "Parallel 2", "Tolvex2", nullptr},
      {"tolgate", 1, "Par2", "Tolvex2", nullptr},
      {"tolgate", 1, "Serial", "Tolvex9", nullptr},
      {"tolgate", 1, "Ser", "Tolvex9", nullptr},
      {"tolgate", 1, "int", "PASSTHROUGH", "TOLGATE & QTE condition"},
      {"TOLGATE", 1, "xyz", "PASSTHROUGH", "TOLGATE & QTE condition"},
      {"Zebgate", 0, "ser", "Zeb2", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " qte=" + std::to_string(c.qte) +
                 " port=" + (c.port ? c.port : "(none)"));
    // Debug is off, yet each no-match line is still expected, so the queue block's line is not
    // debug-only.
    ResetLog(false);
    EXPECT_STREQ(ChooseQueueName(c.family, c.qte, c.port), c.queue);
    EXPECT_EQ(ReadLog(), c.line ? std::string(c.line) + " \r\n" : "");
  }
}

// ---- Formatting ------------------------------------------------------------------

TEST_F(LoadStringTest, FormatKeepsLetterCaseAndRefusesNeitherForm) {
  char out[kNewLoadStringCapacity];
  // The host name is copied as given, mixed case and hyphen included; answer 0 picks the HOSTNAME
  // form.
  ASSERT_TRUE(FormatGatewayLoadString("PrT-7.Local", "Tolvex9", out));
  EXPECT_STREQ(out, HostNameForm("PrT-7.Local", "Tolvex9").c_str());

  ResetLog(false);
  std::memset(out, 'X', sizeof out);
  // "10.1.2" has only two dots and answers -1, so formatting refuses. `out` is pre-filled with 'X'
  // so that emptying it can be seen, and with debug off only the error line is logged.
  EXPECT_FALSE(FormatGatewayLoadString("10.1.2", "Zeb0", out));
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(ReadLog(), "Error in the conversion string \r\n");
}

// Each case's pieces are the debug line of the host value as logged, at most 254 characters each:
// 255 characters log as 254 + 1, and 300 as 254 + 46.
TEST_F(LoadStringTest, FormatSplitsAHostValueLongerThanOneRecord) {
  // Longer than any host value a 255-character load string can hold, so the
  // split of the debug line is seen at its limit and beyond.
  struct {
    size_t length;
    std::vector<std::string> pieces;
  } cases[] = {
      {254, {Name(254)}},
      {255, {Name(254), Name(1)}},
      {300, {Name(254), Name(46)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ResetLog(true);
    char out[kNewLoadStringCapacity];
    // Each of these names is far over 127 - 73 - 11 = 43 characters, so formatting always refuses
    // for length, after the host value and the answer 0 have been logged.
    EXPECT_FALSE(FormatGatewayLoadString(Name(c.length).c_str(), "PASSTHROUGH", out));
    EXPECT_EQ(out[0], '\0');
    std::string expected;
    for (const std::string& piece : c.pieces) expected += piece + " \r\n";
    expected += "Before converting to the new load string answer=0 \r\n";
    expected += "Error in the conversion string \r\n";
    EXPECT_EQ(ReadLog(), expected);
  }
}

}  // namespace
