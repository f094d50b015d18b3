// flash_report.h - how kitflash shows the ports: a live table on a terminal, or one JSON line
// per event for a program that reads the output.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "tools/kitflash/flash_board.h"

namespace kitflash {

class FlashReport {
 public:
  virtual ~FlashReport() = default;
  // The events since the last call and every port's status now.
  virtual void Show(const std::vector<PortEvent>& events, const std::vector<PortStatus>& ports) = 0;
  // Once, after every port ended.
  virtual void Summary(const std::vector<PortStatus>& ports, int exitCode, int64_t tMs) = 0;
};

std::unique_ptr<FlashReport> MakeJsonReport(FILE* out);
std::unique_ptr<FlashReport> MakeTableReport(FILE* out);

}  // namespace kitflash
