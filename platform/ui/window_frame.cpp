// window_frame.cpp - the device's frame and caption drawn around a top-level window.
#include "platform/ui/window_frame.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "platform/ui/window_look.h"

namespace platform {

using namespace window_look;

// Each cast keeps only the low eight bits of its shift, so 0x0A246A gives red 0x0A, green 0x24 and
// blue 0x6A.
unsigned int FlColour(uint32_t rgb) {
  return fl_rgb_color(static_cast<uchar>(rgb >> 16), static_cast<uchar>(rgb >> 8),
                      static_cast<uchar>(rgb));
}

int TextFont() {
  // A function-local static is initialised once, so the font is registered with FLTK under
  // FL_FREE_FONT on the first call only, and every later call returns that same slot.
  static const int font = [] {
    Fl::set_font(FL_FREE_FONT, kFontName);
    return static_cast<int>(FL_FREE_FONT);
  }();
  return font;
}

FramedWindow::FramedWindow(const Rect& r, const std::string& title, bool okButton,
                           Handlers handlers)
    : Fl_Double_Window(r.x, r.y, r.width, r.height), handlers_(std::move(handlers)) {
  // With no desktop decoration, draw() paints the frame and caption itself and handle() does the
  // dragging.
  border(0);
  color(FlColour(kFace));
  SetTitle(title);
  if (okButton) {
    // The button is made at (0, 0) and moved to the caption's right end by LayOutCaption below;
    // its height leaves 2 px of caption above and below it.
    okButton_ = new PressButton<>(0, 0, kOkButtonWidth, kCaptionHeightPx - 4, "OK", [this] {
      if (handlers_.ok) handlers_.ok();
    });
    okButton_->box(FL_THIN_UP_BOX);
    okButton_->color(FlColour(kCaption));
    okButton_->labelcolor(FlColour(kCaptionText));
    okButton_->labelfont(TextFont());
    okButton_->labelsize(kFontSize);
    okButton_->clear_visible_focus();
  }
  // The client group sits inside the border and below the caption: a 300x200 window with a 3 px
  // border and a 24 px caption puts it at (3, 27), 294 wide and 200 - 27 - 3 = 170 high.
  client_ = new Fl_Group(kClientX, kClientY, r.width - 2 * kFrameBorderPx,
                         r.height - kClientY - kFrameBorderPx);
  client_->end();
  // Both groups are closed here, so widgets made later land in neither unless a caller reopens
  // Client() with begin().
  end();
  LayOutCaption();
  // Escape and a close from the desktop both arrive as the window's callback.
  callback(
      [](Fl_Widget*, void* self) {
        auto* window = static_cast<FramedWindow*>(self);
        if (window->handlers_.cancel) window->handlers_.cancel();
      },
      this);
}

void FramedWindow::SetTitle(const std::string& title) {
  // The label check lets the first call set a label even for an empty title, which would otherwise
  // equal the empty title_ and return early.
  if (title == title_ && label() != nullptr) return;
  title_ = title;
  copy_label(title_.c_str());
  // The title is drawn by draw(), not as FLTK's label, so the whole window is marked for
  // redrawing.
  damage(FL_DAMAGE_ALL);
}

void FramedWindow::SetIcon(const Icon& icon) {
  // An empty icon leaves any earlier icon in place.
  if (icon.width <= 0 || icon.height <= 0) return;
  iconPixels_.clear();
  // FLTK's four-channel image wants R, G, B, A bytes, so each 0xAARRGGBB pixel is split with its
  // alpha moved last: 0x80102030 becomes 10 20 30 80.
  for (uint32_t argb : icon.argb) {
    iconPixels_.push_back(static_cast<unsigned char>(argb >> 16));
    iconPixels_.push_back(static_cast<unsigned char>(argb >> 8));
    iconPixels_.push_back(static_cast<unsigned char>(argb));
    iconPixels_.push_back(static_cast<unsigned char>(argb >> 24));
  }
  // Fl_RGB_Image keeps a pointer to the bytes rather than a copy, which is why they live in the
  // iconPixels_ member.
  icon_ = std::make_unique<Fl_RGB_Image>(iconPixels_.data(), icon.width, icon.height, 4);
  Fl_Window::icon(icon_.get());  // the desktop's task bar, where it shows one
  damage(FL_DAMAGE_ALL);
}

void FramedWindow::Place(const Rect& r) {
  // An unchanged rect returns at once, so repeated placing causes no resize and no redraw.
  if (x() == r.x && y() == r.y && w() == r.width && h() == r.height) return;
  resize(r.x, r.y, r.width, r.height);
  client_->resize(kClientX, kClientY, r.width - 2 * kFrameBorderPx,
                  r.height - kClientY - kFrameBorderPx);
  LayOutCaption();
}

void FramedWindow::LayOutCaption() {
  if (okButton_ == nullptr) return;
  // For a 300 px wide window the button's left edge is 300 - 3 - 4 - 32 = 261.
  okButton_->resize(w() - kFrameBorderPx - kOkButtonRightGap - kOkButtonWidth, kFrameBorderPx + 2,
                    kOkButtonWidth, kCaptionHeightPx - 4);
}

void FramedWindow::draw() {
  // Children are drawn first; the frame and caption are then painted over them.
  Fl_Double_Window::draw();
  fl_color(FlColour(kFrame));
  // Each pass draws a one-pixel rectangle one pixel further in, so the border ends up
  // kFrameBorderPx thick.
  for (int i = 0; i < kFrameBorderPx; ++i) fl_rect(i, i, w() - 2 * i, h() - 2 * i);
  fl_color(FlColour(kCaption));
  fl_rectf(kFrameBorderPx, kFrameBorderPx, w() - 2 * kFrameBorderPx, kCaptionHeightPx);
  int textX = kFrameBorderPx + 6;
  if (icon_) {
    int size = kCaptionHeightPx - 6;
    // A scaled copy is made on every draw and freed at the end of the block; its size leaves 3 px
    // of caption above and below.
    std::unique_ptr<Fl_Image> scaled(icon_->copy(size, size));
    scaled->draw(textX, kFrameBorderPx + 3);
    textX += size + 6;
  }
  fl_color(FlColour(kCaptionText));
  fl_font(TextFont(), kFontSize);
  int textRight = okButton_ ? okButton_->x() - 4 : w() - kFrameBorderPx - 4;
  // The clip stops a long title from running under the OK button; std::max keeps the width from
  // going negative in a very narrow window.
  fl_push_clip(textX, kFrameBorderPx, std::max(0, textRight - textX), kCaptionHeightPx);
  fl_draw(title_.c_str(), textX, kFrameBorderPx, textRight - textX, kCaptionHeightPx,
          FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
  fl_pop_clip();
  // The caption fill above covered the button, so the button is drawn once more on top.
  if (okButton_) draw_child(*okButton_);
}

int FramedWindow::handle(int event) {
  switch (event) {
    case FL_PUSH:
      // Only a left press in the caption, and not on the OK button, starts a drag; the pointer's
      // offset inside the window is kept.
      if (Fl::event_y() < kClientY && Fl::event_button() == FL_LEFT_MOUSE &&
          !(okButton_ && Fl::event_inside(okButton_))) {
        dragFrom_ = {Fl::event_x(), Fl::event_y()};
        return 1;
      }
      break;
    case FL_DRAG:
      if (dragFrom_) {
        // The window goes to the pointer's screen position less that offset: a press at (50, 10)
        // followed by the pointer at (450, 310) puts the window at (400, 300).
        position(Fl::event_x_root() - dragFrom_->first, Fl::event_y_root() - dragFrom_->second);
        return 1;
      }
      break;
    case FL_RELEASE:
      if (dragFrom_) {
        dragFrom_.reset();
        // The move is reported once, on release, not on every drag step.
        if (handlers_.moved) handlers_.moved(x(), y());
        return 1;
      }
      break;
    case FL_SHORTCUT:
      // FLTK sends FL_SHORTCUT for a key that no focused widget took, so Enter only answers OK
      // when nothing in the client used it.
      if ((Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) && handlers_.ok) {
        handlers_.ok();
        return 1;
      }
      break;
    default:
      break;
  }
  return Fl_Double_Window::handle(event);
}

}  // namespace platform
