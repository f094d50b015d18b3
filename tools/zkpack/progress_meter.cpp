// progress_meter.cpp - the progress bar's text and its throttled redraw.
#include "tools/zkpack/progress_meter.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace zkpack {
namespace {

// The number of filled cells is done times 24, truncated: 0.4 done fills 9 cells.
constexpr int kBarWidth = 24;
// Update draws only when at least this long has passed since the last draw.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Converts to MiB with one decimal: 1572864 bytes gives "1.5".
std::string Mebibytes(int64_t bytes) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buffer;
}

std::string Duration(double seconds) {
  // Rounds to the nearest second. Under an hour the result is m:ss (125.4 gives "2:05"); otherwise
  // h:mm:ss (3725 gives "1:02:05").
  const auto total = static_cast<int64_t>(seconds + 0.5);
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(total / 60),
                  static_cast<long long>(total % 60));
  }
  return buffer;
}

}  // namespace

std::string FormatProgress(const std::string& label, const ProgressFigures& f) {
  // The share done, by bytes when their total is known (entries differ widely in size).
  double done = 0;
  if (f.bytesTotal > 0) {
    done = static_cast<double>(f.bytesDone) / static_cast<double>(f.bytesTotal);
  } else if (f.entriesTotal > 0) {
    done = static_cast<double>(f.entriesDone) / static_cast<double>(f.entriesTotal);
  }
  // Clamping keeps the bar within its width even if more bytes are done than the total.
  done = std::clamp(done, 0.0, 1.0);
  const int filled = static_cast<int>(done * kBarWidth);

  std::string text = label + " [";
  text.append(static_cast<size_t>(filled), '#');
  text.append(static_cast<size_t>(kBarWidth - filled), '-');
  text += "] " + std::to_string(f.entriesDone) + "/" + std::to_string(f.entriesTotal) +
          " entries  " + Mebibytes(f.bytesDone);
  if (f.bytesTotal > 0) text += "/" + Mebibytes(f.bytesTotal);
  text += " MiB";
  if (f.seconds > 0) {
    text += "  " + Mebibytes(static_cast<int64_t>(static_cast<double>(f.bytesDone) / f.seconds)) +
            " MiB/s";
  }
  // Assumes the rate so far holds: 10 s elapsed at 0.25 done leaves 10 × 0.75 / 0.25 = 30 s, shown
  // as "0:30". Skipped at 0 to avoid dividing by zero, and skipped at 1.
  if (done > 0 && done < 1 && f.seconds > 0) {
    text += "  " + Duration(f.seconds * (1 - done) / done) + " left";
  }
  return text;
}

ProgressMeter::ProgressMeter(std::FILE* out, bool show, std::string label, int64_t entriesTotal,
                             int64_t bytesTotal)
    : out_(out), show_(show), label_(std::move(label)), began_(std::chrono::steady_clock::now()) {
  figures_.entriesTotal = entriesTotal;
  figures_.bytesTotal = bytesTotal;
}

ProgressMeter::~ProgressMeter() {
  // Ending the line here means a meter leaving scope early, such as on an error return, still
  // moves later output to a new line.
  Finish();
}

bool ProgressMeter::StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void ProgressMeter::Update(int64_t entriesDone, int64_t bytesDone) {
  figures_.entriesDone = entriesDone;
  figures_.bytesDone = bytesDone;
  if (!show_) return;
  const auto now = std::chrono::steady_clock::now();
  // drawn_ starts at the clock's epoch, so the first Update draws at once.
  if (now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  Draw();
}

void ProgressMeter::ClearLine() {
  // After Finish the line has already ended with a newline, so there is nothing to clear.
  if (!show_ || finished_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  // Resetting the draw time makes the next Update redraw at once instead of waiting up to 100 ms.
  drawn_ = {};
}

void ProgressMeter::Finish() {
  if (finished_) return;
  // Marked finished before the show_ check, so a hidden meter also ignores later ClearLine calls.
  finished_ = true;
  if (!show_) return;
  Draw();
  std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressMeter::Draw() {
  // Elapsed time is taken at each draw, measured from construction, and feeds both the rate and
  // the time left.
  figures_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  // Back to the line's start, the bar, then clear what a longer earlier bar left.
  std::fprintf(out_, "\r%s\x1b[K", FormatProgress(label_, figures_).c_str());
  std::fflush(out_);
}

}  // namespace zkpack
