// window_dialog_view.h - a running dialog shown as an FLTK window: one widget per control at
// its client pixels, kept in step with the dialog by Sync. The user's actions come out as
// WindowActions, which the dialog's own thread carries out.
#pragma once

#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/window_frame.h"

namespace platform {

struct WindowAction {
  enum class Kind { kClick, kClose, kCancel, Moved, EditText };
  const Dialog* dialog = nullptr;
  Kind kind = Kind::kClick;
  int id = 0;
  Rect rect = {};
  std::string text = {};
};

class DialogView {
 public:
  using Post = std::function<void(WindowAction)>;

  // Call with the toolkit's lock held, as every member.
  DialogView(const Dialog& dialog, Post post);
  ~DialogView();
  DialogView(const DialogView&) = delete;
  DialogView& operator=(const DialogView&) = delete;

  void Sync(const Dialog& dialog);

 private:
  struct Control {
    int id = 0;
    ControlKind kind = ControlKind::kLabel;
    Fl_Widget* widget = nullptr;  // owned by the window
    std::string shownText = {};   // as last taken from the dialog
  };

  void PostEditsThen(WindowAction action);

  const Dialog* dialog_;
  Post post_;
  std::unique_ptr<FramedWindow> window_;
  std::vector<Control> controls_;
  std::vector<uint32_t> shownIcon_;
};

}  // namespace platform
