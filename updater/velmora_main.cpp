// velmora_main.cpp - Velmora, the microcontroller firmware updater. Takes no arguments.
#include "updater/updater_app.h"

namespace {
updater::UpdaterApp gTheApp;
}  // namespace

int main() {
  gTheApp.Run();
  return gTheApp.ExitCode();
}
