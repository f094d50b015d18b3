// bench_xml - load + parse throughput (MB of UTF-8 a second) of XmlDocument::LoadFile against
// the floor of reading the same file into memory, in the same run, and memory per element.
//
// The manifests are generated here: a root, a TOTAL element, groups named "RQ" with entries of
// class "FILE" carrying FILE_PATH, FILE_FLAG, DELETE, LEN, OFFSET and HJY. Each reader reads the
// same file (from the page cache) and builds its tree. Five rounds, each the best of several
// interleaved runs (the machine is shared), give five ratios: their minimum, median and maximum.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "installer/xml/xml_document.h"

namespace {

struct Manifest {
  std::string path;
  size_t bytes = 0;
  long elements = 0;
};

Manifest Generate(size_t targetBytes, const std::string& path) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ZK>\r\n";
  const size_t totalAt = text.size();
  text += "  <TOTAL TOTAL=\"0000000000\"/>\r\n";
  long entries = 0, elements = 2;
  unsigned offset = 0;
  while (text.size() < targetBytes) {
    text += "  <GROUP NAME=\"RQ\">\r\n";
    ++elements;
    for (int i = 0; i < 64; ++i, ++entries, ++elements) {
      const unsigned len = 1000 + (entries * 7919) % 90000;
      char line[320];
      std::snprintf(line, sizeof line,
                    "    <ENTRY CLASS=\"FILE\" FILE_PATH=\"d:\\ROOT\\flashdisk\\navi\\map%03ld\\"
                    "tile%06ld.dat\" FILE_FLAG=\"1\" DELETE=\"0\" LEN=\"%u\" OFFSET=\"%u\" "
                    "HJY=\"%08x\"/>\r\n",
                    entries / 500, entries, len, offset,
                    static_cast<unsigned>(entries * 2654435761u));
      text += line;
      offset += len;
    }
    text += "  </GROUP>\r\n";
  }
  text += "</ZK>\r\n";
  char total[24];
  std::snprintf(total, sizeof total, "%010ld", entries);
  text.replace(totalAt + 16, 10, std::string(total).substr(0, 10));
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return {path, text.size(), elements};
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <typename F>
double Time(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return Seconds(std::chrono::steady_clock::now() - start);
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  std::fseek(file, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  std::fclose(file);
  return bytes;
}

// One round: the best of `tries` interleaved loads and reads; returns the two times.
std::pair<double, double> Round(const Manifest& m, int tries, long& elements) {
  double ours = 1e9, floor = 1e9;
  for (int t = 0; t < tries; ++t) {
    ours = std::min(ours, Time([&] {
                      installer::XmlDocument doc;
                      if (!doc.LoadFile(m.path, 0, 0)) std::abort();
                      elements = doc.NextFree() - 1;
                    }));
    floor = std::min(floor, Time([&] {
                       if (ReadAll(m.path).size() != m.bytes) std::abort();
                     }));
  }
  return {ours, floor};
}

void Run(const Manifest& m, int rounds, int tries) {
  std::vector<double> ratios;
  double ours = 1e9, floor = 1e9;
  long ourElements = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto [o, f] = Round(m, tries, ourElements);
    ratios.push_back(o / f);
    ours = std::min(ours, o);
    floor = std::min(floor, f);
  }
  if (ourElements != m.elements) std::abort();
  std::sort(ratios.begin(), ratios.end());

  // Memory: the reader's table and text.
  installer::XmlDocument doc;
  if (!doc.LoadFile(m.path, 0, 0)) std::abort();
  const double tableReserved = 32.0 * doc.Table().Capacity() / m.elements;
  const double textPerElement = 2.0 * doc.DocumentText().size() / m.elements;
  const double mb = m.bytes / 1e6;
  std::printf("manifest %.1f MB, %ld elements, %d rounds of the best of %d\n", mb, m.elements,
              rounds, tries);
  std::printf("  XmlDocument::LoadFile  %8.1f MB/s\n", mb / ours);
  std::printf("  reading the file only  %8.1f MB/s\n", mb / floor);
  std::printf("  ratio LoadFile/read by round: min %.2f, median %.2f, max %.2f\n", ratios.front(),
              ratios[ratios.size() / 2], ratios.back());
  std::printf(
      "  bytes per element: record 32 (table capacity reserved %.1f), UTF-16 text %.1f, "
      "together %.1f\n",
      tableReserved, textPerElement, tableReserved + textPerElement);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  const std::string path = dir + "/bench_xml_" + std::to_string(getpid()) + ".xml";
  Run(Generate(1u << 20, path), quick ? 1 : 5, quick ? 3 : 30);
  if (!quick) Run(Generate(100u << 20, path), 5, 3);
  std::remove(path.c_str());
  return 0;
}
