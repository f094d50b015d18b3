// Reads XML files found on this machine with `kitxml --tree` and with expat, and compares, for
// every document expat accepts, each element's level and name and its attributes' values.
//
// Differences that follow from the reader's own rules are counted, not failed (see README):
//  - values are not whitespace-normalised: both sides are compared with CR LF taken as LF and
//    tab, LF and CR taken as a space;
//  - only the five predefined entities and character references are decoded: a value that
//    differs while the reader's still holds "&" is an undecoded entity;
//  - a character reference above U+FFFF keeps its low 16 bits;
//  - document type declarations are stepped over by the reader's own rules (no quotes at their
//    top level, no entity expansion): a document that differs is compared once more with its
//    declaration blanked out; it is explained when that copy matches, or when expat needs the
//    declaration to accept the document at all.
// Anything else is a fault.
#include <expat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One element as a reader reports it. Level is the nesting depth, with the root at 0. Attributes
// keep document order, which Compare relies on when it pairs them by index.
struct Element {
  int level = 0;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// doctypeStart and doctypeEnd stay -1 unless expat reports a document type declaration. Otherwise
// they are byte offsets into the parsed text, end exclusive, used to blank the declaration out.
struct Parsed {
  bool accepted = false;
  std::vector<Element> elements;
  long doctypeStart = -1, doctypeEnd = -1;
};

// Handed to expat's handlers as user data; depth counts start tags not yet closed.
struct ExpatState {
  XML_Parser parser;
  Parsed* out;
  int depth = 0;
};

Parsed ParseWithExpat(const std::string& bytes) {
  Parsed parsed;
  // Naming the encoding here makes expat read the bytes as UTF-8 whatever the document's own
  // declaration says.
  XML_Parser parser = XML_ParserCreate("UTF-8");  // the reader always decodes UTF-8
  ExpatState state{parser, &parsed};
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** atts) {
        auto* s = static_cast<ExpatState*>(data);
        Element e;
        // The level is taken before the increment, so the root gets 0 and its children 1.
        e.level = s->depth++;
        e.name = name;
        // Only attributes written in the start tag are kept; ones defaulted from a DTD come after
        // them in atts. The count covers names and values, two entries per attribute, hence the
        // step of 2.
        const int specified = XML_GetSpecifiedAttributeCount(s->parser);
        for (int i = 0; i < specified; i += 2) e.attributes.emplace_back(atts[i], atts[i + 1]);
        s->out->elements.push_back(std::move(e));
      },
      [](void* data, const XML_Char*) { --static_cast<ExpatState*>(data)->depth; });
  XML_SetDoctypeDeclHandler(
      parser,
      [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* s = static_cast<ExpatState*>(data);
        // In the start handler the current event begins at the declaration's first byte.
        s->out->doctypeStart = XML_GetCurrentByteIndex(s->parser);
      },
      [](void* data) {
        auto* s = static_cast<ExpatState*>(data);
        // The end event's index plus its length points just past the declaration's closing >, so
        // [doctypeStart, doctypeEnd) is the whole declaration.
        s->out->doctypeEnd =
            XML_GetCurrentByteIndex(s->parser) + XML_GetCurrentByteCount(s->parser);
      });
  // isFinal is 1 and the whole text goes in one call, so an unclosed document is rejected here
  // rather than left pending.
  parsed.accepted =
      XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return parsed;
}

// Undoes kitxml's escapes: a backslash, x and two hex digits give that byte, and a backslash
// before any other character gives that character. For example \x41\"b becomes A"b. A lone
// backslash at the very end is kept as it is.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == 'x' && i + 3 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
        // Skips the x and both digits; the loop's ++i then steps past the last digit.
        i += 3;
      } else {
        out += text[++i];
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

// Parses kitxml's tree lines.
Parsed RunKitxml(const std::string& path, bool& ran) {
  Parsed parsed;
  ran = false;
  // The path is put inside single quotes for the shell.
  const std::string command = std::string(KIT_BIN_DIR) + "/kitxml --tree '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return parsed;
  std::string output;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  // Exit codes 0 and 1 both count as a run, so a document kitxml calls not well formed still
  // yields its tree lines; a signal or a higher code does not.
  ran = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  std::istringstream lines(output);
  std::string line;
  // Each line before the WELLFORMED line is one element: its level, a space, its name, then for
  // each attribute a space and name="value" with escapes. For example, 1 a x="1" y="\"2" gives
  // level 1, name a and the pairs (x, 1) and (y, "2).
  while (std::getline(lines, line)) {
    // The WELLFORMED line ends the tree. accepted is true only for the exact text WELLFORMED yes,
    // and it stays false if no such line comes.
    if (line.rfind("WELLFORMED ", 0) == 0) {
      parsed.accepted = line == "WELLFORMED yes";
      break;
    }
    Element e;
    size_t p = line.find(' ');
    e.level = std::stoi(line.substr(0, p));
    size_t q = line.find(' ', p + 1);
    // With no attributes there is no second space, and the name runs to the end of the line.
    e.name = Unescape(line.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1));
    while (q != std::string::npos) {
      const size_t eq = line.find("=\"", q + 1);
      size_t close = eq + 2;
      while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
      e.attributes.emplace_back(Unescape(line.substr(q + 1, eq - q - 1)),
                                Unescape(line.substr(eq + 2, close - eq - 2)));
      // close + 1 is the space before the next attribute; past the end of the line the loop stops.
      q = close + 1 < line.size() ? close + 1 : std::string::npos;
    }
    parsed.elements.push_back(std::move(e));
  }
  return parsed;
}

// Folds line ends and tabs so that values differing only in such whitespace compare equal. A CR
// right before an LF is dropped, then each tab, LF or CR becomes a space, so x\ty\r\nz becomes x y
// z. Runs of spaces are not collapsed, so x  y still differs from x y.
std::string NormalisedWhitespace(std::string value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
    out += value[i] == '\t' || value[i] == '\n' || value[i] == '\r' ? ' ' : value[i];
  }
  return out;
}

// A UTF-8 lead byte of the form 11110xxx starts a four-byte sequence, which encodes a code point
// above U+FFFF.
bool HasSupplementary(const std::string& utf8) {
  return std::any_of(utf8.begin(), utf8.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0xF8) == 0xF0; });
}

// Running totals over many documents; the last four fields count values and documents excused by a
// handled difference.
struct Tally {
  long documents = 0, elements = 0, attributes = 0;
  long whitespaceValues = 0, entityValues = 0, wideReferences = 0, doctypeDocuments = 0;
};

// Empty when the two agree up to the handled differences, else the first difference.
std::string Compare(const Parsed& expat, const Parsed& kit, Tally& tally) {
  // Checked first: a document expat accepts must be accepted by kitxml too, whatever its tree.
  if (!kit.accepted) return "kitxml says not well formed";
  // Elements are paired by position, so any extra or missing element ends the comparison here.
  if (kit.elements.size() != expat.elements.size()) {
    return "element count " + std::to_string(kit.elements.size()) + " vs expat " +
           std::to_string(expat.elements.size());
  }
  // Counts go into a local tally first and reach the caller's tally only when every element
  // matches, so a document that differs adds nothing.
  Tally local;
  for (size_t i = 0; i < kit.elements.size(); ++i) {
    const Element& k = kit.elements[i];
    const Element& x = expat.elements[i];
    const std::string where = "element " + std::to_string(i + 1) + " <" + x.name + ">";
    if (k.level != x.level || k.name != x.name) {
      return where + ": kitxml has " + std::to_string(k.level) + " " + k.name;
    }
    if (k.attributes.size() != x.attributes.size()) return where + ": attribute count";
    for (size_t a = 0; a < k.attributes.size(); ++a) {
      const auto& [kn, kv] = k.attributes[a];
      const auto& [xn, xv] = x.attributes[a];
      if (kn != xn) return where + ": attribute " + kn + " vs " + xn;
      // An unequal value is excused by the first rule that fits, in this order: whitespace only,
      // an ampersand left in kitxml's value, a four-byte character in expat's value. Anything else
      // is a real difference.
      if (kv == xv) continue;
      if (NormalisedWhitespace(kv) == NormalisedWhitespace(xv)) {
        ++local.whitespaceValues;
      } else if (kv.find('&') != std::string::npos) {
        ++local.entityValues;
      } else if (HasSupplementary(xv)) {
        ++local.wideReferences;
      } else {
        return where + ": " + kn + "=\"" + kv + "\" vs expat \"" + xv + "\"";
      }
    }
    ++local.elements;
    local.attributes += static_cast<long>(k.attributes.size());
  }
  tally.elements += local.elements;
  tally.attributes += local.attributes;
  tally.whitespaceValues += local.whitespaceValues;
  tally.entityValues += local.entityValues;
  tally.wideReferences += local.wideReferences;
  return {};
}

// Walks /usr/share and /etc for regular files whose extension is one of the listed ones, compared
// case-sensitively. Returns at most limit paths, in sorted order.
std::vector<fs::path> FindXmlFiles(size_t limit) {
  std::vector<fs::path> files;
  const char* extensions[] = {".xml", ".svg", ".xsl", ".policy", ".xbel", ".xhtml"};
  for (const char* root : {"/usr/share", "/etc"}) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // An error while walking a root ends the walk of that root; files found so far are kept.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      const std::string text = path.string();
      // never the sample files of other XML readers
      if (text.find("pugixml") != std::string::npos || text.find("expat") != std::string::npos) {
        continue;
      }
      std::error_code sizeError;
      // Symbolic links are skipped even when they point to a regular file.
      if (!it->is_regular_file(sizeError) || it->is_symlink(sizeError)) continue;
      const auto size = it->file_size(sizeError);
      // Empty files and files over 8 MiB are skipped; the cap also keeps the size within the int
      // that XML_Parse takes.
      if (sizeError || size == 0 || size > (8u << 20)) continue;
      const std::string ext = path.extension().string();
      if (std::find(std::begin(extensions), std::end(extensions), ext) == std::end(extensions)) {
        continue;
      }
      files.push_back(path);
    }
  }
  // Sorting makes the chosen set the same on every run over the same files.
  std::sort(files.begin(), files.end());
  if (files.size() > limit) {  // an even spread over the sorted list
    std::vector<fs::path> spread;
    // Index i * n / limit grows with i and stays below n. For example, 5000 files and a limit of
    // 2000 pick indices 0, 2, 5, 7 and so on.
    for (size_t i = 0; i < limit; ++i) spread.push_back(files[i * files.size() / limit]);
    files = std::move(spread);
  }
  return files;
}

enum class Outcome { kRejected, kAgrees, kDiffers };

// Compares one file; `difference` names the first unexplained difference.
Outcome CompareFile(const fs::path& path, const fs::path& scratch, Tally& tally,
                    std::string& difference) {
  // The file is read as raw bytes, so expat sees exactly what kitxml reads from the same path.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Parsed expat = ParseWithExpat(bytes);
  // A document expat rejects is not compared, and kitxml is not run on it.
  if (!expat.accepted) return Outcome::kRejected;
  bool ran = false;
  const Parsed kit = RunKitxml(path.string(), ran);
  // kitxml failing to run counts as a difference, not a rejection, so it fails the test.
  if (!ran) {
    difference = "kitxml failed to run";
    return Outcome::kDiffers;
  }
  difference = Compare(expat, kit, tally);
  // Only a differing document in which expat reported a declaration gets the second try.
  if (!difference.empty() && expat.doctypeStart >= 0 && expat.doctypeEnd > expat.doctypeStart) {
    // Once more without the document type declaration, offsets kept.
    std::string blanked = bytes;
    // Spaces keep every byte offset, so the blanked copy differs from the original only inside the
    // declaration.
    std::fill(blanked.begin() + expat.doctypeStart, blanked.begin() + expat.doctypeEnd, ' ');
    const Parsed expatBlanked = ParseWithExpat(blanked);
    // kitxml reads by path, so the copy goes to the scratch file, which is overwritten for each
    // document.
    std::ofstream(scratch, std::ios::binary) << blanked;
    bool ranAgain = false;
    const Parsed kitBlanked = RunKitxml(scratch.string(), ranAgain);
    // Excused when expat cannot accept the document without its declaration, or when kitxml's
    // result on the copy matches expat's. That second Compare also adds the copy's counts to the
    // tally.
    if (!expatBlanked.accepted || (ranAgain && Compare(expatBlanked, kitBlanked, tally).empty())) {
      ++tally.doctypeDocuments;
      difference.clear();
    }
  }
  if (!difference.empty()) return Outcome::kDiffers;
  // A document excused by its declaration is counted here as well.
  ++tally.documents;
  return Outcome::kAgrees;
}

class XmlRealWorld : public ::testing::Test {
 protected:
  // The process id in the name keeps concurrent runs of the test apart.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xml_realworld_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  fs::path dir_;
};

// The comparison itself: each handled difference is recognised, a real one is not excused.
TEST_F(XmlRealWorld, ComparisonTellsHandledFromRealDifferences) {
  // counter names the Tally field that must be exactly 1 after the case; nullptr checks only the
  // outcome.
  struct Case {
    std::string text;
    Outcome outcome;
    long Tally::*counter;
  } cases[] = {
      {"<r a='x\ty\r\nz'/>", Outcome::kAgrees, &Tally::whitespaceValues},
      {"<!DOCTYPE r [<!ENTITY e 'v'>]><r a='&e;'/>", Outcome::kAgrees, &Tally::entityValues},
      {"<!DOCTYPE r [<!ENTITY e '<b/>'>]><r>&e;</r>", Outcome::kAgrees, &Tally::doctypeDocuments},
      {"<r a='&#x1F600;'/>", Outcome::kAgrees, &Tally::wideReferences},
      {"<r><a/></r>", Outcome::kAgrees, &Tally::documents},
      {"<r><a></r>", Outcome::kRejected, nullptr},
  };
  const fs::path scratch = dir_ / "scratch.xml";
  // Each case gets a fresh Tally. Expat expands the entity holding <b/> into an extra element, and
  // the blanked copy then fails in expat on the undefined entity. Expat also turns &#x1F600; into
  // four UTF-8 bytes.
  for (const auto& c : cases) {
    Tally tally;
    std::string difference;
    // Write reuses case.xml, overwriting it for every case.
    EXPECT_EQ(CompareFile(Write("case.xml", c.text), scratch, tally, difference), c.outcome)
        << c.text << ": " << difference;
    if (c.counter != nullptr) {
      EXPECT_EQ(tally.*(c.counter), 1) << c.text;
    }
  }

  // a different name, level or value is never excused
  Parsed expat{true, {{0, "r", {{"a", "x y"}}}, {1, "b", {}}}};
  Tally tally;
  EXPECT_TRUE(Compare(expat, expat, tally).empty());
  // Unary + turns each captureless lambda into a plain function pointer, so the list has one
  // element type. The changed value x  y has two spaces, which whitespace folding keeps apart from
  // x y.
  for (auto change :
       {+[](Parsed& p) { p.elements[1].name = "c"; }, +[](Parsed& p) { p.elements[1].level = 0; },
        +[](Parsed& p) { p.elements[0].attributes[0].second = "x  y"; },
        +[](Parsed& p) { p.elements.pop_back(); }, +[](Parsed& p) { p.accepted = false; }}) {
    Parsed kit = expat;
    change(kit);
    EXPECT_FALSE(Compare(expat, kit, tally).empty());
  }
}

TEST_F(XmlRealWorld, KitxmlAgreesWithExpat) {
  const auto started = std::chrono::steady_clock::now();
  // At most 2000 files, spread evenly over all those found.
  const auto files = FindXmlFiles(2000);
  if (files.empty()) GTEST_SKIP() << "no XML files on this machine";

  Tally tally;
  long rejected = 0, looked = 0;
  std::vector<std::string> faults;
  for (const auto& path : files) {
    // The time limit is checked before each file, so one slow file can run past 120 s. Files after
    // the limit are not looked at, and looked counts only the files tried.
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(120)) break;
    ++looked;
    std::string difference;
    switch (CompareFile(path, dir_ / "scratch.xml", tally, difference)) {
      case Outcome::kRejected:
        ++rejected;
        break;
      case Outcome::kDiffers:
        faults.push_back(path.string() + ": " + difference);
        break;
      case Outcome::kAgrees:
        break;
    }
  }

  std::printf(
      "real world: %ld files looked at, %ld rejected by expat; compared %ld documents, %ld "
      "elements, %ld attributes\nhandled differences: %ld whitespace-normalised values, %ld "
      "undecoded entity values, %ld wide character references, %ld documents by their document "
      "type declaration\n",
      looked, rejected, tally.documents, tally.elements, tally.attributes, tally.whitespaceValues,
      tally.entityValues, tally.wideReferences, tally.doctypeDocuments);
  // Only the first 20 differences are printed; the failure message gives their total.
  for (size_t i = 0; i < faults.size() && i < 20; ++i) std::printf("FAULT %s\n", faults[i].c_str());
  EXPECT_TRUE(faults.empty()) << faults.size() << " documents differ";
}

}  // namespace
