/*
 * Runs dialogs and message boxes on the headless back end, where a process-wide UiScript queue of
 * items (answers, clicks, file choices, waits, close) plays the user's part and each UI action is
 * appended to a JSON-lines log that the tests read back. TestDialog ties the template's edit,
 * label and progress controls to its members through ExchangeData, so data exchange and the
 * caption's OK copy values between controls and members. Each dialog test loads its script first,
 * then builds the dialog, binds handlers, calls RunModal and compares the result, the members and
 * the logged events.
 */
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "platform/os/window_station.h"
#include "platform/ui/ui_script.h"
#include "tests/platform/headless_fixture.h"

namespace {

using platform::MessageBoxAnswer;
using platform::MessageBoxButtons;
using platform::Rect;

// Sizes here are dialog units; every click:11 item in the scripts targets the "Go" button, while
// controls 10 and 12 are the ones ExchangeData binds to path and status.
constexpr char kTemplate[] = R"(
dialog 102
  caption "Tester"
  size 200 100
  font "MS Shell Dlg" 8
  control 10 edit "" 10 10 100 12 border
  control 11 button "Go" 120 10 40 14
  control 12 label "start" 10 30 100 10
  control 13 progress "" 10 50 180 10 border
end
)";

// The parse result is dereferenced directly, so kTemplate must keep parsing for any dialog test
// here to run.
platform::DialogTemplate TesterTemplate() {
  return platform::ParseResourceFile(kTemplate)->dialogs[0];
}

// Replaces the queue in the UiScript singleton that the dialogs and boxes below read their user
// actions from.
void Script(const char* text) {
  platform::UiScript::Instance().Load(platform::ParseUiScript(text, nullptr));
}

// A dialog whose handlers the test fills in.
class TestDialog : public platform::Dialog {
 public:
  TestDialog() : Dialog(TesterTemplate()) {}
  // Called from Initialise after the base setup and before the modal loop waits, so a test can set
  // timers, show boxes, hide, move or end the dialog there.
  std::function<void(TestDialog&)> onInit;
  // status starts as "ready" while the label reads "start", so the first exchange logs a text
  // event for control 12; path and the edit are both empty, so control 10 logs nothing.
  std::string path, status = "ready";
  platform::ProgressBar progress;

 protected:
  bool Initialise() override {
    Dialog::Initialise();
    if (onInit) onInit(*this);
    return true;
  }
  // Binding control 13 here is what lets the click handler's progress calls reach the control and
  // show up as progress events.
  void ExchangeData(platform::DataExchange& dx) override {
    dx.Text(10, path);
    dx.Text(12, status);
    dx.Control(13, progress);
  }
};

using DialogTest = kit_test::HeadlessUi;

TEST_F(DialogTest, ScriptDrivesTimersQuestionsClicksAndClose) {
  // "yes" waits at the head until the timer's question takes it; the click waits for the idle
  // dialog; "close" is the caption's OK button, which reads the controls back into the members.
  Script("yes, click:11, close");
  TestDialog d;
  MessageBoxAnswer asked = MessageBoxAnswer::kNo;
  // ticks must end at 1: the handler kills its timer before showing the box, so the 20 ms timer
  // cannot fire again while the box waits.
  int ticks = 0;
  d.BindTimer([&](int id) {
    ++ticks;
    d.KillTimer(id);
    asked = d.MessageBox("Go on?", MessageBoxButtons::kYesNo, platform::MessageBoxIcon::kQuestion);
  });
  d.BindCommand(11, [&] {
    d.status = "Block No:1";
    d.UpdateData(false);
    // SetRange and each StepIt log one progress event, five in all with positions 0, 1, 2, 3, 1;
    // SetStep logs none, which the expected event list counts on.
    d.progress.SetRange(0, 3);
    d.progress.SetStep(1);
    for (int i = 0; i < 4; ++i) d.progress.StepIt();  // 1, 2, 3, then wraps to 1
    // Changes only the edit control; path becomes "typed" when close reads the controls back.
    d.SetControlText(10, "typed");
  });
  d.onInit = [](TestDialog& self) { self.SetTimer(1, 20); };
  EXPECT_EQ(d.RunModal(), platform::kIdOk);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(asked, MessageBoxAnswer::kYes);
  EXPECT_EQ(d.path, "typed");
  EXPECT_EQ(platform::UiScript::Instance().Remaining(), 0u);

  // Indices follow the expected list: 0 dialog, 1 first text, 3 message box, 4 click, 5 second
  // text, 6 to 10 progress.
  auto log = Log();
  std::vector<std::string> expected = {"dialog",   "text",     "show",     "messagebox", "click",
                                       "text",     "progress", "progress", "progress",   "progress",
                                       "progress", "text",     "close",    "end"};
  EXPECT_EQ(EventNames(), expected);
  EXPECT_EQ(log[0].Text("prog"), "test_platform");
  EXPECT_EQ(log[0].Text("caption"), "Tester");
  EXPECT_EQ(log[1].Number("id"), 12);  // "start" → "ready"; the empty edit box did not change
  EXPECT_EQ(log[1].Text("text"), "ready");
  EXPECT_EQ(log[3].Text("text"), "Go on?");
  EXPECT_EQ(log[3].Text("buttons"), "yesno");
  EXPECT_EQ(log[3].Text("icon"), "question");
  EXPECT_EQ(log[3].Text("answer"), "yes");
  EXPECT_EQ(log[4].Number("id"), 11);
  EXPECT_EQ(log[5].Text("text"), "Block No:1");
  int positions[] = {0, 1, 2, 3, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(log[6 + i].Number("min"), 0);
    EXPECT_EQ(log[6 + i].Number("max"), 3);
    EXPECT_EQ(log[6 + i].Number("pos"), positions[i]);
  }
  EXPECT_EQ(log.back().Number("result"), platform::kIdOk);
  for (const auto& line : log) EXPECT_TRUE(line.Number("t_ms")) << line.Raw();
}

TEST_F(DialogTest, ClickWaitsBehindABoxThatTakesTheDefault) {
  // The box shown during initialisation meets "click:11", which is not an answer: it is answered
  // OK by default and the click stays for the idle dialog, whose handler's box then takes "no".
  Script("click:11, no, close");
  TestDialog d;
  MessageBoxAnswer inClick = MessageBoxAnswer::kOk;
  d.onInit = [](TestDialog& self) { self.MessageBox("Welcome"); };
  d.BindCommand(11, [&] { inClick = d.MessageBox("Sure?", MessageBoxButtons::kYesNo); });
  EXPECT_EQ(d.RunModal(), platform::kIdOk);
  EXPECT_EQ(inClick, MessageBoxAnswer::kNo);
  // Events keeps one event name's lines in log order, so boxes[0] is the Welcome box and boxes[1]
  // the click handler's.
  auto boxes = kit_test::Events(Log(), "messagebox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text("answer"), "ok");
  EXPECT_EQ(boxes[1].Text("answer"), "no");
}

TEST_F(DialogTest, BoxesWithoutADialogTakeDefaultsAndAnswers) {
  // Items are taken one per box in call order, whether or not they fit the box's buttons.
  Script("wait:10, ok, yes, no, ok");
  using B = MessageBoxButtons;
  struct Case {
    B buttons;
    MessageBoxAnswer answer;
  } cases[] = {
      {B::kOk, MessageBoxAnswer::kOk},  // "wait:10" then "ok"
      {B::kYesNo, MessageBoxAnswer::kYes},
      {B::kOk, MessageBoxAnswer::kOk},     // "no" still closes an OK box
      {B::kYesNo, MessageBoxAnswer::kNo},  // "ok" cannot say yes
      {B::kYesNo, MessageBoxAnswer::kNo},  // script ran out: No
      {B::kOk, MessageBoxAnswer::kOk},     // and OK
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ShowMessageBox("Caption", "Text", c.buttons), c.answer);
  auto boxes = kit_test::Events(Log(), "messagebox");
  ASSERT_EQ(boxes.size(), std::size(cases));
  EXPECT_EQ(boxes[0].Text("caption"), "Caption");
  EXPECT_EQ(boxes[0].Text("buttons"), "ok");
  EXPECT_EQ(boxes[0].Text("icon"), "none");
  EXPECT_EQ(boxes[4].Text("answer"), "no");
}

TEST_F(DialogTest, FileDialogAnswersAndCancel) {
  // Three clicks each open a file dialog, answered in turn by a file item, by cancel, and by
  // close, which is not a file item.
  Script("click:11, file:fw/MCUROM.BIN, click:11, cancel, click:11, close");
  TestDialog d;
  std::vector<std::optional<std::string>> answers;
  const std::string filter =
      "bin files (*.bin)|*.bin|nb0 files (*.nb0)|*.nb0|raw files (*.bin;*.nb0)|*.bin;*.nb0|all "
      "files|*.*||";
  d.BindCommand(11, [&] { answers.push_back(d.ChooseFileToOpen({filter, "MCUROM.BIN", 0})); });
  d.RunModal();
  ASSERT_EQ(answers.size(), 3u);
  // A relative path in a file item is resolved against the current directory.
  EXPECT_EQ(answers[0], (std::filesystem::current_path() / "fw/MCUROM.BIN").string());
  EXPECT_FALSE(answers[1]);
  EXPECT_FALSE(answers[2]);  // no file item left: cancelled
  auto files = kit_test::Events(Log(), "filedialog");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].Text("filter"), filter);
  EXPECT_EQ(files[0].Text("initial"), "MCUROM.BIN");
  EXPECT_EQ(files[0].Text("answer"), answers[0]);
  EXPECT_TRUE(files[1].IsNull("answer"));
}

TEST(FileFilter, ParsesListsAndMatchesIgnoringCase) {
  // Pairs of description and patterns are split at '|', patterns at ';', and "||" ends the list,
  // so "ignored|x" adds no filter and three remain.
  auto filters = platform::ParseFileFilter(
      "bin files (*.bin)|*.bin|raw files (*.bin;*.nb0)|*.bin;*.nb0|all files|*.*||ignored|x||");
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[1].description, "raw files (*.bin;*.nb0)");
  EXPECT_EQ(filters[1].patterns, (std::vector<std::string>{"*.bin", "*.nb0"}));
  struct Case {
    int filter;
    const char* path;
    bool match;
  } cases[] = {{0, "/a/MCUROM.BIN", true},
               {0, "/a/x.nb0", false},
               {1, "x.NB0", true},
               {2, "/a/noext", true},
               {0, "/a.bin/x", false}};
  // Matching looks at the file name only and ignores case: "/a.bin/x" fails although its folder
  // ends in .bin, and *.* also takes a name with no extension.
  for (const auto& c : cases)
    EXPECT_EQ(platform::MatchesFilter(filters[c.filter], c.path), c.match) << c.path;
}

TEST_F(DialogTest, FullScreenMoveScalesWithOneSizeChange) {
  Script("");
  TestDialog d;
  std::vector<std::pair<int, int>> sizes;
  Rect own;
  d.BindSizeChanged([&](int w, int h) { sizes.push_back({w, h}); });
  d.onInit = [&](TestDialog& self) {
    own = self.WindowRectInClient();
    // Logged as a move of window id 0 to 800 wide, and raises the one size change checked below.
    self.PlaceTopmost({0, 0, 800, 480});
    auto r = *self.ControlRect(11);
    self.MoveControl(11, {r.x * 2, r.y, r.width, r.height});
    self.EndDialog(7);  // ends before the loop waits for anything
  };
  EXPECT_EQ(d.RunModal(), 7);
  // 200 x 100 dialog units at 6 x 13: a 300 x 163 client area inside a 3 px frame and caption.
  EXPECT_EQ(own, (Rect{-3, -27, 306, 193}));
  // 800 x 480 less 6 px of side frames and 30 px of caption and frames gives the single client
  // size 794 x 450.
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{794, 450}}));
  EXPECT_TRUE(d.Topmost());
  EXPECT_EQ(d.WindowRect(), (Rect{0, 0, 800, 480}));
  auto moves = kit_test::Events(Log(), "move");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].Number("id"), 0);
  EXPECT_EQ(moves[0].Number("w"), 800);
  EXPECT_EQ(moves[1].Number("id"), 11);
  EXPECT_EQ(moves[1].Number("x"), 360);  // "Go" at 120 du → 180 px, doubled
  // Rows scale by 13/8 and columns by 6/4, rounded: y 10 du gives 16.25, so 16; height 14 du gives
  // 22.75, so 23; width 40 du gives 60.
  EXPECT_EQ(moves[1].Number("y"), 16);
  EXPECT_EQ(moves[1].Number("w"), 60);
  EXPECT_EQ(moves[1].Number("h"), 23);
  EXPECT_EQ(kit_test::Events(Log(), "show").size(), 1u);
}

TEST_F(DialogTest, NestedBoxKeepsTimersAndMessagesOnTheDialogThread) {
  // While the click handler's box waits (wait:300), the dialog's thread still runs its timer and
  // handles a message sent from another thread, which returns only once it has been handled.
  Script("click:11, wait:300, ok");
  TestDialog d;
  int ticksDuringBox = 0;
  bool inBox = false;
  std::thread::id handledOn;
  std::optional<int64_t> sendResult;
  std::thread sender;
  d.onInit = [](TestDialog& self) { self.SetTimer(2, 10); };
  // Counts only ticks arriving while the box is open; a 10 ms timer over a 300 ms wait should give
  // more than three.
  d.BindTimer([&](int) { ticksDuringBox += inBox ? 1 : 0; });
  d.BindMessage(0x8077, [&](uint64_t w, int64_t l) -> int64_t {
    handledOn = std::this_thread::get_id();
    return static_cast<int64_t>(w) + l;
  });
  d.BindCommand(11, [&] {
    auto self = platform::FindTopLevelWindow("Tester");
    ASSERT_TRUE(self);
    sender = std::thread([&, endpoint = self->endpoint] {
      // Blocks the sender until the dialog thread has run the bound handler, whose 40 + 2 becomes
      // 42.
      sendResult = platform::SendWindowMessage(endpoint, {0x8077, 40, 2});
    });
    inBox = true;
    d.MessageBox("Working");
    inBox = false;
    sender.join();
    d.EndDialog(3);
  });
  EXPECT_EQ(d.RunModal(), 3);
  EXPECT_EQ(sendResult, 42);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  EXPECT_GT(ticksDuringBox, 3);
}

TEST_F(DialogTest, HiddenDialogStaysListedAndClosesOnCloseMessage) {
  Script("");
  TestDialog d;
  std::optional<platform::WindowInfo> seen;
  std::thread closer;
  d.onInit = [&](TestDialog& self) {
    self.Hide();
    // The close message ends RunModal with kIdCancel, unlike the script's close item, which gives
    // kIdOk.
    closer = std::thread([&] {
      seen = platform::FindTopLevelWindow("Tester");
      if (seen) platform::SendWindowMessage(seen->endpoint, {platform::kCloseMessage, 0, 0});
    });
  };
  EXPECT_EQ(d.RunModal(), platform::kIdCancel);
  closer.join();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->visible);
  EXPECT_EQ(kit_test::Events(Log(), "show").size(), 0u);
  EXPECT_FALSE(platform::FindTopLevelWindow("Tester"));  // gone with the dialog
}

TEST_F(DialogTest, IdleDialogWaitsWithoutSpinning) {
  Script("wait:300, close");
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  TestDialog d;
  EXPECT_EQ(d.RunModal(), platform::kIdOk);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ::getrusage(RUSAGE_SELF, &after);
  // User and system seconds and microseconds are summed into one microsecond total for the
  // process.
  auto cpuUs = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000000L +
               (after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
               (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000000L +
               (after.ru_stime.tv_usec - before.ru_stime.tv_usec);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_LT(cpuUs, 100000);  // a busy loop would burn the whole 300 ms
}

TEST_F(DialogTest, WorkerThreadBoxTakesItsAnswerWhileTheDialogWaitsForAClick) {
  // Like the installer: the worker's box takes "yes" although the idle dialog reads the same
  // script; the click behind it then reaches the dialog.
  Script("yes, click:11");
  TestDialog d;
  MessageBoxAnswer workerAnswer = MessageBoxAnswer::kOk;
  std::thread worker;
  // Started during Initialise, so the worker's box and the idle dialog both read the script while
  // "yes" is at its head.
  d.onInit = [&](TestDialog&) {
    worker = std::thread([&] {
      workerAnswer = platform::ShowMessageBox("Worker", "Q?", MessageBoxButtons::kYesNo);
    });
  };
  d.BindCommand(11, [&] { d.EndDialog(5); });
  EXPECT_EQ(d.RunModal(), 5);
  worker.join();
  EXPECT_EQ(workerAnswer, MessageBoxAnswer::kYes);
}

TEST(UiScript, ParsesItemsAndReportsUnknownOnes) {
  std::vector<std::string> errors;
  // Items split at commas and newlines with spaces trimmed; empty items and # lines are dropped,
  // and a file item runs to the end of its line, keeping its comma.
  auto items = platform::ParseUiScript(
      " ok,yes , no,,cancel\n# comment line\nfile:/a b/c,d.bin\nclick:0x3E8, close,wait:250, "
      "bogus, click:x\n",
      &errors);
  std::vector<std::string> got;
  for (const auto& i : items) got.push_back(i.ToString());
  EXPECT_EQ(got, (std::vector<std::string>{"ok", "yes", "no", "cancel", "file:/a b/c,d.bin",
                                           "click:1000", "close", "wait:250"}));
  // Unknown items, including a click with no number, are left out and each adds one error naming
  // it.
  EXPECT_EQ(errors, (std::vector<std::string>{"unknown item 'bogus'", "unknown item 'click:x'"}));
}

}  // namespace
