// The cursor moves and attribute reading, as the installer uses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/xml/xml_document.h"
#include "platform/core/text.h"

namespace installer {
namespace {

std::string Utf8(const std::u16string& s) {
  return platform::Utf16ToUtf8(s);
}

TEST(XmlNavigation, ManifestWalk) {
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(
      u"<?xml version='1.0'?>\n<ZK>\n <TOTAL TOTAL='3'/>\n"
      u" <G NAME='RQ'><F CLASS='FILE' FILE_PATH='d:\\ROOT\\a.txt'/><F CLASS='x'/></G>\n"
      u" <G NAME='rq'><F CLASS='FILE'/></G>\n</ZK>"));
  ASSERT_TRUE(doc.FindChildElement(u"TOTAL"));
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(Utf8(doc.GetAttribute(u"TOTAL")), "3");
  ASSERT_TRUE(doc.LeaveElement());

  std::vector<std::string> seen;
  doc.SetDocument(doc.DocumentText());  // a new parse starts the cursor over
  EXPECT_EQ(doc.CurrentPos(), 0);
  while (doc.FindChildElement(u"")) {
    ASSERT_TRUE(doc.EnterElement());
    const std::string group = Utf8(doc.GetAttribute(u"NAME"));
    while (doc.FindChildElement(u"")) {
      ASSERT_TRUE(doc.EnterElement());
      seen.push_back(group + ":" + Utf8(doc.GetAttribute(u"CLASS")) + ":" +
                     Utf8(doc.GetAttribute(u"FILE_PATH")));
      ASSERT_TRUE(doc.LeaveElement());
    }
    ASSERT_TRUE(doc.LeaveElement());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"RQ:FILE:d:\\ROOT\\a.txt", "RQ:x:", "rq:FILE:"}));
}

TEST(XmlNavigation, ChildrenInOrderThenFalse) {
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(u"<R><A NAME='x'/><B NAME='y'/></R>"));
  std::vector<std::string> names;
  while (doc.FindChildElement(u"")) {
    ASSERT_TRUE(doc.EnterElement());
    names.push_back(Utf8(doc.GetAttribute(u"NAME")));
    ASSERT_TRUE(doc.LeaveElement());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
  // a failed search leaves the cursor where it was
  const ElementPos parent = doc.ParentPos(), current = doc.CurrentPos(), child = doc.ChildPos();
  EXPECT_FALSE(doc.FindChildElement(u"A"));
  EXPECT_EQ(doc.ParentPos(), parent);
  EXPECT_EQ(doc.CurrentPos(), current);
  EXPECT_EQ(doc.ChildPos(), child);
}

TEST(XmlNavigation, EnterAndLeaveAtTheEdges) {
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(u"<r><a/></r>"));
  EXPECT_FALSE(doc.EnterElement());  // nothing current
  EXPECT_FALSE(doc.LeaveElement());  // top level
  ASSERT_TRUE(doc.FindElement(u"r"));
  EXPECT_FALSE(doc.LeaveElement());
  EXPECT_FALSE(doc.FindElement(u"r"));  // no sibling after the root
  ASSERT_TRUE(doc.FindChildElement(u"a"));
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(doc.CurrentPos(), 2);
  EXPECT_EQ(doc.ParentPos(), 1);
  // entering an element without a current child leaves no current element
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(doc.CurrentPos(), 0);
  EXPECT_EQ(doc.ParentPos(), 2);
  EXPECT_EQ(Utf8(doc.GetAttribute(u"x")), "");
  // with no current element and nothing at this level, the search runs over the top level
  ASSERT_TRUE(doc.FindChildElement(u""));
  EXPECT_EQ(doc.ChildPos(), 1);
  EXPECT_EQ(doc.CurrentPos(), 0);
  EXPECT_EQ(doc.ParentPos(), 0);
}

TEST(XmlNavigation, NamesMatchExactlyUpToSlashOrBracket) {
  XmlDocument doc;
  ASSERT_TRUE(doc.SetDocument(u"<r><FILES/><FILE NAME='a'/><file/></r>"));
  ASSERT_TRUE(doc.FindChildElement(u"FILE/x"));
  EXPECT_EQ(doc.ChildPos(), 3);
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_EQ(Utf8(doc.GetAttribute(u"NAME")), "a");
  EXPECT_EQ(Utf8(doc.GetAttribute(u"name")), "");
  EXPECT_EQ(Utf8(doc.GetAttribute(u"NAME[1]")), "a");
  ASSERT_TRUE(doc.LeaveElement());
  ASSERT_TRUE(doc.FindChildElement(u"file"));
  EXPECT_EQ(doc.ChildPos(), 4);
}

TEST(XmlAttributes, ValuesAsTheTagWritesThem) {
  struct Case {
    std::u16string tag;
    std::u16string name;
    std::u16string value;
  } cases[] = {
      {u"<A FLAG/>", u"FLAG", u"FLAG"},
      {u"<A FLAG>", u"FLAG", u"FLAG"},
      {u"<A FLAG B='1'/>", u"FLAG", u"FLAG"},
      {u"<A B=1/>", u"B", u"1/"},
      {u"<A B=1 C=2/>", u"C", u"2/"},
      {u"<A B = \"x y\"/>", u"B", u"x y"},
      {u"<A B='a\"b'/>", u"B", u"a\"b"},
      {u"<A B=''/>", u"B", u""},
      {u"<A B='1' B='2'/>", u"B", u"1"},
      {u"<A A='1'/>", u"A", u"1"},  // the element's own name is passed over
      {u"<A B='x>y' C='z'/>", u"C", u"z"},
      {u"<A B=' &#65;&lt; '/>", u"B", u" A< "},
      {u"<A BC='1' B='2'/>", u"B", u"2"},
      {u"<A B='1'/>", u"C", u""},
  };
  for (const auto& c : cases) {
    XmlDocument doc;
    doc.SetDocument(c.tag);
    ASSERT_TRUE(doc.FindElement()) << Utf8(c.tag);
    EXPECT_EQ(Utf8(doc.GetAttribute(c.name)), Utf8(c.value)) << Utf8(c.tag);
  }
}

TEST(XmlAttributes, AttributesListEveryNameWithItsValue) {
  XmlDocument doc;
  doc.SetDocument(u"<A x='1' FLAG y=2/>");
  const auto attributes = doc.Attributes(1);
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(Utf8(attributes[0].name + u"=" + attributes[0].value), "x=1");
  EXPECT_EQ(Utf8(attributes[1].name + u"=" + attributes[1].value), "FLAG=FLAG");
  EXPECT_EQ(Utf8(attributes[2].name + u"=" + attributes[2].value), "y=2/");
}

TEST(XmlAttributes, DecodeText) {
  struct Case {
    std::u16string raw;
    std::u16string decoded;
  } cases[] = {
      {u"&lt;&amp;&gt;&apos;&quot;", u"<&>'\""},
      {u"&#65;&#x41;", u"AA"},
      {u"&#X41;", u"&#X41;"},  // only a lower-case x means hexadecimal
      {u"&#0;", u"&#0;"},      // a zero value is left alone
      {u"&copy;", u"&copy;"},
      {u"&#12345678;", u"&#12345678;"},  // the ";" is too far
      {u"&#1234567;", u"\xD687"},        // seven digits still reach it (low 16 bits)
      {u"&#x1F600;", u"\xF600"},         // no surrogate pairs: the low 16 bits
      {u"&# 65;&#+66;&#-1;", u"AB\xFFFF"},
      {u"&#x0x41;", u"A"},
      {u"&#65x;", u"A"},  // reading stops at the first non-digit
      {u"&#65", u"&#65"},
      {u"&lt", u"&lt"},
      {u"&", u"&"},
      {u"a&&amp;b", u"a&&b"},
      {u"&AMP;", u"&AMP;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeText(c.raw.data(), static_cast<int32_t>(c.raw.size())), c.decoded)
        << Utf8(c.raw);
  }
  // references must lie inside the given characters
  const std::u16string raw = u"&lt;";
  EXPECT_EQ(DecodeText(raw.data(), 3), u"&lt");
  EXPECT_EQ(DecodeText(raw.data(), 0), u"");
}

}  // namespace
}  // namespace installer
