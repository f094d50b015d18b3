// sabrel_main.cpp - Sabrel, the package installer. Reads no arguments besides --help/--version.
#include <cstdio>
#include <cstdlib>

#include "installer/installer_app.h"
#include "platform/core/host_args.h"
#include "platform/core/host_env.h"

namespace {

// Printed by the --help handling and, by the same code path, presumably on a bad argument; the
// exit codes listed here are the ones main and the app return, so a new code or a changed meaning
// must be written here too.
constexpr char kUsage[] =
    "usage: Sabrel [--help | --version]\n"
    "Installs the package \"ZK\" beside the program into the device (KIT_DEVICE_ROOT).\n"
    "Put the program in the kit folder as \"Sabrel_noauto.exe\" with ZK beside it. It takes no\n"
    "other arguments.\n"
    "\n"
    "environment:\n"
    "  KIT_DEVICE_ROOT=DIR  host folder that stands for the device's root (needed)\n"
    "  KIT_STATE_DIR=DIR    registry (the card folder), the installer's mutex, the window\n"
    "                       station (default DIR.state beside the device root)\n"
    "  KIT_UI=window|tty|headless  how the dialog is shown (default: window when DISPLAY\n"
    "                       opens, else tty on a terminal, else headless); KIT_UI_SCRIPT the\n"
    "                       user's actions (headless)\n"
    "  KIT_UI_LOG=FILE      append every visible UI event as a JSON line\n"
    "  KIT_TRACE=FILE       trace lines (default: stderr; with KIT_UI=tty a file in the state\n"
    "                       folder)\n"
    "  KIT_SCREEN=WxH       screen size, default 800x480\n"
    "\n"
    "trusted keys: <state folder>/trusted-keys/*.pub (Ed25519, PEM). When the folder holds a\n"
    "key, only a package signed by one of them installs; a sealed package is always checked\n"
    "whole before the first write.\n"
    "\n"
    "exit codes:\n"
    "  0  every entry installed and the success mark written\n"
    "  2  an argument other than --help/--version, KIT_DEVICE_ROOT unset or not a folder,\n"
    "     or a malformed KIT_SCREEN\n"
    "  3  the package or its manifest could not be read: nothing installed\n"
    "  4  another installer runs: nothing done\n"
    "  5  an entry failed (its message says which): no success mark\n"
    "  6  every entry installed, but the success mark could not be written\n"
    "  7  the dialog was closed before the install ended\n"
    "  8  the package was refused by its seal or the trusted keys: nothing written\n"
    "  65 headless: the KIT_UI_SCRIPT item at the head fits nothing the program waits for\n"
    "  69 KIT_UI=window and no X display\n"
    "\n"
    "example: KIT_DEVICE_ROOT=$PWD/dev KIT_UI=headless \\\n"
    "           \"$PWD/dev/Storage Card/DIREVEVIVOVE/Sabrel_noauto.exe\"\n"
    "\n"
    "More in README.md, section \"Sabrel: installing a package\".\n";

// Lives at namespace scope rather than in main, so its destructor runs only on a normal return
// from main and never on the _Exit path below.
installer::InstallerApp gTheApp;

}  // namespace

int main(int argc, char** argv) {
  // A value here means the arguments were handled or rejected already; main ends with that code
  // before looking at the device or its environment.
  if (auto code = platform::HandleProgramArgs(argc, argv, kUsage)) return *code;
  // The device root is checked before anything else, so no state folder, mutex or dialog is made
  // for a device that does not exist.
  if (!platform::DeviceRoot()) {
    std::fputs("Sabrel: KIT_DEVICE_ROOT is not set: no device to install into\n", stderr);
    return installer::kExitNoDeviceRoot;
  }
  // Settings that are present but unusable, such as the root not being a folder or a malformed
  // KIT_SCREEN, share the unset root's exit code; the usage text lists both under code 2.
  if (auto problem = platform::HostSettingsProblem()) {
    std::fprintf(stderr, "Sabrel: %s\n", problem->c_str());
    return installer::kExitNoDeviceRoot;
  }
  const int code = gTheApp.Run();
  // The dialog was closed mid-install: the process ends now, the worker with it, as on the
  // device; every target is old or new thanks to the engine's staged writes.
  if (gTheApp.WorkerStillRunning()) {
    // _Exit skips flushing stdio, so buffered trace and UI lines are flushed here first or they
    // would be lost.
    std::fflush(nullptr);
    // _Exit runs no atexit handlers and no static destructors, gTheApp's included, so nothing
    // waits on the still-running worker.
    std::_Exit(code);
  }
  return code;
}
