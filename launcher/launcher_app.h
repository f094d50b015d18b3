// launcher_app.h - the launcher's application object: runs its one dialog, then the program ends.
#pragma once

namespace launcher {

class LauncherApp {
 public:
  // Runs LauncherDialog modally and returns false, so the program ends with the dialog.
  bool Run();
};

}  // namespace launcher
