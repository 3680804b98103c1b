/*
 * Checks ClassifyRecord and IsAgentRecord against records built from the log's own texts in
 * log/log_texts.h, so the cases follow those texts rather than copies of them. The first test runs
 * a table of records through ClassifyRecord and compares the kind and the value taken out of each
 * record. The second checks the AgentResult that each closing text gives. The third splits all
 * sixteen RecordKind values into agent and non-agent kinds. Each failing expectation prints the
 * record or kind it came from.
 */
#include "ctl/log_reader/log_classify.h"

#include <gtest/gtest.h>

#include <string>

#include "log/log_texts.h"

namespace {

// Every kind of record, with the value taken from it; and the near misses
// that must stay kOther.
TEST(LogClassifyTest, TellsEveryKindOfRecordAndTakesItsValue) {
  // IsConverted takes the text between the head and the middle as the value, so "ph" after the
  // middle is left out and the value is the new load string alone.
  const std::string converted = std::string(kLogConvertedHead) + "TCPGW ADDR=10.0.0.1" + kLogConvertedMiddle +
                                "ph" + kLogConvertedTail;
  // Nothing lies between the head and the middle, so the value is empty; IsConverted reads that as
  // an agent already converted.
  const std::string already = std::string(kLogConvertedHead) + kLogConvertedMiddle + "ph" + kLogConvertedTail;
  const struct {
    std::string record;
    RecordKind kind;
    // Held as std::string because got.value is a string_view into the classified record.
    std::string value;
  } kCases[] = {
      {REGATE_LOG_START_BANNER("TOLGATE"), RecordKind::kStartBanner, "TOLGATE"},
      {REGATE_LOG_START_BANNER(""), RecordKind::kStartBanner, ""},
      {kLogEndBanner, RecordKind::kEndBanner, ""},
      {kLogNotReached, RecordKind::kNotReached, ""},
      {std::string(kLogEnumerationFailedHead) + " 0x89FC", RecordKind::kEnumerationFailed, ""},
      {kLogCallbackStart, RecordKind::kCallbackStart, ""},
      {kLogCallbackEnd, RecordKind::kCallbackEnd, ""},
      {std::string(kLogAgentNameHead) + "PA1.Sales", RecordKind::kAgentName, "PA1.Sales"},
      {std::string(kLogLoadStringHead) + "ZEBGATE ADDR=h", RecordKind::kLoadString, "ZEBGATE ADDR=h"},
      {std::string(kLogModuleTokenHead) + "ZEBGATE", RecordKind::kModuleToken, "ZEBGATE"},
      {std::string("KVDPPsmModify") + kLogContinuingTail, RecordKind::kCallFailed, "KVDPPsmModify"},
      {std::string("KVDPPsmModify") + kLogFailedTail, RecordKind::kStepFailed, ""},
      {kLogBufferNotRemoved, RecordKind::kStepFailed, ""},
      {kLogConversionError, RecordKind::kConversionError, ""},
      {kLogQueueNoMatchTolNormal, RecordKind::kQueueNoMatch, ""},
      {kLogMigrating, RecordKind::kMigrating, ""},
      {converted, RecordKind::kClosing, "TCPGW ADDR=10.0.0.1"},
      {already, RecordKind::kClosing, ""},
      {kLogClosingNotTcpIp, RecordKind::kClosing, ""},
      // Near misses.
      {"", RecordKind::kOther, ""},
      {kLogStartBannerHead, RecordKind::kOther, ""},
      {std::string(kLogConvertedHead) + "x" + kLogConvertedTail, RecordKind::kOther, ""},
      {std::string(kLogClosingNotTcpIp) + "x", RecordKind::kOther, ""},
      // A name is a name, whatever it ends in.
      {std::string(kLogAgentNameHead) + "x" + kLogFailedTail, RecordKind::kAgentName, std::string("x") + kLogFailedTail},
  };
  for (const auto& c : kCases) {
    // got.value points into c.record, which lives in kCases for the whole loop, so the view is
    // still valid when it is compared.
    const ClassifiedRecord got = ClassifyRecord(c.record);
    EXPECT_EQ(c.kind, got.kind) << c.record;
    EXPECT_EQ(c.value, std::string(got.value)) << c.record;
  }
}

TEST(LogClassifyTest, EveryClosingTextGivesItsResult) {
  // Here no text follows the middle. "X" puts the middle past the head, so the result is
  // kConverted.
  const std::string converted = std::string(kLogConvertedHead) + "X" + kLogConvertedMiddle + kLogConvertedTail;
  // The middle starts right at the end of the head, so IsConverted gives kAlreadyConverted.
  const std::string already = std::string(kLogConvertedHead) + kLogConvertedMiddle + kLogConvertedTail;
  const struct {
    std::string record;
    AgentResult result;
  } kCases[] = {
      {converted, AgentResult::kConverted},
      {already, AgentResult::kAlreadyConverted},
      {kLogClosingOtherModule, AgentResult::kOtherGateway},
      {kLogClosingNotTcpIp, AgentResult::kNotTcpip},
      {kLogClosingSnapinOnly, AgentResult::kSnapinOnly},
      {kLogClosingNoGateway, AgentResult::kNoGateway},
      {kLogClosingIncomplete, AgentResult::kIncompleteSyntax},
      {kLogClosingUnknownSyntax, AgentResult::kUnknownSyntax},
      {kLogClosingFailure, AgentResult::kFailed},
  };
  for (const auto& c : kCases) {
    const ClassifiedRecord got = ClassifyRecord(c.record);
    EXPECT_EQ(RecordKind::kClosing, got.kind) << c.record;
    EXPECT_EQ(AgentResultName(c.result), std::string(AgentResultName(got.result))) << c.record;
  }
}

TEST(LogClassifyTest, OnlyAnAgentsOwnRecordsAreAgentRecords) {
  // The two lists together name every RecordKind once, so a new kind added to the enum is left out
  // of both until it is sorted here.
  const RecordKind kAgent[] = {RecordKind::kCallbackStart, RecordKind::kCallbackEnd, RecordKind::kAgentName,
                               RecordKind::kLoadString,    RecordKind::kModuleToken, RecordKind::kCallFailed,
                               RecordKind::kClosing,       RecordKind::kMigrating};
  const RecordKind kNotAgent[] = {RecordKind::kOther,           RecordKind::kStartBanner,
                                  RecordKind::kEndBanner,       RecordKind::kNotReached,
                                  RecordKind::kEnumerationFailed, RecordKind::kStepFailed,
                                  RecordKind::kConversionError, RecordKind::kQueueNoMatch};
  for (const RecordKind kind : kAgent) EXPECT_TRUE(IsAgentRecord(kind)) << static_cast<int>(kind);
  for (const RecordKind kind : kNotAgent) EXPECT_FALSE(IsAgentRecord(kind)) << static_cast<int>(kind);
}

}  // namespace
