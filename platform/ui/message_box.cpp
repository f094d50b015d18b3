// message_box.cpp - the message box, asked through the active back end and logged.
#include "platform/ui/message_box.h"

#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_log.h"

namespace platform {
namespace {

const char* ButtonsName(MessageBoxButtons buttons) {
  return buttons == MessageBoxButtons::YesNo ? "yesno" : "ok";
}

const char* IconName(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::None:
      return "none";
    case MessageBoxIcon::Information:
      return "information";
    case MessageBoxIcon::Warning:
      return "warning";
    case MessageBoxIcon::Error:
      return "error";
    case MessageBoxIcon::Question:
      return "question";
  }
  return "none";
}

const char* AnswerName(MessageBoxAnswer answer) {
  switch (answer) {
    case MessageBoxAnswer::Ok:
      return "ok";
    case MessageBoxAnswer::Yes:
      return "yes";
    case MessageBoxAnswer::No:
      return "no";
  }
  return "ok";
}

}  // namespace

MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text,
                                MessageBoxButtons buttons, MessageBoxIcon icon) {
  MessageBoxAnswer answer = ActiveUiBackend().AskMessageBox(caption, text, buttons, icon);
  UiEvent("messagebox")
      .Text("caption", caption)
      .Text("text", text)
      .Text("buttons", ButtonsName(buttons))
      .Text("icon", IconName(icon))
      .Text("answer", AnswerName(answer))
      .Write();
  return answer;
}

}  // namespace platform
