// install_state.cpp - message routing: the platform's message box unless a sink is set.
#include "installer/install_state.h"

#include <mutex>

#include "platform/core/text.h"
#include "platform/os/program_identity.h"
#include "platform/ui/message_box.h"

namespace installer {
namespace {

std::mutex gSinkMutex;
// Built on first use; every read and write of it happens under gSinkMutex.
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}

}  // namespace

platform::FsError OpenPackage(const InstallState& state, platform::DeviceFile* file) {
  if (!state.packageHostPath.empty())
    return file->OpenHostFile(state.packageHostPath, platform::FileOpen::kRead);
  return file->Open(platform::Utf16ToUtf8(state.packagePath), platform::FileOpen::kRead);
}

void SetMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  Sink() = std::move(sink);
}

void ShowMessage(std::u16string_view text) {
  MessageSink sink;
  {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    // Copied under the lock and called after it is released, so a slow sink or message box never
    // holds the mutex, and a sink set meanwhile affects only later messages.
    sink = Sink();
  }
  if (sink) {
    sink(text);
    return;
  }
  // No sink set, or an empty one, falls back to the platform's box.
  platform::ShowMessageBox(platform::ProgramCaption(), platform::Utf16ToUtf8(text),
                           platform::MessageBoxButtons::kOk);
}

}  // namespace installer
