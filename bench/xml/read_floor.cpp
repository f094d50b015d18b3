// read_floor.cpp - the least a process that reads a manifest can do: open the file, read it whole
// into memory in one read and exit. The floor that kitxml_bench.sh times a whole `kitxml` against.
//
//   read_floor FILE
//
// Exit code 0 when every byte was read.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "platform/core/fd_io.h"
#include "platform/core/unique_fd.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_floor FILE\n");
    return 2;
  }
  platform::UniqueFd fd(::open(argv[1], O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return 1;
  const auto size = static_cast<size_t>(info.st_size);
  // Written by the read itself, as a reader's text buffer would be.
  std::unique_ptr<char[]> bytes(new char[size]);
  const platform::IoResult read = platform::ReadAll(fd.get(), bytes.get(), size);
  return read.ok() && read.done == size ? 0 : 1;
}
