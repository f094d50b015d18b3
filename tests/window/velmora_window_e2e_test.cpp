// Velmora in a window on an Xvfb display, flashing mcusim: every question and message box
// answered by synthetic keys, the dialog closed by a click on its caption's OK button.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/ui/ui_backend.h"
#include "platform/ui/window_look.h"
#include "tests/support/child_process.h"
#include "tests/support/mcusim_process.h"
#include "tests/support/scoped_temp.h"
#include "tests/support/ui_log_reader.h"
#include "tests/support/x11_screen.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace look = platform::window_look;
using namespace std::chrono_literals;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, because the
// stream fails and the iterator range is then empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drives the whole run: an X server, the simulated device, a copy of the program with a random
// image beside it, every box answered by keys, then the received image, the UI log and a
// screenshot are checked.
TEST(VelmoraWindow, FlashesTheImageWithEveryBoxAnsweredOnTheScreen) {
  kit_test::ScopedTempDir dir("kit-velmora-window");
  kit_test::XvfbServer server;
  ASSERT_TRUE(server.Start()) << "Xvfb did not start";
  kit_test::McusimProcess sim;
  // The simulator writes whatever image it receives to image.bin under its own path, and that file
  // is compared with the sent bytes at the end.
  ASSERT_TRUE(sim.Start({"--image-out", sim.Path("image.bin")}));

  // The image is written into the same kit folder as the program's copy, and the final byte
  // comparison expects the program to send exactly that file.
  std::string program = dir / "kit/Velmora";
  std::filesystem::create_directories(dir / "kit");
  std::filesystem::copy_file(KIT_BIN_DIR "/Velmora", program);
  std::string image(1000, '\0');
  // The fixed seed gives the same 1000 bytes on every run, so a failure repeats; the cast keeps
  // only the low byte of each 32-bit draw.
  std::mt19937 random(12);
  for (char& c : image) c = static_cast<char>(random());
  dir.Write("kit/mcurom.bin", image);

  kit_test::ChildProcess velmora;
  kit_test::ChildProcess::Options options;
  // KIT_COM7 points the program's port at the simulator link; the UI log, trace and state all go
  // to the temp folder, and the trace is printed if the exit check fails.
  options.env = {{"DISPLAY", server.Display()},    {"KIT_UI", "window"},
                 {"KIT_COM7", sim.link()},         {"KIT_SERIAL_FAST", "1"},
                 {"KIT_UI_LOG", dir / "ui.jsonl"}, {"KIT_TRACE", dir / "trace.txt"},
                 {"KIT_STATE_DIR", dir / "state"}};
  ASSERT_TRUE(velmora.Start(program, options));

  kit_test::X11Screen x(server.Display());
  ASSERT_TRUE(x.Ok());
  // The dialog is found by both title and class; its geometry is used later for the click, the
  // capture and the comparison with the logged move.
  auto dialog = x.WaitForWindow([](const kit_test::WindowInfo& w) {
    return w.title == "Velmora" && w.className == "kitdialog";
  });
  ASSERT_TRUE(dialog) << "no dialog window";

  // The question, "All ready", then the outcome: each answered by Enter over its box.
  for (const char* which : {"question", "ready", "outcome"}) {
    // Each box gets up to 30 s to appear and must vanish before the next wait, so the same box
    // cannot be answered twice.
    auto box = x.WaitForClass("kitmessagebox", 30s);
    ASSERT_TRUE(box) << "no message box: " << which;
    x.Key(*box, XK_Return);
    ASSERT_TRUE(x.WaitGone(box->id)) << which;
  }
  // The capture is taken only after the last box is gone, so it shows the finished state with the
  // bar full.
  auto done = x.Capture(*dialog);
  done.SavePng(std::string(KIT_SCREENSHOT_DIR) + "/velmora-flashed.png");
  // x steps in from the right edge past the frame border, the button gap and 10 more pixels, to
  // land inside the OK button; y is mid-caption. For example, width 800, border 4 and gap 20 give
  // x = 766.
  x.Click(*dialog, dialog->width - platform::kFrameBorderPx - look::kOkButtonRightGap - 10,
          platform::kFrameBorderPx + platform::kCaptionHeightPx / 2);
  EXPECT_EQ(velmora.Wait(20s), 0) << ReadAll(dir / "trace.txt");

  EXPECT_EQ(ReadAll(sim.Path("image.bin")), image) << "the image arrives byte for byte";
  std::vector<std::string> answers;
  auto log = kit_test::ReadJsonLines(dir / "ui.jsonl");
  // Each messagebox event becomes "text=answer"; a missing field gives an empty part, so the
  // mismatch still shows in the output.
  for (const auto& line : kit_test::Events(log, "messagebox"))
    answers.push_back(line.Text("text").value_or("") + "=" + line.Text("answer").value_or(""));
  EXPECT_EQ(answers, (std::vector<std::string>{"Are you sure to update mcu firmware?=yes",
                                               "All ready, now can update mcu firmware!=ok",
                                               "Update mcu firmware success!=ok"}));
  // The window where the program put it: full screen, as the UI log says.
  auto moves = kit_test::Events(log, "move");
  ASSERT_FALSE(moves.empty());
  // The first move must be the dialog itself, id 0, placed exactly where the X server reports the
  // window.
  EXPECT_EQ(moves.front().Number("id"), 0);
  EXPECT_EQ((std::vector<int64_t>{dialog->x, dialog->y, dialog->width, dialog->height}),
            (std::vector<int64_t>{*moves.front().Number("x"), *moves.front().Number("y"),
                                  *moves.front().Number("w"), *moves.front().Number("h")}));
  auto progress = kit_test::Events(log, "progress");
  ASSERT_FALSE(progress.empty());
  // The last progress report must have pos equal to max, meaning the bar ended full.
  EXPECT_EQ(progress.back().Number("pos"), progress.back().Number("max"));
  // The bar drawn full where the UI log says the program moved it (client pixels).
  std::optional<kit_test::JsonLine> bar;
  // Later moves of control 1001 overwrite earlier ones, so the bar's final position is kept.
  for (const auto& move : moves)
    if (move.Number("id") == 1001) bar = move;
  ASSERT_TRUE(bar);
  // The fill sits one pixel inside the logged bar on each side, offset by the client origin: a bar
  // logged at x 10 with width 200 fills from kClientX + 11 with width 198.
  EXPECT_EQ(done.BoundsOf(look::kBarFill),
            (std::vector<int>{look::kClientX + static_cast<int>(*bar->Number("x")) + 1,
                              look::kClientY + static_cast<int>(*bar->Number("y")) + 1,
                              static_cast<int>(*bar->Number("w")) - 2,
                              static_cast<int>(*bar->Number("h")) - 2}));
}

// With window UI asked for but no display, the program must stop with its own exit code and a
// readable stderr line, not hang or crash.
TEST(VelmoraWindow, EndsWithAClearMessageWithoutADisplay) {
  kit_test::ScopedTempDir dir("kit-velmora-window");
  kit_test::ChildProcess velmora;
  kit_test::ChildProcess::Options options;
  options.env = {{"DISPLAY", ""}, {"KIT_UI", "window"}, {"KIT_STATE_DIR", dir / "state"}};
  options.stderrPath = dir / "stderr.txt";
  ASSERT_TRUE(velmora.Start(KIT_BIN_DIR "/Velmora", options));
  EXPECT_EQ(velmora.Wait(20s), platform::kExitNoDisplay);
  // The message may appear anywhere in stderr; only its presence is checked.
  EXPECT_NE(ReadAll(dir / "stderr.txt").find("KIT_UI=window: cannot open the X display"),
            std::string::npos);
}

}  // namespace
