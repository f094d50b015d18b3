// window_message_box.cpp - the message box window: laid out around its text.
#include "platform/ui/window_message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>

#include "platform/core/host_env.h"
#include "platform/ui/window_frame.h"
#include "platform/ui/window_look.h"

#undef None  // Xlib's, through FLTK: MessageBoxIcon::kNone is meant here

namespace platform {
namespace {

using namespace window_look;

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 24;
// Longer text is wrapped at this width rather than widening the box.
constexpr int kMaxTextWidth = 360;
constexpr int kLabelInset = 8;  // FLTK draws a box's label a few pixels in from its sides

// The box's icon, drawn as the device's: a round sign, or a triangle for a warning.
class IconWidget : public Fl_Widget {
 public:
  IconWidget(int x, int y, MessageBoxIcon icon)
      : Fl_Widget(x, y, kIconSize, kIconSize), icon_(icon) {}

 protected:
  // A warning gets a triangle with its mark in the text colour; every other kind gets a filled
  // circle with a white mark.
  void draw() override {
    const char* mark = "i";
    uint32_t fill = 0x1E5AC8;
    if (icon_ == MessageBoxIcon::kError) {
      mark = "X";
      fill = 0xD02020;
    } else if (icon_ == MessageBoxIcon::kQuestion) {
      mark = "?";
    }
    // A warning replaces whatever mark was chosen above.
    if (icon_ == MessageBoxIcon::kWarning) {
      mark = "!";
      fl_color(FlColour(0xF0C000));
      fl_polygon(x() + w() / 2, y(), x() + w() - 1, y() + h() - 1, x(), y() + h() - 1);
      fl_color(FlColour(kText));
    } else {
      fl_color(FlColour(fill));
      fl_pie(x(), y(), w(), h(), 0, 360);
      fl_color(FlColour(0xFFFFFF));
    }
    fl_font(FL_HELVETICA_BOLD, 20);
    fl_draw(mark, x(), y() + 4, w(), h() - 4, FL_ALIGN_CENTER);
  }

 private:
  MessageBoxIcon icon_;
};

}  // namespace

MessageBoxWindow::MessageBoxWindow(std::string_view caption, std::string_view textView,
                                   MessageBoxButtons buttons, MessageBoxIcon icon) {
  std::string text(textView);
  bool yesNo = buttons == MessageBoxButtons::kYesNo;
  bool hasIcon = icon != MessageBoxIcon::kNone;

  // fl_measure uses the current font, so that font is set before measuring.
  fl_font(TextFont(), kFontSize);
  int textW = kMaxTextWidth, textH = 0;
  // With a non-zero width, fl_measure wraps at that width and writes back the width and height the
  // text really takes, so a short line comes back narrower than 360.
  fl_measure(text.c_str(), textW, textH, 0);
  // The inset keeps Fl_Box's inner margin from wrapping the text differently from the measurement;
  // the 1 covers empty text.
  textW = std::max(textW, 1) + kLabelInset;
  // The text area is at least as tall as the icon, or one line when there is no icon.
  textH = std::max(textH, hasIcon ? kIconSize : fl_height());
  int textX = kMargin + (hasIcon ? kIconSize + kMargin : 0);
  int buttonsW = yesNo ? 2 * kButtonWidth + kMargin : kButtonWidth;
  // With an icon and 200 px of text, textX is 12 + 32 + 12 = 56, giving 56 + 208 + 12 = 276;
  // Yes/No buttons need 156 + 24 = 180; the minimum is 160; so the client is 276 wide.
  int clientW = std::max({textX + textW + kMargin, buttonsW + 2 * kMargin, 160});
  // The height is the text plus 60 px: three margins of 12 and one button row of 24.
  int clientH = kMargin + textH + kMargin + kButtonHeight + kMargin;
  int windowW = clientW + 2 * kFrameBorderPx;
  int windowH = clientH + kClientY + kFrameBorderPx;
  ScreenSize screen = Screen();
  // The integer halves centre the box on the screen, rounding down.
  Rect place{(screen.width - windowW) / 2, (screen.height - windowH) / 2, windowW, windowH};

  FramedWindow::Handlers handlers;
  // For an OK box, Escape or a close from the desktop answers OK; a Yes/No box gets an empty
  // handler, so the window stays and no answer is set.
  if (!yesNo)
    handlers.cancel = [this] { answer_ = MessageBoxAnswer::kOk; };
  else
    handlers.cancel = [] {};  // no Cancel button: Escape does nothing
  window_ = std::make_unique<FramedWindow>(place, std::string(caption), false, handlers);
  window_->xclass("kitmessagebox");
  Fl_Group& client = window_->Client();
  // The client group's children use window coordinates, so every place is offset by the group's
  // own x and y.
  int cx = client.x(), cy = client.y();
  client.begin();
  if (hasIcon) new IconWidget(cx + kMargin, cy + kMargin, icon);
  auto* label = new Fl_Box(cx + textX, cy + kMargin, textW, textH);
  label->copy_label(text.c_str());
  label->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
  label->labelfont(TextFont());
  label->labelsize(kFontSize);
  // The button row is centred across the client and sits one margin above its bottom.
  int bx = cx + (clientW - buttonsW) / 2, by = cy + clientH - kMargin - kButtonHeight;
  auto button = [](auto* b) {
    b->labelfont(TextFont());
    b->labelsize(kFontSize);
    b->color(FlColour(kFace));
    return b;
  };
  // Each button gets a closure that stores its answer; the caller reads it through Answer().
  auto answers = [this](MessageBoxAnswer answer) { return [this, answer] { answer_ = answer; }; };
  if (yesNo) {
    button(new PressButton<Fl_Return_Button>(bx, by, kButtonWidth, kButtonHeight, "Yes",
                                             answers(MessageBoxAnswer::kYes)))
        ->shortcut('y');  // Enter presses it too
    button(new PressButton<>(bx + kButtonWidth + kMargin, by, kButtonWidth, kButtonHeight, "No",
                             answers(MessageBoxAnswer::kNo)))
        ->shortcut('n');
  } else {
    button(new PressButton<Fl_Return_Button>(bx, by, kButtonWidth, kButtonHeight, "OK",
                                             answers(MessageBoxAnswer::kOk)));
  }
  client.end();
  // While it is shown, the program's other windows take no input.
  window_->set_modal();
  window_->show();
}

MessageBoxWindow::~MessageBoxWindow() {
  window_->hide();
}

}  // namespace platform
