// trace_capture.h - the trace lines written during one test. The trace file is opened once per
// process, so the whole test program shares one file and each capture reads what was appended
// after it began. Create the first capture before anything traces.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kit_test {

class TraceCapture {
 public:
  TraceCapture() : start_(Size()) {}
  std::string Lines() const {
    std::ifstream in(Path(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start_));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  // Never destroyed: the exit handler that removes the file runs after static destructors.
  static const std::string& Path() {
    static const std::string& path = *new std::string([] {
      std::string p = std::filesystem::temp_directory_path() /
                      ("kit-trace-" + std::to_string(::getpid()) + ".txt");
      std::filesystem::remove(p);
      ::setenv("KIT_TRACE", p.c_str(), 1);
      std::atexit([] { std::filesystem::remove(Path()); });
      return p;
    }());
    return path;
  }
  static size_t Size() {
    std::error_code ec;
    auto size = std::filesystem::file_size(Path(), ec);
    return ec ? 0 : static_cast<size_t>(size);
  }
  size_t start_;
};

}  // namespace kit_test
