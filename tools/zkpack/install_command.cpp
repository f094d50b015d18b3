// install_command.cpp - zkpack install: the installer's engine on a device root, no dialog.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "installer/install_state.h"
#include "installer/manifest_reader.h"
#include "installer/package_extractor.h"
#include "platform/core/host_env.h"
#include "platform/core/text.h"
#include "platform/fs/device_path.h"
#include "platform/os/program_identity.h"
#include "platform/ui/message_box.h"
#include "tools/zkpack/zkpack.h"

namespace zkpack {

int RunInstall(const std::vector<std::string>& args) {
  std::string package, root;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--device-root" && i + 1 < args.size()) {
      root = args[++i];
    } else if (package.empty()) {
      package = args[i];
    } else {
      package.clear();
      break;
    }
  }
  if (package.empty() || root.empty()) {
    Complain("usage: zkpack install ZK --device-root DIR");
    return kExitUsage;
  }
  if (::access(package.c_str(), R_OK) != 0) {
    Complain("cannot read package " + package);
    return kExitCannotRead;
  }
  platform::ConfigureDeviceRoot(root);
  ::setenv("KIT_UI", "headless", 0);  // no dialog: boxes are answered OK and logged

  // Messages go to stderr, and to the UI log (KIT_UI_LOG) through the message box.
  installer::SetMessageSink([](std::u16string_view text) {
    const std::string utf8 = platform::Utf16ToUtf8(text);
    std::fprintf(stderr, "zkpack: message: %s\n", utf8.c_str());
    platform::ShowMessageBox(platform::ProgramCaption(), utf8, platform::MessageBoxButtons::kOk);
  });

  installer::InstallState state;
  // A package inside the device root is read by its device path, as the installer reads it.
  if (auto device = platform::HostToDevicePath(package)) {
    state.packagePath = platform::Utf8ToUtf16(*device);
  } else {
    state.packagePath = platform::Utf8ToUtf16(package);
    state.packageHostPath = package;
  }
  if (!installer::ReadManifest(state)) return kExitBadManifest;
  const bool allSucceeded = installer::ProcessManifest(state);
  std::printf("installed %d of TOTAL %d entries into %s: %s\n", state.processedEntries.load(),
              state.totalEntries.load(), root.c_str(),
              allSucceeded ? "every entry succeeded" : "some entries failed");
  return allSucceeded ? kExitOk : kExitInstallFailed;
}

}  // namespace zkpack
