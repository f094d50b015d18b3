// bench_xml - load + parse throughput (MB of UTF-8 a second) of XmlDocument::LoadFile against
// pugixml and expat on the same install manifests in the same run, and memory per element.
//
// The manifests are generated here: a root, a TOTAL element, groups named "RQ" with entries of
// class "FILE" carrying FILE_PATH, FILE_FLAG, DELETE, LEN, OFFSET and HJY. Each reader reads the
// same file (from the page cache) and builds its tree; runs are interleaved and the best of
// several is taken, since the machine is shared.
#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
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

long ExpatElements(const std::string& path) {
  const std::string bytes = ReadAll(path);
  XML_Parser parser = XML_ParserCreate(nullptr);
  long count = 0;
  XML_SetUserData(parser, &count);
  XML_SetStartElementHandler(
      parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(data); });
  if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) != XML_STATUS_OK) {
    std::abort();
  }
  XML_ParserFree(parser);
  return count;
}

// Bytes pugixml allocates for a document (its copy of the text and its nodes).
size_t gPugiBytes = 0;
void* CountingAllocate(size_t size) {
  gPugiBytes += size;
  auto* block = static_cast<size_t*>(std::malloc(size + 16));
  *block = size;
  return reinterpret_cast<char*>(block) + 16;
}
void CountingDeallocate(void* p) {
  std::free(static_cast<char*>(p) - 16);
}

void Run(const Manifest& m, int rounds) {
  double ours = 1e9, pugi = 1e9, expat = 1e9;
  long ourElements = 0, pugiElements = 0, expatElements = 0;
  for (int r = 0; r < rounds; ++r) {
    ours = std::min(ours, Time([&] {
                      installer::XmlDocument doc;
                      if (!doc.LoadFile(m.path, 0, 0)) std::abort();
                      ourElements = doc.NextFree() - 1;
                    }));
    pugi = std::min(pugi, Time([&] {
                      pugi::xml_document doc;
                      if (!doc.load_file(m.path.c_str())) std::abort();
                      pugiElements = 1;
                    }));
    expat = std::min(expat, Time([&] { expatElements = ExpatElements(m.path); }));
  }
  if (ourElements != m.elements || expatElements != m.elements || pugiElements != 1) std::abort();

  // Memory: the reader's table and text, against pugixml's allocations for the same document.
  installer::XmlDocument doc;
  doc.LoadFile(m.path, 0, 0);
  const double tableReserved = 32.0 * doc.Table().Capacity() / m.elements;
  const double textPerElement = 2.0 * doc.DocumentText().size() / m.elements;
  gPugiBytes = 0;
  {
    pugi::xml_document pdoc;
    pdoc.load_file(m.path.c_str());
  }
  const double mb = m.bytes / 1e6;
  std::printf("manifest %.1f MB, %ld elements, best of %d rounds\n", mb, m.elements, rounds);
  std::printf("  XmlDocument::LoadFile  %8.1f MB/s\n", mb / ours);
  std::printf("  pugixml load_file      %8.1f MB/s   ratio ours/pugixml %.2f\n", mb / pugi,
              pugi / ours);
  std::printf("  expat XML_Parse        %8.1f MB/s   ratio ours/expat   %.2f\n", mb / expat,
              expat / ours);
  std::printf(
      "  bytes per element: record 32 (table capacity reserved %.1f), UTF-16 text %.1f, "
      "together %.1f; pugixml %.1f\n",
      tableReserved, textPerElement, tableReserved + textPerElement,
      static_cast<double>(gPugiBytes) / m.elements);
}

}  // namespace

int main(int argc, char** argv) {
  pugi::set_memory_management_functions(CountingAllocate, CountingDeallocate);
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  const std::string path = dir + "/bench_xml_" + std::to_string(getpid()) + ".xml";
  Run(Generate(1u << 20, path), quick ? 3 : 30);
  if (!quick) Run(Generate(100u << 20, path), 3);
  std::remove(path.c_str());
  return 0;
}
