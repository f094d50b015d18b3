// window_dialog_view.cpp - the controls of a dialog as FLTK widgets.
#include "platform/ui/window_dialog_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "platform/ui/window_look.h"

namespace platform {
namespace {

using namespace window_look;

// The progress bar: a 1 px border, the part done filled from the left.
class ProgressWidget : public Fl_Widget {
 public:
  // Until Sync calls Set, the bar shows the range 0..100 at 0.
  ProgressWidget(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  void Set(int lower, int upper, int pos) {
    // Sync calls Set on every Draw, so the redraw is asked for only when a value changed.
    if (lower == lower_ && upper == upper_ && pos == pos_) return;
    lower_ = lower;
    upper_ = upper;
    pos_ = pos;
    redraw();
  }

 protected:
  void draw() override {
    fl_color(FlColour(kBarBack));
    fl_rectf(x(), y(), w(), h());
    int inner = std::max(0, w() - 2);
    int span = upper_ - lower_;
    // 64-bit so a wide range does not overflow: a 102 px bar has inner 100, and range 0..200 at 50
    // fills 100*50/200 = 25 px; an empty or inverted range fills nothing, and a position outside
    // the range is clamped.
    int done = span > 0 ? static_cast<int>(static_cast<int64_t>(pos_ - lower_) * inner / span) : 0;
    done = std::clamp(done, 0, inner);
    if (done > 0) {
      fl_color(FlColour(kBarFill));
      fl_rectf(x() + 1, y() + 1, done, std::max(0, h() - 2));
    }
    fl_color(FlColour(kFrame));
    fl_rect(x(), y(), w(), h());
  }

 private:
  int lower_ = 0, upper_ = 100, pos_ = 0;
};

// A group box: a frame with its title over the top line.
class GroupWidget : public Fl_Widget {
 public:
  GroupWidget(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

 protected:
  void draw() override {
    fl_font(TextFont(), kFontSize);
    // The frame starts half a line down; the title is drawn over a face-coloured patch 4 px wider
    // than its text, so it interrupts the top line.
    int top = y() + fl_height() / 2;
    fl_color(FlColour(kFrame));
    fl_rect(x(), top, w(), std::max(0, y() + h() - top));
    if (label() != nullptr && *label() != '\0') {
      int width = static_cast<int>(fl_width(label())) + 4;
      fl_color(FlColour(kFace));
      fl_rectf(x() + 6, y(), width, fl_height());
      fl_color(FlColour(kText));
      fl_draw(label(), x() + 8, y() + fl_height() - fl_descent());
    }
  }
};

void Style(Fl_Widget& w) {
  w.labelfont(TextFont());
  w.labelsize(kFontSize);
  w.labelcolor(FlColour(kText));
}

}  // namespace

DialogView::DialogView(const Dialog& dialog, Post post) : dialog_(&dialog), post_(std::move(post)) {
  FramedWindow::Handlers handlers;
  // OK and cancel from the frame first post any changed edits, then close or cancel; a move keeps
  // the dialog's own size and only changes the position.
  handlers.ok = [this] { PostEditsThen({dialog_, WindowAction::Kind::kClose}); };
  handlers.cancel = [this] { PostEditsThen({dialog_, WindowAction::Kind::kCancel}); };
  handlers.moved = [this](int x, int y) {
    Rect r = dialog_->WindowRect();
    post_({dialog_, WindowAction::Kind::Moved, 0, {x, y, r.width, r.height}});
  };
  const auto& extended = dialog.Template().extendedStyles;
  bool okButton = std::find(extended.begin(), extended.end(), "captionokbutton") != extended.end();
  window_ =
      std::make_unique<FramedWindow>(dialog.WindowRect(), dialog.Caption(), okButton, handlers);
  window_->xclass("kitdialog");
  Fl_Group& client = window_->Client();
  // Widgets made between begin() and end() become children of the client group; controls_ keeps
  // them in the order of dialog.Controls(), which Sync matches index by index.
  client.begin();
  for (const auto& c : dialog.Controls()) {
    Control control{c.tmpl.id, c.tmpl.kind};
    // Control rectangles are relative to the client area.
    int x = client.x() + c.rect.x, y = client.y() + c.rect.y;
    switch (c.tmpl.kind) {
      case ControlKind::kLabel: {
        auto* box = new Fl_Box(x, y, c.rect.width, c.rect.height);
        bool centred = c.tmpl.HasStyle("center");
        // Labels wrap from the top; without the "center" style they are also left-aligned.
        box->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_CLIP |
                   (centred ? 0 : FL_ALIGN_LEFT));
        control.widget = box;
        break;
      }
      case ControlKind::kGroupBox:
        control.widget = new GroupWidget(x, y, c.rect.width, c.rect.height);
        break;
      case ControlKind::kEdit: {
        auto* input = new Fl_Input(x, y, c.rect.width, c.rect.height);
        input->box(c.tmpl.HasStyle("border") ? FL_BORDER_BOX : FL_FLAT_BOX);
        input->color(FlColour(kEditBack));
        input->textfont(TextFont());
        input->textsize(kFontSize);
        input->when(FL_WHEN_NEVER);  // read when a button or the caption acts
        control.widget = input;
        break;
      }
      case ControlKind::kButton: {
        // The id is copied out because `c` refers into the list being walked.
        int id = c.tmpl.id;
        auto* button = new PressButton<>(x, y, c.rect.width, c.rect.height, nullptr, [this, id] {
          PostEditsThen({dialog_, WindowAction::Kind::kClick, id});
        });
        button->color(FlColour(kFace));
        control.widget = button;
        break;
      }
      case ControlKind::kProgress:
        control.widget = new ProgressWidget(x, y, c.rect.width, c.rect.height);
        break;
    }
    Style(*control.widget);
    controls_.push_back(std::move(control));
  }
  client.end();
  // The widgets get their text, visibility, progress and icon from Sync; the loop above only lays
  // them out.
  Sync(dialog);
}

DialogView::~DialogView() {
  window_->hide();
}

void DialogView::Sync(const Dialog& dialog) {
  window_->SetTitle(dialog.Caption());
  window_->Place(dialog.WindowRect());
  const auto& icon = dialog.BigIcon();
  // The icon is set again only when its pixels differ from the last one shown.
  if (icon && icon->argb != shownIcon_) {
    window_->SetIcon(*icon);
    shownIcon_ = icon->argb;
  }
  const Fl_Group& client = window_->Client();
  const auto& controls = dialog.Controls();
  // Controls beyond the shorter of the two lists are left as they are.
  for (size_t i = 0; i < controls.size() && i < controls_.size(); ++i) {
    const DialogControl& c = controls[i];
    Control& view = controls_[i];
    Fl_Widget& w = *view.widget;
    int x = client.x() + c.rect.x, y = client.y() + c.rect.y;
    if (w.x() != x || w.y() != y || w.w() != c.rect.width || w.h() != c.rect.height) {
      w.resize(x, y, c.rect.width, c.rect.height);
      window_->redraw();
    }
    if (c.visible != (w.visible() != 0)) {
      c.visible ? w.show() : w.hide();
      window_->redraw();
    }
    if (view.kind == ControlKind::kProgress) {
      static_cast<ProgressWidget&>(w).Set(c.lower, c.upper, c.pos);
    } else if (view.shownText != c.text) {
      view.shownText = c.text;
      if (view.kind == ControlKind::kEdit) {
        static_cast<Fl_Input&>(w).value(c.text.c_str());
      } else {
        w.copy_label(c.text.c_str());
        window_->redraw();  // a label has no box: its old text is erased by the parent
      }
    }
  }
  // The window counts as shown only when it is both shown and visible, so one that is mapped but
  // hidden is shown again when the dialog is visible.
  bool shown = window_->shown() && window_->visible();
  if (dialog.Visible() && !shown) window_->show();
  if (!dialog.Visible() && shown) window_->hide();
}

void DialogView::PostEditsThen(WindowAction action) {
  // The user's typing reaches the dialog before the button that reads it.
  for (const auto& control : controls_) {
    if (control.kind != ControlKind::kEdit) continue;
    // Only an edit whose text differs from what the dialog last set is posted, one EditText each,
    // all before the action itself.
    std::string typed = static_cast<Fl_Input*>(control.widget)->value();
    if (typed != control.shownText)
      post_({dialog_, WindowAction::Kind::EditText, control.id, {}, typed});
  }
  post_(std::move(action));
}

}  // namespace platform
