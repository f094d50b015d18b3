// ui_backend_headless.cpp - draws nothing; the user's actions come from KIT_UI_SCRIPT.
#include <cstdio>
#include <cstdlib>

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
    if (Clock::now() < pauseUntil) return false;
    auto item = UiScript::Instance().TakeIf(
        [](const ScriptItem& i) { return i.IsDialogAction() || i.kind == Kind::kWait; });
    if (!item) {
      EndIfStuck(dialog);
      return false;
    }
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
  // Nothing is due on this dialog and its next item is for a message box or a file dialog that
  // nobody asks: the script was written for another road (a missing port, a declined
  // question), and waiting would be for ever.
  static void EndIfStuck(const Dialog& dialog) {
    if (dialog.HasTimers()) return;
    auto head = UiScript::Instance().Head();
    if (!head || head->IsDialogAction() || head->kind == Kind::kWait) return;
    std::fprintf(stderr,
                 "KIT_UI_SCRIPT: the next item '%s' fits nothing that waits: the %s dialog waits "
                 "for click:ID or close, with no timer pending; ending (exit code %d)\n",
                 head->ToString().c_str(), dialog.Caption().c_str(), kExitScriptStuck);
    std::fflush(nullptr);
    // Other threads (a serial reader) may run: no destructors that would wait for them.
    std::_Exit(kExitScriptStuck);
  }
};

}  // namespace

std::unique_ptr<UiBackend> MakeHeadlessBackend() {
  return std::make_unique<HeadlessBackend>();
}

}  // namespace platform
