// bench_link - one block request and its reply against mcusim paced at 38400 baud, against the
// model of the line; and the reader's CPU time while the line is idle.
//
//   bench_link                      run the benchmarks
//   bench_link --demo LINK IMAGE    send IMAGE through the link at LINK, telling each step
//
// Model of one block: 135 request bytes + 7 reply bytes at 10 bits a byte, plus the reader's
// 100 ms interval wait (which the fast reads of KIT_SERIAL_FAST=1 do without).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/mcusim_process.h"
#include "updater/mcu_protocol.h"
#include "updater/serial_link.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 7;
constexpr int kBaud = 38400;
// Worked: (135 + 7) bytes * 10 bits / 38400 baud = 1420 / 38400 s, about 37.0 ms a block on the
// wire. So the model is 37.0 ms in fast mode and 137.0 ms otherwise.
constexpr double kWireSecondsPerBlock = (135 + 7) * 10.0 / kBaud;
constexpr double kIntervalSeconds = 0.100;

// Builds 130 data bytes: the block number high byte first, then 128 bytes counting up from the
// block's low byte and wrapping at 0xFF. For block 300 the data starts 0x01 0x2C 0x2C 0x2D.
std::vector<uint8_t> BlockRequest(uint16_t block) {
  std::vector<uint8_t> data = {static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
  for (int i = 0; i < 128; ++i) data.push_back(static_cast<uint8_t>(block + i));
  return data;
}

// Counts CPU time across all of the process's threads, so a reader running on its own thread is
// included.
double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_BlockRoundTrip(benchmark::State& state) {
  const bool fast = state.range(0) != 0;
  kit_test::McusimProcess sim;
  if (!sim.Start({"--baud", std::to_string(kBaud)})) {
    state.SkipWithError("mcusim did not start");
    return;
  }
  ::setenv("KIT_COM7", sim.link().c_str(), 1);
  // The reply slot is created before the link opens and released only after Close. Demo creates it
  // in the same order.
  updater::TheReplySlot().Create();
  updater::SerialLink::Options options = updater::SerialLink::DefaultOptions();
  options.fastReads = fast;
  updater::SerialLink link(options);
  // Opens port 7 only after KIT_COM7 has been pointed at the simulator's link.
  if (!link.Open(kPort, kBaud, 0, 8, 0)) {
    state.SkipWithError("link did not open");
    return;
  }
  uint16_t block = 0;
  int failures = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    std::vector<uint8_t> data = BlockRequest(block);
    int32_t reply = updater::SendRequest(link, 0x1B, data.data(), data.size(), 5000);
    // A confirmed block answers with its number plus one, so block 199 expects 200.
    if (reply != block + 1) ++failures;
    // Block numbers cycle through 0..199, so the 40 iterations never wrap the 16-bit counter.
    block = static_cast<uint16_t>((block + 1) % 200);
  }
  // Takes wall time from before the loop, so building each request is counted in perBlock.
  double perBlock = std::chrono::duration<double>(Clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  double model = kWireSecondsPerBlock + (fast ? 0.0 : kIntervalSeconds);
  state.counters["block_ms"] = perBlock * 1000;
  state.counters["model_ms"] = model * 1000;
  // A ratio near 1.0 means the round trip costs what the line model predicts.
  state.counters["ratio_to_model"] = perBlock / model;
  state.counters["failures"] = failures;
  link.Close();
  updater::TheReplySlot().Release();
}
// Runs each mode, fast=0 and fast=1, for 40 blocks on real time, because the cost is time spent
// waiting on the line.
BENCHMARK(BM_BlockRoundTrip)
    ->ArgName("fast")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(40)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_IdleReaderCpu(benchmark::State& state) {
  kit_test::McusimProcess sim;
  if (!sim.Start({"--baud", std::to_string(kBaud)})) {
    state.SkipWithError("mcusim did not start");
    return;
  }
  ::setenv("KIT_COM7", sim.link().c_str(), 1);
  updater::SerialLink link;
  if (!link.Open(kPort, kBaud, 0, 8, 0)) {
    state.SkipWithError("link did not open");
    return;
  }
  double cpu = 0;
  double wall = 0;
  // Each iteration sleeps one second with the link open and no request sent. A CPU share of 0.002,
  // for example, reports 2000 µs per second.
  for (auto _ : state) {
    double cpuBefore = ProcessCpuSeconds();
    auto before = Clock::now();
    ::usleep(1000 * 1000);  // the line stays idle; only the reader could use the CPU
    wall += std::chrono::duration<double>(Clock::now() - before).count();
    cpu += ProcessCpuSeconds() - cpuBefore;
  }
  state.counters["reader_cpu_share"] = cpu / wall;
  state.counters["reader_cpu_us_per_s"] = cpu / wall * 1e6;
}
BENCHMARK(BM_IdleReaderCpu)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The demo: the control requests, the image block by block, the closing request.
int Demo(const char* linkPath, const char* imagePath) {
  std::ifstream in(imagePath, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
  ::setenv("KIT_COM7", linkPath, 1);
  updater::TheReplySlot().Create();
  updater::SerialLink link;
  if (!link.Open(kPort, kBaud, 0, 8, 0)) {
    std::printf("link: cannot open COM7: (%s): %s\n", link.LastOpenFailure().device.c_str(),
                platform::DescribeSerialOpenError(link.LastOpenFailure().error));
    return 1;
  }
  std::printf("link: COM7: is %s, %d baud\n", linkPath, kBaud);
  auto control = [&](uint8_t command, std::vector<uint8_t> data, const char* name) {
    int32_t reply = updater::SendRequest(link, command, data.data(), data.size(), 5000);
    std::printf("link: %-22s -> reply %d\n", name, reply);
    return reply;
  };
  // The first control request must come back as 0x88, and the second as 0.
  if (control(0x1A, {0x88}, "request 0x1A 0x88") != 0x88) return 1;
  if (control(0x1A, {0x99}, "request 0x1A 0x99") != 0) return 1;
  size_t blocks = 0;
  // A 300-byte image goes out as blocks 0, 1 and 2 of 128, 128 and 44 bytes, expecting replies 1,
  // 2 and 3. This leaves blocks at 3.
  for (size_t offset = 0; offset < image.size(); offset += 128, ++blocks) {
    size_t length = std::min<size_t>(128, image.size() - offset);
    std::vector<uint8_t> data = {static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks)};
    data.insert(data.end(), image.begin() + static_cast<long>(offset),
                image.begin() + static_cast<long>(offset + length));
    int32_t reply = updater::SendRequest(link, 0x1B, data.data(), data.size(), 5000);
    if (reply != static_cast<int32_t>(blocks + 1)) {
      std::printf("link: block %zu not confirmed (reply %d)\n", blocks, reply);
      return 1;
    }
  }
  // The second figure is the whole image size, not the size of one block.
  std::printf("link: %zu blocks of %zu bytes confirmed\n", blocks, image.size());
  // The closing request's reply is printed but does not change the exit code.
  control(0x1C, {0x00, 0x00}, "closing request 0x1C");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("KIT_TRACE", "/dev/null", 0);  // the per-request trace lines would drown the figures
  // The demo runs only with exactly three arguments. Any other command line goes to Google
  // Benchmark, which takes its own flags.
  if (argc == 4 && std::strcmp(argv[1], "--demo") == 0) return Demo(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
