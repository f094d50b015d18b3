// velmora_main.cpp - Velmora, the microcontroller firmware updater. Takes no arguments, as on the
// device; on the host --help and --version answer before anything else happens, and any other
// argument or an unusable host setting ends it before it asks anything.
#include <cstdio>

#include "platform/core/host_args.h"
#include "platform/core/host_env.h"
#include "updater/updater_app.h"

namespace {

// Usage and environment text handed to HandleProgramArgs; its exit-code list is the contract main
// keeps, from 2 for a usage error up to 69 for a missing X display.
constexpr char kUsage[] =
    "usage: Velmora [--help | --version]\n"
    "Flashes mcurom.bin (beside the program, or a file chosen with \"Mcu File...\") into the\n"
    "microcontroller on COM7 at 38400 baud. It asks first. It takes no other arguments.\n"
    "\n"
    "environment:\n"
    "  KIT_COM7=DEVICE      the serial line (default /dev/ttyS6), e.g. /dev/ttyUSB0 or mcusim's "
    "link\n"
    "  KIT_SERIAL_FAST=1    hand each reply over as it arrives (no 100 ms interval wait)\n"
    "  KIT_DEVICE_ROOT=DIR  host folder that stands for the device's root; unset: host paths\n"
    "  KIT_STATE_DIR=DIR    window station and other host state\n"
    "  KIT_UI=window|tty|headless  how the dialog is shown (default: window when DISPLAY\n"
    "                       opens, else tty on a terminal, else headless); KIT_UI_SCRIPT the\n"
    "                       user's actions (headless)\n"
    "  KIT_UI_LOG=FILE      append every visible UI event as a JSON line\n"
    "  KIT_TRACE=FILE       trace lines (default: stderr; with KIT_UI=tty a file in the state\n"
    "                       folder, named on the screen's last line)\n"
    "  KIT_SCREEN=WxH       screen size, default 800x480\n"
    "\n"
    "exit codes:\n"
    "  0  the last transfer sent every block and the closing request\n"
    "  1  the last transfer failed (its message box says why)\n"
    "  2  the serial port could not be opened, or \"Update\" was pressed with it closed; or,\n"
    "     before anything is asked: an argument other than --help/--version, a\n"
    "     KIT_DEVICE_ROOT that is not a folder, or a malformed KIT_SCREEN\n"
    "  3  the user declined the update\n"
    "  4  no transfer ran\n"
    "  65 headless: the KIT_UI_SCRIPT item at the head fits nothing the program waits for\n"
    "  69 KIT_UI=window and no X display\n"
    "\n"
    "example: KIT_COM7=/dev/ttyUSB0 KIT_UI=tty Velmora\n"
    "\n"
    "More in README.md, section \"Velmora: flashing a microcontroller\".\n";

// The single application object lives at namespace scope for the whole process; main runs it and
// then reads its exit code from it.
updater::UpdaterApp gTheApp;

}  // namespace

int main(int argc, char** argv) {
  // Arguments are checked before host settings, so --help and --version still answer when a
  // setting such as KIT_SCREEN is malformed; a returned code ends the program at once.
  if (auto code = platform::HandleProgramArgs(argc, argv, kUsage)) return *code;
  // A bad host setting is reported on stderr and ends the run before the app starts, so nothing is
  // asked and the serial port is not opened.
  if (auto problem = platform::HostSettingsProblem()) {
    std::fprintf(stderr, "Velmora: %s\n", problem->c_str());
    return platform::kExitUsageError;
  }
  // ExitCode is read only after Run, so it reflects how the run ended, for example 3 when the user
  // declined or 4 when no transfer ran.
  gTheApp.Run();
  return gTheApp.ExitCode();
}
