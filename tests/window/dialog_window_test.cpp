// The dialogs as windows on an Xvfb display: geometry, title and controls checked on
// screenshots, the caption's OK button, message boxes answered by keys, and timers and
// window-station sends handled while a box is up.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/core/host_env.h"
#include "platform/os/program_identity.h"
#include "platform/os/window_station.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_look.h"
#include "tests/support/scoped_temp.h"
#include "tests/support/ui_log_reader.h"
#include "tests/support/x11_screen.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace look = platform::window_look;
using kit_test::ScreenImage;
using kit_test::WindowInfo;
using kit_test::X11Screen;

// One Xvfb for the whole program: the back end is chosen once per process.
class XvfbEnvironment : public testing::Environment {
 public:
  // Sets every variable before any test makes a window. DISPLAY is taken from the display the
  // server reports, so it is set only once Start has succeeded.
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    ASSERT_TRUE(server_.Start()) << "Xvfb did not start";
    ::setenv("DISPLAY", server_.Display().c_str(), 1);
    ::setenv("KIT_UI", "window", 1);
    ::setenv("KIT_UI_LOG", (dir_ / "ui.jsonl").c_str(), 1);
    ::setenv("KIT_STATE_DIR", (dir_ / "state").c_str(), 1);
    ::setenv("KIT_SCREEN", "800x480", 1);
    // The file dialog browses this device: a firmware file at its root.
    dir_.Write("device/MCUROM.BIN", "image");
    ::setenv("KIT_DEVICE_ROOT", (dir_ / "device").c_str(), 1);
    // Tests save their screenshots under this build-given directory, so it must exist before the
    // first SavePng.
    std::filesystem::create_directories(KIT_SCREENSHOT_DIR);
  }
  void TearDown() override { server_.Stop(); }

  // Static, so helpers and tests reach the one server and log without holding the registered
  // environment.
  static std::string Display() { return server_.Display(); }
  // The same path that KIT_UI_LOG was set to, so tests read what the UI writes.
  static std::string LogPath() { return dir_ / "ui.jsonl"; }

 private:
  // Static inline members give one server and one temporary directory for the whole program.
  static inline kit_test::XvfbServer server_;
  static inline kit_test::ScopedTempDir dir_{"kit-window"};
};

// Registering during static initialisation hands the environment to gtest before main runs the
// tests. The pointer is kept only so the call is made.
[[maybe_unused]] testing::Environment* const gXvfb =
    testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The log is read again on each call and filtered by event name. Callers take back(), the latest
// event of that kind, so events left by earlier tests do not matter.
std::vector<kit_test::JsonLine> LogEvents(const std::string& event) {
  return kit_test::Events(kit_test::ReadJsonLines(XvfbEnvironment::LogPath()), event);
}

// A template dialog with its icon, its progress bar full, and a bound on how long it stays.
class TemplateDialog : public platform::Dialog {
 public:
  TemplateDialog(const std::string& file, std::function<void(TemplateDialog&)> onStart = {})
      : Dialog(file, 102), file_(file), onStart_(std::move(onStart)) {
    // The safety timer ends a dialog whose driver never acts, returning kGaveUp instead of hanging
    // the test. The start timer is killed before onStart runs, so the callback runs once.
    BindTimer([this](int id) {
      if (id == kSafety) EndDialog(kGaveUp);
      if (id == kStart) {
        KillTimer(kStart);
        if (onStart_) onStart_(*this);
      }
    });
  }
  // Differs from kIdOk and kIdCancel, so a dialog ended by the safety timer fails each test's
  // check of RunModal's result.
  static constexpr int kGaveUp = 99;
  platform::ProgressBar progress;

 protected:
  // The range 0..10 with position 10 leaves the bar full, which the pixel checks below expect.
  // onStart runs 50 ms after this, from the dialog's own timer, so it runs inside RunModal.
  bool Initialise() override {
    Dialog::Initialise();
    if (auto icon = platform::LoadIcon(file_, 128)) SetIcon(*icon, true);
    progress.SetRange(0, 10);
    progress.SetPos(10);
    SetTimer(kSafety, 20000);
    SetTimer(kStart, 50);
    return true;
  }
  // Every progress control of the template is bound to the one bar, so each of them shows full.
  void ExchangeData(platform::DataExchange& dx) override {
    for (const auto& c : Controls())
      if (c.tmpl.kind == platform::ControlKind::kProgress) dx.Control(c.tmpl.id, progress);
  }

 private:
  // Kept apart from timer 7, which the tests arm for their own ticks.
  static constexpr int kSafety = 1, kStart = 2;
  std::string file_;
  std::function<void(TemplateDialog&)> onStart_;
};

// Waits, bounded, until the window shows its caption bar (or, not framed, the file chooser's
// white list, which covers a good part of it: before it is drawn the place shows what lay
// beneath), then takes its picture.
std::optional<ScreenImage> CaptureDrawn(X11Screen& x, const WindowInfo& w, bool framed = true) {
  ScreenImage image;
  // Captures until the window looks drawn or WaitUntil gives up. The image kept is the last one
  // taken.
  const bool drawn = kit_test::WaitUntil([&] {
    image = x.Capture(w);
    // A white count is area minus non-white pixels. On a 400×300 capture, area is 120000, and the
    // unframed test needs more than 24000 white pixels.
    const int area = image.width * image.height;
    const auto white = [&] {
      return area - image.CountOtherThan(0xFFFFFF, 0, 0, image.width, image.height);
    };
    return image.width > 10 &&
           (framed ? image.At(10, platform::kFrameBorderPx + 2) == look::kCaption
                   : white() > area / 5);
  });
  return drawn ? std::optional<ScreenImage>(image) : std::nullopt;
}

// Filled by the driver thread and read by the test thread only after join.
struct Seen {
  std::optional<WindowInfo> window;
  std::optional<ScreenImage> image;
};

class DialogWindowTest : public testing::TestWithParam<const char*> {};

TEST_P(DialogWindowTest, ShowsTheTemplateAtItsPixelsAndEndsByTheCaptionOk) {
  std::string file = GetParam();
  Seen seen;
  std::thread driver;
  // The callback runs inside RunModal, so the driver thread is started there and joined once
  // RunModal returns.
  TemplateDialog dialog(file, [&](TemplateDialog& d) {
    std::string caption = d.Caption();
    driver = std::thread([&seen, caption] {
      X11Screen x(XvfbEnvironment::Display());
      seen.window = x.WaitForWindow(
          [&](const WindowInfo& w) { return w.title == caption && w.className == "kitdialog"; });
      // Without a window the driver returns without clicking, and the dialog ends by its safety
      // timer. The asserts below then report it.
      if (!seen.window) return;
      seen.image = CaptureDrawn(x, *seen.window);
      // Aims at the centre of the caption's OK button. x is measured from the right edge: width,
      // less the frame border, the button's right gap and half its width. y is midway down the
      // caption.
      x.Click(*seen.window,
              seen.window->width - platform::kFrameBorderPx - look::kOkButtonRightGap -
                  look::kOkButtonWidth / 2,
              platform::kFrameBorderPx + platform::kCaptionHeightPx / 2);
    });
  });
  int result = dialog.RunModal();
  driver.join();
  // Asserts come after join, so no failure leaves the driver thread running.
  ASSERT_TRUE(seen.window) << "no window titled " << dialog.Caption();
  ASSERT_TRUE(seen.image) << "the window was never drawn";
  ASSERT_TRUE(seen.image->SavePng(std::string(KIT_SCREENSHOT_DIR) + "/" + file + ".png"));
  EXPECT_EQ(result, platform::kIdOk) << "the caption's OK button ends the dialog";

  // The window where and as large as the UI log says.
  auto created = LogEvents("dialog");
  ASSERT_FALSE(created.empty());
  // The latest "dialog" event is the one this dialog logged when its window was created.
  const auto& logged = created.back();
  EXPECT_EQ(logged.Text("caption"), dialog.Caption());
  EXPECT_EQ(seen.window->x, logged.Number("x"));
  EXPECT_EQ(seen.window->y, logged.Number("y"));
  EXPECT_EQ(seen.window->width, logged.Number("w"));
  EXPECT_EQ(seen.window->height, logged.Number("h"));

  const ScreenImage& image = *seen.image;
  for (const auto& c : dialog.Controls()) {
    // A control's rectangle is in client coordinates; kClientX and kClientY shift it into the
    // window's image.
    int x = look::kClientX + c.rect.x, y = look::kClientY + c.rect.y;
    SCOPED_TRACE(testing::Message() << file << " control " << c.tmpl.id << " '" << c.text << "'");
    // The corner pixels are frame-coloured and the pixel diagonally outside is not. The fill spans
    // exactly one pixel inside the border: a 100×10 bar at (x, y) fills {x+1, y+1, 98, 8}.
    if (c.tmpl.kind == platform::ControlKind::kProgress) {
      // Full: the border exactly on the template's rectangle, the fill just inside it.
      EXPECT_EQ(image.At(x, y), look::kFrame);
      EXPECT_EQ(image.At(x + c.rect.width - 1, y + c.rect.height - 1), look::kFrame);
      EXPECT_NE(image.At(x - 1, y - 1), look::kFrame);
      EXPECT_EQ(image.BoundsOf(look::kBarFill),
                (std::vector<int>{x + 1, y + 1, c.rect.width - 2, c.rect.height - 2}));
    } else if (c.tmpl.kind == platform::ControlKind::kLabel) {
      // Ink is any pixel not of the face colour. An empty label must leave none; text needs more
      // than 3 pixels.
      int inked = image.CountOtherThan(look::kFace, x, y, c.rect.width, c.rect.height);
      if (c.text.empty())
        EXPECT_EQ(inked, 0);
      else
        EXPECT_GT(inked, 3) << "the label's text is drawn inside its rectangle";
    }
  }
  EXPECT_EQ(LogEvents("close").back().Text("caption"), dialog.Caption());
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogWindowTest,
                         testing::Values("velmora", "corvand", "sabrel"));

struct BoxCase {
  const char* name;
  platform::MessageBoxButtons buttons;
  platform::MessageBoxIcon icon;
  KeySym key;
  const char* answer;
};

class MessageBoxWindowTest : public testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxWindowTest, IsAnsweredByItsKeysOverItsDialog) {
  const BoxCase& box = GetParam();
  std::optional<platform::MessageBoxAnswer> answer;
  Seen seen;
  std::thread driver;
  TemplateDialog dialog("velmora", [&](TemplateDialog& d) {
    // The key is copied in, so the thread does not read the parameter by reference.
    driver = std::thread([&seen, key = box.key] {
      X11Screen x(XvfbEnvironment::Display());
      seen.window = x.WaitForClass("kitmessagebox");
      if (!seen.window) return;
      seen.image = CaptureDrawn(x, *seen.window);
      x.Key(*seen.window, key);
    });
    // Runs on the dialog's thread from onStart and blocks until the driver's key answers it.
    // EndDialog then makes RunModal return kIdOk.
    answer = d.MessageBox("更新 the firmware now?\nSecond line", box.buttons, box.icon);
    d.EndDialog(platform::kIdOk);
  });
  EXPECT_EQ(dialog.RunModal(), platform::kIdOk);
  driver.join();
  ASSERT_TRUE(seen.window && seen.image);
  seen.image->SavePng(std::string(KIT_SCREENSHOT_DIR) + "/messagebox-" + box.name + ".png");
  // The box carries the program's caption, not the dialog's.
  EXPECT_EQ(seen.window->title, platform::ProgramCaption());
  // Modal over its dialog, centred on the screen.
  platform::ScreenSize screen = platform::Screen();
  // Only horizontal centring is checked, with integer division. Example: an 800-wide screen and a
  // 300-wide box give x = 250.
  EXPECT_EQ(seen.window->x, (screen.width - seen.window->width) / 2);
  auto logged = LogEvents("messagebox").back();
  EXPECT_EQ(logged.Text("answer"), box.answer);
  EXPECT_EQ(logged.Text("text"), "更新 the firmware now?\nSecond line");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MessageBoxWindowTest,
    testing::Values(BoxCase{"yesno-enter", platform::MessageBoxButtons::kYesNo,
                            platform::MessageBoxIcon::kQuestion, XK_Return, "yes"},
                    BoxCase{"yesno-n", platform::MessageBoxButtons::kYesNo,
                            platform::MessageBoxIcon::kNone, XK_n, "no"},
                    BoxCase{"ok-escape", platform::MessageBoxButtons::kOk,
                            platform::MessageBoxIcon::kError, XK_Escape, "ok"},
                    BoxCase{"ok-enter", platform::MessageBoxButtons::kOk,
                            platform::MessageBoxIcon::kWarning, XK_Return, "ok"}),
    [](const auto& info) {
      // Test names are built from case names with each '-' turned into '_'.
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The box comes from a worker thread, not the dialog's. The driver waits for three ticks of timer
// 7 before pressing y. A ticksWhenAnswered of 3 or more shows the dialog's loop kept running under
// the box.
TEST(MessageBoxWindow, FromAWorkerThreadWhileTheDialogRuns) {
  std::atomic<int> ticks{0};
  std::optional<platform::MessageBoxAnswer> answer;
  int ticksWhenAnswered = -1;
  std::thread worker, driver;
  TemplateDialog dialog("sabrel", [&](TemplateDialog& d) {
    d.SetTimer(7, 20);
    worker = std::thread([&] {
      answer = platform::ShowMessageBox("worker", "Updata complete,Please restart",
                                        platform::MessageBoxButtons::kYesNo,
                                        platform::MessageBoxIcon::kInformation);
      ticksWhenAnswered = ticks;
    });
    driver = std::thread([&] {
      X11Screen x(XvfbEnvironment::Display());
      auto box = x.WaitForClass("kitmessagebox");
      (void)kit_test::WaitUntil([&] { return ticks >= 3; });
      if (box) x.Key(*box, XK_y);
      // The worker is joined here, before the OK click, so answer and ticksWhenAnswered are set
      // before RunModal returns. The test thread then joins only the driver.
      worker.join();
      // Ends the dialog through its caption's OK button once the worker has its answer.
      if (auto w = x.WaitForClass("kitdialog"))
        x.Click(*w, w->width - platform::kFrameBorderPx - look::kOkButtonRightGap - 8,
                platform::kFrameBorderPx + platform::kCaptionHeightPx / 2);
    });
  });
  dialog.BindTimer([&](int id) {
    if (id == 7) ++ticks;
  });
  EXPECT_EQ(dialog.RunModal(), platform::kIdOk);
  driver.join();
  EXPECT_EQ(answer, platform::MessageBoxAnswer::kYes);
  EXPECT_GE(ticksWhenAnswered, 3) << "the dialog's timer ran while the worker's box was up";
}

TEST(DialogWindow, FollowsTheProgramsMovesAndHidesAndEndsOnTheCloseMessage) {
  // A program-defined message number. Its handler, bound below, hides the dialog.
  constexpr uint32_t kHide = 0x8124;
  std::optional<WindowInfo> moved;
  bool goneWhenHidden = false;
  std::optional<int64_t> closed;
  std::thread driver;
  TemplateDialog dialog("corvand", [&](TemplateDialog& d) {
    d.MoveWindow({40, 30, 300, 120});
    std::string caption = d.Caption();
    driver = std::thread([&, caption] {
      X11Screen x(XvfbEnvironment::Display());
      // Matches only the window at the exact geometry given to MoveWindow.
      moved = x.WaitForWindow([&](const WindowInfo& w) {
        return w.title == caption && w.x == 40 && w.y == 30 && w.width == 300 && w.height == 120;
      });
      auto target = platform::FindTopLevelWindow(caption);
      if (!target) return;
      (void)platform::SendWindowMessage(target->endpoint, {kHide, 0, 0});
      if (moved) goneWhenHidden = x.WaitGone(moved->id);
      // Sent to the hidden dialog. A value back shows it still handles messages, and the close
      // makes RunModal return kIdCancel.
      closed = platform::SendWindowMessage(target->endpoint, {platform::kCloseMessage, 0, 0});
    });
  });
  dialog.BindMessage(kHide, [&](uint64_t, int64_t) -> int64_t {
    dialog.Hide();
    return 0;
  });
  EXPECT_EQ(dialog.RunModal(), platform::kIdCancel);
  driver.join();
  EXPECT_TRUE(moved) << "the window did not follow MoveWindow";
  EXPECT_TRUE(goneWhenHidden) << "the window stayed on the screen when hidden";
  EXPECT_TRUE(closed.has_value()) << "a hidden dialog still handles messages";
}

// A window may go while another connection still asks about it (a peer closed by 0x0010 while a
// driver looks at it): the request fails, and nothing ends the process.
TEST(DialogWindow, AWindowGoneMidCallEndsNothing) {
  // Declared outside the scope, so the window's id outlives the dialog.
  std::optional<WindowInfo> seen;
  {
    std::thread driver;
    TemplateDialog dialog("corvand", [&](TemplateDialog& d) {
      std::string caption = d.Caption();
      driver = std::thread([&, caption] {
        X11Screen x(XvfbEnvironment::Display());
        seen = x.WaitForWindow([&](const WindowInfo& w) { return w.title == caption; });
        auto target = platform::FindTopLevelWindow(caption);
        if (target)
          (void)platform::SendWindowMessage(target->endpoint, {platform::kCloseMessage, 0, 0});
        // Keeps asking while the window goes away.
        for (int i = 0; i < 50 && seen; ++i) (void)x.Windows();
      });
    });
    EXPECT_EQ(dialog.RunModal(), platform::kIdCancel);
    driver.join();
  }  // the dialog and its window are gone
  ASSERT_TRUE(seen) << "the dialog's window never showed";
  X11Screen x(XvfbEnvironment::Display());
  ASSERT_TRUE(x.WaitGone(seen->id));
  // A second connection asks about the gone window twice. XSync makes the map request's error
  // arrive before the count is read again, and the count must rise by at least two.
  const int before = platform::XErrorsIgnored();
  Display* other = XOpenDisplay(XvfbEnvironment::Display().c_str());
  ASSERT_NE(other, nullptr);
  XWindowAttributes attributes;
  EXPECT_EQ(XGetWindowAttributes(other, seen->id, &attributes), 0);
  XMapWindow(other, seen->id);
  XSync(other, False);
  XCloseDisplay(other);
  EXPECT_GE(platform::XErrorsIgnored(), before + 2);
}

struct FileCase {
  const char* name;
  KeySym key;
  // nullopt is the expected answer when the chooser is cancelled.
  std::optional<std::string> answer;
};

class FileDialogWindowTest : public testing::TestWithParam<FileCase> {};

TEST_P(FileDialogWindowTest, BrowsesTheDeviceAndAnswersInDevicePaths) {
  const FileCase& file = GetParam();
  // Starts as a value that matches neither expected answer, so a chooser that never returned fails
  // the check.
  std::optional<std::string> answer = "not asked";
  std::thread driver;
  TemplateDialog dialog("velmora", [&](TemplateDialog& d) {
    driver = std::thread([&, key = file.key] {
      X11Screen x(XvfbEnvironment::Display());
      auto chooser = x.WaitForWindow([](const WindowInfo& w) { return w.title == "Open"; });
      if (!chooser) return;
      // Unframed capture: the chooser counts as drawn by its white list. The key is sent whether
      // or not it was drawn.
      if (auto image = CaptureDrawn(x, *chooser, false))
        image->SavePng(std::string(KIT_SCREENSHOT_DIR) + "/filedialog.png");
      x.Key(*chooser, key);
    });
    // The answer comes as a device path rooted at a backslash, as the Enter case expects.
    answer = d.ChooseFileToOpen({"bin files (*.bin)|*.bin|all files|*.*||", "MCUROM.BIN", 0});
    d.EndDialog(platform::kIdOk);
  });
  EXPECT_EQ(dialog.RunModal(), platform::kIdOk);
  driver.join();
  EXPECT_EQ(answer, file.answer);
  auto logged = LogEvents("filedialog").back();
  EXPECT_EQ(logged.Text("filter"), "bin files (*.bin)|*.bin|all files|*.*||");
  EXPECT_EQ(logged.Text("answer"), file.answer);
}

INSTANTIATE_TEST_SUITE_P(Keys, FileDialogWindowTest,
                         testing::Values(FileCase{"enter", XK_Return, "\\MCUROM.BIN"},
                                         FileCase{"escape", XK_Escape, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// A send from another thread reaches the dialog while its own message box is up. The handler
// returns wparam + 100, so 5 comes back as 105.
TEST(WindowStation, ADialogWindowHandlesASendAndItsTimersWhileABoxIsUp) {
  constexpr uint32_t kAsk = 0x8123;
  std::atomic<int> ticks{0};
  int ticksWhenAsked = -1;
  std::optional<int64_t> reply;
  std::thread driver;
  TemplateDialog dialog("sabrel", [&](TemplateDialog& d) {
    d.SetTimer(7, 20);
    std::string caption = d.Caption();
    driver = std::thread([&, caption] {
      X11Screen x(XvfbEnvironment::Display());
      auto box = x.WaitForClass("kitmessagebox");
      // The box is up: the dialog's timer goes on ticking under it.
      (void)kit_test::WaitUntil([&] { return ticks >= 3; });
      auto target = platform::FindTopLevelWindow(caption);
      if (target) reply = platform::SendWindowMessage(target->endpoint, {kAsk, 5, 0});
      // The box is dismissed only after the send returns, so the reply was handled while the box
      // was still up.
      if (box) x.Key(*box, XK_Return);
    });
    d.MessageBox("waiting");
    d.EndDialog(platform::kIdOk);
  });
  dialog.BindTimer([&](int id) {
    if (id == 7) ++ticks;
  });
  dialog.BindMessage(kAsk, [&](uint64_t wparam, int64_t) -> int64_t {
    ticksWhenAsked = ticks;
    return static_cast<int64_t>(wparam) + 100;
  });
  EXPECT_EQ(dialog.RunModal(), platform::kIdOk);
  driver.join();
  ASSERT_TRUE(reply.has_value()) << "the dialog's window was not found by its title";
  EXPECT_EQ(*reply, 105);
  EXPECT_GE(ticksWhenAsked, 3) << "the timer ran while the box was up";
}

}  // namespace
