// FirmwareSender over a link of its own (a device named directly, a reply slot with its own
// event), against mcusim: an interrupt ends the run wherever it is waiting.
#include "updater/firmware_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mcusim_process.h"
#include "updater/mcu_protocol.h"
#include "updater/serial_link.h"

namespace updater {
namespace {

using Clock = std::chrono::steady_clock;

TEST(FirmwareSender, InterruptEndsTheRunWhereverItWaits) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    size_t requestsBefore;  // the interrupt comes once the loader has seen this many
    int32_t phaseLeft;
  } cases[] = {
      {"waiting for a reply that never comes", {"--silent-88", "100"}, 1, 0},
      {"pausing between control attempts", {"--falsify-every", "1"}, 2, 0},
      {"amid the blocks", {"--baud", "9600"}, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit_test::McusimProcess sim;
    std::vector<std::string> args = {"--log", sim.Path("log")};
    args.insert(args.end(), c.faults.begin(), c.faults.end());
    ASSERT_TRUE(sim.Start(args));

    McuReplySlot slot;
    ASSERT_TRUE(slot.Create(""));
    SerialLink::Options options;
    options.sink = [&slot](const uint8_t* bytes, size_t count) {
      slot.FeedReceivedBytes(bytes, count);
    };
    options.fastReads = true;
    SerialLink link(options);
    ASSERT_TRUE(link.OpenDevice(sim.link(), {38400, 8, 0, 0}));
    FirmwareSender sender(link, slot);
    std::vector<uint8_t> image(40 * kBlockSize, 0x5A);
    int32_t phase = 0;
    auto run = std::async(std::launch::async,
                          [&] { return sender.Send(image.data(), image.size(), &phase); });

    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (sim.ReadLines(sim.Path("log")).size() < c.requestsBefore && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(sim.ReadLines(sim.Path("log")).size(), c.requestsBefore);
    auto interrupted = Clock::now();
    sender.Interrupt();
    // Well within one reply time-out (5 s): the wait was woken, not run out.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(4)), std::future_status::ready);
    EXPECT_EQ(run.get(), SendOutcome::kInterrupted);
    EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(4));
    EXPECT_EQ(phase, c.phaseLeft);
    // Nothing more goes out once interrupted: a request of 0x5A refused here would reach the
    // loader ahead of a marker written behind it on the same line.
    EXPECT_EQ(slot.SendRequest(link, 0x1A, image.data(), 1, 100), -1);
    const uint8_t marker = 0x77;
    uint8_t frame[kRequestBufferSize];
    ASSERT_TRUE(link.Write(frame, BuildRequestFrame(0x1A, &marker, 1, frame)));
    auto logged = [&](const std::string& what) {
      for (const auto& line : sim.ReadLines(sim.Path("log")))
        if (line.find(what) != std::string::npos) return true;
      return false;
    };
    deadline = Clock::now() + std::chrono::seconds(30);
    while (!logged("\"command\":26,\"length\":1,\"data0\":119,") && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(logged("\"data0\":119,")) << "the marker never reached the loader";
    EXPECT_FALSE(logged("\"command\":26,\"length\":1,\"data0\":90,"));
    link.Close();
  }
}

}  // namespace
}  // namespace updater
