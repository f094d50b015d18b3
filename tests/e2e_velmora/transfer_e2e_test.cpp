// transfer_e2e_test.cpp - Velmora sends images to mcusim: the whole road, resumed phases,
// re-sent blocks and the bound on them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e_velmora/velmora_run.h"
#include "tests/support/kitwin_peer.h"

namespace kit_test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr int64_t kWmMcuUpdate = 0x8203;

TEST_F(VelmoraTest, WholeRoadFlashesTheImageByteForByte) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim));
  // The simulator's clock started before it said ready, the peer's after it was spawned: read
  // on this clock, the request can only seem later and the broadcast earlier than they were,
  // so a slow start under load cannot fail the check below, and a missing pause still does.
  auto simReady = Clock::now();
  auto peerSpawned = Clock::now();
  KitwinPeer peer("Navigation", dir_ + "/state", dir_, {});
  ASSERT_TRUE(peer.Ready());
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  // 8 blocks, the last one short.
  std::vector<uint8_t> image = WriteImage(dir_ + "/kit/mcurom.bin", 7 * 128 + 104);

  EXPECT_EQ(Run(program, "yes,ok,ok,close", {{"KIT_COM7", sim.link()}}), 0);

  EXPECT_EQ(ReadFile(sim.Path("image.bin")), image);
  EXPECT_THAT(Messages(), ElementsAre("Are you sure to update mcu firmware?",
                                      "All ready, now can update mcu firmware!",
                                      "Update mcu firmware success!"));
  std::vector<std::string> labels;
  for (const auto& line : Events(Ui(), "text"))
    if (line.Number("id") == 1004) labels.push_back(line.Text("text").value());
  EXPECT_THAT(labels, ElementsAre("Block No:0", "Block No:1", "Block No:2", "Block No:3",
                                  "Block No:4", "Block No:5", "Block No:6", "Block No:7"));
  auto progress = Events(Ui(), "progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().Number("min"), 0);
  EXPECT_EQ(progress.front().Number("max"), 8);
  EXPECT_EQ(progress.back().Number("pos"), 8);

  auto requests = SimRequests(sim);
  EXPECT_THAT(Describe(requests),
              ElementsAre("0x1A 0x88", "0x1A 0x99", "0x1B 0", "0x1B 1", "0x1B 2", "0x1B 3",
                          "0x1B 4", "0x1B 5", "0x1B 6", "0x1B 7", "0x1C"));

  // The peer heard the decision before the port was opened: the open follows a pause of a
  // second, so the first request comes well after the broadcast.
  auto heard = peer.LogLines();
  ASSERT_EQ(heard.size(), 1u);
  JsonLine message(heard[0]);
  EXPECT_EQ(message.Number("msg"), kWmMcuUpdate);
  EXPECT_EQ(message.Number("wparam"), 2);
  EXPECT_EQ(message.Number("lparam"), 0);
  ASSERT_FALSE(requests.empty());
  auto heardAt = peerSpawned + std::chrono::milliseconds(message.Number("t_ms").value());
  auto firstRequestAt = simReady + std::chrono::milliseconds(requests.front().tMs);
  EXPECT_LT(heardAt, firstRequestAt - std::chrono::milliseconds(500));
}

// After a transfer that succeeded, Update sends the whole image again, control requests first.
TEST_F(VelmoraTest, UpdateAfterSuccessFlashesTheWholeImageAgain) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim));
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  std::vector<uint8_t> image = WriteImage(dir_ + "/kit/mcurom.bin", 2 * 128 + 1);

  EXPECT_EQ(Run(program, "yes,ok,ok,click:1000,ok,close", {{"KIT_COM7", sim.link()}}), 0);

  EXPECT_THAT(
      Messages(),
      ElementsAre("Are you sure to update mcu firmware?", "All ready, now can update mcu firmware!",
                  "Update mcu firmware success!", "Update mcu firmware success!"));
  std::vector<std::string> run = {"0x1A 0x88", "0x1A 0x99", "0x1B 0", "0x1B 1", "0x1B 2", "0x1C"};
  std::vector<std::string> expected = run;
  expected.insert(expected.end(), run.begin(), run.end());
  EXPECT_THAT(Describe(SimRequests(sim)), ElementsAreArray(expected));
  EXPECT_EQ(ReadFile(sim.Path("image.bin")), image);
}

// A stray frame header ahead of every second reply costs no block a repeat.
TEST_F(VelmoraTest, NoiseHeadersAheadOfRepliesDoNotStallTheTransfer) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim, {"--noise", "A55AFF", "--noise-every", "2"}));
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  std::vector<uint8_t> image = WriteImage(dir_ + "/kit/mcurom.bin", 10 * 128);

  EXPECT_EQ(Run(program, "yes,ok,ok,close", {{"KIT_COM7", sim.link()}}), 0);

  EXPECT_EQ(Messages().back(), "Update mcu firmware success!");
  EXPECT_EQ(ReadFile(sim.Path("image.bin")), image);
  EXPECT_EQ(SimRequests(sim).size(), 2u + 10u + 1u);  // nothing sent twice
  EXPECT_EQ(Trace().find("time out"), std::string::npos);
}

// After "send command 0x99 to mcu failed", Update resumes with the 0x99 request.
TEST_F(VelmoraTest, UnansweredControlRequestIsResumedByUpdate) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim, {"--silent-99", "4"}));
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  std::vector<uint8_t> image = WriteImage(dir_ + "/kit/mcurom.bin", 100);

  EXPECT_EQ(Run(program, "yes,ok,ok,click:1000,ok,close", {{"KIT_COM7", sim.link()}}), 0);

  EXPECT_THAT(
      Messages(),
      ElementsAre("Are you sure to update mcu firmware?", "All ready, now can update mcu firmware!",
                  "send command 0x99 to mcu failed", "Update mcu firmware success!"));
  auto requests = SimRequests(sim);
  EXPECT_THAT(Describe(requests), ElementsAre("0x1A 0x88", "0x1A 0x99", "0x1A 0x99", "0x1A 0x99",
                                              "0x1A 0x99", "0x1A 0x99", "0x1B 0", "0x1C"));
  // Each repeat waits out the 5 s reply time-out and then pauses 500 ms.
  ASSERT_EQ(requests.size(), 8u);
  for (size_t i = 2; i <= 4; ++i) EXPECT_GE(requests[i].tMs - requests[i - 1].tMs, 5400);
  EXPECT_EQ(ReadFile(sim.Path("image.bin")), image);
}

// A block that is not confirmed (a wrong value, no reply, a reply with a bad checksum) is sent
// again with the same number and content.
TEST_F(VelmoraTest, UnconfirmedBlockIsSentAgain) {
  // Replies are counted over all requests: the third one answers block 0.
  for (const char* fault : {"--falsify-every", "--drop-every", "--corrupt-every"}) {
    SCOPED_TRACE(fault);
    McusimProcess sim;
    ASSERT_TRUE(StartSim(sim, {fault, "3"}));
    std::string program = InstallProgram(dir_ + "/kit", "Velmora");
    std::vector<uint8_t> image = WriteImage(dir_ + "/kit/mcurom.bin", 2 * 128);
    std::filesystem::remove(UiLogPath());
    std::filesystem::remove(TracePath());

    EXPECT_EQ(Run(program, "yes,ok,ok,close", {{"KIT_COM7", sim.link()}}), 0);

    EXPECT_THAT(Describe(SimRequests(sim)),
                ElementsAre("0x1A 0x88", "0x1A 0x99", "0x1B 0", "0x1B 0", "0x1B 1", "0x1C"));
    EXPECT_EQ(ReadFile(sim.Path("image.bin")), image);
    EXPECT_NE(Trace().find("send data to mcu invalid \r\nreceive mcu data \r\n"
                           "send block 0 to mcu success \r\n"),
              std::string::npos);
    EXPECT_EQ(Messages().back(), "Update mcu firmware success!");
  }
}

// A loader that never confirms a block ends the run after 10 repeats with a message; the
// phase counter stays at the blocks, so Update starts again with block 0 and no control
// request.
TEST_F(VelmoraTest, BlockNeverConfirmedEndsAfterTenRepeats) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim, {"--falsify-from-block", "1"}));
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  WriteImage(dir_ + "/kit/mcurom.bin", 300);

  EXPECT_EQ(Run(program, "yes,ok,ok,click:1000,ok,close", {{"KIT_COM7", sim.link()}}), 1);

  EXPECT_THAT(Messages(), ElementsAre("Are you sure to update mcu firmware?",
                                      "All ready, now can update mcu firmware!",
                                      "send block 1 to mcu failed", "send block 1 to mcu failed"));
  std::vector<std::string> run = {"0x1B 0"};
  run.insert(run.end(), 11, "0x1B 1");
  std::vector<std::string> expected = {"0x1A 0x88", "0x1A 0x99"};
  expected.insert(expected.end(), run.begin(), run.end());
  expected.insert(expected.end(), run.begin(), run.end());
  EXPECT_THAT(Describe(SimRequests(sim)), ElementsAreArray(expected));
}

// A loader that goes away in the middle (a USB adapter pulled): every write fails at once,
// and the bound ends the run within moments with the block it stopped at.
TEST_F(VelmoraTest, LoaderThatGoesAwayEndsWithTheBoundedMessage) {
  McusimProcess sim;
  ASSERT_TRUE(StartSim(sim));
  std::string program = InstallProgram(dir_ + "/kit", "Velmora");
  WriteImage(dir_ + "/kit/mcurom.bin", 200 * 128);

  auto velmora = Spawn(program, "yes,ok,ok,close", {{"KIT_COM7", sim.link()}});
  ASSERT_NE(velmora, nullptr);
  // Wait until a few blocks went through, then end the loader.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (SimRequests(sim).size() < 5 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  size_t seen = SimRequests(sim).size();
  sim.Stop();
  EXPECT_EQ(velmora->Wait(std::chrono::seconds(60)), 1);

  ASSERT_GE(seen, 5u);
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_THAT(messages.back(), testing::MatchesRegex("send block [0-9]+ to mcu failed"));
  std::string trace = Trace();
  size_t resends = 0;
  for (size_t at = 0; (at = trace.find("send data to mcu invalid", at)) != std::string::npos; ++at)
    ++resends;
  EXPECT_EQ(resends, 11u);
}

}  // namespace
}  // namespace kit_test
