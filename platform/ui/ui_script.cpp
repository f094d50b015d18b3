// ui_script.cpp - parsing and the shared cursor of KIT_UI_SCRIPT.
#include "platform/ui/ui_script.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/number_text.h"

namespace platform {
namespace {

// Carriage returns count as blanks too, so a script file with CRLF line ends reads like one with
// LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Text outside the int range fails instead of wrapping, so e.g. "click:99999999999" is reported as
// an unknown item.
bool ParseNumber(std::string_view text, int& value) {
  auto parsed = ParseSigned(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  if (!parsed) return false;
  value = static_cast<int>(*parsed);
  return true;
}

// Matches are exact and case-sensitive; "file:" with no path, a click: without a number and a
// negative wait: all fall through to nothing and are reported as unknown.
std::optional<ScriptItem> ParseItem(std::string_view text) {
  using K = ScriptItem::Kind;
  if (text == "ok") return ScriptItem{K::kOk, "", 0};
  if (text == "yes") return ScriptItem{K::kYes, "", 0};
  if (text == "no") return ScriptItem{K::kNo, "", 0};
  if (text == "cancel") return ScriptItem{K::kCancel, "", 0};
  if (text == "close") return ScriptItem{K::kClose, "", 0};
  if (text.starts_with("file:") && text.size() > 5)
    return ScriptItem{K::kFile, std::string(text.substr(5))};
  int n = 0;
  if (text.starts_with("click:") && ParseNumber(text.substr(6), n))
    return ScriptItem{K::kClick, "", n};
  if (text.starts_with("wait:") && ParseNumber(text.substr(5), n) && n >= 0)
    return ScriptItem{K::kWait, "", n};
  return std::nullopt;
}

}  // namespace

std::string ScriptItem::ToString() const {
  switch (kind) {
    case Kind::kOk:
      return "ok";
    case Kind::kYes:
      return "yes";
    case Kind::kNo:
      return "no";
    case Kind::kFile:
      return "file:" + path;
    case Kind::kCancel:
      return "cancel";
    case Kind::kClick:
      return "click:" + std::to_string(number);
    case Kind::kClose:
      return "close";
    case Kind::kWait:
      return "wait:" + std::to_string(number);
  }
  return "?";
}

std::vector<ScriptItem> ParseUiScript(std::string_view text, std::vector<std::string>* errors) {
  std::vector<ScriptItem> items;
  size_t pos = 0;
  // The `<=` reads a last line that has no newline; text ending in '\n', or empty text, gives one
  // more empty line, which yields no items.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    // Tested after trimming, so indented comments are skipped too; a '#' after an item on the same
    // line is not a comment.
    if (line.starts_with('#')) continue;
    // A file: item keeps its commas when it is alone on its line.
    bool whole = line.starts_with("file:");
    size_t start = 0;
    while (start <= line.size()) {
      // With `whole` the line is one word: "file:a,b.bin" keeps the path "a,b.bin", while "ok,
      // file:x" splits into "ok" and "file:x".
      size_t comma = whole ? std::string_view::npos : line.find(',', start);
      if (comma == std::string_view::npos) comma = line.size();
      std::string_view word = Trim(line.substr(start, comma - start));
      start = comma + 1;
      if (word.empty()) continue;
      if (auto item = ParseItem(word)) {
        items.push_back(std::move(*item));
      } else if (errors) {
        errors->push_back("unknown item '" + std::string(word) + "'");
      }
    }
  }
  return items;
}

UiScript& UiScript::Instance() {
  // The lambda runs once, on the first call, even when several threads call at once; later calls
  // get the same object.
  static UiScript* script = [] {
    auto* s = new UiScript();  // never destroyed: worker threads may still ask at exit
    const char* env = std::getenv("KIT_UI_SCRIPT");
    std::string text = env ? env : "";
    std::error_code ec;
    // A value with a comma is always a list; "ok" is read as a file only if a regular file of that
    // name exists relative to the current directory, and if it cannot be opened the text itself is
    // parsed.
    if (!text.empty() && text.find(',') == std::string::npos &&
        std::filesystem::is_regular_file(text, ec)) {
      std::ifstream in(text);
      if (in) {
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
      }
    }
    std::vector<std::string> errors;
    s->Load(ParseUiScript(text, &errors));
    // Errors are only reported; the items that did parse are loaded.
    for (const auto& e : errors) std::fprintf(stderr, "KIT_UI_SCRIPT: %s\n", e.c_str());
    return s;
  }();
  return *script;
}

// The cursor restarts at the first item; registered wakers are kept.
void UiScript::Load(std::vector<ScriptItem> items) {
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
  next_ = 0;
}

std::optional<ScriptItem> UiScript::TakeIf(const std::function<bool(const ScriptItem&)>& accept) {
  std::lock_guard lock(mutex_);
  // The test and the advance happen under one lock, so two takers never get the same item; a
  // refused head stays where it is.
  if (next_ >= items_.size() || !accept(items_[next_])) return std::nullopt;
  // Each registered eventfd, the taker's own included, is signalled once per item taken, before
  // the item is returned.
  for (int fd : wakers_) {
    uint64_t one = 1;
    ssize_t ignored = ::write(fd, &one, sizeof one);
    (void)ignored;
  }
  return items_[next_++];
}

void UiScript::AddWaker(int eventFd) {
  std::lock_guard lock(mutex_);
  wakers_.push_back(eventFd);
}

void UiScript::RemoveWaker(int eventFd) {
  std::lock_guard lock(mutex_);
  std::erase(wakers_, eventFd);
}

// A copy: another thread may take the item before the caller looks at it.
std::optional<ScriptItem> UiScript::Head() const {
  std::lock_guard lock(mutex_);
  if (next_ >= items_.size()) return std::nullopt;
  return items_[next_];
}

size_t UiScript::Remaining() const {
  std::lock_guard lock(mutex_);
  // next_ never exceeds items_.size(), since TakeIf advances only below it and Load resets it, so
  // this cannot wrap.
  return items_.size() - next_;
}

}  // namespace platform
