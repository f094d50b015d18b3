// host_file.cpp - whole host files for the tools, with their failures in words.
#include "platform/core/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/core/fd_io.h"
#include "platform/core/unique_fd.h"

namespace platform {

std::string ErrnoWords(int error) {
  std::string words = std::strerror(error);
  if (!words.empty())
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

std::string HostPathProblem(std::string_view path, int error) {
  std::string text(path);
  return text.append(": ").append(ErrnoWords(error));
}

std::optional<std::string> ReadHostFile(const std::string& path, std::string* bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return HostPathProblem(path, errno);
  struct stat info {};
  // fstat on the open descriptor examines the very file that was opened, not whatever the path
  // names afterwards.
  if (::fstat(fd.get(), &info) != 0) return HostPathProblem(path, errno);
  // Opening a folder read-only succeeds, so only the file type reveals it.
  if (S_ISDIR(info.st_mode)) return path + ": a folder, not a file";
  if (!S_ISREG(info.st_mode)) return path + ": not a regular file";
  // The buffer is sized from st_size, so a file that grew after fstat is read only up to that
  // size.
  bytes->resize(static_cast<size_t>(info.st_size));
  IoResult read = ReadAll(fd.get(), bytes->data(), bytes->size());
  if (!read.ok()) return HostPathProblem(path, read.error);
  // A file that shrank ends the read early without error, and the buffer is cut to what arrived.
  bytes->resize(read.done);
  return std::nullopt;
}

std::optional<std::string> WriteHostFile(const std::string& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return HostPathProblem(path, errno);
  IoResult written = WriteAll(fd.get(), bytes.data(), bytes.size());
  if (!written.ok()) return HostPathProblem(path, written.error);
  // Release takes the descriptor from UniqueFd so it is closed once, here. Errors that are
  // reported only by close are then not lost.
  if (::close(fd.Release()) != 0) return HostPathProblem(path, errno);
  return std::nullopt;
}

}  // namespace platform
