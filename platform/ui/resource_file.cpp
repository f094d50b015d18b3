// resource_file.cpp - a small line-based reader for the resource files.
//
// One statement a line, tokens split at blanks, texts in double quotes (\" and \\ escaped),
// '#' starts a comment outside quotes. Blocks: "dialog ID" / "icon ID" / "strings", each to "end".
#include "platform/ui/resource_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "resources/resource_store.h"

namespace platform {
namespace {

struct Token {
  std::string text;
  bool quoted = false;
};

// Clears `tokens` first and fails only on an unterminated quote. A quote or '#' ends an unquoted
// token even without a blank, so abc"x" gives two tokens.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token token{"", true};
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        token.text.push_back(line[i++]);
      }
      if (i >= line.size()) {
        error = "unterminated text";
        return false;
      }
      ++i;
      tokens.push_back(std::move(token));
    } else {
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '"' && line[i] != '#')
        ++i;
      tokens.push_back({std::string(line.substr(start, i - start)), false});
    }
  }
  return true;
}

// A quoted token is never a number. The whole text must parse, so "12x", "+5" or an out-of-range
// value fail, while "-1" succeeds.
bool ToInt(const Token& token, int& value) {
  if (token.quoted) return false;
  const char* first = token.text.data();
  const char* last = first + token.text.size();
  auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last;
}

std::optional<ControlKind> KindFromName(std::string_view name) {
  if (name == "edit") return ControlKind::kEdit;
  if (name == "button") return ControlKind::kButton;
  if (name == "label") return ControlKind::kLabel;
  if (name == "progress") return ControlKind::kProgress;
  if (name == "groupbox") return ControlKind::kGroupBox;
  return std::nullopt;
}

// "transparent" gives 0, whose alpha is 0. Otherwise the text must be exactly six hex digits, and
// alpha is forced to FF, so "FF8000" gives 0xFFFF8000.
std::optional<uint32_t> ParseColour(std::string_view text) {
  if (text == "transparent") return 0u;
  if (text.size() != 6) return std::nullopt;
  uint32_t rgb = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + 6, rgb, 16);
  if (ec != std::errc() || end != text.data() + 6) return std::nullopt;
  return 0xFF000000u | rgb;
}

class Parser {
 public:
  // Splits on '\n'. The `<=` bound parses a last line that has no newline, and text ending in '\n'
  // adds one empty line to the count. Empty or comment-only lines skip Statement, and line numbers
  // start at 1.
  std::optional<ResourceFile> Run(std::string_view text, std::string* error) {
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t eol = text.find('\n', pos);
      if (eol == std::string_view::npos) eol = text.size();
      ++lineNo_;
      std::vector<Token> tokens;
      std::string message;
      if (!Tokenize(text.substr(pos, eol - pos), tokens, message) ||
          (!tokens.empty() && !Statement(tokens, message))) {
        if (error) *error = "line " + std::to_string(lineNo_) + ": " + message;
        return std::nullopt;
      }
      pos = eol + 1;
    }
    if (block_ != Block::kNone) {
      if (error) *error = "line " + std::to_string(lineNo_) + ": missing end";
      return std::nullopt;
    }
    return std::move(file_);
  }

 private:
  enum class Block { kNone, kDialog, kIcon, kStrings };

  bool Statement(const std::vector<Token>& t, std::string& error) {
    // A quoted first token becomes a lone quote, which equals no keyword, so a quoted "end" never
    // closes a block.
    const std::string& word = t[0].quoted ? kQuoted : t[0].text;
    switch (block_) {
      case Block::kNone:
        return TopLevel(word, t, error);
      case Block::kDialog:
        return DialogLine(word, t, error);
      case Block::kIcon:
        return IconLine(word, t, error);
      case Block::kStrings:
        return StringLine(word, t, error);
    }
    // Reached only for a Block value outside its enumerators.
    return false;
  }

  // A block opens only with the exact token count. Duplicate IDs are accepted, and the Load
  // functions return the first.
  bool TopLevel(const std::string& word, const std::vector<Token>& t, std::string& error) {
    int id = 0;
    if (word == "dialog" && t.size() == 2 && ToInt(t[1], id)) {
      file_.dialogs.push_back({});
      file_.dialogs.back().id = id;
      block_ = Block::kDialog;
      return true;
    }
    if (word == "icon" && t.size() == 2 && ToInt(t[1], id)) {
      file_.icons.push_back({});
      file_.icons.back().id = id;
      // The palette belongs to one icon, so letters from an earlier icon do not carry over.
      palette_.clear();
      block_ = Block::kIcon;
      return true;
    }
    if (word == "strings" && t.size() == 1) {
      block_ = Block::kStrings;
      return true;
    }
    error = "expected dialog ID, icon ID or strings";
    return false;
  }

  bool DialogLine(const std::string& word, const std::vector<Token>& t, std::string& error) {
    // back() exists because kDialog is set only after a push_back.
    DialogTemplate& d = file_.dialogs.back();
    if (word == "end" && t.size() == 1) {
      block_ = Block::kNone;
      return true;
    }
    if (word == "caption" && t.size() == 2 && t[1].quoted) {
      d.caption = t[1].text;
      return true;
    }
    if (word == "size" && t.size() == 3 && ToInt(t[1], d.widthDu) && ToInt(t[2], d.heightDu))
      return true;
    if (word == "font" && t.size() == 3 && t[1].quoted && ToInt(t[2], d.fontPoints)) {
      d.fontName = t[1].text;
      return true;
    }
    // Accepts any tokens, quoted or not, and even none. Repeated lines add to the same list.
    if (word == "style" || word == "exstyle") {
      auto& list = word == "style" ? d.styles : d.extendedStyles;
      for (size_t i = 1; i < t.size(); ++i) list.push_back(t[i].text);
      return true;
    }
    // The form is control ID kind "text" x y w h [styles...], for example control 101 button "OK"
    // 10 20 50 14 tabstop.
    if (word == "control" && t.size() >= 8) {
      ControlTemplate c;
      auto kind = KindFromName(t[2].text);
      if (ToInt(t[1], c.id) && kind && t[3].quoted && ToInt(t[4], c.rect.x) &&
          ToInt(t[5], c.rect.y) && ToInt(t[6], c.rect.width) && ToInt(t[7], c.rect.height)) {
        c.kind = *kind;
        c.text = t[3].text;
        for (size_t i = 8; i < t.size(); ++i) c.styles.push_back(t[i].text);
        d.controls.push_back(std::move(c));
        return true;
      }
    }
    error = "bad dialog statement '" + word + "'";
    return false;
  }

  bool IconLine(const std::string& word, const std::vector<Token>& t, std::string& error) {
    Icon& icon = file_.icons.back();
    if (word == "end" && t.size() == 1) {
      // An icon needs at least one row.
      if (icon.height == 0) {
        error = "icon without rows";
        return false;
      }
      block_ = Block::kNone;
      return true;
    }
    // The key is one character. Redefining a letter adds a second entry, but find_if returns the
    // first, so the first definition wins.
    if (word == "palette" && t.size() == 3 && t[1].text.size() == 1) {
      auto colour = ParseColour(t[2].text);
      if (!colour) {
        error = "bad colour '" + t[2].text + "'";
        return false;
      }
      palette_.push_back({t[1].text[0], *colour});
      return true;
    }
    // A row is a single quoted token, and its width is counted in bytes. With palette .
    // transparent and # 000000, the row "#.#" adds three pixels.
    if (t.size() == 1 && t[0].quoted) {
      const std::string& row = t[0].text;
      // The first row fixes the width, and every later row must match it.
      if (icon.height > 0 && static_cast<int>(row.size()) != icon.width) {
        error = "icon rows differ in width";
        return false;
      }
      icon.width = static_cast<int>(row.size());
      for (char c : row) {
        auto it = std::find_if(palette_.begin(), palette_.end(),
                               [c](const auto& p) { return p.first == c; });
        if (it == palette_.end()) {
          error = std::string("colour '") + c + "' not in the palette";
          return false;
        }
        icon.argb.push_back(it->second);
      }
      ++icon.height;
      return true;
    }
    error = "bad icon statement";
    return false;
  }

  bool StringLine(const std::string& word, const std::vector<Token>& t, std::string& error) {
    int id = 0;
    if (word == "end" && t.size() == 1) {
      block_ = Block::kNone;
      return true;
    }
    // Duplicate IDs are all kept, and LoadString returns the first.
    if (t.size() == 2 && ToInt(t[0], id) && t[1].quoted) {
      file_.strings.push_back({id, t[1].text});
      return true;
    }
    error = "expected ID \"text\"";
    return false;
  }

  inline static const std::string kQuoted = "\"";
  ResourceFile file_;
  Block block_ = Block::kNone;
  int lineNo_ = 0;
  // Key letter and ARGB value for the icon being read, searched in insertion order.
  std::vector<std::pair<char, uint32_t>> palette_;
};

// Every look-up parses the whole file again. An empty embedded text counts as absent, and syntax
// errors are dropped silently.
std::optional<ResourceFile> LoadFile(std::string_view name) {
  std::string_view text = EmbeddedResourceFile(name);
  if (text.empty()) return std::nullopt;
  return ParseResourceFile(text);
}

int MulDivRound(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

}  // namespace

bool ControlTemplate::HasStyle(std::string_view style) const {
  return std::find(styles.begin(), styles.end(), style) != styles.end();
}

// Searches both the style and the extended-style lists.
bool DialogTemplate::HasStyle(std::string_view style) const {
  return std::find(styles.begin(), styles.end(), style) != styles.end() ||
         std::find(extendedStyles.begin(), extendedStyles.end(), style) != extendedStyles.end();
}

std::optional<ResourceFile> ParseResourceFile(std::string_view text, std::string* error) {
  return Parser().Run(text, error);
}

// Moves the first dialog with a matching ID out of the freshly parsed file.
std::optional<DialogTemplate> LoadDialogTemplate(std::string_view file, int id) {
  auto res = LoadFile(file);
  if (!res) return std::nullopt;
  for (auto& d : res->dialogs)
    if (d.id == id) return std::move(d);
  return std::nullopt;
}

std::optional<Icon> LoadIcon(std::string_view file, int id) {
  auto res = LoadFile(file);
  if (!res) return std::nullopt;
  for (auto& icon : res->icons)
    if (icon.id == id) return std::move(icon);
  return std::nullopt;
}

std::optional<std::string> LoadString(std::string_view file, int id) {
  auto res = LoadFile(file);
  if (!res) return std::nullopt;
  for (auto& [key, text] : res->strings)
    if (key == id) return std::move(text);
  return std::nullopt;
}

// Other fonts scale the 8-point 6x13 cell. At 10 points this is 7.5 and 16.25, which round to {8,
// 16}. Points of zero or less count as 8, and each unit is at least 1.
BaseUnits FontBaseUnits(std::string_view fontName, int points) {
  // Fixed for the fonts our templates use, so layouts never depend on the host's fonts.
  if (fontName == "MS Shell Dlg" && points == 8) return {6, 13};
  if (fontName == "MS Shell Dlg" && points == 9) return {7, 15};
  if (fontName == "System" && points == 8) return {8, 16};
  int p = points > 0 ? points : 8;
  return {std::max(1, MulDivRound(6, p, 8)), std::max(1, MulDivRound(13, p, 8))};
}

// With {6, 13}, the rect 10,20,50,14 becomes x 15, y 33 (from 32.5), width 75 and height 23 (from
// 22.75).
Rect DialogUnitsToPixels(const Rect& du, BaseUnits units) {
  return {MulDivRound(du.x, units.x, 4), MulDivRound(du.y, units.y, 8),
          MulDivRound(du.width, units.x, 4), MulDivRound(du.height, units.y, 8)};
}

}  // namespace platform
