/*
 * Checks the resource layer: dialog templates and icons loaded by program name and resource ID,
 * base units per font, the conversion from dialog units to pixels, and the text parser for
 * resource files with its error messages. Each control's rect is checked both as stored and in
 * pixels computed from FontBaseUnits of the dialog's own font. An unknown program or ID loads as
 * an empty result rather than an error.
 */
#include "platform/ui/resource_file.h"

#include <gtest/gtest.h>

namespace {

using platform::ControlKind;
using platform::Rect;

// The built-in dialog 102 is compared field by field against its known caption, size, font and
// styles.
TEST(DialogTemplate, VelmoraTemplateAsBuiltIn) {
  auto d = platform::LoadDialogTemplate("velmora", 102);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->caption, "Velmora");
  EXPECT_EQ(d->widthDu, 299);
  EXPECT_EQ(d->heightDu, 201);
  EXPECT_EQ(d->fontName, "MS Shell Dlg");
  EXPECT_EQ(d->fontPoints, 9);
  for (const char* style :
       {"popup", "caption", "sysmenu", "modalframe", "captionokbutton", "appwindow"})
    EXPECT_TRUE(d->HasStyle(style)) << style;

  struct Expected {
    int id;
    ControlKind kind;
    const char* text;
    Rect du;
    Rect px;  // with the fixed base units 7 x 15 of "MS Shell Dlg" 9 pt
    const char* style;
  } expected[] = {
      {1002, ControlKind::kEdit, "", {48, 28, 138, 20}, {84, 53, 242, 38}, "autohscroll"},
      {1003, ControlKind::kButton, "Mcu File...", {192, 29, 48, 18}, {336, 54, 84, 34}, "tabstop"},
      {1000, ControlKind::kButton, "Update", {102, 66, 42, 21}, {179, 124, 74, 39}, "tabstop"},
      {1004, ControlKind::kLabel, "", {66, 96, 102, 12}, {116, 180, 179, 23}, "left"},
      {1001, ControlKind::kProgress, "", {30, 120, 186, 18}, {53, 225, 326, 34}, "border"},
  };
  // Controls come back in template order, so index i pairs with expected[i].
  ASSERT_EQ(d->controls.size(), std::size(expected));
  // Pixels come from the dialog's own font: x and width times the base width over 4, y and height
  // times the base height over 8, rounded. For control 1002 with 7 x 15: 48 gives 84, 28 gives
  // 52.5 and so 53, 138 gives 241.5 and so 242, and 20 gives 37.5 and so 38.
  auto units = platform::FontBaseUnits(d->fontName, d->fontPoints);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& c = d->controls[i];
    const auto& e = expected[i];
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.kind, e.kind) << e.id;
    EXPECT_EQ(c.text, e.text) << e.id;
    EXPECT_EQ(c.rect, e.du) << e.id;
    EXPECT_EQ(platform::DialogUnitsToPixels(c.rect, units), e.px) << e.id;
    EXPECT_TRUE(c.HasStyle(e.style)) << e.id;
  }
  // For the whole dialog, 299 × 7 / 4 = 523.25 rounds to 523 and 201 × 15 / 8 = 376.875 rounds to
  // 377.
  EXPECT_EQ(platform::DialogUnitsToPixels({0, 0, 299, 201}, units), (Rect{0, 0, 523, 377}));
}

// An unknown icon ID, dialog ID or program name each loads as an empty result, not an error.
TEST(DialogTemplate, ProgramIconAndUnknownResources) {
  auto icon = platform::LoadIcon("velmora", 128);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 16);
  EXPECT_EQ(icon->height, 16);
  EXPECT_EQ(icon->argb.size(), 256u);
  EXPECT_EQ(icon->argb[0], 0u);  // transparent corner
  EXPECT_FALSE(platform::LoadIcon("velmora", 129));
  EXPECT_FALSE(platform::LoadDialogTemplate("velmora", 103));
  EXPECT_FALSE(platform::LoadDialogTemplate("nosuchprogram", 102));
}

TEST(DialogTemplate, BaseUnitsPerFont) {
  struct Case {
    const char* font;
    int points;
    int x, y;
  } cases[] = {
      {"MS Shell Dlg", 8, 6, 13},
      {"MS Shell Dlg", 9, 7, 15},
      {"System", 8, 8, 16},
      {"Unknown", 16, 12, 26},  // scaled from 6 x 13 at 8 pt
  };
  for (const auto& c : cases) {
    auto u = platform::FontBaseUnits(c.font, c.points);
    EXPECT_EQ(u.x, c.x) << c.font << c.points;
    EXPECT_EQ(u.y, c.y) << c.font << c.points;
  }
  // Rounding to the nearest pixel, halves away from zero.
  EXPECT_EQ(platform::DialogUnitsToPixels({1, 1, 2, 3}, {6, 13}), (Rect{2, 2, 3, 5}));
  // In the line above, 1 × 13 / 8 = 1.625 rounds to 2 and 3 × 13 / 8 = 4.875 rounds to 5; here -1
  // × 6 / 4 = -1.5 rounds away from zero to -2.
  EXPECT_EQ(platform::DialogUnitsToPixels({-1, 0, 0, 0}, {6, 13}), (Rect{-2, 0, 0, 0}));
}

// One text holds each kind of block: a dialog, a strings table and an icon drawn with palette
// letters. A # starts a comment except inside quotes, and an escaped quote inside quotes is part
// of the text.
TEST(DialogTemplate, ParsesAllBlocks) {
  std::string error;
  auto file = platform::ParseResourceFile(R"(# comment
dialog 7
  caption "Say \"hi\""   # trailing comment
  size 10 20
  font "System" 8
  control -1 groupbox "Process" 4 39 162 40
  control 3 label "a # b" 1 2 3 4 center
end
strings
  5 "five"
end
icon 1
  palette . transparent
  palette r ff0000
  ".r"
  "r."
end
)",
                                          &error);
  ASSERT_TRUE(file) << error;
  ASSERT_EQ(file->dialogs.size(), 1u);
  const auto& d = file->dialogs[0];
  EXPECT_EQ(d.caption, "Say \"hi\"");
  ASSERT_EQ(d.controls.size(), 2u);
  // A control ID of -1 loads as kStaticControlId.
  EXPECT_EQ(d.controls[0].id, platform::kStaticControlId);
  EXPECT_EQ(d.controls[0].kind, ControlKind::kGroupBox);
  EXPECT_EQ(d.controls[1].text, "a # b");
  ASSERT_EQ(file->strings.size(), 1u);
  EXPECT_EQ(file->strings[0].second, "five");
  ASSERT_EQ(file->icons.size(), 1u);
  // Palette '.' is transparent, 0, and r is ff0000 with full alpha added, 0xFFFF0000; rows ".r"
  // and "r." are read left to right, top to bottom.
  EXPECT_EQ(file->icons[0].argb, (std::vector<uint32_t>{0, 0xFFFF0000, 0xFFFF0000, 0}));
}

// Errors read "line N: ..." with lines counted from 1; a file that ends inside a block names the
// line after its last, as the unclosed "dialog 1" shows.
TEST(DialogTemplate, SyntaxErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"dialog x\nend\n", "line 1: expected dialog ID, icon ID or strings"},
      {"dialog 1\n  size 1\nend\n", "line 2: bad dialog statement 'size'"},
      {"dialog 1\n  control 1 knob \"\" 1 2 3 4\nend\n", "line 2: bad dialog statement 'control'"},
      {"dialog 1\n  caption \"open\nend\n", "line 2: unterminated text"},
      {"dialog 1\n", "line 2: missing end"},
      {"icon 1\n  palette x 12345\nend\n", "line 2: bad colour '12345'"},
      {"icon 1\n  palette x 123456\n  \"xy\"\nend\n", "line 3: colour 'y' not in the palette"},
      {"icon 1\n  palette x 123456\n  \"xx\"\n  \"x\"\nend\n", "line 4: icon rows differ in width"},
      {"icon 1\nend\n", "line 2: icon without rows"},
      {"strings\n  x \"y\"\nend\n", "line 2: expected ID \"text\""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(platform::ParseResourceFile(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace

namespace {

// Two more programs' dialog 102, checked by caption, size, font, control count, the first control
// in pixels and its text, plus the caption OK style and an icon 128.
TEST(DialogTemplate, LauncherAndInstallerTemplates) {
  struct Case {
    const char* file;
    const char* caption;
    int w, h;
    const char* font;
    int points;
    size_t controls;
    platform::Rect firstPx;  // the first control, in pixels
    const char* firstText;
  } cases[] = {
      {"corvand",
       "Corvand",
       171,
       63,
       "MS Shell Dlg",
       9,
       1,
       {51, 36, 196, 32},
       "\xE6\xAD\xA3\xE5\x9C\xA8\xE5\x87\x86\xE5\xA4\x87\xE5\x90\xAF\xE5\x8A\xA8\xE5\x8D\x87"
       "\xE7\xBA\xA7\xE7\xA8\x8B\xE5\xBA\x8F...."},
      {"sabrel", "Rez Ividad I1.6_110421", 173, 83, "System", 8, 9, {26, 116, 284, 18}, ""},
  };
  for (const auto& c : cases) {
    auto d = platform::LoadDialogTemplate(c.file, 102);
    ASSERT_TRUE(d) << c.file;
    EXPECT_EQ(d->caption, c.caption);
    EXPECT_EQ(d->widthDu, c.w);
    EXPECT_EQ(d->heightDu, c.h);
    EXPECT_EQ(d->fontName, c.font);
    EXPECT_EQ(d->fontPoints, c.points);
    ASSERT_EQ(d->controls.size(), c.controls) << c.file;
    auto units = platform::FontBaseUnits(d->fontName, d->fontPoints);
    EXPECT_EQ(platform::DialogUnitsToPixels(d->controls[0].rect, units), c.firstPx) << c.file;
    EXPECT_EQ(d->controls[0].text, c.firstText) << c.file;
    EXPECT_TRUE(d->HasStyle("captionokbutton")) << c.file;
    EXPECT_TRUE(platform::LoadIcon(c.file, 128)) << c.file;
  }
  // Text is kept as written, double space included, and the last control is a group box with the
  // static ID.
  auto sabrel = platform::LoadDialogTemplate("sabrel", 102);
  EXPECT_EQ(sabrel->controls[1].text, "Please  wait... ...");
  EXPECT_EQ(sabrel->controls[8].kind, platform::ControlKind::kGroupBox);
  EXPECT_EQ(sabrel->controls[8].id, platform::kStaticControlId);
}

}  // namespace
