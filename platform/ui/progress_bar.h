// progress_bar.h - a progress-bar control of a dialog, attached by member-to-control transfer.
#pragma once

namespace platform {

class Dialog;
class DataExchange;

// Behaves like the device's progress-bar control: bounds are 16-bit unsigned values (each taken
// modulo 65536, as the control's range message carries them), the position is kept inside the
// range, and StepIt wraps to the lower bound once it passes the upper one. Every change that
// shows is logged ("progress"). Calls on a bar not attached to a dialog do nothing.
class ProgressBar {
 public:
  ProgressBar() = default;
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void SetRange(int lower, int upper);
  void SetStep(int step);
  void StepIt();
  void SetPos(int pos);

 private:
  friend class Dialog;
  friend class DataExchange;
  void Attach(Dialog* dialog, int id) {
    dialog_ = dialog;
    id_ = id;
  }
  Dialog* dialog_ = nullptr;
  int id_ = 0;
};

}  // namespace platform
