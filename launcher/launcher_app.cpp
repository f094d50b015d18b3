// launcher_app.cpp - the application object's start routine.
#include "launcher/launcher_app.h"

#include "launcher/launcher_dialog.h"

namespace launcher {

bool LauncherApp::Run() {
  LauncherDialog dialog;
  dialog.RunModal();
  return false;
}

}  // namespace launcher
