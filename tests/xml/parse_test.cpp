// The parse: result texts, well-formedness and the records' shape after repairs.
#include <gtest/gtest.h>

#include <string>

#include "installer/xml/xml_document.h"
#include "platform/core/text.h"

namespace installer {
namespace {

// Failure messages print UTF-8, so wide texts are converted before they are compared or streamed.
std::string Utf8(const std::u16string& s) {
  return platform::Utf16ToUtf8(s);
}

// The return of SetDocument, ResultText and IsWellFormed must agree for every case; each result
// text names only the first problem found.
TEST(XmlParse, ResultTextsAndWellFormedness) {
  struct Case {
    std::u16string text;
    std::u16string result;
    bool wellFormed;
  } cases[] = {
      {u"<a/>", u"", true},
      {u"<a b='1'/>", u"", true},
      {u"<a />", u"", true},
      {u"<a b=\"x\"/>", u"", true},
      // "/" must follow the name, whitespace or a closing quote, right before ">"
      {u"<a b=1/>", u"Element 'a' at offset 0 not ended", false},
      {u"<a/ >", u"Element 'a' at offset 0 not ended", false},
      {u"<a b=1/></a>", u"", true},
      // quotes: ">" inside a value does not end the tag; the other quote does not toggle
      {u"<a b='>'/>", u"", true},
      {u"<a b=\"'\" c='\"'>x</a>", u"", true},
      {u"<!--><r/>", u"", true},
      {u"<?xml version='1.0' encoding='GB2312'?><r/>", u"", true},
      {u"\uFEFF<r/>", u"", true},
      {u"<!DOCTYPE r [<!ELEMENT r ANY>]><r/>", u"", true},
      {u"<!DOCTYPE r [<!X>]><r/>", u"", true},
      {u"<!DOCTYPE r [<!-- c --><?pi x?><!ATTLIST r a CDATA '>'>]><r/>", u"", true},
      {u"<r><![CDATA[<not/>&a]]></r>", u"", true},
      {u"<r><!ENTITY x 'y'></r>", u"", true},
      {u"<r>a > b</r>", u"", true},
      {u"<!doctype r><r/>", u"Incorrect ! tag at offset 0", false},
      {u"<r><![cdata[x]]></r>", u"Incorrect tag at offset 3", false},
      {u"<r><!-x--></r>", u"Incorrect comment tag at offset 3", false},
      {u"<r><1a/></r>", u"Incorrect tag name character at offset 3", false},
      {u"<r>< a/></r>", u"Incorrect tag name character at offset 3", false},
      {u"<a><b><c/></a>", u"End tag 'a' at offset 11 does not match start tag 'b' at offset 3",
       false},
      {u"<a></b></a>", u"No start tag for end tag 'b' at offset 3", false},
      {u"<a></></a>", u"No start tag for end tag '' at offset 3", false},
      {u"<a>", u"Element 'a' at offset 0 not ended", false},
      {u"<a/><b/>", u"Root element has sibling", false},
      {u"abc", u"No root element", false},
      {u"<!-- only -->", u"No root element", false},
      {u"", u"Empty document", false},
      {u"<r><a", u"Element tag at offset 3 unterminated", false},
      {u"<r></r", u"Element end tag at offset 3 unterminated", false},
      {u"<r><!-- x", u"Comment at offset 3 unterminated", false},
      {u"<r><![CDATA[x", u"CDATA Section at offset 3 unterminated", false},
      {u"<r><?pi", u"Processing instruction at offset 3 unterminated", false},
      {u"<r><!DOCTYPE r [", u"Doctype at offset 3 unterminated", false},
      {u"<r><!ELEMENT r", u"Doctype at offset 3 unterminated", false},
      {u"<!DOCTYPE r [", u"No root element", false},
      {u"<r><!", u"tag at offset 3 unterminated", false},
      {u"<r><1", u"tag at offset 3 unterminated", false},
      // only the first problem is reported, but a missing or second root replaces it
      {u"<r><1/></x></r>", u"Incorrect tag name character at offset 3", false},
      {u"<a></b></a><c/>", u"Root element has sibling", false},
      {u"</b>", u"No root element", false},
      // end-tag names: case counts; a start-tag name may go on after "=", "/", "[" or "]"
      {u"<a></A>", u"No start tag for end tag 'A' at offset 3", false},
      {u"<a[x]></a>", u"", true},
  };
  // A fresh document per case keeps one case's parse from affecting the next.
  for (const auto& c : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.SetDocument(c.text), c.wellFormed) << Utf8(c.text);
    EXPECT_EQ(Utf8(doc.ResultText()), Utf8(c.result)) << Utf8(c.text);
    EXPECT_EQ(doc.IsWellFormed(), c.wellFormed) << Utf8(c.text);
  }
}

// In "<a><b><c/></a>" the end tag for a arrives while b is still open.
TEST(XmlParse, UnmatchedEndTagRepairsTheTree) {
  XmlDocument doc;
  doc.SetDocument(u"<a><b><c/></a>");
  // Record 0 stands for the document and elements are numbered from 1 in start-tag order, so
  // NextFree is one past the last element.
  ASSERT_EQ(doc.NextFree(), 4);  // a=1, b=2, c=3
  const ElementRecord& a = doc.Record(1);
  const ElementRecord& b = doc.Record(2);
  const ElementRecord& c = doc.Record(3);
  // a still spans all 14 characters, with its 3-character start tag "<a>" and 4-character end tag
  // "</a>".
  EXPECT_EQ(a.length, 14);
  EXPECT_EQ(a.StartTagLength(), 3u);
  EXPECT_EQ(a.EndTagLength(), 4u);
  EXPECT_FALSE(a.Has(NotEndedFlag));
  EXPECT_TRUE(b.Has(NotEndedFlag));
  // b, closed as not ended, keeps only its start tag: length 3, no end tag and no children.
  EXPECT_EQ(b.length, 3);
  EXPECT_EQ(b.EndTagLength(), 0u);
  EXPECT_EQ(b.firstChild, 0);
  // c now follows b under a
  EXPECT_EQ(c.parent, 1);
  EXPECT_EQ(a.firstChild, 2);
  EXPECT_EQ(b.nextSibling, 3);
  EXPECT_EQ(c.prevSibling, 2);
  EXPECT_EQ(c.nextSibling, 0);
  // The first child's prevSibling points to the last sibling, so b, first under a, names c.
  EXPECT_EQ(b.prevSibling, 3);  // the first child names the last one
  // Ill-formedness is recorded as a flag on record 0, the document record.
  EXPECT_TRUE(doc.Record(0).Has(IllFormedFlag));
}

// Under a deep nest end tags are matched through a name index; the outcome is the same.
TEST(XmlParse, EndTagsUnderADeepNestMatchByTheSameRules) {
  // Twelve "<w>" of 3 characters each put the inner text at offset 36.
  std::u16string open, close;
  for (int i = 0; i < 12; ++i) {
    open += u"<w>";
    close += u"</w>";
  }
  struct Case {
    std::u16string inner;  // at offset 36, between the twelve <w> and the twelve </w>
    std::u16string result;
    bool wellFormed;
  } cases[] = {
      {u"<a[x]></a>", u"", true},
      {u"<a[x]></a[x>", u"", true},
      {u"<a[x]></a[y>", u"No start tag for end tag 'a[y' at offset 42", false},
      {u"<a=1 b='2'><b/></a>", u"", true},
      {u"<a]></a]>", u"", true},
      {u"<a><b><c/></a>", u"End tag 'a' at offset 47 does not match start tag 'b' at offset 39",
       false},
      {u"</zz>", u"No start tag for end tag 'zz' at offset 36", false},
      {u"<a></A>", u"No start tag for end tag 'A' at offset 39", false},
      {u"</w><w>", u"", true},
      {u"<w><w></w>", u"Root element has sibling", false},
      {u"<w></w></w>", u"No start tag for end tag 'w' at offset 91", false},
  };
  // Offsets count from the start of the whole text. In "<a[x]></a[y>" the stray end tag starts at
  // 36 + 6 = 42. In "<w></w></w>" the extra end tag closes one of the nest's w elements, so the
  // unmatched tag is the last of the twelve, at 36 + 11 + 44 = 91.
  for (const auto& c : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.SetDocument(open + c.inner + close), c.wellFormed) << Utf8(c.inner);
    EXPECT_EQ(Utf8(doc.ResultText()), Utf8(c.result)) << Utf8(c.inner);
  }

  // an end tag for an element outside the nest closes the whole nest as not ended
  XmlDocument doc;
  EXPECT_FALSE(doc.SetDocument(u"<r>" + open + u"<x/></r>"));
  EXPECT_EQ(Utf8(doc.ResultText()),
            "End tag 'r' at offset 44 does not match start tag 'w' at offset 36");
  // r, the twelve w elements and x make 14 records, plus the document record.
  ASSERT_EQ(doc.NextFree(), 15);
  // r still spans all 47 characters, because its end tag matched.
  EXPECT_EQ(doc.Record(1).length, 47);
  // Each w is closed as not ended and moved under r, so the w elements become consecutive
  // siblings, and the last one, 13, is followed by x at 14.
  for (ElementPos w = 2; w <= 13; ++w) {
    EXPECT_TRUE(doc.Record(w).Has(NotEndedFlag)) << w;
    EXPECT_EQ(doc.Record(w).parent, 1) << w;
    EXPECT_EQ(doc.Record(w).nextSibling, w + 1) << w;
  }
  // x was inside the innermost w; it is handed up directly under r as well.
  EXPECT_EQ(doc.Record(14).parent, 1);
}

// The bad tag inside a marks a, but once a is closed as not ended by "</r>", the ErrorInside flag
// moves up to r.
TEST(XmlParse, ErrorInsideMovesOffAnElementClosedAsNotEnded) {
  XmlDocument doc;
  doc.SetDocument(u"<r><a><1x></r>");
  EXPECT_TRUE(doc.Record(1).Has(ErrorInsideFlag));
  EXPECT_FALSE(doc.Record(2).Has(ErrorInsideFlag));
  EXPECT_TRUE(doc.Record(2).Has(NotEndedFlag));

  // An end tag with no start tag marks the element that contains it; a still matches its own
  // "</a>" and spans all 11 characters.
  doc.SetDocument(u"<a></b></a>");
  EXPECT_TRUE(doc.Record(1).Has(ErrorInsideFlag));
  EXPECT_EQ(doc.Record(1).length, 11);
}

TEST(XmlParse, EndOfTextClosesEveryOpenElementAndHandsChildrenUp) {
  XmlDocument doc;
  doc.SetDocument(u"<r><a><b/><c/><d><e/>");
  // r, a and d are not ended; every element ends up under r's parent chain in order
  ASSERT_EQ(doc.NextFree(), 7);
  EXPECT_TRUE(doc.Record(1).Has(NotEndedFlag));
  EXPECT_TRUE(doc.Record(2).Has(NotEndedFlag));
  EXPECT_TRUE(doc.Record(5).Has(NotEndedFlag));
  // all became top-level siblings in document order
  ElementPos expected = 1;
  // The walk starts at the document's first child and follows nextSibling links until it reaches
  // 0.
  for (ElementPos pos = doc.Record(0).firstChild; pos != 0; pos = doc.Record(pos).nextSibling) {
    EXPECT_EQ(pos, expected++);
    EXPECT_EQ(doc.Record(pos).parent, 0);
    EXPECT_EQ(doc.Record(pos).firstChild, 0);
  }
  EXPECT_EQ(expected, 7);
  // The first top-level element's prevSibling names the last one, record 6.
  EXPECT_EQ(doc.Record(1).prevSibling, 6);
  // Several top-level elements replace the not-ended report with the root-sibling one.
  EXPECT_EQ(Utf8(doc.ResultText()), "Root element has sibling");
}

TEST(XmlParse, RecordsKeepLengthsLevelsAndFlags) {
  XmlDocument doc;
  const std::u16string longEnd(1100, u' ');
  doc.SetDocument(u"<r x='1'><a/><b>t</b><c></c" + longEnd + u"></r>");
  const ElementRecord& r = doc.Record(1);
  // "<r x='1'>" is 9 characters and "</r>" is 4; a top-level element has level 0.
  EXPECT_EQ(r.StartTagLength(), 9u);
  EXPECT_EQ(r.EndTagLength(), 4u);
  EXPECT_EQ(r.Level(), 0u);
  // FirstChildFlag is set on r and on a, the first under r, but not on b.
  EXPECT_TRUE(r.Has(FirstChildFlag));
  EXPECT_EQ(doc.Record(2).length, 4);  // "<a/>"
  EXPECT_TRUE(doc.Record(2).Has(FirstChildFlag));
  EXPECT_FALSE(doc.Record(3).Has(FirstChildFlag));
  EXPECT_EQ(doc.Record(3).Level(), 1u);
  EXPECT_EQ(doc.Record(3).length, 8);                        // "<b>t</b>"
  // c's end tag, "</c" plus 1100 spaces plus ">", is 1104 characters; the stored end length is
  // capped, but length keeps the full 3 + 1104.
  EXPECT_EQ(doc.Record(4).EndTagLength(), MaxEndTagLength);  // 1104 does not fit ten bits
  EXPECT_EQ(doc.Record(4).length, 3 + 1104);
  // The document record covers the whole text and points to r as its first child.
  EXPECT_EQ(doc.Record(0).length, static_cast<int32_t>(doc.DocumentText().size()));
  EXPECT_EQ(doc.Record(0).firstChild, 1);
}

// 70000 unclosed "<a>" nest deeper than the level field can count; the parse must not overrun it.
TEST(XmlParse, DeepNestingStaysInBounds) {
  std::u16string text;
  for (int i = 0; i < 70000; ++i) text += u"<a>";
  XmlDocument doc;
  EXPECT_FALSE(doc.SetDocument(text));
  // every element is closed as not ended and handed up to the top level
  EXPECT_EQ(Utf8(doc.ResultText()), "Root element has sibling");
  // 70000 elements plus the document record.
  EXPECT_EQ(doc.NextFree(), 70001);
  // The level stops at LevelMask instead of spilling into the flag bits, so IllFormedFlag stays
  // clear on the element.
  EXPECT_EQ(doc.Record(70000).Level(), LevelMask);  // the level saturates, flags stay clean
  EXPECT_FALSE(doc.Record(70000).Has(IllFormedFlag));
}

// 70000 children need more elements than the checked positions around 65536, so the table must
// grow past that point.
TEST(XmlParse, MoreThanOneSegmentOfElements) {
  constexpr int kCount = 70000;
  std::u16string text = u"<r>";
  for (int i = 0; i < kCount; ++i) text += u"<e/>";
  text += u"</r>";
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(text));
  EXPECT_EQ(doc.NextFree(), kCount + 2);
  EXPECT_GE(doc.Table().Capacity(), kCount + 2);
  // positions stay consecutive across the segment boundary
  for (ElementPos pos : {65534, 65535, 65536, 65537}) {
    // r is record 1 and the first "<e/>" is record 2 at offset 3, each taking 4 characters; record
    // 65536 therefore starts at 3 + 65534 * 4 = 262139.
    EXPECT_EQ(doc.Record(pos).start, 3 + (pos - 2) * 4) << pos;
    EXPECT_EQ(doc.Record(pos).nextSibling, pos + 1) << pos;
    EXPECT_EQ(doc.Record(pos + 1).prevSibling, pos) << pos;
    EXPECT_EQ(doc.Record(pos).parent, 1) << pos;
  }
  int children = 0;
  while (doc.FindChildElement(u"e")) ++children;
  EXPECT_EQ(children, kCount);

  // a second parse reuses the table
  const int32_t capacity = doc.Table().Capacity();
  ASSERT_TRUE(doc.SetDocument(u"<x/>"));
  EXPECT_EQ(doc.Table().Capacity(), capacity);
  EXPECT_EQ(doc.NextFree(), 2);
}

TEST(XmlParse, CopySharesTheParsedDocumentAndHasItsOwnCursor) {
  std::u16string text = u"<r>";
  // Child i has the letter 'a' + i % 26, so the second child reads "b".
  for (int i = 0; i < 66000; ++i) text += u"<e n='" + std::u16string(1, u'a' + i % 26) + u"'/>";
  text += u"</r>";
  auto source = std::make_unique<XmlDocument>();
  ASSERT_TRUE(source->SetDocument(text));
  ASSERT_TRUE(source->FindChildElement(u"e"));

  XmlDocument copy(*source);
  // The copy refers to the same table; only the cursor is its own.
  EXPECT_EQ(&copy.Table(), &source->Table());  // shared, not copied
  EXPECT_EQ(copy.ChildPos(), source->ChildPos());
  ASSERT_TRUE(copy.FindChildElement(u"e"));
  // Moving the copy's cursor to the third record leaves the source on the second.
  EXPECT_EQ(copy.ChildPos(), source->ChildPos() + 1);
  EXPECT_EQ(source->ChildPos(), 2);

  // a new parse of the source leaves the copy's document alone, and the copy outlives it
  ASSERT_TRUE(source->SetDocument(u"<x><e n='z'/></x>"));
  // The source's new parse gets a new table, while the copy keeps the old one with its 66002
  // records.
  EXPECT_NE(&copy.Table(), &source->Table());
  EXPECT_EQ(copy.NextFree(), 66002);
  // Destroying the source must leave the copy's shared table alive.
  source.reset();

  ASSERT_TRUE(copy.EnterElement());
  EXPECT_EQ(Utf8(copy.GetAttribute(u"n")), "b");
  ASSERT_TRUE(copy.LeaveElement());
  int rest = 0;
  while (copy.FindChildElement(u"")) ++rest;
  // Two of the 66000 children were already passed, so 65998 remain.
  EXPECT_EQ(rest, 66000 - 2);

  // and a new parse of the copy leaves the source alone
  XmlDocument small;
  ASSERT_TRUE(small.SetDocument(u"<a><b/></a>"));
  XmlDocument smallCopy(small);
  // The copy's failed parse of "<c>" must not touch the original's table.
  EXPECT_FALSE(smallCopy.SetDocument(u"<c>"));
  EXPECT_TRUE(small.IsWellFormed());
  EXPECT_TRUE(small.FindChildElement(u"b"));
  // Copy assignment brings back the original's document and its cursor on b, record 2.
  smallCopy = small;
  EXPECT_TRUE(smallCopy.IsWellFormed());
  EXPECT_EQ(smallCopy.ChildPos(), 2);
}

TEST(XmlParse, MovedFromDocumentIsEmptyAndUsable) {
  XmlDocument source;
  ASSERT_TRUE(source.SetDocument(u"<r><a/></r>"));
  ASSERT_TRUE(source.FindChildElement(u"a"));
  XmlDocument moved(std::move(source));
  EXPECT_EQ(moved.ChildPos(), 2);
  EXPECT_TRUE(moved.IsWellFormed());
  EXPECT_FALSE(source.IsWellFormed());  // NOLINT(bugprone-use-after-move): left empty on purpose
  // A moved-from document behaves like a newly constructed one: not well formed, "Empty document",
  // and every search fails.
  EXPECT_EQ(Utf8(source.ResultText()), "Empty document");
  EXPECT_FALSE(source.FindChildElement(u""));
  source = std::move(moved);
  // Move assignment carries the cursor as well as the document.
  EXPECT_EQ(source.ChildPos(), 2);
  EXPECT_FALSE(moved.IsWellFormed());  // NOLINT(bugprone-use-after-move)
}

TEST(XmlParse, ConstructedDocumentIsEmpty) {
  XmlDocument doc;
  EXPECT_FALSE(doc.IsWellFormed());
  EXPECT_EQ(Utf8(doc.ResultText()), "Empty document");
  // A new document starts with a table of 8 records.
  EXPECT_EQ(doc.Table().Capacity(), 8);
  EXPECT_FALSE(doc.FindChildElement(u""));
  EXPECT_FALSE(doc.EnterElement());
}

TEST(XmlScan, NodeKindsAndLengths) {
  struct Case {
    std::u16string text;
    NodeKind kind;
    int32_t length;
  } cases[] = {
      {u"<?xml version='1.0'?><r/>", NodeProcessingInstruction, 21},
      {u"<!-- a > b -->x", NodeComment, 14},
      {u"<![CDATA[a]>]]>x", NodeCData, 15},
      {u"<!DOCTYPE r [<!ELEMENT r ANY>]>x", NodeDocumentType, 31},
      {u" \t\r\n<r/>", NodeWhitespace, 4},
      {u" \t x<r/>", NodeText, 4},
      {u"a>b<", NodeText, 2},
      {u"</a >x", NodeEndTag, 5},
      {u"<a b='>'/>", NodeStartTag, 10},
      {u"<1a/>x", NodeError, 5},
      {u"<1a<b>", NodeError, 3},
      {u"<?>x?>", NodeProcessingInstruction, 6},  // at offset 0 "?>" needs its own "?"
      {u"", NodeEndOfText, 0},
  };
  // ScanNode reads one node starting at token.next, returns its kind, sets node.length, and moves
  // token.next past it; here each scan starts at 0, so next equals the length.
  for (const auto& c : cases) {
    ScanToken token;
    token.text = c.text;
    MarkupNode node;
    EXPECT_EQ(ScanNode(token, node), c.kind) << Utf8(c.text);
    EXPECT_EQ(node.length, c.length) << Utf8(c.text);
    EXPECT_EQ(token.next, c.length) << Utf8(c.text);
  }

  ScanToken token;
  token.text = u"</name  >";
  MarkupNode node;
  ASSERT_EQ(ScanNode(token, node), NodeEndTag);
  // For an end tag, start and end give the first and last name character, 2 and 5 for "name", so
  // trailing spaces are left out.
  EXPECT_EQ(token.start, 2);
  EXPECT_EQ(token.end, 5);

  // The token is reset so the next scan starts again at offset 0.
  token = ScanToken{};
  token.text = u"<a/>";
  ASSERT_EQ(ScanNode(token, node), NodeStartTag);
  // A self-closing tag sets only EmptyElementFlag, and node.text holds just the name.
  EXPECT_EQ(node.flags, EmptyElementFlag);
  EXPECT_EQ(Utf8(node.text), "a");
}

}  // namespace
}  // namespace installer
