// corvand_main.cpp - Corvand, the update launcher. Takes no arguments; runs on a device root.
#include <cstdio>

#include "launcher/launcher_app.h"
#include "platform/core/host_args.h"
#include "platform/core/host_env.h"

namespace {

// The usage text handed to HandleProgramArgs along with the arguments.
constexpr char kUsage[] =
    "usage: Corvand [--help | --version]\n"
    "The update launcher: one second after its dialog shows, it hands the kit's LOGO.bmp to the\n"
    "kernel, copies the kit's VER_SETTING tree into \\DATA\\VER_SETTING, starts\n"
    "\\storage card\\DIREVEVIVOVE\\Sabrel_noauto.exe and hides, staying until it is ended.\n"
    "It takes no other arguments.\n"
    "\n"
    "To end it: kitwin send Corvand 0x0010 (the close message), or SIGTERM. A hidden dialog\n"
    "takes no keys, so the installer it started owns the terminal.\n"
    "\n"
    "environment:\n"
    "  KIT_DEVICE_ROOT=DIR  host folder that stands for the device's root (needed)\n"
    "  KIT_STATE_DIR=DIR    registry, locks, window station, kernel stand-in output\n"
    "                       (default DIR.state beside the device root)\n"
    "  KIT_KERNEL_FAIL=1    the kernel stand-in refuses the logo\n"
    "  KIT_UI=window|tty|headless  how the dialog is shown (default: window when DISPLAY\n"
    "                       opens, else tty on a terminal, else headless); KIT_UI_SCRIPT the\n"
    "                       user's actions (headless)\n"
    "  KIT_UI_LOG=FILE      append every visible UI event as a JSON line\n"
    "  KIT_TRACE=FILE       trace lines (default: stderr; with KIT_UI=tty a file in the state\n"
    "                       folder)\n"
    "  KIT_SCREEN=WxH       screen size, default 800x480 (the logo must fit it)\n"
    "\n"
    "exit codes:\n"
    "  0  the dialog was ended (before the start sequence, or afterwards from outside)\n"
    "  2  an argument other than --help/--version, KIT_DEVICE_ROOT unset or not a folder,\n"
    "     or a malformed KIT_SCREEN\n"
    "  65 headless: the KIT_UI_SCRIPT item at the head fits nothing the program waits for\n"
    "  69 KIT_UI=window and no X display\n"
    "\n"
    "example: KIT_DEVICE_ROOT=/tmp/dev KIT_UI=headless Corvand &\n"
    "\n"
    "More in README.md, section \"Corvand: the update launcher\".\n";

// LauncherApp has no fields, so building it at namespace scope before main runs has no effect of
// its own.
launcher::LauncherApp gTheApp;

}  // namespace

int main(int argc, char** argv) {
  // The optional's presence, not its value, decides: a returned 0 ends the program as surely as an
  // error code, and an empty optional means the arguments allow a run.
  if (auto code = platform::HandleProgramArgs(argc, argv, kUsage)) return *code;
  // Arguments are handled before any setting is checked, so an argument problem is reported even
  // when the device root is unset.
  if (!platform::DeviceRoot()) {
    std::fputs("Corvand: KIT_DEVICE_ROOT is not set: it needs the device's root folder\n", stderr);
    return platform::kExitUsageError;
  }
  // The remaining host settings are checked only once the device root is known; a problem comes
  // back as its message and ends the program before the dialog appears.
  if (auto problem = platform::HostSettingsProblem()) {
    std::fprintf(stderr, "Corvand: %s\n", problem->c_str());
    return platform::kExitUsageError;
  }
  // Run's false return is ignored: main gives 0 whenever the dialog ends, as the usage text's exit
  // code 0 states.
  gTheApp.Run();
  return 0;
}
