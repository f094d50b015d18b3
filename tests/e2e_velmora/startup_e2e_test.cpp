// startup_e2e_test.cpp - Velmora's start-up sequence: the question and its broadcast, the
// attempts to open the port, the layout on the full screen, and the exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/os/serial_port.h"
#include "platform/ui/resource_file.h"
#include "tests/e2e_velmora/velmora_run.h"
#include "tests/support/kitwin_peer.h"

namespace kit_test {
namespace {

using testing::ElementsAre;

TEST_F(VelmoraTest, DeclinedUpdateTellsTheOthersAndEndsWithoutThePort) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim));
  KitwinPeer peer("Navigation", dir_ + "/state", dir_, {});
  ASSERT_TRUE(peer.Ready());
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  WriteImage(dir_ + "/kit/mcurom.bin", 100);

  EXPECT_EQ(Run(program, "no", {{"KIT_COM7", sim.link()}}), 3);

  EXPECT_THAT(Messages(), ElementsAre("Are you sure to update mcu firmware?"));
  auto heard = peer.LogLines();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(JsonLine(heard[0]).Number("msg"), 0x8203);
  EXPECT_EQ(JsonLine(heard[0]).Number("wparam"), 1);
  EXPECT_TRUE(SimRequests(sim).empty());
  EXPECT_EQ(Events(Ui(), "text").size(), 0u);  // not even the firmware search ran
  auto ends = Events(Ui(), "end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].Number("result"), 2);
}

// Four attempts a second apart, each traced with its cause; then the message, and the dialog
// stays open: Update says the same and sends nothing, and only "close" ends it.
TEST_F(VelmoraTest, PortThatCannotBeOpenedIsTriedFourTimes) {
  struct Case {
    const char* cause;
    bool holdPort;
  };
  for (Case c : {Case{"missing", false}, Case{"busy", true}}) {
    SCOPED_TRACE(c.cause);
    McusimProcess sim;
    ASSERT_TRUE(StartSim(sim));
    std::unique_ptr<platform::SerialPort> held;
    std::string port = dir_ + "/no-such-port";
    if (c.holdPort) {
      held = platform::SerialPort::OpenDevice(sim.link(), nullptr);
      ASSERT_NE(held, nullptr);
      port = sim.link();
    }
    std::string program = InstallProgram(dir_ + "/kit", "Velmora");
    WriteImage(dir_ + "/kit/mcurom.bin", 100);
    std::filesystem::remove(UiLogPath());
    std::filesystem::remove(TracePath());

    EXPECT_EQ(Run(program, "yes,ok,click:1000,ok,close", {{"KIT_COM7", port}}), 2);

    EXPECT_THAT(Messages(),
                ElementsAre("Are you sure to update mcu firmware?", "Cannot update mcu firmware!",
                            "Cannot update mcu firmware!"));
    auto boxes = Events(Ui(), "messagebox");
    ASSERT_EQ(boxes.size(), 3u);
    int64_t waited = boxes[1].Number("t_ms").value() - boxes[0].Number("t_ms").value();
    EXPECT_GE(waited, 4000);
    EXPECT_LT(waited, 6000);
    std::string trace = Trace();
    for (int attempt = 1; attempt <= 4; ++attempt) {
      std::string line = "open COM7: failed (" + std::string(c.cause) + ", " +
                         std::filesystem::path(port).string() + "), attempt " +
                         std::to_string(attempt) + "\r\n";
      EXPECT_NE(trace.find(line), std::string::npos) << line << " in\n" << trace;
    }
    EXPECT_EQ(Events(Ui(), "close").size(), 1u);
    EXPECT_TRUE(SimRequests(sim).empty());
  }
}

// The full-screen move stretches the path, the two buttons and the progress bar by screen size
// over window size; the status label keeps its template place.
TEST_F(VelmoraTest, FullScreenMoveScalesFourControlsButNotTheLabel) {
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");

  EXPECT_EQ(Run(program, "no", {{"KIT_SCREEN", "1024x600"}}), 3);

  auto tmpl = platform::LoadDialogTemplate("velmora", 102);
  ASSERT_TRUE(tmpl.has_value());
  platform::BaseUnits units = platform::FontBaseUnits(tmpl->fontName, tmpl->fontPoints);
  platform::Rect client =
      platform::DialogUnitsToPixels({0, 0, tmpl->widthDu, tmpl->heightDu}, units);
  float scaleX = 1024.0f / static_cast<float>(client.width + 2 * platform::kFrameBorderPx);
  float scaleY = 600.0f / static_cast<float>(client.height + platform::kCaptionHeightPx +
                                             2 * platform::kFrameBorderPx);

  std::map<int64_t, JsonLine> moves;
  for (const auto& line : Events(Ui(), "move")) moves.emplace(line.Number("id").value(), line);
  ASSERT_TRUE(moves.count(0));
  EXPECT_EQ(moves.at(0).Number("w"), 1024);
  EXPECT_EQ(moves.at(0).Number("h"), 600);
  EXPECT_FALSE(moves.count(1004));
  for (const auto& control : tmpl->controls) {
    if (control.id == 1004) continue;
    SCOPED_TRACE(control.id);
    platform::Rect r = platform::DialogUnitsToPixels(control.rect, units);
    int left = static_cast<int>(static_cast<float>(r.x) * scaleX);
    int right = static_cast<int>(static_cast<float>(r.Right()) * scaleX);
    int top = static_cast<int>(static_cast<float>(r.y) * scaleY);
    int bottom = static_cast<int>(static_cast<float>(r.Bottom()) * scaleY);
    ASSERT_TRUE(moves.count(control.id));
    const JsonLine& move = moves.at(control.id);
    EXPECT_EQ(move.Number("x"), left);
    EXPECT_EQ(move.Number("y"), top);
    EXPECT_EQ(move.Number("w"), right - left);
    EXPECT_EQ(move.Number("h"), bottom - top);
  }
}

// Closed before the start-up sequence ran: no transfer, exit code 4.
TEST_F(VelmoraTest, ClosedBeforeStartUpRunsNothing) {
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  EXPECT_EQ(Run(program, "close"), 4);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace kit_test
