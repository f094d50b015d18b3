// message_box.cpp - the message box, asked through the active back end and logged.
#include "platform/ui/message_box.h"

#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_log.h"

namespace platform {
namespace {

const char* ButtonsName(MessageBoxButtons buttons) {
  // Any value other than kYesNo is logged as "ok".
  return buttons == MessageBoxButtons::kYesNo ? "yesno" : "ok";
}

const char* IconName(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::kNone:
      return "none";
    case MessageBoxIcon::kInformation:
      return "information";
    case MessageBoxIcon::kWarning:
      return "warning";
    case MessageBoxIcon::kError:
      return "error";
    case MessageBoxIcon::kQuestion:
      return "question";
  }
  // Reached only for a value outside the listed enumerators, which is logged as "none".
  return "none";
}

const char* AnswerName(MessageBoxAnswer answer) {
  switch (answer) {
    case MessageBoxAnswer::kOk:
      return "ok";
    case MessageBoxAnswer::kYes:
      return "yes";
    case MessageBoxAnswer::kNo:
      return "no";
  }
  // Likewise a value outside the listed answers is logged as "ok".
  return "ok";
}

}  // namespace

MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text,
                                MessageBoxButtons buttons, MessageBoxIcon icon) {
  // The back end is asked first and the log line written only afterwards, so each "messagebox"
  // line carries the user's answer.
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
