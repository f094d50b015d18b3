// fuzz_xml - the XML reader on arbitrary bytes: load (in memory and as a restored stretch of a
// file), parse, navigation, attribute reads and copies. Besides the sanitizers it checks that
// every record stays inside the text and the table, that the scanner agrees node by node with
// a literal one-character-at-a-time scanner, that the records and result text agree with a
// literal parse (end tags matched by looking at every open element), that a copy sharing the
// parsed document walks like its source and keeps its content when the source loads another
// text, and that the UTF-8 decoding agrees with the platform's.
//
// The first input byte chooses what to do; the rest is the document.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "fuzz/xml/reference_parser.h"
#include "fuzz/xml/reference_scanner.h"
#include "installer/xml/utf8_decoder.h"
#include "installer/xml/xml_document.h"
#include "platform/core/text.h"

namespace {

using installer::ElementPos;
using installer::XmlDocument;

constexpr int64_t kLiteralParseBound = int64_t{1} << 20;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Scans the whole text with both scanners and compares every node.
void CheckScanner(std::u16string_view text) {
  installer::ScanToken fast, slow;
  fast.text = slow.text = text;
  installer::MarkupNode a, b;
  for (int nodes = 0; nodes < 100000; ++nodes) {
    const auto kind = installer::ScanNode(fast, a);
    Check(kind == fuzzing::ReferenceScanNode(slow, b));
    Check(a.kind == b.kind && a.start == b.start && a.length == b.length && a.flags == b.flags &&
          fast.next == slow.next);
    if (kind == installer::NodeStartTag || kind == installer::NodeError) Check(a.text == b.text);
    if (kind == installer::NodeEndTag) Check(fast.start == slow.start && fast.end == slow.end);
    if (kind == installer::NodeEndOfText) break;
  }
}

void CheckRecords(const XmlDocument& doc) {
  const auto size = static_cast<int64_t>(doc.DocumentText().size());
  const ElementPos end = doc.NextFree();
  Check(end >= 1 && end <= doc.Table().Capacity());
  auto valid = [end](ElementPos pos) { return pos >= 0 && pos < end; };
  for (ElementPos pos = 1; pos < end; ++pos) {
    const installer::ElementRecord& r = doc.Record(pos);
    Check(r.start >= 0 && r.length > 0 && r.start + static_cast<int64_t>(r.length) <= size);
    Check(doc.DocumentText()[static_cast<size_t>(r.start)] == u'<');
    Check(valid(r.parent) && valid(r.firstChild) && valid(r.nextSibling) && valid(r.prevSibling) &&
          r.prevSibling != 0);
    Check(r.parent < pos && (r.firstChild == 0 || r.firstChild > pos));
    Check(r.nextSibling == 0 ||
          (r.nextSibling > pos && doc.Record(r.nextSibling).parent == r.parent &&
           doc.Record(r.nextSibling).prevSibling == pos));
  }
  // every child chain runs forward and ends where its first child says
  for (ElementPos parent = 0; parent < end; ++parent) {
    const ElementPos first = doc.Record(parent).firstChild;
    if (first == 0) continue;
    ElementPos last = first;
    for (ElementPos c = first; c != 0; c = doc.Record(c).nextSibling) {
      Check(doc.Record(c).parent == parent);
      last = c;
    }
    Check(doc.Record(first).prevSibling == last);
  }
}

bool SameRecord(const installer::ElementRecord& a, const installer::ElementRecord& b) {
  return a.start == b.start && a.length == b.length && a.tagLengths == b.tagLengths &&
         a.levelAndFlags == b.levelAndFlags && a.parent == b.parent &&
         a.firstChild == b.firstChild && a.nextSibling == b.nextSibling &&
         a.prevSibling == b.prevSibling;
}

// The reader's parse against the literal one; `exactResult` when no load message precedes the
// parse's own.
void CheckAgainstLiteralParse(const XmlDocument& doc, const fuzzing::ReferenceParse& literal,
                              bool exactResult) {
  Check(static_cast<size_t>(doc.NextFree()) == literal.records.size());
  for (ElementPos pos = 0; pos < doc.NextFree(); ++pos) {
    Check(SameRecord(doc.Record(pos), literal.records[static_cast<size_t>(pos)]));
  }
  const std::u16string& result = doc.ResultText();
  if (exactResult) {
    Check(result == literal.result);
  } else if (!literal.result.empty()) {
    Check(result.size() >= literal.result.size() &&
          result.compare(result.size() - literal.result.size(), literal.result.size(),
                         literal.result) == 0);
  }
}

// Walks the whole tree with the installer's calls, with a bound on the steps, and returns a
// trace of what it found.
std::u16string Walk(XmlDocument& doc, std::u16string_view name) {
  std::u16string trace;
  int steps = 0;
  int depth = 0;
  while (steps++ < 20000) {
    if (doc.FindChildElement(depth % 2 == 0 ? std::u16string_view() : name)) {
      Check(doc.EnterElement());
      ++depth;
      trace += static_cast<char16_t>(doc.CurrentPos());
      for (const auto& attribute : doc.Attributes(doc.CurrentPos())) {
        trace += doc.GetAttribute(attribute.name);
      }
      trace += doc.GetAttribute(name);
    } else if (!doc.LeaveElement()) {
      break;
    } else {
      --depth;
      trace += u'<';
    }
  }
  return trace;
}

std::string ScratchFile() {
  return "/tmp/fuzz_xml_" + std::to_string(getpid()) + ".bin";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::u16string decoded;
  installer::DecodeUtf8(bytes, decoded);
  Check(decoded == platform::Utf8ToUtf16(bytes));

  XmlDocument doc;
  switch (mode % 4) {
    case 0:
      doc.LoadBytes(bytes, false);
      break;
    case 1:
      doc.LoadBytes(bytes, true);
      break;
    case 2: {  // raw UTF-16 code units, lone surrogates and all
      std::u16string text(bytes.size() / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                        static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
      }
      doc.SetDocument(text);
      break;
    }
    case 3: {  // a stretch of a file, restored, with offset and length from the input
      const std::string path = ScratchFile();
      if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
      }
      const int32_t offset = (mode >> 2) % 8;
      const int32_t length = static_cast<int32_t>(bytes.size()) - (mode >> 5) * 2;
      doc.LoadFile(path, offset, length);
      std::remove(path.c_str());
      break;
    }
  }
  CheckScanner(doc.DocumentText());
  CheckRecords(doc);
  const bool wellFormed = doc.IsWellFormed();
  Check(wellFormed == (doc.Record(0).firstChild != 0 && doc.NextFree() >= 2 &&
                       !doc.Record(0).Has(installer::IllFormedFlag) &&
                       doc.Record(doc.Record(0).firstChild).nextSibling == 0));

  // a name to look for: the text's first element name, if any
  std::u16string name(doc.NextFree() > 1 ? doc.ElementName(doc.NextFree() - 1) : u"");
  // Parsed once: the copy is held to the same literal parse after its source has moved on. The
  // literal parse moves the children of each element never ended up one level at a time, so a
  // nest of those costs it elements × elements not ended; past a bound (about a thousand of
  // each, where one input would take as long as a thousand small ones) only the reader's own
  // checks run. Small nests of the same shapes are still compared.
  int64_t notEnded = 0;
  for (ElementPos pos = 1; pos < doc.NextFree(); ++pos)
    notEnded += doc.Record(pos).Has(installer::NotEndedFlag) ? 1 : 0;
  const bool literalAffordable = notEnded * doc.NextFree() <= kLiteralParseBound;
  std::optional<fuzzing::ReferenceParse> literal;
  if (literalAffordable) {
    literal = fuzzing::ReferenceParseDocument(doc.DocumentText());
    CheckAgainstLiteralParse(doc, *literal, mode % 4 == 2);
  }
  XmlDocument copy(doc);
  const std::u16string sourceText = doc.DocumentText();
  const std::u16string trace = Walk(doc, name);
  doc.SetDocument(u"<other><x/></other>");  // the copy keeps what it shared
  Check(Walk(copy, name) == trace);
  Check(copy.DocumentText() == sourceText);
  if (literal) CheckAgainstLiteralParse(copy, *literal, mode % 4 == 2);
  XmlDocument again(copy);
  while (again.FindElement(name)) {
  }
  (void)again.FindChildElement(name);
  (void)again.EnterElement();
  (void)again.GetAttribute(name);

  // The whole text once, then stretches from a few offsets (a decode is linear: whole texts
  // again would only cost time).
  const std::u16string& text = copy.DocumentText();
  for (size_t i = 0; i < text.size() && i < 64; i += 7) {
    const size_t length = i == 0 ? text.size() : std::min<size_t>(text.size() - i, 512);
    const auto decoded = installer::DecodeText(text.data() + i, static_cast<int32_t>(length));
    Check(decoded.size() <= length);
  }
  return 0;
}
