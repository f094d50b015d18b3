// corvand_main.cpp - Corvand, the update launcher. Takes no arguments; runs on a device root.
#include <cstdio>

#include "launcher/launcher_app.h"
#include "platform/core/host_args.h"
#include "platform/core/host_env.h"

namespace {

constexpr char kUsage[] =
    "usage: Corvand\n"
    "The update launcher: one second after its dialog shows, it hands the kit's LOGO.bmp to the\n"
    "kernel, copies the kit's VER_SETTING tree into \\DATA\\VER_SETTING, starts\n"
    "\\storage card\\DIREVEVIVOVE\\Sabrel_noauto.exe and hides, staying until it is ended.\n"
    "Needs KIT_DEVICE_ROOT (the device's root folder); see the README for the other KIT_ "
    "variables.\n";

launcher::LauncherApp theApp;

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, kUsage)) return 0;
  if (!platform::DeviceRoot()) {
    std::fputs("Corvand: KIT_DEVICE_ROOT is not set: it needs the device's root folder\n", stderr);
    return 2;
  }
  theApp.Run();
  return 0;
}
