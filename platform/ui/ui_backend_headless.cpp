// ui_backend_headless.cpp - draws nothing; the user's actions come from KIT_UI_SCRIPT.
#include <cstdio>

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
    bool yesNo = buttons == MessageBoxButtons::YesNo;
    for (;;) {
      auto item = UiScript::Instance().TakeIf(
          [](const ScriptItem& i) { return i.IsAnswer() || i.kind == Kind::Wait; });
      if (!item) return yesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
      if (item->kind == Kind::Wait) {
        Pause(item->number);
        continue;
      }
      if (!yesNo) return MessageBoxAnswer::Ok;
      if (item->kind == Kind::Yes) return MessageBoxAnswer::Yes;
      if (item->kind == Kind::No) return MessageBoxAnswer::No;
      std::fprintf(stderr, "KIT_UI_SCRIPT: 'ok' answers a Yes/No box with No\n");
      return MessageBoxAnswer::No;
    }
  }

  std::optional<std::string> AskFileToOpen(const FileOpenRequest&,
                                           const std::vector<FileFilter>&) override {
    for (;;) {
      auto item = UiScript::Instance().TakeIf(
          [](const ScriptItem& i) { return i.IsFileAnswer() || i.kind == Kind::Wait; });
      if (!item || item->kind == Kind::Cancel) return std::nullopt;
      if (item->kind == Kind::Wait) {
        Pause(item->number);
        continue;
      }
      return FileAnswerToProgramPath(item->path);
    }
  }

  bool OnIdle(Dialog& dialog, Clock::time_point& pauseUntil) override {
    if (Clock::now() < pauseUntil) return false;
    auto item = UiScript::Instance().TakeIf(
        [](const ScriptItem& i) { return i.IsDialogAction() || i.kind == Kind::Wait; });
    if (!item) return false;
    switch (item->kind) {
      case Kind::Wait:
        pauseUntil = Clock::now() + std::chrono::milliseconds(item->number);
        break;
      case Kind::Click:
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
};

}  // namespace

std::unique_ptr<UiBackend> MakeHeadlessBackend() {
  return std::make_unique<HeadlessBackend>();
}

}  // namespace platform
