// velmora_main.cpp - Velmora, the microcontroller firmware updater. Takes no arguments.
#include "updater/updater_app.h"

namespace {
updater::UpdaterApp theApp;
}  // namespace

int main() {
  theApp.Run();
  return theApp.ExitCode();
}
