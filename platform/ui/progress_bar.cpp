// progress_bar.cpp - the progress-bar control: 16-bit range, clamped position, wrapping step.
#include "platform/ui/progress_bar.h"

#include <algorithm>

#include "platform/ui/dialog.h"

namespace platform {

namespace {

// Keeps the low 16 bits of the int, so 70000 becomes 4464 and -1 becomes 65535.
int Word(int value) {
  return value & 0xFFFF;
}

}  // namespace

void ProgressBar::SetRange(int lower, int upper) {
  DialogControl* c = dialog_ ? dialog_->Find(id_) : nullptr;
  if (c == nullptr) return;
  DialogControl before = *c;
  c->lower = Word(lower);
  c->upper = Word(upper);
  // The max() covers an upper bound below the lower one, which keeps clamp's low <= high rule; the
  // position then sits at lower.
  c->pos = std::clamp(c->pos, c->lower, std::max(c->lower, c->upper));
  // A timer that sets the same range ten times a second (the installer's) changes nothing.
  if (c->lower != before.lower || c->upper != before.upper || c->pos != before.pos)
    dialog_->LogProgress(*c);
}

// The step is stored as given, so it can be negative or wider than 16 bits.
void ProgressBar::SetStep(int step) {
  DialogControl* c = dialog_ ? dialog_->Find(id_) : nullptr;
  if (c != nullptr) c->step = step;
}

void ProgressBar::StepIt() {
  DialogControl* c = dialog_ ? dialog_->Find(id_) : nullptr;
  if (c == nullptr) return;
  int span = c->upper - c->lower;
  int pos = c->pos + c->step;
  if (span > 0 && (pos > c->upper || pos < c->lower)) {
    // The double modulo also handles a negative step: with range 0..100, position 95 and step 10,
    // the sum 105 wraps to 5.
    pos = c->lower + ((pos - c->lower) % span + span) % span;
  } else if (span <= 0) {
    // An empty or inverted range pins the position to lower.
    pos = c->lower;
  }
  c->pos = pos;
  dialog_->LogProgress(*c);
}

void ProgressBar::SetPos(int pos) {
  DialogControl* c = dialog_ ? dialog_->Find(id_) : nullptr;
  if (c == nullptr) return;
  int clamped = std::clamp(pos, c->lower, std::max(c->lower, c->upper));
  // A position that clamps to its current value is not logged.
  if (clamped == c->pos) return;
  c->pos = clamped;
  dialog_->LogProgress(*c);
}

}  // namespace platform
