// bench_xml_worst - the manifest shapes that cost the reader most, each at most 1,000,000 bytes
// (the largest manifest a package may carry): time to parse it, as the installer reads its
// manifest, and to walk it with the installer's own walk. Every shape should take well
// under a second; the figures are the best of five runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "installer/install_state.h"
#include "installer/package_extractor.h"
#include "installer/xml/xml_document.h"

namespace {

constexpr size_t kLimit = 1000000;

std::string Repeat(const std::string& piece, size_t budget) {
  std::string out;
  while (out.size() + piece.size() <= budget) out += piece;
  return out;
}

struct Shape {
  const char* name;
  std::string text;
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  // every group named "RQ" walked through its own copy of the document
  shapes.push_back({"empty RQ groups", "<R>" + Repeat("<G NAME='RQ'/>", kLimit - 7) + "</R>"});
  shapes.push_back({"RQ groups of one skipped entry",
                    "<R>" + Repeat("<G NAME='RQ'><E/></G>", kLimit - 7) + "</R>"});
  // open elements, then as many end tags that match none of them
  {
    const size_t n = (kLimit - 7) / 7;
    std::string text = "<R>";
    for (size_t i = 0; i < n; ++i) text += "<a>";
    for (size_t i = 0; i < n; ++i) text += "</b>";
    shapes.push_back({"open elements + unmatched end tags", text + "</R>"});
  }
  // open elements, each end tag closing the outermost, so everything inside is repaired
  {
    const size_t n = (kLimit - 7) / 8;
    std::string text = "<R>";
    for (size_t i = 0; i < n; ++i) text += "<a>";
    for (size_t i = 0; i < n; ++i) text += "</a>";
    shapes.push_back({"deep nest closed in order", text + "</R>"});
  }
  {
    std::string text = "<R>";
    for (size_t i = 0; text.size() + 16 < kLimit / 2; ++i) text += "<x" + std::to_string(i) + ">";
    text += "<y/>";
    shapes.push_back({"distinct open names + end of text", text});
  }
  // under a nest deep enough for the name index, a long name of brackets (each one may end
  // a matched part), then end tags that run along it
  {
    std::string text = "<R>" + Repeat("<w>", 30) + "<a" + std::string(kLimit / 2, '[') + ">";
    text += Repeat("</a" + std::string(31, '[') + ">", kLimit - text.size() - 4) + "</R>";
    shapes.push_back({"bracketed name + end tags along it", text});
  }
  shapes.push_back({"elements without end tags", "<R>" + Repeat("<a>", kLimit - 3)});
  shapes.push_back({"siblings", "<R>" + Repeat("<e/>", kLimit - 7) + "</R>"});
  return shapes;
}

double BestOf(int runs, const std::function<void()>& run) {
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::printf(
        "usage: bench_xml_worst\n  parses and walks the worst manifest shapes of up to "
        "1,000,000 bytes and prints the seconds each takes\n");
    return 0;
  }
  std::printf("%-40s %9s %8s %8s %8s\n", "shape (<= 1,000,000 bytes)", "bytes", "parse", "walk",
              "total");
  for (const Shape& shape : Shapes()) {
    double parse = BestOf(5, [&] {
      installer::XmlDocument doc;
      doc.LoadBytes(shape.text, false);
    });
    installer::InstallState state;
    state.document.LoadBytes(shape.text, false);
    const double walk = BestOf(5, [&] {
      installer::XmlDocument kept(state.document);
      (void)installer::ProcessManifest(state);
      state.document = kept;
    });
    std::printf("%-40s %9zu %7.3fs %7.3fs %7.3fs\n", shape.name, shape.text.size(), parse, walk,
                parse + walk);
  }
  return 0;
}
