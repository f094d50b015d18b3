// progress_meter.h - a one-line progress bar for long zkpack commands: entries and bytes done,
// rate and time left, redrawn in place on a terminal. Off, it prints nothing at all, so output
// that goes to a file or a pipe is unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zkpack {

struct ProgressFigures {
  int64_t entriesDone = 0;
  int64_t entriesTotal = 0;
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;  // 0 when not known in advance
  double seconds = 0;      // since the work began
};

// The bar's text, without line control: "label [####----] 3/10 entries  1.5/4.0 MiB  2.0 MiB/s
// 0:02 left". Time left comes from bytes when their total is known, else from entries.
std::string FormatProgress(const std::string& label, const ProgressFigures& figures);

class ProgressMeter {
 public:
  // Shows the bar on `out` only when `show`; commands pass whether stderr is a terminal.
  ProgressMeter(std::FILE* out, bool show, std::string label, int64_t entriesTotal,
                int64_t bytesTotal);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // For totals learnt after the meter was made.
  void SetTotals(int64_t entriesTotal, int64_t bytesTotal) {
    figures_.entriesTotal = entriesTotal;
    figures_.bytesTotal = bytesTotal;
  }
  // Redraws at most ten times a second, so it may be called for every piece of data.
  void Update(int64_t entriesDone, int64_t bytesDone);
  // Clears the bar so that a line of other output can be printed; the next Update redraws it.
  void ClearLine();
  // Draws the final figures and ends the line (also done by the destructor).
  void Finish();

  static bool StderrIsTerminal();

 private:
  void Draw();

  std::FILE* out_;
  bool show_;
  bool finished_ = false;
  std::string label_;
  ProgressFigures figures_;
  std::chrono::steady_clock::time_point began_;
  std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace zkpack
