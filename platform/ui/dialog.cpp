// dialog.cpp - the modal loop, the message table, the controls and the window of a dialog.
//
// The loop waits in poll() on an eventfd (messages from other threads and processes) and on
// the back end's input, with the next timer as time-out: an idle dialog uses no CPU.
#include "platform/ui/dialog.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/deadline.h"
#include "platform/core/host_env.h"
#include "platform/core/trace.h"
#include "platform/core/unique_fd.h"
#include "platform/os/program_identity.h"
#include "platform/os/window_station.h"
#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/ui_script.h"

namespace platform {

using Clock = std::chrono::steady_clock;

// Messages for the dialog from other threads (the window station's), handled on its thread.
struct DialogQueue {
  // One message in flight, shared by the blocked sender and the dialog's thread; `done` and
  // `result` are written only under `mutex`, in Complete.
  struct Item {
    WindowMessage message;
    bool done = false;
    int64_t result = 0;
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::shared_ptr<Item>> pending;
  bool closed = false;
  // An eventfd counter: each write adds one and a single read in Take returns the sum and resets
  // it to zero, so many wakes are drained at once; non-blocking, so that read returns at once when
  // nothing was written.
  UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  // The thread that called CreateWindow; the station callback compares it to decide between
  // handling at once and queuing.
  std::thread::id owner;

  // Blocks the calling thread until the dialog's thread has handled the message or the dialog
  // is gone (result 0).
  int64_t SendAndWait(const WindowMessage& message) {
    auto item = std::make_shared<Item>();
    item->message = message;
    std::unique_lock lock(mutex);
    // After Close a sender gets 0 at once instead of waiting for a loop that will never take its
    // item.
    if (closed) return 0;
    pending.push_back(item);
    uint64_t one = 1;
    ssize_t ignored = ::write(wake.get(), &one, sizeof one);
    (void)ignored;
    // Close sets `closed` and clears `pending`, so a sender whose item was never handled wakes and
    // returns 0.
    cv.wait(lock, [&] { return item->done || closed; });
    return item->done ? item->result : 0;
  }

  std::deque<std::shared_ptr<Item>> Take() {
    uint64_t count;
    // The counter is reset before the queue is swapped out; an item pushed after the swap writes
    // the eventfd again, so the next poll still wakes for it.
    ssize_t ignored = ::read(wake.get(), &count, sizeof count);
    (void)ignored;
    std::lock_guard lock(mutex);
    return std::exchange(pending, {});
  }

  void Complete(const std::shared_ptr<Item>& item, int64_t result) {
    std::lock_guard lock(mutex);
    item->result = result;
    item->done = true;
    cv.notify_all();
  }

  void Close() {
    std::lock_guard lock(mutex);
    closed = true;
    pending.clear();
    cv.notify_all();
  }
};

namespace {

// Head of this thread's chain of running dialogs; RunModal saves the previous head in outer_ and
// restores it on return, so nested dialogs unwind in order.
thread_local Dialog* tActive = nullptr;

DialogTemplate TemplateOrPlaceholder(std::string_view file, int id) {
  if (auto tmpl = LoadDialogTemplate(file, id)) return std::move(*tmpl);
  Trace("dialog template %d of %.*s missing\r\n", id, static_cast<int>(file.size()), file.data());
  DialogTemplate placeholder;
  placeholder.id = id;
  placeholder.caption.push_back('?');
  placeholder.widthDu = 100;
  placeholder.heightDu = 50;
  return placeholder;
}

}  // namespace

Dialog::Dialog(std::string_view resourceFile, int templateId)
    : Dialog(TemplateOrPlaceholder(resourceFile, templateId)) {}

// Controls are converted from dialog units to pixels with the base units of the template's font;
// the window is the client area plus a frame border on each side and the caption above, centred on
// the screen.
Dialog::Dialog(DialogTemplate tmpl) : tmpl_(std::move(tmpl)) {
  BaseUnits units = FontBaseUnits(tmpl_.fontName, tmpl_.fontPoints);
  for (const auto& c : tmpl_.controls) {
    DialogControl control;
    control.tmpl = c;
    control.rect = DialogUnitsToPixels(c.rect, units);
    control.text = c.text;
    controls_.push_back(std::move(control));
  }
  Rect client = DialogUnitsToPixels({0, 0, tmpl_.widthDu, tmpl_.heightDu}, units);
  ScreenSize screen = Screen();
  int w = client.width + 2 * kFrameBorderPx;
  int h = client.height + kCaptionHeightPx + 2 * kFrameBorderPx;
  window_ = {(screen.width - w) / 2, (screen.height - h) / 2, w, h};
}

Dialog::~Dialog() {
  DestroyWindow();
}

Dialog* Dialog::ActiveOnThisThread() {
  return tActive;
}

// --- message table

void Dialog::BindCommand(int controlId, std::function<void()> handler) {
  // One command handler per control id: binding again replaces it, whereas timer and size handlers
  // accumulate and every one is called.
  commands_[controlId] = std::move(handler);
}
void Dialog::BindTimer(std::function<void(int)> handler) {
  timerHandlers_.push_back(std::move(handler));
}
void Dialog::BindSizeChanged(std::function<void(int, int)> handler) {
  sizeHandlers_.push_back(std::move(handler));
}
void Dialog::BindMessage(uint32_t msg, std::function<int64_t(uint64_t, int64_t)> handler) {
  messageHandlers_[msg] = std::move(handler);
}

void Dialog::SetTimer(int timerId, int periodMs) {
  // The period is clamped to at least 1 ms, so 0 or a negative value cannot spin the loop; setting
  // an existing id restarts it with the first tick one period from now.
  periodMs = std::max(periodMs, 1);
  timers_[timerId] = {periodMs, Clock::now() + std::chrono::milliseconds(periodMs)};
}

void Dialog::KillTimer(int timerId) {
  timers_.erase(timerId);
}

// --- the modal loop

void Dialog::CreateWindow() {
  queue_ = std::make_shared<DialogQueue>();
  queue_->owner = std::this_thread::get_id();
  // The callback holds only a weak pointer, so once DestroyWindow has reset queue_ a late message
  // gets 0 instead of reaching a closed queue.
  std::weak_ptr<DialogQueue> weak = queue_;
  stationEntry_ = TopLevelWindow::Register(tmpl_.caption, /*visible=*/false,
                                           [this, weak](const WindowMessage& m) -> int64_t {
                                             auto queue = weak.lock();
                                             if (!queue) return 0;
                                             // A send from the dialog's own thread is handled at
                                             // once, as the device does it.
                                             if (queue->owner == std::this_thread::get_id())
                                               return HandleMessage(m.msg, m.wparam, m.lparam);
                                             // From another thread the sender blocks until the
                                             // dialog's loop takes the item in HandleQueued and
                                             // completes it.
                                             return queue->SendAndWait(m);
                                           });
  UiEvent("dialog")
      .Number("id", tmpl_.id)
      .Text("caption", tmpl_.caption)
      .Number("x", window_.x)
      .Number("y", window_.y)
      .Number("w", window_.width)
      .Number("h", window_.height)
      .Write();
  UiScript::Instance().AddWaker(queue_->wake.get());
}

void Dialog::DestroyWindow() {
  if (queue_) {
    // The waker is removed and the queue closed first, which releases every blocked sender with 0
    // before the station entry goes.
    UiScript::Instance().RemoveWaker(queue_->wake.get());
    queue_->Close();
  }
  stationEntry_.reset();
  queue_.reset();
}

int Dialog::RunModal() {
  // A second RunModal on a dialog that is already running returns kIdCancel at once and leaves the
  // running loop's state alone.
  if (running_) return kIdCancel;
  running_ = true;
  // Cleared so the same dialog object can be run again after an earlier EndDialog.
  ended_ = false;
  outer_ = tActive;
  tActive = this;
  CreateWindow();
  // While this thread is inside a send of its own, queued messages for this dialog are still
  // handled through HandleQueued; the previous handler is put back after the loop.
  IncomingWhileSending incoming{queue_->wake.get(), [this] { HandleQueued(); }};
  IncomingWhileSending* outerIncoming = SetIncomingWhileSending(&incoming);
  UiBackend& backend = ActiveUiBackend();
  Initialise();
  // Initialise may already have ended the dialog or hidden it on purpose; it is shown only when
  // neither happened and it is not yet visible.
  if (!ended_ && !visible_ && !hiddenByProgram_) Show();
  while (!ended_) {
    // When something was done, the loop goes round again without waiting, so ended_ and newly due
    // work are checked before any poll.
    if (DispatchDue(Loop::kDialog) || ended_) continue;
    // A hidden dialog takes no keys: the terminal belongs to whoever is shown now.
    int inputFd = visible_ ? backend.InputFd() : -1;
    pollfd fds[2] = {{queue_->wake.get(), POLLIN, 0}, {inputFd, POLLIN, 0}};
    // Sleeps until a message or EndDialog writes the eventfd, input arrives, or the next timer or
    // pause is due; the queue itself is drained by the next DispatchDue.
    int n = ::poll(fds, inputFd >= 0 ? 2 : 1, PollTimeoutUntil(NextDeadline()));
    if (n > 0 && inputFd >= 0 && fds[1].revents != 0) backend.OnInput(*this);
  }
  SetIncomingWhileSending(outerIncoming);
  // DestroyWindow runs after TearDown as well, so an override that skips the base still leaves the
  // window station; a second call finds queue_ already reset and does nothing more.
  TearDown();
  DestroyWindow();
  UiEvent("end").Text("caption", tmpl_.caption).Number("result", result_).Write();
  backend.Ended(*this);
  tActive = outer_;
  running_ = false;
  return result_;
}

void Dialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (queue_) {
    uint64_t one = 1;
    // The write makes the next poll return at once, so the loop sees ended_ instead of sleeping
    // until a timer.
    ssize_t ignored = ::write(queue_->wake.get(), &one, sizeof one);
    (void)ignored;
  }
}

Clock::time_point Dialog::NextDeadline() const {
  // Stays time_point::max when there are no timers and no pause still ahead.
  auto next = Clock::time_point::max();
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  if (pauseUntil_ > Clock::now()) next = std::min(next, pauseUntil_);
  return next;
}

bool Dialog::HandleQueued() {
  bool did = false;
  if (queue_) {
    for (auto& item : queue_->Take()) {
      int64_t result = HandleMessage(item->message.msg, item->message.wparam, item->message.lparam);
      queue_->Complete(item, result);
      did = true;
    }
  }
  return did;
}

bool Dialog::DispatchDue(Loop loop) {
  bool did = HandleQueued();
  auto now = Clock::now();
  std::vector<int> due;
  // Due ids are collected first because a handler may set or kill timers, which would change the
  // map during the walk.
  for (const auto& [id, timer] : timers_)
    if (timer.due <= now) due.push_back(id);
  for (int id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // killed by an earlier handler of this round
    // The next tick counts from now, not from the old due time, so a late tick fires once: period
    // 500 ms, due at 1000, handled at 1800 gives one call and the next due at 2300.
    it->second.due = now + std::chrono::milliseconds(it->second.periodMs);
    // Every timer handler is called for every due id, so each handler has to check the id itself.
    for (auto& handler : timerHandlers_) handler(id);
    did = true;
  }
  if (loop == Loop::kDialog && !ended_ && visible_)
    did = ActiveUiBackend().OnIdle(*this, pauseUntil_) || did;
  return did;
}

bool Dialog::PumpUntil(Clock::time_point deadline, int fd) {
  for (;;) {
    DispatchDue(Loop::kNestedWait);
    // poll skips entries with a negative fd, so a dialog without a queue, or `fd` of -1, simply
    // leaves that entry out of the wait.
    pollfd fds[2] = {{queue_ ? queue_->wake.get() : -1, POLLIN, 0}, {fd, POLLIN, 0}};
    int n = ::poll(fds, 2, PollTimeoutUntil(std::min(deadline, NextDeadline())));
    // Returns true only when `fd` became readable; wake-ups for messages or timers go round the
    // loop until the deadline passes.
    if (n > 0 && fd >= 0 && fds[1].revents != 0) return true;
    if (Clock::now() >= deadline) return false;
  }
}

int64_t Dialog::HandleMessage(uint32_t msg, uint64_t wparam, int64_t lparam) {
  auto it = messageHandlers_.find(msg);
  // A bound handler takes precedence even for kCloseMessage, so binding it replaces the default
  // cancel.
  if (it != messageHandlers_.end()) return it->second(wparam, lparam);
  if (msg == kCloseMessage) OnCancel();
  return 0;
}

void Dialog::Click(int controlId) {
  auto it = commands_.find(controlId);
  // A bound command takes precedence over the default OK and Cancel handling of those ids.
  if (it != commands_.end()) {
    it->second();
  } else if (controlId == kIdOk) {
    OnOk();
  } else if (controlId == kIdCancel) {
    OnCancel();
  }
}

// --- default handlers

bool Dialog::Initialise() {
  UpdateData(/*toMembers=*/false);
  return true;
}

void Dialog::ExchangeData(DataExchange&) {}

void Dialog::OnOk() {
  UpdateData(/*toMembers=*/true);
  EndDialog(kIdOk);
}

void Dialog::OnCancel() {
  EndDialog(kIdCancel);
}

void Dialog::TearDown() {
  DestroyWindow();
}

// --- controls

DialogControl* Dialog::Find(int controlId) {
  // The static id is shared by many controls, so it never resolves; otherwise the first control
  // with the id is returned.
  if (controlId == kStaticControlId) return nullptr;
  for (auto& c : controls_)
    if (c.tmpl.id == controlId) return &c;
  return nullptr;
}

const DialogControl* Dialog::Find(int controlId) const {
  return const_cast<Dialog*>(this)->Find(controlId);
}

bool Dialog::SetControlText(int controlId, std::string_view text) {
  DialogControl* c = Find(controlId);
  if (c == nullptr) return false;
  // Setting the same text is a success that writes no log line and draws nothing.
  if (c->text == text) return true;
  c->text = std::string(text);
  UiEvent("text").Number("id", controlId).Text("text", c->text).Write();
  Changed();
  return true;
}

std::optional<std::string> Dialog::ControlText(int controlId) const {
  const DialogControl* c = Find(controlId);
  if (c == nullptr) return std::nullopt;
  return c->text;
}

std::optional<Rect> Dialog::ControlRect(int controlId) const {
  const DialogControl* c = Find(controlId);
  if (c == nullptr) return std::nullopt;
  return c->rect;
}

bool Dialog::MoveControl(int controlId, const Rect& rect, bool) {
  DialogControl* c = Find(controlId);
  if (c == nullptr) return false;
  c->rect = rect;
  UiEvent("move")
      .Number("id", controlId)
      .Number("x", rect.x)
      .Number("y", rect.y)
      .Number("w", rect.width)
      .Number("h", rect.height)
      .Write();
  Changed();
  return true;
}

void Dialog::LogProgress(const DialogControl& c) {
  UiEvent("progress")
      .Number("id", c.tmpl.id)
      .Number("min", c.lower)
      .Number("max", c.upper)
      .Number("pos", c.pos)
      .Write();
  Changed();
}

// --- the window

Rect Dialog::WindowRectInClient() const {
  // The window's own rectangle seen from the client origin: shifted left by the border and up by
  // caption plus border.
  return {-kFrameBorderPx, -(kCaptionHeightPx + kFrameBorderPx), window_.width, window_.height};
}

Rect Dialog::ClientRect() const {
  // Clamped at 0 so a window smaller than its frame gives an empty client area, not a negative
  // size.
  return {0, 0, std::max(0, window_.width - 2 * kFrameBorderPx),
          std::max(0, window_.height - kCaptionHeightPx - 2 * kFrameBorderPx)};
}

void Dialog::MoveWindow(const Rect& screenRect, bool) {
  // Computed before window_ is overwritten; a pure move calls no size handler.
  bool resized = screenRect.width != window_.width || screenRect.height != window_.height;
  window_ = screenRect;
  UiEvent("move")
      .Number("id", 0)
      .Number("x", window_.x)
      .Number("y", window_.y)
      .Number("w", window_.width)
      .Number("h", window_.height)
      .Write();
  Changed();
  if (resized) {
    Rect client = ClientRect();
    for (auto& handler : sizeHandlers_) handler(client.width, client.height);
  }
}

void Dialog::PlaceTopmost(const Rect& screenRect) {
  // Only records the flag; the position and showing go through MoveWindow and Show.
  topmost_ = true;
  MoveWindow(screenRect, /*repaint=*/true);
  Show();
}

void Dialog::CentreOnScreen() {
  ScreenSize screen = Screen();
  MoveWindow({(screen.width - window_.width) / 2, (screen.height - window_.height) / 2,
              window_.width, window_.height});
}

void Dialog::Show() {
  // Cleared even when already visible, so a later RunModal does not treat the dialog as hidden by
  // the program.
  hiddenByProgram_ = false;
  if (visible_) return;
  visible_ = true;
  if (stationEntry_) stationEntry_->SetVisible(true);
  UiEvent("show").Text("caption", tmpl_.caption).Write();
  Changed();
}

void Dialog::Hide() {
  hiddenByProgram_ = true;
  if (!visible_) return;
  visible_ = false;
  if (stationEntry_) stationEntry_->SetVisible(false);
  UiEvent("hide").Text("caption", tmpl_.caption).Write();
  Changed();
}

void Dialog::SetIcon(const Icon& icon, bool big) {
  (big ? bigIcon_ : smallIcon_) = icon;
}

void Dialog::RepaintNow() {
  ActiveUiBackend().Draw(*this);
}

void Dialog::RepaintControlNow(int) {
  ActiveUiBackend().Draw(*this);
}

void Dialog::Changed() {
  // Nothing is drawn before RunModal starts or after it returns.
  if (running_) ActiveUiBackend().Draw(*this);
}

// --- the user

MessageBoxAnswer Dialog::MessageBox(std::string_view text, MessageBoxButtons buttons,
                                    MessageBoxIcon icon) {
  // The caption is the program's, not the dialog's; the dialog is redrawn once the box has closed.
  MessageBoxAnswer answer = ShowMessageBox(ProgramCaption(), text, buttons, icon);
  Changed();
  return answer;
}

std::optional<std::string> Dialog::ChooseFileToOpen(const FileOpenRequest& request) {
  auto answer = ShowFileOpenDialog(request);
  Changed();
  return answer;
}

}  // namespace platform
