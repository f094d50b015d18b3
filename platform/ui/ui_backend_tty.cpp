// ui_backend_tty.cpp - the dialog drawn in the terminal, the user's answers from the keyboard.
//
// The dialog is redrawn as a short list of its controls, top to bottom: labels as text, the edit
// box in brackets, buttons with the key that presses them, the progress bar as a bar. Enter is
// the caption's OK button, Escape is Cancel, Tab edits the first edit box. Message boxes and the
// file-open dialog become prompts under the dialog.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/core/fd_io.h"
#include "platform/core/host_env.h"
#include "platform/core/trace.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_answer.h"
#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/wait_for_input.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

termios gSaved;
std::atomic<bool> gRaw{false};

void RestoreTerminal() {
  if (gRaw.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
}

// Keys one at a time, without echo; undone at exit, also when a worker ends the process.
void EnterRawMode() {
  if (gRaw || !::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &gSaved) != 0) return;
  termios raw = gSaved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    gRaw = true;
    static bool registered = (std::atexit(RestoreTerminal), true);
    (void)registered;
  }
}

void Out(const std::string& text) {
  // A terminal that went away takes no more drawing; the dialog goes on regardless.
  (void)WriteAll(STDOUT_FILENO, text.data(), text.size());
}

// One key; 0 at the end of input.
int ReadKey() {
  if (!WaitForInput(STDIN_FILENO, Clock::time_point::max())) return 0;
  unsigned char c = 0;
  return ::read(STDIN_FILENO, &c, 1) == 1 ? c : 0;
}

// A line typed at a prompt; nothing on Escape or at the end of input.
std::optional<std::string> ReadLine(const std::string& prompt, const std::string& initial) {
  Out(prompt + initial);
  std::string line = initial;
  for (;;) {
    int c = ReadKey();
    if (c == 0 || c == 0x1b) {
      Out("\n");
      return std::nullopt;
    }
    if (c == '\n' || c == '\r') {
      Out("\n");
      return line;
    }
    if (c == 0x7f || c == 0x08) {
      if (!line.empty()) {
        line.pop_back();
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
          line.pop_back();
        Out("\b \b");
      }
    } else if (c >= 0x20) {
      line.push_back(static_cast<char>(c));
      if (!gRaw) continue;  // the terminal echoes itself
      Out(std::string(1, static_cast<char>(c)));
    }
  }
}

std::string Bar(const DialogControl& c, int width) {
  int span = c.upper - c.lower;
  int filled = span > 0 ? (c.pos - c.lower) * width / span : 0;
  filled = std::clamp(filled, 0, width);
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on the chain of "+".
  std::string bar = "[";
  bar.append(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), '.');
  bar += "] ";
  bar += std::to_string(c.pos - c.lower);
  bar += '/';
  bar += std::to_string(span);
  return bar;
}

class TtyBackend : public UiBackend {
 public:
  // Trace lines written on this terminal would land between the dialog's lines: unless
  // KIT_TRACE says where they go, they go to a file in the state folder.
  TtyBackend() {
    const char* chosen = std::getenv("KIT_TRACE");
    if (chosen != nullptr && *chosen != '\0') return;
    std::string state = EnsureStateDir();
    if (!state.empty()) traceFile_ = SetDefaultTraceFile(state + "/trace.log");
  }

  MessageBoxAnswer AskMessageBox(std::string_view caption, std::string_view text,
                                 MessageBoxButtons buttons, MessageBoxIcon) override {
    std::lock_guard lock(askMutex_);
    asking_ = true;
    bool yesNo = buttons == MessageBoxButtons::kYesNo;
    const std::string box = "\n+-- " + std::string(caption) + " --\n| " + std::string(text) +
                            "\n+-- " + (yesNo ? "(y)es / (n)o: " : "press Enter: ");
    SetOpenBox(box);
    Out(box);
    MessageBoxAnswer answer = yesNo ? MessageBoxAnswer::kNo : MessageBoxAnswer::kOk;
    for (;;) {
      int c = std::tolower(ReadKey());
      if (c == 0) break;  // end of input: the default answer
      if (!yesNo && (c == '\n' || c == '\r' || c == 'o' || c == ' ')) break;
      if (yesNo && (c == 'y' || c == '\n' || c == '\r')) {
        answer = MessageBoxAnswer::kYes;
        break;
      }
      if (yesNo && c == 'n') break;
    }
    SetOpenBox("");
    Out(yesNo ? (answer == MessageBoxAnswer::kYes ? "yes\n" : "no\n") : "\n");
    asking_ = false;
    return answer;
  }

  std::optional<std::string> AskFileToOpen(const FileOpenRequest& request,
                                           const std::vector<FileFilter>& filters) override {
    std::lock_guard lock(askMutex_);
    asking_ = true;
    size_t selected = static_cast<size_t>(std::max(request.selectedFilter, 0));
    std::optional<std::string> result;
    for (;;) {
      std::string text = "\n-- Open --\n";
      for (size_t i = 0; i < filters.size(); ++i)
        text += (i == selected ? " *" : "  ") + std::to_string(i + 1) + " " +
                filters[i].description + "\n";
      Out(text);
      auto line = ReadLine("file name (:N picks filter N, Esc cancels): ", request.initialName);
      if (!line) break;
      if (line->starts_with(':')) {
        size_t n = std::strtoul(line->c_str() + 1, nullptr, 10);
        if (n >= 1 && n <= filters.size()) selected = n - 1;
        continue;
      }
      // Under a device root the answer is a device path; a host path outside the root is
      // not on the device and counts as a cancel (logged by FileAnswerToProgramPath).
      std::optional<std::string> path = FileAnswerToProgramPath(*line);
      if (!path) {
        Out("not on the device: " + *line + "\n");
        break;
      }
      std::optional<std::string> host = ProgramPathToHost(*path);
      std::error_code ec;
      if (host && std::filesystem::is_directory(*host, ec)) {
        ListMatching(*host, *path, filters, selected);
        continue;
      }
      if (selected < filters.size() && !MatchesFilter(filters[selected], *path)) {
        Out("not a " + filters[selected].description + "\n");
        continue;
      }
      if (!host || !std::filesystem::is_regular_file(*host, ec)) {
        Out("no such file: " + *path + "\n");
        continue;
      }
      result = path;
      break;
    }
    asking_ = false;
    return result;
  }

  int InputFd() override {
    if (inputClosed_ || asking_) return -1;
    EnterRawMode();
    return STDIN_FILENO;
  }

  void OnInput(Dialog& dialog) override {
    if (asking_) return;  // a box on another thread reads the keys
    unsigned char keys[16];
    ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
    if (n <= 0) {
      inputClosed_ = true;  // no more keys: the dialog waits for messages only
      return;
    }
    if (n == 1 && keys[0] == 0x1b) {
      UiEvent("click").Number("id", kIdCancel).Write();
      dialog.Click(kIdCancel);
      return;
    }
    if (keys[0] == 0x1b) return;  // an arrow or function key
    for (ssize_t i = 0; i < n; ++i) Key(dialog, keys[i]);
  }

  bool OnIdle(Dialog&, Clock::time_point&) override { return false; }

  void Draw(const Dialog& dialog) override {
    // While a message box is open (the installer's worker asks while the dialog's timer moves
    // the bar) the dialog is drawn again with the box below it; a file prompt is left alone.
    const std::string openBox = OpenBox();
    if (asking_ && openBox.empty()) return;
    // A hidden dialog draws nothing: the terminal belongs to whatever is shown now (the
    // launcher hides once the installer it started owns the screen).
    if (!dialog.Visible()) return;
    std::string text = "\x1b[H\x1b[2J";
    text += "== " + dialog.Caption() + " ==" + std::string(30, ' ') + "[OK: Enter]\n";
    std::vector<const DialogControl*> order;
    for (const auto& c : dialog.Controls()) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) {
      return a->rect.y != b->rect.y ? a->rect.y < b->rect.y : a->rect.x < b->rect.x;
    });
    std::string keys;
    for (const DialogControl* c : order) {
      switch (c->tmpl.kind) {
        case ControlKind::kLabel:
          if (!c->text.empty()) text += "  " + c->text + "\n";
          break;
        case ControlKind::kGroupBox:
          text += "  -- " + c->text + " --\n";
          break;
        case ControlKind::kEdit:
          text += "  [" + c->text + "]  (Tab edits)\n";
          break;
        case ControlKind::kButton:
          text += "  <" + c->text + ">  key " + std::string(1, HotKey(dialog, c->tmpl.id)) + "\n";
          break;
        case ControlKind::kProgress:
          text += "  " + Bar(*c, 40) + "\n";
          break;
      }
    }
    if (!traceFile_.empty()) text += "(trace lines: " + traceFile_ + ")\n";
    Out(text + openBox);
  }

  void Ended(const Dialog& dialog) override {
    if (Dialog::ActiveOnThisThread() == nullptr) RestoreTerminal();
    if (dialog.Visible()) Out("(" + dialog.Caption() + " closed)\n");
  }

 private:
  // A button's key: the first letter of its text that no earlier button has.
  static char HotKey(const Dialog& dialog, int id) {
    std::string used;
    for (const auto& c : dialog.Controls()) {
      if (c.tmpl.kind != ControlKind::kButton) continue;
      char key = '?';
      for (char ch : c.text) {
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (std::isalnum(static_cast<unsigned char>(lower)) &&
            used.find(lower) == std::string::npos) {
          key = lower;
          break;
        }
      }
      used.push_back(key);
      if (c.tmpl.id == id) return key;
    }
    return '?';
  }

  void Key(Dialog& dialog, unsigned char key) {
    if (key == '\n' || key == '\r') {
      UiEvent("close").Text("caption", dialog.Caption()).Write();
      dialog.Click(kIdOk);
      return;
    }
    if (key == '\t') {
      for (const auto& c : dialog.Controls()) {
        if (c.tmpl.kind != ControlKind::kEdit) continue;
        int id = c.tmpl.id;
        if (auto line = ReadLine("edit: ", c.text)) dialog.SetControlText(id, *line);
        Draw(dialog);
        return;
      }
      return;
    }
    for (const auto& c : dialog.Controls()) {
      if (c.tmpl.kind == ControlKind::kButton && HotKey(dialog, c.tmpl.id) == std::tolower(key)) {
        int id = c.tmpl.id;
        UiEvent("click").Number("id", id).Write();
        dialog.Click(id);
        return;
      }
    }
  }

  // Lists the matching files of the folder `hostDir`, named as the user named the folder
  // (`shownDir`: a device path under a device root).
  void ListMatching(const std::string& hostDir, const std::string& shownDir,
                    const std::vector<FileFilter>& filters, size_t selected) {
    std::string text;
    std::error_code ec;
    int shown = 0;
    const char separator = DeviceRoot() ? '\\' : '/';
    std::string prefix = shownDir;
    if (prefix.empty() || prefix.back() != separator) prefix += separator;
    for (const auto& entry : std::filesystem::directory_iterator(hostDir, ec)) {
      std::string path = prefix + entry.path().filename().string();
      if (!entry.is_regular_file(ec)) continue;
      if (selected < filters.size() && !MatchesFilter(filters[selected], path)) continue;
      if (++shown > 40) break;
      text += "  " + path + "\n";
    }
    Out(text.empty() ? "  (no matching files)\n" : text);
  }

  void SetOpenBox(std::string box) {
    std::lock_guard lock(boxMutex_);
    openBox_ = std::move(box);
  }
  std::string OpenBox() {
    std::lock_guard lock(boxMutex_);
    return openBox_;
  }

  std::mutex boxMutex_;
  std::string openBox_;    // the message box on screen, drawn again below a redrawn dialog
  std::string traceFile_;  // where trace lines go instead of this terminal; "" for KIT_TRACE
  std::recursive_mutex askMutex_;
  std::atomic<bool> asking_{false};
  bool inputClosed_ = false;
};

}  // namespace

std::unique_ptr<UiBackend> MakeTtyBackend() {
  return std::make_unique<TtyBackend>();
}

}  // namespace platform
