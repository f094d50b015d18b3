// sabrel_main.cpp - Sabrel, the package installer. Reads no arguments besides --help/--version.
#include <cstdio>
#include <cstdlib>

#include "installer/installer_app.h"
#include "platform/core/host_args.h"
#include "platform/core/host_env.h"

namespace {

constexpr char kUsage[] =
    "usage: Sabrel\n"
    "Installs the package \"ZK\" beside the program into the device (KIT_DEVICE_ROOT).\n"
    "Put the program in the kit folder as \"Sabrel_noauto.exe\" with ZK beside it.\n"
    "exit codes: 0 every entry installed and the success mark written, 2 no device root,\n"
    "            3 package or manifest unreadable, 4 another installer runs, 5 an entry failed,\n"
    "            6 the success mark could not be written, 7 the dialog was closed mid-install,\n"
    "            8 the package was refused by its seal (nothing written)\n"
    "Trusted keys: <state folder>/trusted-keys/*.pub (Ed25519, PEM).\n";

installer::InstallerApp gTheApp;

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, kUsage)) return 0;
  if (!platform::DeviceRoot()) {
    std::fputs("Sabrel: KIT_DEVICE_ROOT is not set: no device to install into\n", stderr);
    return installer::kExitNoDeviceRoot;
  }
  const int code = gTheApp.Run();
  // The dialog was closed mid-install: the process ends now, the worker with it, as on the
  // device; every target is old or new thanks to the engine's staged writes.
  if (gTheApp.WorkerStillRunning()) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
