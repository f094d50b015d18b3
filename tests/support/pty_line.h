// pty_line.h - a pseudo-terminal standing in for a serial line: the port under test opens its
// slave end, the test writes the far end's bytes at the master.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit_test {

class PtyLine {
 public:
  PtyLine() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      slave_ = ::ptsname(master_);
    }
  }
  ~PtyLine() { CloseMaster(); }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Writes the bytes at the far end; true when all of them went.
  bool Send(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  bool Send(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }
  // The far end goes away: the port sees a hung-up line.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& slave() const { return slave_; }

 private:
  bool Write(const void* data, size_t count) {
    return ::write(master_, data, count) == static_cast<ssize_t>(count);
  }

  int master_ = -1;
  std::string slave_;
};

}  // namespace kit_test
