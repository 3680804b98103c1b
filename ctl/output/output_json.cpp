// One JSON document, streamed: the header members, then the array whose
// elements are serialised one by one as they come, then the end members.
// Each element sits on a line of its own.

#include "ctl/output/output_writers.h"

namespace {

class JsonWriter : public RowWriter {
 public:
  JsonWriter(const RowLayout& layout, Destination& out) : layout_(layout), out_(out) {}

  void Begin(const Json& header) override {
    out_.Write("{");
    Members(header, true);
    out_.Write(std::string(header.empty() ? "" : ",") + JsonText(layout_.itemsKey) + ":[");
    firstItem_ = true;
  }

  void BeginGroup(const Json& header) override {
    out_.Write(std::string(firstItem_ ? "\n" : ",\n") + "{");
    firstItem_ = false;
    Members(header, true);
    out_.Write(std::string(header.empty() ? "" : ",") + JsonText(layout_.rowsKey) + ":[");
    firstRow_ = true;
  }

  void Row(const Json& row) override {
    const bool inGroup = !layout_.rowsKey.empty();
    bool& first = inGroup ? firstRow_ : firstItem_;
    out_.Write((first ? "\n" : ",\n") + JsonText(row));
    first = false;
  }

  void EndGroup(const Json& members) override {
    out_.Write("\n]");
    Members(members, false);
    out_.Write("}");
  }

  void End(const Json& members) override {
    out_.Write("\n]");
    Members(members, false);
    out_.Write("}\n");
  }

 private:
  // Writes `members` as "key":value pairs; `leading` means they open an
  // object, so the first needs no comma before it.
  void Members(const Json& members, bool leading) {
    bool first = leading;
    for (const auto& [key, value] : members.items()) {
      out_.Write((first ? "" : ",") + JsonText(key) + ":" + JsonText(value));
      first = false;
    }
  }

  const RowLayout& layout_;
  Destination& out_;
  bool firstItem_ = true;
  bool firstRow_ = true;
};

}  // namespace

std::unique_ptr<RowWriter> MakeJsonWriter(const RowLayout& layout, Destination& out) {
  return std::make_unique<JsonWriter>(layout, out);
}
