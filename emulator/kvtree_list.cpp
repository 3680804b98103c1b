/*
 * Turns a fixture JSON text into a plain-text table for each manager. FormatAgentTable parses the
 * text and checks its shape, then builds one eight-cell Row per agent through the cell helpers.
 * Table pads every column to its widest cell. The cell helpers tell apart a missing attribute
 * ("-"), a JSON null ("(none)") and empty text (a pair of quotes), and they escape control
 * characters so each value stays on one line. Any shape error stops the whole rendering: the
 * result is an empty string and *error is set.
 */
#include "emulator/kvtree_list.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using Json = nlohmann::json;
using Row = std::vector<std::string>;

// Row cells must follow this order; FormatAgentTable builds each agent row in the same order.
const char* const kHeader[] = {"ID", "Agent",           "Printer",        "Snap-in",
                               "PH", "Console buffers", "Adapter models", "Load string"};
constexpr size_t kColumns = sizeof(kHeader) / sizeof(kHeader[0]);

// A text value made visible: control characters escaped, and quotes around
// text that would otherwise vanish or hide blanks at its ends.
std::string TextCell(const std::string& text) {
  std::string cell;
  for (unsigned char c : text) {
    if (c == '\t') {
      cell += "\\t";
    } else if (c == '\n') {
      cell += "\\n";
    } else if (c == '\r') {
      cell += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      // Writes the byte as two hex digits from a nibble lookup, so 0x1B becomes \x1B.
      const char* hex = "0123456789ABCDEF";
      cell += "\\x";
      cell += hex[c >> 4];
      cell += hex[c & 15];
    } else {
      cell += static_cast<char>(c);
    }
  }
  // Quotes make empty text visible and show blanks at either end; "ab " is shown with quotes
  // around it, so the trailing blank can be seen.
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return "\"" + cell + "\"";
  return cell;
}

std::string ValueCell(const Json& v) {
  if (v.is_null()) return "(none)";
  if (v.is_string()) return TextCell(v.get<std::string>());
  // Numbers, booleans, arrays and objects appear as compact JSON text; 2 shows as 2.
  return v.dump();
}

// "-" when the agent does not carry the attribute.
std::string FieldCell(const Json& agent, const char* key) {
  auto it = agent.find(key);
  return it == agent.end() ? "-" : ValueCell(*it);
}

std::string ModelsCell(const Json& agent) {
  auto it = agent.find("adapterModels");
  // A non-array value or an empty array is shown as "-", the same as a missing attribute.
  if (it == agent.end() || !it->is_array() || it->empty()) return "-";
  std::string cell;
  for (const Json& model : *it) {
    if (!cell.empty()) cell += ", ";
    cell += ValueCell(model);
  }
  return cell;
}

std::string BuffersCell(const Json& agent) {
  auto it = agent.find("consoleBuffers");
  // A missing count shows as "0" rather than "-".
  return it == agent.end() ? "0" : ValueCell(*it);
}

// Display width: UTF-8 continuation bytes take no column.
size_t Width(const std::string& s) {
  size_t w = 0;
  // Counts every byte except 10xxxxxx continuation bytes, so "café" (five bytes) has width four;
  // each code point counts as one column.
  for (unsigned char c : s) w += (c & 0xC0) != 0x80;
  return w;
}

std::string Table(const std::vector<Row>& rows) {
  size_t widths[kColumns] = {};
  for (const Row& r : rows)
    for (size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], Width(r[c]));
  std::string out;
  for (const Row& r : rows) {
    for (size_t c = 0; c < kColumns; ++c) {
      out += r[c];
      // Pads to two blanks past the widest cell of the column, but not after the last column, so
      // no line ends in blanks.
      if (c + 1 < kColumns) out.append(widths[c] - Width(r[c]) + 2, ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::string FormatAgentTable(const std::string& fixtureJson, std::string* error) {
  // With allow_exceptions false, parse returns a discarded value instead of throwing on malformed
  // text.
  Json tree = Json::parse(fixtureJson, nullptr, /*allow_exceptions=*/false);
  if (tree.is_discarded() || !tree.is_object()) {
    *error = "the tree's state is not a JSON object";
    return "";
  }
  // value() falls back to an empty array when "managers" is missing, so such a tree renders only
  // the legend.
  const Json managers = tree.value("managers", Json::array());
  if (!managers.is_array()) {
    *error = "the tree's \"managers\" is not an array";
    return "";
  }
  std::string out;
  std::string treeName = tree.value("tree", std::string("?"));
  for (const Json& manager : managers) {
    // A manager that is not an object becomes a null Json, which then fails the array check below.
    const Json agents = manager.is_object() ? manager.value("agents", Json::array()) : Json();
    if (!agents.is_array()) {
      *error = "a manager's \"agents\" is not an array";
      return "";
    }
    // Puts a blank line between manager sections.
    if (!out.empty()) out += '\n';
    out += "Tree " + treeName + ", manager " + FieldCell(manager, "name") + ": " +
           std::to_string(agents.size()) + (agents.size() == 1 ? " agent\n" : " agents\n");
    std::vector<Row> rows;
    rows.emplace_back(std::begin(kHeader), std::end(kHeader));
    for (const Json& agent : agents) {
      if (!agent.is_object()) {
        *error = "an agent is not a JSON object";
        return "";
      }
      rows.push_back({FieldCell(agent, "id"), FieldCell(agent, "name"), FieldCell(agent, "printer"),
                      FieldCell(agent, "snapin"), FieldCell(agent, "ph"), BuffersCell(agent),
                      ModelsCell(agent), FieldCell(agent, "loadString")});
    }
    out += Table(rows);
  }
  out +=
      "\n- = attribute absent (printer: found by manager and agent name), "
      "(none) = attribute without a value, \"\" = empty text\n";
  return out;
}
