// The decisions the migration and the plan share, as tables: each Decide*
// result and the lines it hands back, and Tell writing those lines exactly as
// the migration logs them.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/migration_log.h"
#include "migration/load_string.h"
#include "migration/printer_facts.h"
#include "migration/told_lines.h"

namespace {

// Keeps only the wording of each told line and drops its channel, so the tables below compare
// texts alone.
std::vector<std::string> Texts(const ToldLines& lines) {
  std::vector<std::string> texts;
  for (const ToldLine& line : lines) texts.push_back(line.text);
  return texts;
}

// Matching ignores ASCII case, and "Qoragw" is tested before the family. A token naming the other
// family, or the family with a suffix such as ".NLM", is OtherModule. Only that kind yields a
// line, a Debug line showing the flag as 1.
TEST(DecisionsTest, ModuleKindAndItsLine) {
  const struct {
    const char* token;
    const char* family;
    GatewayModuleKind kind;
    size_t lines;
  } cases[] = {
      {"QORAGW", "zebgate", GatewayModuleKind::AlreadyConverted, 0},
      {"qoragw", "tolgate", GatewayModuleKind::AlreadyConverted, 0},
      {"Zebgate", "ZEBGATE", GatewayModuleKind::FamilyGateway, 0},
      {"TOLGATE", "zebgate", GatewayModuleKind::OtherModule, 1},
      {"ZEBGATE.NLM", "zebgate", GatewayModuleKind::OtherModule, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const ModuleDecision d = DecideGatewayModule(c.token, c.family);
    EXPECT_EQ(c.kind, d.kind);
    ASSERT_EQ(c.lines, d.lines.size());
    if (c.lines == 1) {
      EXPECT_EQ(Channel::Debug, d.lines[0].channel);
      EXPECT_EQ("in else of Tolgate if...:tolGateCheckMGbl =1", d.lines[0].text);
    }
  }
}

TEST(DecisionsTest, OptionsLeaveTheMigratingLinesForTheConsoleAndTheLog) {
  // The module read with " " consumes one blank. The key read with "=" then gets "  ADDR", whose
  // leading blanks are dropped before it is compared with "addr". The host and the port are the
  // next two blank-separated tokens.
  char copy[kLoadStringCapacity] = "ZEBGATE   ADDR=10.1.2.3 Par1";
  LoadStringTokenizer tokenizer(copy);
  ASSERT_STREQ("ZEBGATE", tokenizer.Next(" "));
  const OptionsDecision d = DecideGatewayOptions(tokenizer);
  EXPECT_STREQ("10.1.2.3", d.options.hostValue);
  EXPECT_STREQ("Par1", d.options.portToken);
  // The same wording goes to the console with a newline and to the log without one.
  ASSERT_EQ(2u, d.lines.size());
  EXPECT_EQ(Channel::Console, d.lines[0].channel);
  EXPECT_EQ("   Migrating...\n", d.lines[0].text);
  EXPECT_EQ(Channel::Log, d.lines[1].channel);
  EXPECT_EQ("   Migrating...", d.lines[1].text);
}

// A nonzero qte selects the QTe block. "ser" matches "Ser" despite its case, and "int" appears
// only in the normal blocks. A null port matches no row. Each miss yields PASSTHROUGH and its
// block's no-match line.
TEST(DecisionsTest, QueueNameAndTheNoMatchLine) {
  const struct {
    const char* family;
    int qte;
    const char* port;
    const char* queue;
    const char* line;  // "" when none
  } cases[] = {
      {"zebgate", 0, "Par1", "Zeb0", ""},
      {"ZEBGATE", 1, "ser", "Tolvex9", ""},
      {"zebgate", 1, "int", "PASSTHROUGH", "ZEBGATE & QTE condition"},
      {"tolgate", 0, "Serial", "Tolvex2", ""},
      {"tolgate", 0, nullptr, "PASSTHROUGH", "TOLGATE & NORMAL condition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + (c.port ? c.port : "(none)"));
    const QueueDecision d = DecideQueueName(c.family, c.qte, c.port);
    EXPECT_STREQ(c.queue, d.queueName);
    EXPECT_EQ(*c.line == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.line},
              Texts(d.lines));
  }
}

TEST(DecisionsTest, NewLoadStringWithItsLines) {
  // "1.2.3." is 6 characters plus 34 digits, so 40 characters with three dots, which is an
  // address. Prefix 28 plus suffix 48 around it leaves room for the queue: h40+"4" with
  // PASSTHROUGH gives 128 characters and is refused, with Zeb0 only 121.
  const std::string h40 = "1.2.3." + std::string(34, '4');  // the longest address that fits
  const struct {
    std::string host;
    const char* queue;
    bool made;
    int answer;
    std::string text;
  } cases[] = {
      {"10.1.2.3", "Zeb0", true, 1,
       "QORAGW PORT=LPR HOSTADDRESS=10.1.2.3 SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=Zeb0"},
      {"prt7", "Zeb0", true, 0,
       "QORAGW PORT=LPR HOSTNAME=prt7 SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=Zeb0"},
      {"10.1.2", "Zeb0", false, -1, ""},
      {h40 + "4", "PASSTHROUGH", false, 1, ""},  // 128 characters
      {h40 + "4", "Zeb0", true, 1,
       "QORAGW PORT=LPR HOSTADDRESS=" + h40 + "4 SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=Zeb0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.queue);
    const LoadStringDecision d = DecideNewLoadString(c.host.c_str(), c.queue);
    EXPECT_EQ(c.made, d.made);
    EXPECT_EQ(c.answer, d.hostAnswer);
    EXPECT_EQ(c.text, d.text);
    // Every decision echoes the host and its answer. The error line is added only when no string
    // is made.
    std::vector<std::string> lines = {c.host, "Before converting to the new load string answer=" +
                                                  std::to_string(c.answer)};
    if (!c.made) lines.push_back("Error in the conversion string");
    EXPECT_EQ(lines, Texts(d.lines));
    EXPECT_EQ(Channel::DebugSplit, d.lines[0].channel);
  }
  // Without the last digit the PASSTHROUGH string is 127 characters and is still made.
  EXPECT_TRUE(DecideNewLoadString(h40.c_str(), "PASSTHROUGH").made);
}

TEST(DecisionsTest, SnapinFileOfEachFamily) {
  // Family names match regardless of case. An unknown or empty family has no file.
  EXPECT_STREQ("ZebCtrl.pc2", SnapinFileName("zebgate"));
  EXPECT_STREQ("ZebCtrl.pc2", SnapinFileName("ZEBGATE"));
  EXPECT_STREQ("TolCtrl.pc2", SnapinFileName("Tolgate"));
  EXPECT_EQ(nullptr, SnapinFileName("hpgate"));
  EXPECT_EQ(nullptr, SnapinFileName(""));
}

TEST(DecisionsTest, QteFromTheLastConvertedModel) {
  const struct {
    const char* name;
    PrinterModels read;
    int qte;
    std::vector<std::string> lines;
  } cases[] = {
      {"no set", {false, false, {}}, 0,
       {"MainDlg::GetPrinterAttributes(): Kvdpprtgetattributeset failed\n"}},
      {"no model", {true, true, {}}, 0, {}},
      {"QTe in capitals", {true, true, {{"TOLNET QTE", true}}}, 1,
       {"TOL_ADAPTER_MODEL TOLNET QTE\n", "TOLNET QTE"}},
      {"trailing blank", {true, true, {{"Tolnet QTe ", true}}}, 0,
       {"TOL_ADAPTER_MODEL Tolnet QTe \n", "Tolnet QTe "}},
      {"the second decides", {true, true, {{"Tolnet QTe", true}, {"Tolnet Pro", true}}}, 0,
       {"TOL_ADAPTER_MODEL Tolnet QTe\n", "Tolnet QTe", "TOL_ADAPTER_MODEL Tolnet Pro\n",
        "Tolnet Pro"}},
      {"unconverted last", {true, false, {{"Tolnet QTe", true}, {"Tolnet QTe", false}}}, 0,
       {"TOL_ADAPTER_MODEL Tolnet QTe\n", "Tolnet QTe", "TOL_ADAPTER_MODEL Tolnet QTe\n",
        "Tolnet QTe", "KVDPASReleaseRef failed\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QteDecision d = DecideQte(c.read);
    EXPECT_EQ(c.qte, d.qte);
    EXPECT_EQ(c.lines, Texts(d.lines));
  }
}

TEST(DecisionsTest, TellWritesEachChannelAsTheMigrationDoes) {
  const std::string path = ::testing::TempDir() + "decisions_test_tell.log";
  // The log is pointed at a temporary file so Tell's file output can be read back.
  std::snprintf(logFileGbl, kLogPathCapacity, "%s", path.c_str());
  const ToldLines lines = {{Channel::Console, "on the console\n"},
                           {Channel::Log, "logged"},
                           {Channel::Debug, "debug only"},
                           {Channel::LogSplit, std::string(300, 's')},
                           {Channel::DebugSplit, "split debug"}};
  for (bool debug : {false, true}) {
    // Removing the file first lets each round see only its own writes.
    std::remove(path.c_str());
    debugGbl = debug;
    ::testing::internal::CaptureStdout();
    Tell(lines);
    EXPECT_EQ("on the console\n", ::testing::internal::GetCapturedStdout());
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    std::string log;
    for (int c; (c = std::fgetc(file)) != EOF;) log += static_cast<char>(c);
    std::fclose(file);
    // Log and LogSplit records end in " \r\n". Debug channels are written only when debugGbl is
    // set. The 300 characters split into records of 254 and 46.
    const std::string expected = "logged \r\n" + std::string(debug ? "debug only \r\n" : "") +
                                 std::string(254, 's') + " \r\n" + std::string(46, 's') + " \r\n" +
                                 (debug ? "split debug \r\n" : "");
    EXPECT_EQ(expected, log);
  }
  // The globals are reset so later tests log without debug lines.
  debugGbl = false;
  std::remove(path.c_str());
}

}  // namespace
