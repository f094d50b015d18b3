// window_frame.h - a top-level window drawn with the device's own frame: a 3 px border and a
// 24 px caption bar with the title, the program icon and (for dialogs) the caption's OK
// button. The window is borderless on the desktop, so its size on screen is the dialog's
// window size, frame included; dragging the caption moves it.
#pragma once

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_RGB_Image.H>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/resource_file.h"

namespace platform {

// A button (or Fl_Return_Button) that runs a function when pressed.
template <class Base = Fl_Button>
class PressButton : public Base {
 public:
  PressButton(int x, int y, int w, int h, const char* label, std::function<void()> pressed)
      : Base(x, y, w, h, label), pressed_(std::move(pressed)) {
    this->callback([](Fl_Widget* w, void*) { static_cast<PressButton*>(w)->pressed_(); });
  }

 private:
  std::function<void()> pressed_;
};

class FramedWindow : public Fl_Double_Window {
 public:
  struct Handlers {
    std::function<void()> ok = {};             // the caption's OK button, or Enter
    std::function<void()> cancel = {};         // Escape, or the desktop closing the window
    std::function<void(int, int)> moved = {};  // the caption was dragged to (x, y)
  };

  FramedWindow(const Rect& screenRect, const std::string& title, bool okButton, Handlers handlers);

  // The group that holds the controls, at the client area's place.
  Fl_Group& Client() { return *client_; }
  void SetTitle(const std::string& title);
  void SetIcon(const Icon& icon);
  // Moves and sizes the window; the client area follows.
  void Place(const Rect& screenRect);

  int handle(int event) override;

 protected:
  void draw() override;

 private:
  void LayOutCaption();

  std::string title_;
  Handlers handlers_;
  Fl_Group* client_ = nullptr;
  Fl_Button* okButton_ = nullptr;
  std::unique_ptr<Fl_RGB_Image> icon_;
  std::vector<unsigned char> iconPixels_;
  std::optional<std::pair<int, int>> dragFrom_;  // pointer offset inside the window
};

// FLTK's colour for 0xRRGGBB.
unsigned int FlColour(uint32_t rgb);

// The text font, registered with FLTK on first use.
int TextFont();

}  // namespace platform
