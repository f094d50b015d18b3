// flash_report.cpp - the table redrawn in place, the JSON event lines, the summaries.
#include "tools/kitflash/flash_report.h"

#include <algorithm>
#include <string>

#include "platform/core/string_printf.h"
#include "platform/ui/ui_log.h"

namespace kitflash {
namespace {

// Joins the names of the ports in state with commas, in the given order. When withMessage is set,
// each non-empty message is added in parentheses. The result is empty when no port is in that
// state.
std::string Names(const std::vector<PortStatus>& ports, PortState state, bool withMessage) {
  std::string names;
  for (const PortStatus& port : ports) {
    if (port.state != state) continue;
    if (!names.empty()) names += ", ";
    names += port.port;
    if (withMessage && !port.message.empty()) names += " (" + port.message + ")";
  }
  return names;
}

size_t Count(const std::vector<PortStatus>& ports, PortState state) {
  return static_cast<size_t>(std::count_if(ports.begin(), ports.end(),
                                           [&](const PortStatus& p) { return p.state == state; }));
}

// Writes one JSON object a line for each event, with the port's status after that event, and a
// summary object at the end.
class JsonReport : public FlashReport {
 public:
  explicit JsonReport(FILE* out) : out_(out) {}

  // The statuses argument is not used: every line is built from the event's own copy of the
  // status.
  void Show(const std::vector<PortEvent>& events, const std::vector<PortStatus>&) override {
    for (const PortEvent& event : events) {
      const PortStatus& s = event.status;
      std::string line =
          platform::StringPrintf("{\"t_ms\":%lld,\"event\":", static_cast<long long>(event.tMs));
      // Text fields go through AppendJsonString, while the numbers below are printed straight into
      // the line.
      platform::AppendJsonString(line, event.event);
      line += ",\"port\":";
      platform::AppendJsonString(line, s.port);
      line += ",\"phase\":";
      platform::AppendJsonString(line, s.phase);
      line +=
          platform::StringPrintf(",\"block\":%u,\"blocks\":%u,\"bytes_per_s\":%llu,", s.blocksDone,
                                 s.blocks, static_cast<unsigned long long>(s.bytesPerSecond));
      line += "\"state\":";
      platform::AppendJsonString(line, StateName(s.state));
      line += ",\"message\":";
      platform::AppendJsonString(line, s.message);
      line += "}\n";
      std::fputs(line.c_str(), out_);
    }
    // Flushed once per batch, after all its lines, so a reader on the other end of a pipe gets
    // each batch promptly.
    if (!events.empty()) std::fflush(out_);
  }

  // The exit code is written as given. The failed and interrupted keys each get an array of port
  // and message objects, empty when no port is in that state.
  void Summary(const std::vector<PortStatus>& ports, int exitCode, int64_t tMs) override {
    std::string line = platform::StringPrintf(
        "{\"t_ms\":%lld,\"event\":\"summary\",\"ports\":%zu,\"flashed\":%zu,\"exit\":%d",
        static_cast<long long>(tMs), ports.size(), Count(ports, PortState::kFlashed), exitCode);
    for (PortState state : {PortState::kFailed, PortState::kInterrupted}) {
      line += ",";
      platform::AppendJsonString(line, state == PortState::kFailed ? "failed" : "interrupted");
      line += ":[";
      bool first = true;
      for (const PortStatus& port : ports) {
        if (port.state != state) continue;
        if (!first) line += ",";
        first = false;
        line += "{\"port\":";
        platform::AppendJsonString(line, port.port);
        line += ",\"message\":";
        platform::AppendJsonString(line, port.message);
        line += "}";
      }
      line += "]";
    }
    line += "}\n";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
  }

 private:
  FILE* out_;
};

// Draws a header and one row per port, redrawing them in place on each change, then prints a
// plain-text summary.
class TableReport : public FlashReport {
 public:
  explicit TableReport(FILE* out) : out_(out) {}

  void Show(const std::vector<PortEvent>& events, const std::vector<PortStatus>& ports) override {
    // The first call always draws, even without events; later calls redraw only when events came.
    if (drawn_ != 0 && events.empty()) return;
    std::string text;
    // The move up covers drawn_ lines, the size of the previous drawing.
    if (drawn_ != 0) text += platform::StringPrintf("\x1b[%zuA", drawn_);  // back to the top
    size_t width = 4;
    // The port column is as wide as the longest port name, and at least the 4 characters of PORT.
    for (const PortStatus& port : ports) width = std::max(width, port.port.size());
    // The ANSI erase-line sequence before each line clears it first, so a shorter row leaves
    // nothing of the longer row it replaces.
    text += "\x1b[2K" + platform::StringPrintf("%-*s  %-7s  %-13s  %8s  %-11s  %s\n",
                                               static_cast<int>(width), "PORT", "PHASE", "BLOCK",
                                               "BYTES/S", "STATE", "MESSAGE");
    for (const PortStatus& p : ports) {
      std::string blocks = platform::StringPrintf("%u/%u", p.blocksDone, p.blocks);
      text += "\x1b[2K" + platform::StringPrintf("%-*s  %-7s  %-13s  %8llu  %-11s  %s\n",
                                                 static_cast<int>(width), p.port.c_str(),
                                                 p.phase.c_str(), blocks.c_str(),
                                                 static_cast<unsigned long long>(p.bytesPerSecond),
                                                 StateName(p.state), p.message.c_str());
    }
    // The header plus one line per port; the next Show moves up this many lines.
    drawn_ = ports.size() + 1;
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
  }

  // The exit code is not shown. Time is in seconds with one decimal, so 12345 ms prints as 12.3 s.
  void Summary(const std::vector<PortStatus>& ports, int, int64_t tMs) override {
    std::string text = platform::StringPrintf("flashed %zu of %zu ports in %.1f s\n",
                                              Count(ports, PortState::kFlashed), ports.size(),
                                              static_cast<double>(tMs) / 1000.0);
    // Failed ports carry their messages; interrupted ones show only their names.
    std::string failed = Names(ports, PortState::kFailed, true);
    if (!failed.empty()) text += "failed: " + failed + "\n";
    std::string interrupted = Names(ports, PortState::kInterrupted, false);
    if (!interrupted.empty()) text += "interrupted: " + interrupted + "\n";
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
  }

 private:
  FILE* out_;
  size_t drawn_ = 0;  // lines of the last drawing
};

}  // namespace

// The report writes to out but never closes it, so out must stay open for as long as the report is
// used.
std::unique_ptr<FlashReport> MakeJsonReport(FILE* out) {
  return std::make_unique<JsonReport>(out);
}

std::unique_ptr<FlashReport> MakeTableReport(FILE* out) {
  return std::make_unique<TableReport>(out);
}

}  // namespace kitflash
