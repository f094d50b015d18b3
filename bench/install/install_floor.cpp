// install_floor.cpp - the least work an install can do: read the package's data area once,
// restore and sum each file, write it (64 KiB writes), read it back and sum it again.
//
//   install_floor ZK LIST OUTDIR
//
// LIST holds one "relative/path LEN" line per file, in data-area order. Exit code 0 when every
// file read back with the sum it was written with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "installer/package_format.h"
#include "installer/word_sum.h"

namespace {

constexpr size_t kPiece = 64 * 1024;

void MakeParents(const std::string& path, std::set<std::string>* made) {
  for (size_t cut = path.find('/', 1); cut != std::string::npos; cut = path.find('/', cut + 1)) {
    std::string folder = path.substr(0, cut);
    if (made->insert(folder).second) ::mkdir(folder.c_str(), 0777);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: install_floor ZK LIST OUTDIR\n");
    return 1;
  }
  int package = ::open(argv[1], O_RDONLY);
  unsigned char field[4];
  if (package < 0 || ::pread(package, field, 4, installer::kLengthFieldOffset) != 4) return 2;
  installer::RestoreBytes(field, 4);
  const uint64_t length = field[0] | field[1] << 8 | field[2] << 16 | uint64_t{field[3]} << 24;
  uint64_t at = length + installer::kDataAreaGap;

  std::ifstream list(argv[2]);
  std::string rel;
  uint64_t len = 0;
  std::vector<unsigned char> piece(kPiece);
  std::set<std::string> made;
  int bad = 0;
  while (list >> rel >> len) {
    const std::string path = std::string(argv[3]) + "/" + rel;
    MakeParents(path, &made);
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return 3;
    installer::WordSum written, readBack;
    for (uint64_t done = 0; done < len;) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, len - done));
      if (::pread(package, piece.data(), want, static_cast<off_t>(at + done)) !=
          static_cast<ssize_t>(want))
        return 4;
      installer::RestoreBytes(piece.data(), want);
      written.Add(piece.data(), want);
      if (::write(out, piece.data(), want) != static_cast<ssize_t>(want)) return 5;
      done += want;
    }
    ::close(out);
    int in = ::open(path.c_str(), O_RDONLY);
    for (ssize_t n; (n = ::read(in, piece.data(), kPiece)) > 0;)
      readBack.Add(piece.data(), static_cast<size_t>(n));
    ::close(in);
    bad += written.value() != readBack.value();
    at += len;
  }
  ::close(package);
  return bad == 0 ? 0 : 6;
}
