// updater_app.cpp - the application object's start routine.
#include "updater/updater_app.h"

#include "updater/updater_dialog.h"

namespace updater {

bool UpdaterApp::Run() {
  UpdaterDialog dialog;
  dialog.RunModal();
  outcome_ = dialog.LastOutcome();
  return false;
}

}  // namespace updater
