// named_mutex_posix.cpp - the named mutex as a flock'ed lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/host_env.h"
#include "platform/os/named_mutex.h"

namespace platform {
namespace {

// A file name for any mutex name: "/" and "%" and control characters become %XX.
std::string LockFileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    // Only "/", "%" and bytes below 0x20 are encoded, so "a/b" becomes "a%2Fb" while bytes from
    // 0x80 up pass unchanged.
    if (c == '/' || c == '%' || u < 0x20) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  if (out == "." || out == "..") out = "%2E" + out.substr(1);
  return out + ".lock";
}

}  // namespace

std::optional<NamedMutex> NamedMutex::Create(std::string_view name, Outcome* outcome) {
  *outcome = Outcome::kFailed;
  std::string dir = EnsureStateDir();
  if (dir.empty()) return std::nullopt;
  dir += "/mutex";
  // EEXIST is accepted because the folder is shared and another process may have made it first.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return std::nullopt;
  std::string path = dir + "/" + LockFileName(name);
  // There is no O_EXCL, because the lock file outlives its holder; only the flock decides who
  // holds the mutex.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return std::nullopt;
  int rc;
  // LOCK_NB means this never waits for a holder, and the call is retried only when a signal
  // interrupts it.
  while ((rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    // Any flock error other than EWOULDBLOCK leaves the outcome at kFailed.
    if (errno == EWOULDBLOCK) *outcome = Outcome::kAlreadyExists;
    return std::nullopt;
  }
  *outcome = Outcome::kCreated;
  return NamedMutex(std::move(fd));
}

}  // namespace platform
