// The link over a real pseudo-terminal, with mcusim at the far end.
#include "updater/serial_link.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/unique_dir.h"
#include "tests/support/mcusim_process.h"
#include "tests/support/pty_line.h"
#include "tests/support/scoped_temp.h"
#include "updater/mcu_protocol.h"

namespace updater {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
constexpr int kPort = 9;

// Collects the chunks the reader hands over, for tests that look at how the bytes came.
class ChunkLog {
 public:
  SerialLink::ChunkSink Sink() {
    return [this](const uint8_t* bytes, size_t count) {
      std::lock_guard<std::mutex> hold(mutex_);
      chunks_.emplace_back(bytes, bytes + count);
      times_.push_back(Clock::now());
      total_ += count;
      arrived_.notify_all();
    };
  }
  // Waits until `bytes` bytes have been handed over in all.
  bool WaitTotal(size_t bytes, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> hold(mutex_);
    return arrived_.wait_for(hold, bound, [&] { return total_ >= bytes; });
  }
  std::vector<Bytes> Chunks() {
    std::lock_guard<std::mutex> hold(mutex_);
    return chunks_;
  }
  Clock::time_point FirstTime() {
    std::lock_guard<std::mutex> hold(mutex_);
    return times_.front();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Bytes> chunks_;
  std::vector<Clock::time_point> times_;
  size_t total_ = 0;
};

// Reader threads of this process, found by their name.
size_t ThreadCount() {
  size_t count = 0;
  platform::UniqueDir dir(::opendir("/proc/self/task"));
  while (dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    count += name == SerialLink::kReaderThreadName;
  }
  return count;
}

// A joined thread's task entry is reaped by the kernel a moment after the join returns, so a
// count taken right after a join may still see it: wait, with a bound, for the expected count.
bool ThreadCountSettlesAt(size_t expected) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (ThreadCount() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

std::string Hex(size_t count, uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < count; ++i) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  return hex;
}

class Link : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TheReplySlot().Create()); }
  void TearDown() override { TheReplySlot().Release(); }

  bool StartSim(const std::vector<std::string>& args) {
    if (!sim_.Start(args)) return false;
    env_.Set("KIT_COM" + std::to_string(kPort), sim_.link());
    return true;
  }
  static bool OpenLink(SerialLink& link) { return link.Open(kPort, 38400, 0, 8, 0); }

  static int32_t Send(SerialLink& link, uint8_t command, Bytes data, uint32_t timeoutMs = 2000) {
    return SendRequest(link, command, data.data(), data.size(), timeoutMs);
  }
  // Writes one request without waiting for a reply, to make the simulator talk.
  static void Poke(SerialLink& link) {
    const uint8_t request[] = {0xA5, 0x5A, 0x03, 0x1A, 0x88, 0xA2};
    ASSERT_TRUE(link.Write(request, sizeof request));
  }

  kit_test::McusimProcess sim_;
  kit_test::ScopedEnv env_;
};

TEST_F(Link, RoundTripOfATransfer) {
  ASSERT_TRUE(StartSim(
      {"--log", sim_.Path("log"), "--image-out", sim_.Path("image"), "--exit-after-close"}));
  // Fast reads keep the 207 exchanges short; the device's reads are covered below.
  SerialLink::Options options = SerialLink::DefaultOptions();
  options.fastReads = true;
  SerialLink link(options);
  ASSERT_TRUE(OpenLink(link));
  EXPECT_EQ(Send(link, 0x1A, {0x88}), 0x88);
  EXPECT_EQ(Send(link, 0x1A, {0x99}), 0);
  Bytes image;
  for (int block = 0; block <= 203; ++block) {
    Bytes data = {static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    for (int i = 0; i < 128; ++i) data.push_back(static_cast<uint8_t>(block * 7 + i));
    image.insert(image.end(), data.begin() + 2, data.end());
    // Block 203 is confirmed by 0xCC, which only the raw reply kind can carry.
    ASSERT_EQ(Send(link, 0x1B, data), block + 1);
  }
  Send(link, 0x1C, {0x00, 0x00});
  ASSERT_TRUE(sim_.WaitExit(std::chrono::seconds(5)).has_value());
  std::ifstream written(sim_.Path("image"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(written), {}), image);
  EXPECT_EQ(sim_.ReadLines(sim_.Path("log")).size(), 207u);
}

TEST_F(Link, SendRequestTimesOutWithMinusOne) {
  ASSERT_TRUE(StartSim({"--silent-88", "1"}));
  SerialLink link;
  ASSERT_TRUE(OpenLink(link));
  auto start = Clock::now();
  EXPECT_EQ(Send(link, 0x1A, {0x88}, 300), -1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(TheReplySlot().ReplyValue(), -1);
  EXPECT_EQ(Send(link, 0x1A, {0x88}), 0x88);
}

TEST_F(Link, FaultyRepliesAreNotTaken) {
  // Reply 1 dropped, 2 corrupted, 3 falsified, 4 good.
  ASSERT_TRUE(StartSim({"--drop-every", "4", "--corrupt-every", "3", "--falsify-every", "2",
                        "--noise", "A5005AA5"}));
  SerialLink link;
  ASSERT_TRUE(OpenLink(link));
  EXPECT_EQ(Send(link, 0x1A, {0x88}), 0x88);     // noise ahead of it is skipped
  EXPECT_EQ(Send(link, 0x1A, {0x88}), 0x89);     // falsified
  EXPECT_EQ(Send(link, 0x1A, {0x88}, 300), -1);  // corrupted
  EXPECT_EQ(Send(link, 0x1A, {0x88}, 300), -1);  // dropped
  EXPECT_EQ(Send(link, 0x1A, {0x88}), 0x88);
}

TEST_F(Link, SilencesAndDelaysOfTheLoader) {
  ASSERT_TRUE(StartSim(
      {"--silent-99", "2", "--silent-from-block", "2", "--delay", "400", "--delay-every", "3"}));
  SerialLink link;
  ASSERT_TRUE(OpenLink(link));
  EXPECT_EQ(Send(link, 0x1A, {0x99}, 300), -1);
  EXPECT_EQ(Send(link, 0x1A, {0x99}, 300), -1);
  EXPECT_EQ(Send(link, 0x1A, {0x99}), 0);           // reply 1
  EXPECT_EQ(Send(link, 0x1B, {0, 0, 7}), 1);        // reply 2
  EXPECT_EQ(Send(link, 0x1B, {0, 1, 7}, 300), -1);  // reply 3 comes 400 ms late ...
  EXPECT_EQ(Send(link, 0x1B, {0, 5, 7}, 2000), 2);  // ... and ends the wait of a block not answered
  EXPECT_EQ(Send(link, 0x1B, {0, 1, 7}, 2000), 2);  // reply 4
}

TEST_F(Link, LoaderLogsEveryRequest) {
  ASSERT_TRUE(StartSim({"--log", sim_.Path("log")}));
  SerialLink link;
  ASSERT_TRUE(OpenLink(link));
  const uint8_t badSum[] = {0xA5, 0x5A, 0x03, 0x1A, 0x88, 0x00};
  ASSERT_TRUE(link.Write(badSum, sizeof badSum));
  EXPECT_EQ(Send(link, 0x1B, {0x01, 0x02, 0xAA}), 0x0103);
  std::vector<std::string> lines = sim_.ReadLines(sim_.Path("log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(
      lines[0].find("\"command\":26,\"length\":1,\"data0\":136,\"block\":null,\"valid\":false"),
      std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"command\":27,\"length\":3,\"data0\":1,\"block\":258,\"valid\":true"),
            std::string::npos)
      << lines[1];
}

TEST_F(Link, ReplySplitOverTwoReadsIsRecognised) {
  // The pause outlasts the reader's interval time-out, so the reply comes in two chunks; fast
  // reads wait out the time the rest of the reply would need, and then the next byte.
  ASSERT_TRUE(StartSim({"--split-pause", "300", "--split-at", "4"}));
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "device");
    SerialLink::Options options = SerialLink::DefaultOptions();
    options.fastReads = fast;
    SerialLink link(options);
    ASSERT_TRUE(OpenLink(link));
    EXPECT_EQ(Send(link, 0x1A, {0x99}), 0);
  }
}

TEST_F(Link, FastReadsTakeTheRestOfABegunReplyInOneRead) {
  // At 110 baud a byte takes 91 ms: after the first byte the reader sleeps the 545 ms that the
  // other six need, while they come within moments, each on its own.
  const Bytes reply = {0xA5, 0x5A, 0x04, 0x8A, 0x01, 0x00, 0x8B};
  kit_test::PtyLine far;  // the line's far end, written byte by byte
  ChunkLog chunks;
  SerialLink link({chunks.Sink(), true, 2000});
  ASSERT_TRUE(link.OpenDevice(far.slave(), {110, 8, 0, 0}));
  ASSERT_TRUE(far.Send({reply[0]}));
  ASSERT_TRUE(chunks.WaitTotal(1, std::chrono::seconds(5)));
  for (size_t i = 1; i < reply.size(); ++i) ASSERT_TRUE(far.Send(Bytes{reply[i]}));
  ASSERT_TRUE(chunks.WaitTotal(reply.size(), std::chrono::seconds(5)));
  EXPECT_EQ(chunks.Chunks(),
            std::vector<Bytes>({{reply[0]}, Bytes(reply.begin() + 1, reply.end())}));

  // A rest that comes long after its time is taken when it comes.
  ASSERT_TRUE(far.Send({0xA5, 0x5A, 0x04}));
  ASSERT_TRUE(chunks.WaitTotal(reply.size() + 3, std::chrono::seconds(5)));
  // Time has to pass here (well beyond the 364 ms that the rest would need); the check below
  // holds however late the reader wakes, so a loaded machine cannot fail it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(far.Send({0x8A, 0x00, 0xCC, 0x56}));
  ASSERT_TRUE(chunks.WaitTotal(2 * reply.size(), std::chrono::seconds(5)));
  Bytes all;
  for (const Bytes& chunk : chunks.Chunks()) all.insert(all.end(), chunk.begin(), chunk.end());
  EXPECT_EQ(Bytes(all.begin() + 7, all.end()), (Bytes{0xA5, 0x5A, 0x04, 0x8A, 0x00, 0xCC, 0x56}));
}

TEST_F(Link, FourQueuedBytesComeAfterTheIntervalTimeOut) {
  ASSERT_TRUE(StartSim({"--noise", "01020304", "--drop-every", "1"}));
  ChunkLog chunks;
  SerialLink link({chunks.Sink(), false, 2000});
  ASSERT_TRUE(OpenLink(link));
  auto written = Clock::now();
  Poke(link);
  ASSERT_TRUE(chunks.WaitTotal(4, std::chrono::seconds(5)));
  EXPECT_EQ(chunks.Chunks(), std::vector<Bytes>({{1, 2, 3, 4}}));
  // The read asked for 10 bytes; only the 100 ms after the last byte ended it.
  EXPECT_GE(chunks.FirstTime() - written, std::chrono::milliseconds(100));
}

TEST_F(Link, SlowBytesMakeOneChunkUnlessReadsAreFast) {
  // At 300 baud the four bytes come 33 ms apart: within the interval time-out, so the
  // device's reads gather them into one chunk, while fast reads hand each over as it comes.
  ASSERT_TRUE(StartSim({"--baud", "300", "--noise", "01020304", "--drop-every", "1"}));
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "device");
    ChunkLog chunks;
    SerialLink link({chunks.Sink(), fast, 2000});
    ASSERT_TRUE(OpenLink(link));
    Poke(link);
    ASSERT_TRUE(chunks.WaitTotal(4, std::chrono::seconds(5)));
    if (fast) {
      EXPECT_GE(chunks.Chunks().size(), 2u);
    } else {
      EXPECT_EQ(chunks.Chunks(), std::vector<Bytes>({{1, 2, 3, 4}}));
    }
  }
}

TEST_F(Link, MoreThan1024QueuedBytesTakeTwoReads) {
  ASSERT_TRUE(StartSim({"--noise", Hex(1100, 0x11), "--drop-every", "1"}));
  ChunkLog chunks;
  SerialLink link({chunks.Sink(), false, 2000});
  ASSERT_TRUE(OpenLink(link));
  Poke(link);
  ASSERT_TRUE(chunks.WaitTotal(1100, std::chrono::seconds(5)));
  std::vector<Bytes> got = chunks.Chunks();
  EXPECT_GE(got.size(), 2u);
  for (const Bytes& chunk : got) {
    EXPECT_LE(chunk.size(), 1024u);
    EXPECT_EQ(chunk, Bytes(chunk.size(), 0x11));
  }
}

TEST_F(Link, PortIsLetGoWhenItsReaderCannotStart) {
  ASSERT_TRUE(StartSim({}));
  const size_t before = ThreadCount();
  bool refuse = true;
  SerialLink::Options options = SerialLink::DefaultOptions();
  options.readerMayStart = [&refuse] { return !refuse; };
  SerialLink link(options);
  EXPECT_FALSE(OpenLink(link));
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.LastOpenFailure().error, platform::SerialOpenError::kOther);
  // The next attempt finds the port free, not busy, and gets its one reader.
  refuse = false;
  ASSERT_TRUE(OpenLink(link)) << platform::DescribeSerialOpenError(link.LastOpenFailure().error);
  EXPECT_TRUE(ThreadCountSettlesAt(before + 1));
  EXPECT_EQ(Send(link, 0x1A, {0x88}), 0x88);
}

// Noise headers ahead of every second reply cost no request its reply.
TEST_F(Link, NoiseHeadersAheadOfRepliesLoseNone) {
  ASSERT_TRUE(StartSim({"--noise", "A55AFF", "--noise-every", "2"}));
  SerialLink link;
  ASSERT_TRUE(OpenLink(link));
  for (int block = 0; block < 12; ++block) {
    SCOPED_TRACE(block);
    ASSERT_EQ(Send(link, 0x1B, {0, static_cast<uint8_t>(block), 0x42}), block + 1);
  }
}

TEST_F(Link, CloseOnANeverOpenedLinkDoesNothing) {
  SerialLink link;
  link.Close();
  link.Close();
  EXPECT_FALSE(link.IsOpen());
  const uint8_t byte = 0;
  EXPECT_FALSE(link.Write(&byte, 1));
  EXPECT_EQ(Send(link, 0x1A, {0x88}, 5000), -1);  // at once: nothing can be written
}

TEST_F(Link, OpenAfterAFailedAttemptStartsOneReader) {
  env_.Set("KIT_COM9", "/nonexistent/ttyMCU");
  SerialLink link;
  const size_t before = ThreadCount();
  EXPECT_FALSE(OpenLink(link));
  EXPECT_EQ(link.LastOpenFailure().error, platform::SerialOpenError::kMissing);
  EXPECT_EQ(ThreadCount(), before);

  ASSERT_TRUE(StartSim({}));
  ASSERT_TRUE(OpenLink(link));
  EXPECT_EQ(ThreadCount(), before + 1);
  EXPECT_FALSE(OpenLink(link));  // the port is held, by this very link
  EXPECT_EQ(link.LastOpenFailure().error, platform::SerialOpenError::kBusy);
  EXPECT_EQ(ThreadCount(), before + 1);
  EXPECT_EQ(Send(link, 0x1A, {0x88}), 0x88);
}

TEST_F(Link, PortIsNotShared) {
  ASSERT_TRUE(StartSim({}));
  SerialLink first;
  SerialLink second;
  ASSERT_TRUE(OpenLink(first));
  EXPECT_FALSE(OpenLink(second));
  EXPECT_EQ(second.LastOpenFailure().error, platform::SerialOpenError::kBusy);
  first.Close();
  EXPECT_TRUE(OpenLink(second));
}

// A reader that Close did not wake would sleep out its read: at least one byte's time-out on top
// of the constant one. Woken, it ends in moments; the margin is for a loaded machine.
constexpr auto kReaderSleepsOut =
    std::chrono::milliseconds(SerialLink::kReadTotalConstantMs + SerialLink::kReadTotalPerByteMs);

TEST_F(Link, CloseWakesAnIdleReaderPromptly) {
  ASSERT_TRUE(StartSim({}));
  size_t before = ThreadCount();
  SerialLink link;
  ASSERT_TRUE(OpenLink(link));
  EXPECT_EQ(Send(link, 0x1A, {0x88}), 0x88);  // the reader is past its first wait
  auto start = Clock::now();
  link.Close();
  EXPECT_LT(Clock::now() - start, kReaderSleepsOut);
  EXPECT_TRUE(ThreadCountSettlesAt(before));  // joined, not left running
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(Link, CloseWakesAReaderWaitingOnADeadLine) {
  ASSERT_TRUE(StartSim({}));
  SerialLink link;
  ASSERT_TRUE(OpenLink(link));
  std::optional<int> status = sim_.Stop();  // the far end hangs up under the reader
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);  // SIGTERM ends it cleanly
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sim_.link())));
  auto start = Clock::now();
  link.Close();
  EXPECT_LT(Clock::now() - start, kReaderSleepsOut);
}

TEST_F(Link, WriteToAPortThatTakesNothingIsBounded) {
  ASSERT_TRUE(StartSim({"--block-input"}));
  SerialLink link;
  ASSERT_TRUE(OpenLink(link));
  auto start = Clock::now();
  EXPECT_EQ(Send(link, 0x1A, {0x88}, 10000), -1);
  auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::milliseconds(10000));  // did not wait out the reply time-out
  EXPECT_EQ(TheReplySlot().ReplyValue(), -1);
}

}  // namespace
}  // namespace updater
