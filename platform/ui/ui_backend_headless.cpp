// ui_backend_headless.cpp - draws nothing; the user's actions come from KIT_UI_SCRIPT.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/ui/dialog.h"
#include "platform/ui/file_answer.h"
#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/ui_script.h"
#include "platform/ui/wait_for_input.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = ScriptItem::Kind;

void Pause(int ms) {
  WaitForInput(-1, Clock::now() + std::chrono::milliseconds(ms));
}

class HeadlessBackend : public UiBackend {
 public:
  MessageBoxAnswer AskMessageBox(std::string_view, std::string_view, MessageBoxButtons buttons,
                                 MessageBoxIcon) override {
    bool yesNo = buttons == MessageBoxButtons::kYesNo;
    for (;;) {
      auto item = UiScript::Instance().TakeIf(
          [](const ScriptItem& i) { return i.IsAnswer() || i.kind == Kind::kWait; });
      if (!item) return yesNo ? MessageBoxAnswer::kNo : MessageBoxAnswer::kOk;
      if (item->kind == Kind::kWait) {
        Pause(item->number);
        continue;
      }
      if (!yesNo) return MessageBoxAnswer::kOk;
      if (item->kind == Kind::kYes) return MessageBoxAnswer::kYes;
      if (item->kind == Kind::kNo) return MessageBoxAnswer::kNo;
      std::fprintf(stderr, "KIT_UI_SCRIPT: 'ok' answers a Yes/No box with No\n");
      return MessageBoxAnswer::kNo;
    }
  }

  std::optional<std::string> AskFileToOpen(const FileOpenRequest&,
                                           const std::vector<FileFilter>&) override {
    for (;;) {
      auto item = UiScript::Instance().TakeIf(
          [](const ScriptItem& i) { return i.IsFileAnswer() || i.kind == Kind::kWait; });
      if (!item || item->kind == Kind::kCancel) return std::nullopt;
      if (item->kind == Kind::kWait) {
        Pause(item->number);
        continue;
      }
      return FileAnswerToProgramPath(item->path);
    }
  }

  bool OnIdle(Dialog& dialog, Clock::time_point& pauseUntil) override {
    // Another taker (a worker's box) moved the script while this dialog watched it: go on at once.
    if (stuck_ &&
        (stuck_->dialog != &dialog || UiScript::Instance().Remaining() != stuck_->remaining)) {
      stuck_.reset();
      pauseUntil = {};
    }
    if (Clock::now() < pauseUntil) return false;
    auto item = UiScript::Instance().TakeIf(
        [](const ScriptItem& i) { return i.IsDialogAction() || i.kind == Kind::kWait; });
    if (!item) {
      WatchForStuck(dialog, pauseUntil);
      return false;
    }
    stuck_.reset();
    switch (item->kind) {
      case Kind::kWait:
        pauseUntil = Clock::now() + std::chrono::milliseconds(item->number);
        break;
      case Kind::kClick:
        UiEvent("click").Number("id", item->number).Write();
        dialog.Click(item->number);
        break;
      default:  // close: the OK button in the caption
        UiEvent("close").Text("caption", dialog.Caption()).Write();
        dialog.Click(kIdOk);
        break;
    }
    return true;
  }

 private:
  // A dialog with nothing due whose next item is for a message box or a file dialog: another
  // thread may be about to ask for it (a worker's box), so the dialog looks again after a quiet
  // while. If nobody took the item by then, the script was written for another road (a missing
  // port, a declined question) and waiting would be for ever.
  void WatchForStuck(const Dialog& dialog, Clock::time_point& pauseUntil) {
    auto head = UiScript::Instance().Head();
    if (dialog.HasTimers() || !head || head->IsDialogAction() || head->kind == Kind::kWait) {
      stuck_.reset();
      return;
    }
    const auto now = Clock::now();
    if (!stuck_) {
      stuck_ = Suspect{&dialog, UiScript::Instance().Remaining(), now + kStuckGrace};
      pauseUntil = stuck_->until;  // wakes the dialog's loop then
      return;
    }
    if (now < stuck_->until) {
      pauseUntil = stuck_->until;
      return;
    }
    std::fprintf(stderr,
                 "KIT_UI_SCRIPT: the next item '%s' fits nothing that waits: the %s dialog waits "
                 "for click:ID or close, with no timer pending; ending (exit code %d)\n",
                 head->ToString().c_str(), dialog.Caption().c_str(), kExitScriptStuck);
    std::fflush(nullptr);
    // Other threads (a serial reader) may run: no destructors that would wait for them.
    std::_Exit(kExitScriptStuck);
  }

  static constexpr auto kStuckGrace = std::chrono::seconds(2);

  struct Suspect {
    const Dialog* dialog;
    size_t remaining;  // the script's length when the dialog began to watch
    Clock::time_point until;
  };
  std::optional<Suspect> stuck_;  // only the dialog's thread runs OnIdle
};

}  // namespace

std::unique_ptr<UiBackend> MakeHeadlessBackend() {
  return std::make_unique<HeadlessBackend>();
}

}  // namespace platform
