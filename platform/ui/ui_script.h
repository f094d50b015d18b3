// ui_script.h - the user's actions for the headless back end (KIT_UI_SCRIPT).
//
// The script is one list of items consumed in order by whoever needs a user action:
//   - a message box takes the next item if it is an answer (ok, yes, no);
//   - a file-open dialog takes the next item if it is file:PATH or cancel;
//   - an idle dialog takes the next item if it is click:ID or close;
//   - a pause (wait:MS) is taken by whichever of them meets it first, and makes it wait.
// An item that does not fit stays at the head for a later taker, so a script reads in the order
// in which the program asks. Without a fitting item a box gets its default answer (OK, or No),
// a file dialog is cancelled, and an idle dialog simply keeps waiting, unless an item is at the
// head that it cannot take, no timer of its own is pending and no other taker takes the item
// within a quiet while: then nothing ever will and the program ends (kExitScriptStuck).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ScriptItem {
  enum class Kind { kOk, kYes, kNo, kFile, kCancel, kClick, kClose, kWait };
  Kind kind = Kind::kOk;
  std::string path;  // File
  int number = 0;    // control id for Click, milliseconds for Wait

  bool IsAnswer() const { return kind == Kind::kOk || kind == Kind::kYes || kind == Kind::kNo; }
  bool IsFileAnswer() const { return kind == Kind::kFile || kind == Kind::kCancel; }
  bool IsDialogAction() const { return kind == Kind::kClick || kind == Kind::kClose; }
  std::string ToString() const;
};

// Items separated by commas or newlines; blanks around items and empty items are ignored, and
// so are lines starting with '#'. Unknown items are reported in `errors` (one per entry) and left
// out. Numbers are decimal or 0x-hex.
std::vector<ScriptItem> ParseUiScript(std::string_view text, std::vector<std::string>* errors);

class UiScript {
 public:
  // The process's script, loaded on first use from KIT_UI_SCRIPT: the path of a file with one
  // item a line when such a file exists, else the list itself. Thread-safe.
  static UiScript& Instance();

  // Replaces the remaining items (tests, and KIT_UI_SCRIPT loading).
  void Load(std::vector<ScriptItem> items);

  // Removes and returns the head item if `accept` takes it; nothing otherwise.
  std::optional<ScriptItem> TakeIf(const std::function<bool(const ScriptItem&)>& accept);

  size_t Remaining() const;

  // The item at the head, without taking it.
  std::optional<ScriptItem> Head() const;

  // An eventfd written to whenever an item is taken, so that an idle dialog waiting for an item
  // that another taker had at the head looks again.
  void AddWaker(int eventFd);
  void RemoveWaker(int eventFd);

 private:
  UiScript() = default;
  mutable std::mutex mutex_;
  std::vector<ScriptItem> items_;
  size_t next_ = 0;
  std::vector<int> wakers_;
};

}  // namespace platform
