// dialog.h - the modal dialog of the dialog framework.
//
// How a program uses it (the updater's dialog as the example):
//
//   class UpdaterDialog : public platform::Dialog {
//    public:
//     UpdaterDialog() : Dialog("velmora", 102) {       // resources/velmora.res, template 102
//       BindCommand(1003, [this] { ChooseFirmwareFile(); });   // button clicks
//       BindCommand(1000, [this] { RunTransfer(); });
//       BindSizeChanged([this](int, int) { OnSizeChanged(); });
//       BindTimer([this](int id) { OnStartTimer(id); });
//       BindMessage(0x8077, [this](uint64_t, int64_t) { ...; return 0; });  // from other processes
//     }
//    protected:
//     bool Initialise() override {
//       Dialog::Initialise();                 // transfers members → controls, attaches the bar
//       if (auto icon = platform::LoadIcon("velmora", 128)) { SetIcon(*icon, true); SetIcon(*icon,
//       false); } platform::Rect r = WindowRectInClient();   // the dialog's own rectangle
//       SetTimer(1, 500);                          // periodic until KillTimer(1)
//       PlaceTopmost({0, 0, screen.width, screen.height});   // full screen, on top, shown
//       return true;
//     }
//     void ExchangeData(platform::DataExchange& dx) override {
//       dx.Text(1002, firmwarePath_);         // std::string members, UTF-8
//       dx.Text(1004, statusText_);
//       dx.Control(1001, progress_);          // platform::ProgressBar member
//     }
//     void TearDown() override { /* close what Initialise opened */ Dialog::TearDown(); }
//   };
//   int result = UpdaterDialog().RunModal();   // kIdOk or kIdCancel, or what EndDialog gave
//
// - UpdateData(false) copies members to controls, UpdateData(true) reads them back.
// - progress_.SetRange(0, blocks); progress_.SetStep(1); progress_.StepIt();
// - ControlRect(id) gives a control's rectangle in client pixels; MoveControl(id, rect) moves
//   and repaints it; MoveWindow / PlaceTopmost move the dialog (size changes call the
//   BindSizeChanged handlers at once, with the new client size).
// - MessageBox(text, buttons, icon) asks with the program's name as caption; it runs a nested
//   loop, so timers and messages from other processes are still handled while it is open.
// - ChooseFileToOpen({filter, initialName}) gives the chosen full path, or nothing on cancel.
// - RepaintNow() / RepaintControlNow(id) draw at once, inside a long handler.
// - platform::BroadcastWindowMessage({0x8203, 2, 0}) (window_station.h) sends to every
//   top-level window and waits for each; FindTopLevelWindow / SendWindowMessage for one window.
// - EndDialog(result) ends the modal loop once the running handler returns. The caption's OK
//   button, Enter and a script's "close" call OnOk(); Escape and message 0x0010 call OnCancel().
//
// Threads: everything here runs on the thread that called RunModal, which is "the dialog's
// thread". A handler may block it for long (the updater's transfer does); messages from other
// processes then wait (bounded by the sender) until the next message box or the end of the
// handler. Other threads may use ShowMessageBox (message_box.h) freely but must not touch the
// dialog itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/data_exchange.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/resource_file.h"

namespace platform {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

class TopLevelWindow;
struct DialogQueue;

// One control of a running dialog, as the back ends draw it.
struct DialogControl {
  ControlTemplate tmpl;
  Rect rect;  // client pixels
  std::string text;
  bool visible = true;
  int lower = 0, upper = 100, pos = 0, step = 10;  // progress bars
};

class Dialog {
 public:
  // The template `templateId` of resources/<resourceFile>.res. A missing template gives an
  // empty dialog with the caption "?" (and a trace line), so the program still runs visibly.
  Dialog(std::string_view resourceFile, int templateId);
  explicit Dialog(DialogTemplate tmpl);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window, calls Initialise, shows it unless hidden meanwhile, and handles messages
  // until EndDialog; then TearDown. Returns the EndDialog result.
  int RunModal();
  void EndDialog(int result);

  // --- message table
  void BindCommand(int controlId, std::function<void()> handler);
  void BindTimer(std::function<void(int timerId)> handler);
  void BindSizeChanged(std::function<void(int clientWidth, int clientHeight)> handler);
  void BindMessage(uint32_t msg, std::function<int64_t(uint64_t wparam, int64_t lparam)> handler);

  // --- timers: periodic; a tick missed while the thread was busy comes once, not many times.
  void SetTimer(int timerId, int periodMs);
  void KillTimer(int timerId);

  // --- member-to-control transfer
  bool UpdateData(bool toMembers);

  // --- controls
  bool SetControlText(int controlId, std::string_view text);
  std::optional<std::string> ControlText(int controlId) const;
  std::optional<Rect> ControlRect(int controlId) const;  // client pixels
  bool MoveControl(int controlId, const Rect& rect, bool repaint = true);

  // --- the window
  const std::string& Caption() const { return tmpl_.caption; }
  Rect WindowRect() const { return window_; }  // screen pixels, frame included
  Rect WindowRectInClient() const;             // the same rectangle in client coordinates
  Rect ClientRect() const;                     // {0, 0, client width, client height}
  void MoveWindow(const Rect& screenRect, bool repaint = true);
  void PlaceTopmost(const Rect& screenRect);  // move, put on top of the always-on-top order, show
  bool Topmost() const { return topmost_; }
  void CentreOnScreen();
  void Show();
  void Hide();
  bool Visible() const { return visible_; }
  bool HasTimers() const { return !timers_.empty(); }
  void SetIcon(const Icon& icon, bool big);
  const std::optional<Icon>& BigIcon() const { return bigIcon_; }
  void RepaintNow();
  void RepaintControlNow(int controlId);
  const std::vector<DialogControl>& Controls() const { return controls_; }
  const DialogTemplate& Template() const { return tmpl_; }

  // --- the user
  MessageBoxAnswer MessageBox(std::string_view text,
                              MessageBoxButtons buttons = MessageBoxButtons::kOk,
                              MessageBoxIcon icon = MessageBoxIcon::kNone);
  std::optional<std::string> ChooseFileToOpen(const FileOpenRequest& request);

  // Handles what is due (messages, timers) and waits for more until `deadline` or until `fd`
  // (when not -1) is readable; true in the latter case. Used by nested loops (message boxes).
  bool PumpUntil(std::chrono::steady_clock::time_point deadline, int fd);

  // The innermost dialog running on the calling thread, if any.
  static Dialog* ActiveOnThisThread();

  // The button ids and text the back ends offer as clicks.
  void Click(int controlId);

 protected:
  // Default: UpdateData(false) (members → controls, progress bars attached); returns true.
  virtual bool Initialise();
  virtual void ExchangeData(DataExchange& dx);
  virtual void OnOk();      // default: UpdateData(true), EndDialog(kIdOk)
  virtual void OnCancel();  // default: EndDialog(kIdCancel)
  virtual void TearDown();  // default: destroys the window (leaves the window station)

 private:
  friend class ProgressBar;
  friend class DataExchange;
  DialogControl* Find(int controlId);
  const DialogControl* Find(int controlId) const;
  void LogProgress(const DialogControl& c);
  // The program's handler for `msg`, or the default (close cancels); the handler's result.
  int64_t HandleMessage(uint32_t msg, uint64_t wparam, int64_t lparam);
  bool HandleQueued();
  // Where due work is handled from: the dialog's own loop also gives the back end its idle turn.
  enum class Loop { kDialog, kNestedWait };
  bool DispatchDue(Loop loop);
  std::chrono::steady_clock::time_point NextDeadline() const;
  void Changed();
  void CreateWindow();
  void DestroyWindow();

  struct Timer {
    int periodMs;
    std::chrono::steady_clock::time_point due;
  };

  DialogTemplate tmpl_;
  std::vector<DialogControl> controls_;
  std::vector<std::pair<int, ProgressBar*>> progressBars_;
  std::map<int, std::function<void()>> commands_;
  std::vector<std::function<void(int)>> timerHandlers_;
  std::vector<std::function<void(int, int)>> sizeHandlers_;
  std::map<uint32_t, std::function<int64_t(uint64_t, int64_t)>> messageHandlers_;
  std::map<int, Timer> timers_;
  Rect window_;
  bool visible_ = false;
  bool hiddenByProgram_ = false;
  bool topmost_ = false;
  bool running_ = false;
  bool ended_ = false;
  int result_ = kIdCancel;
  std::optional<Icon> bigIcon_, smallIcon_;
  std::shared_ptr<DialogQueue> queue_;
  std::unique_ptr<TopLevelWindow> stationEntry_;
  std::chrono::steady_clock::time_point pauseUntil_{};
  Dialog* outer_ = nullptr;
};

}  // namespace platform
