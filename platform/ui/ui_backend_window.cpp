// ui_backend_window.cpp - the dialogs as windows on an X11 display, through FLTK.
//
// One loop: the dialog's own loop polls an epoll descriptor that holds the X connection and a
// wake-up eventfd, and lets FLTK handle what arrived (Fl::check) without waiting in FLTK. Timers
// and messages from other processes therefore keep running while a window or a box is up, and
// the user's clicks wait for no timer tick. Widget callbacks only record what the user did;
// the dialog's thread carries it out afterwards, so a long handler (the updater's transfer)
// never runs inside the toolkit's event dispatch.
//
// Threads: every toolkit call is made under one lock. A message box shown by a worker thread
// pumps the display itself while the dialog's thread keeps pumping too; whoever handles the
// click that answers a box wakes the box's thread through the box's own eventfd.
#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/host_env.h"
#include "platform/core/unique_fd.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_answer.h"
#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/wait_for_input.h"
#include "platform/ui/window_dialog_view.h"
#include "platform/ui/window_display.h"
#include "platform/ui/window_message_box.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

void Signal(int fd) {
  uint64_t one = 1;
  ssize_t ignored = ::write(fd, &one, sizeof one);
  (void)ignored;
}

void Drain(int fd) {
  uint64_t count;
  ssize_t ignored = ::read(fd, &count, sizeof count);
  (void)ignored;
}

// FLTK's filter list ("name (pattern)" separated by tabs) for ours; "*.*" is every file.
std::string ChooserFilter(const std::vector<FileFilter>& filters) {
  std::string out;
  for (const auto& f : filters) {
    std::string name = f.description.substr(0, f.description.find(" ("));
    std::string pattern;
    for (const auto& p : f.patterns) {
      if (!pattern.empty()) pattern += ',';
      pattern += (p == "*.*") ? "*" : p;
    }
    if (f.patterns.size() > 1) pattern = "{" + pattern + "}";
    if (!out.empty()) out += '\t';
    out += name + " (" + pattern + ")";
  }
  return out;
}

class WindowBackend : public UiBackend {
 public:
  WindowBackend() {
    Fl::visual(FL_RGB);
    Fl_Window::default_xclass("kit");  // the file chooser; dialogs and boxes name their own
    bool watching = wake_.valid() && epoll_.valid();
    for (int fd : {WindowDisplayFd(), wake_.get()}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      watching = watching && ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
    }
    // Without them the windows would never see a click or a wake-up: say so instead of freezing.
    if (!watching) {
      std::fprintf(stderr, "KIT_UI=window: cannot watch the X display (%s)\n",
                   std::strerror(errno));
      std::exit(kExitNoDisplay);
    }
  }

  MessageBoxAnswer AskMessageBox(std::string_view caption, std::string_view text,
                                 MessageBoxButtons buttons, MessageBoxIcon icon) override {
    std::unique_ptr<MessageBoxWindow> box;
    {
      std::lock_guard lock(mutex_);
      box = std::make_unique<MessageBoxWindow>(caption, text, buttons, icon);
    }
    RunModal([&] { return box->Answer().has_value(); });
    std::lock_guard lock(mutex_);
    MessageBoxAnswer answer = *box->Answer();
    box.reset();
    Pump();
    return answer;
  }

  std::optional<std::string> AskFileToOpen(const FileOpenRequest& request,
                                           const std::vector<FileFilter>& filters) override {
    std::optional<std::string> root = DeviceRoot();
    std::unique_ptr<Fl_File_Chooser> chooser;
    {
      std::lock_guard lock(mutex_);
      std::error_code ec;
      std::string start = root ? *root : std::filesystem::current_path(ec).string();
      // CREATE: a typed name that does not exist comes back to us instead of raising FLTK's own
      // alert, whose nested loop would stop the dialog's timers and messages.
      chooser = std::make_unique<Fl_File_Chooser>(start.c_str(), ChooserFilter(filters).c_str(),
                                                  Fl_File_Chooser::CREATE, "Open");
      chooser->preview(0);
      chooser->filter_value(request.selectedFilter);
      if (!request.initialName.empty()) chooser->value((start + "/" + request.initialName).c_str());
    }
    std::optional<std::string> answer;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        chooser->show();
      }
      RunModal([&] { return !chooser->shown(); });
      std::lock_guard lock(mutex_);
      if (chooser->count() < 1 || chooser->value() == nullptr) break;
      std::error_code ec;
      std::string path =
          std::filesystem::absolute(chooser->value(), ec).lexically_normal().string();
      size_t selected = static_cast<size_t>(chooser->filter_value());
      // A typed name must exist and fit the selected filter, as the listing does.
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      if (selected < filters.size() && !MatchesFilter(filters[selected], path)) continue;
      // Under a device root: its device path; outside the root, a cancel (and a log line).
      answer = FileAnswerToProgramPath(path);
      break;
    }
    std::lock_guard lock(mutex_);  // the chooser goes under the toolkit's lock, as it came
    chooser.reset();
    Pump();
    return answer;
  }

  int InputFd() override { return epoll_.get(); }

  void OnInput(Dialog& dialog) override { OnIdleOrInput(dialog); }

  bool OnIdle(Dialog& dialog, Clock::time_point&) override { return OnIdleOrInput(dialog); }

  void Draw(const Dialog& dialog) override {
    std::lock_guard lock(mutex_);
    auto& view = views_[&dialog];
    if (!view) {
      view = std::make_unique<DialogView>(dialog, [this](WindowAction action) {
        actions_.push_back(std::move(action));
        Signal(wake_.get());
      });
    } else {
      view->Sync(dialog);
    }
    Pump();
  }

  void Ended(const Dialog& dialog) override {
    std::lock_guard lock(mutex_);
    views_.erase(&dialog);
    std::erase_if(actions_, [&](const WindowAction& a) { return a.dialog == &dialog; });
    Pump();
  }

 private:
  // Something modal on some thread: done when `finished` says so; `fd` wakes its thread.
  struct Modal {
    std::function<bool()> finished;
    UniqueFd fd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    bool signalled = false;
  };

  bool OnIdleOrInput(Dialog& dialog) {
    Drain(wake_.get());
    {
      std::lock_guard lock(mutex_);
      Pump();
    }
    return RunActions(dialog);
  }

  // Lets FLTK handle every event that has arrived and draw what changed. Lock held.
  void Pump() {
    for (int round = 0; round < 64; ++round) {
      Fl::check();
      Fl::flush();
      if (!WindowDisplayHasQueuedEvents()) break;  // nothing read ahead that poll() would miss
    }
    for (Modal* modal : modals_) {
      if (!modal->signalled && modal->finished()) {
        modal->signalled = true;
        Signal(modal->fd.get());
        Signal(wake_.get());
      }
    }
  }

  // Waits until `finished`, keeping the dialog of this thread (if any) alive meanwhile.
  void RunModal(std::function<bool()> finished) {
    Modal modal{std::move(finished)};
    {
      std::lock_guard lock(mutex_);
      modals_.push_back(&modal);
    }
    bool dialogThread = Dialog::ActiveOnThisThread() != nullptr;
    for (;;) {
      if (dialogThread) Drain(wake_.get());
      {
        std::lock_guard lock(mutex_);
        Pump();
        if (modal.finished()) break;
      }
      if (dialogThread) {
        WaitForInput(epoll_.get(), Clock::time_point::max());
      } else {
        pollfd fds[2] = {{WindowDisplayFd(), POLLIN, 0}, {modal.fd.get(), POLLIN, 0}};
        ::poll(fds, 2, -1);
      }
    }
    std::lock_guard lock(mutex_);
    std::erase(modals_, &modal);
  }

  // Carries out what the user did in this dialog's window, on its thread, without the lock.
  bool RunActions(Dialog& dialog) {
    std::deque<WindowAction> mine;
    {
      std::lock_guard lock(mutex_);
      for (auto it = actions_.begin(); it != actions_.end();) {
        if (it->dialog == &dialog) {
          mine.push_back(std::move(*it));
          it = actions_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& action : mine) {
      using Kind = WindowAction::Kind;
      switch (action.kind) {
        case Kind::EditText:
          dialog.SetControlText(action.id, action.text);
          break;
        case Kind::kClick:
          UiEvent("click").Number("id", action.id).Write();
          dialog.Click(action.id);
          break;
        case Kind::kClose:
          UiEvent("close").Text("caption", dialog.Caption()).Write();
          dialog.Click(kIdOk);
          break;
        case Kind::kCancel:
          UiEvent("click").Number("id", kIdCancel).Write();
          dialog.Click(kIdCancel);
          break;
        case Kind::Moved:
          dialog.MoveWindow(action.rect);
          break;
      }
    }
    return !mine.empty();
  }

  std::recursive_mutex mutex_;
  UniqueFd wake_{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  UniqueFd epoll_{::epoll_create1(EPOLL_CLOEXEC)};
  std::map<const Dialog*, std::unique_ptr<DialogView>> views_;
  std::deque<WindowAction> actions_;
  std::vector<Modal*> modals_;
};

}  // namespace

std::unique_ptr<UiBackend> MakeWindowBackend() {
  return std::make_unique<WindowBackend>();
}

}  // namespace platform
