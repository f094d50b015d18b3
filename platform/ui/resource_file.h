// resource_file.h - dialog templates, icons and string texts read from the resource files.
//
// A program's resources live in resources/<program>.res (built in, see resources/resource_store.h).
// Sizes in a template are dialog units; DialogUnitsToPixels turns them into pixels with fixed base
// units per font, so every run and every back end lays a dialog out the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

enum class ControlKind { kEdit, kButton, kLabel, kProgress, kGroupBox };

// The id of controls that nothing addresses (labels, frames).
inline constexpr int kStaticControlId = -1;

struct ControlTemplate {
  int id = kStaticControlId;
  ControlKind kind = ControlKind::kLabel;
  std::string text;                 // UTF-8
  Rect rect;                        // dialog units
  std::vector<std::string> styles;  // e.g. "border", "tabstop", "left"
  bool HasStyle(std::string_view style) const;
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  int widthDu = 0;
  int heightDu = 0;
  std::string fontName;
  int fontPoints = 0;
  std::vector<std::string> styles;
  std::vector<std::string> extendedStyles;
  std::vector<ControlTemplate> controls;
  bool HasStyle(std::string_view style) const;
};

struct Icon {
  int id = 0;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // row by row; alpha 0 is transparent
};

struct ResourceFile {
  std::vector<DialogTemplate> dialogs;
  std::vector<Icon> icons;
  std::vector<std::pair<int, std::string>> strings;
};

// Parses the text of a resource file. On a syntax error returns nothing and, when `error` is
// given, says where ("line 12: ...").
std::optional<ResourceFile> ParseResourceFile(std::string_view text, std::string* error = nullptr);

// Look-ups in the built-in resource file `file` (e.g. "velmora"). Nothing when absent.
std::optional<DialogTemplate> LoadDialogTemplate(std::string_view file, int id);
std::optional<Icon> LoadIcon(std::string_view file, int id);
std::optional<std::string> LoadString(std::string_view file, int id);

// Average character width and height of a font, in pixels: a dialog unit is a quarter of the
// width horizontally and an eighth of the height vertically.
struct BaseUnits {
  int x;
  int y;
};
BaseUnits FontBaseUnits(std::string_view fontName, int points);

// Position and size converted separately, each rounded to the nearest pixel.
Rect DialogUnitsToPixels(const Rect& du, BaseUnits units);

// The frame that a captioned dialog window adds around its client area.
inline constexpr int kFrameBorderPx = 3;
inline constexpr int kCaptionHeightPx = 24;

}  // namespace platform
