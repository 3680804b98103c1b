/*
 * Renders a small hand-written tree with FormatAgentTable and reads cells back by position, using
 * the place where each header name starts in the header line. The four agents cover a full set of
 * attributes, a bare agent, explicit nulls with an empty models array, and a load string with a
 * tab, a trailing blank and a non-ASCII PH text. Other tests check for trailing blanks and the
 * legend, one section per manager, and that malformed input gives an empty result together with an
 * error.
 */
#include "emulator/kvtree_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cell of `column` in `line`, found through the header's column starts.
std::string Cell(const std::string& header, const std::string& line, const std::string& column,
                 const std::string& next) {
  // A cell runs from where its header starts to where the next header starts, or to the end of the
  // line for the last column; trailing padding is then trimmed.
  size_t from = header.find(column);
  size_t to = next.empty() ? std::string::npos : header.find(next);
  std::string cell = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
  while (!cell.empty() && cell.back() == ' ') cell.pop_back();
  return cell;
}

const char kTree[] = R"({"tree": "T", "managers": [{"name": ".M.Print.Acme", "agents": [
  {"id": 3, "name": "PA-Full", "printer": ".PR-Full.Print.Acme", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1",
   "ph": "x", "snapin": "Old.pc2", "adapterModels": ["Tolnet QTe", null], "consoleBuffers": 2},
  {"id": 4, "name": "PA-Bare", "loadString": ""},
  {"id": 5, "name": "PA-Nulls", "loadString": null, "ph": null, "snapin": null, "adapterModels": []},
  {"id": 6, "name": "PA-Odd", "loadString": "ZEBGATE\tADDR=1.2.3.4 ", "ph": "caf\u00e9"}
]}]})";

TEST(FormatAgentTable, CellsShowValuesAbsenceNullAndEmptyText) {
  std::string error;
  std::vector<std::string> lines = Lines(FormatAgentTable(kTree, &error));
  ASSERT_EQ(error, "");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Tree T, manager .M.Print.Acme: 4 agents");
  const std::string& h = lines[1];
  struct Expect {
    size_t row;
    const char* column;
    const char* next;
    const char* cell;
  };
  // Row 3 is the bare agent and row 4 the one with nulls: its empty adapterModels array shows "-"
  // like a missing attribute, while its null values show "(none)".
  const Expect cases[] = {
      {2, "ID", "Agent", "3"},
      {2, "Agent", "Printer", "PA-Full"},
      {2, "Printer", "Snap-in", ".PR-Full.Print.Acme"},
      {2, "Snap-in", "PH", "Old.pc2"},
      {2, "PH", "Console buffers", "x"},
      {2, "Console buffers", "Adapter models", "2"},
      {2, "Adapter models", "Load string", "Tolnet QTe, (none)"},
      {2, "Load string", "", "ZEBGATE ADDR=10.1.2.3 Par1"},
      {3, "Printer", "Snap-in", "-"},
      {3, "Snap-in", "PH", "-"},
      {3, "PH", "Console buffers", "-"},
      {3, "Console buffers", "Adapter models", "0"},
      {3, "Adapter models", "Load string", "-"},
      {3, "Load string", "", "\"\""},
      {4, "Snap-in", "PH", "(none)"},
      {4, "PH", "Console buffers", "(none)"},
      {4, "Adapter models", "Load string", "-"},
      {4, "Load string", "", "(none)"},
  };
  for (const Expect& e : cases)
    EXPECT_EQ(Cell(h, lines[e.row], e.column, e.next), e.cell)
        << "row " << e.row << " column " << e.column;
  // "café" is five bytes but four columns: the next columns stay aligned.
  EXPECT_EQ(lines[5].find("\"ZEBGATE") - 1, h.find("Load string")) << lines[5];
  // A tab and a trailing blank stay visible.
  EXPECT_EQ(lines[5].substr(lines[5].find('"')), "\"ZEBGATE\\tADDR=1.2.3.4 \"");
}

TEST(FormatAgentTable, NoTrailingBlanksAndALegend) {
  std::string error;
  std::string table = FormatAgentTable(kTree, &error);
  for (const std::string& line : Lines(table)) {
    // Allowing empty lines covers the blank line before the legend.
    EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
  }
  EXPECT_NE(table.find("(none) = attribute without a value"), std::string::npos);
}

TEST(FormatAgentTable, EveryManagerGetsItsSection) {
  std::string error;
  std::string table = FormatAgentTable(
      R"({"tree": "T", "managers": [{"name": ".A", "agents": [{"name": "PA-1"}]},
                                   {"name": ".B", "agents": []}]})",
      &error);
  EXPECT_NE(table.find("Tree T, manager .A: 1 agent\n"), std::string::npos) << table;
  EXPECT_NE(table.find("Tree T, manager .B: 0 agents\n"), std::string::npos) << table;
}

TEST(FormatAgentTable, MalformedStateIsAnError) {
  // The inputs cover empty text, truncated JSON, a top-level array, a non-array managers, a
  // non-array agents and a non-object agent; each must set an error.
  for (const char* bad : {"", "{", "[]", R"({"managers": 3})", R"({"managers": [{"agents": 1}]})",
                          R"({"managers": [{"agents": [7]}]})"}) {
    std::string error;
    EXPECT_EQ(FormatAgentTable(bad, &error), "") << bad;
    EXPECT_NE(error, "") << bad;
  }
}

}  // namespace
