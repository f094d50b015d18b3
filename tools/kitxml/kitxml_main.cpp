// kitxml - reads an XML file with the installer's reader and prints what it found.
//
//   kitxml [--tree] [--offset N --length L] FILE
//
// Prints "WELLFORMED yes|no" and "RESULT <result text>"; with --tree first one line per element
// in document order: level, name, then name="value" for each attribute of its start tag.
// Exit code: 0 well formed, 1 not well formed, 2 file unreadable, not a regular file, or bad
// arguments.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "installer/xml/xml_document.h"
#include "platform/core/host_args.h"
#include "platform/core/host_file.h"
#include "platform/core/number_text.h"
#include "platform/core/text.h"

namespace {

constexpr char kUsage[] =
    "usage: kitxml [--tree] [--offset N --length L] FILE\n"
    "  --tree                 first one line per element: level, name, attributes\n"
    "  --offset N --length L  read L bytes from byte N, stored lowered by 688 as in a package\n"
    "prints \"WELLFORMED yes|no\" and \"RESULT <result text>\"\n"
    "It reads no environment variables.\n"
    "exit codes: 0 well formed, 1 not well formed, 2 file unreadable or bad arguments\n"
    "example: kitxml --tree manifest.xml\n";

int Usage(const std::string& problem) {
  platform::ComplainWithUsage("kitxml", problem, kUsage);
  return 2;
}

bool ParseInt(const char* text, int32_t& value) {
  auto parsed = platform::ParseSigned(text, INT32_MIN, INT32_MAX);
  if (parsed) value = static_cast<int32_t>(*parsed);
  return parsed.has_value();
}

// Only a regular file has an end to read to: a pipe or a device would be read without bound
// (or block the open). Empty when `path` can be read, else why not.
std::string Unreadable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return "cannot read " + platform::HostPathProblem(path, errno);
  if (!S_ISREG(info.st_mode)) return path + " is not a regular file";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "cannot read " + platform::HostPathProblem(path, errno);
  std::fclose(file);
  return {};
}

// UTF-8 with backslash, double quote and control characters escaped, so a line stays one line.
std::string Escaped(std::u16string_view text) {
  std::string out;
  for (char c : platform::Utf16ToUtf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

void PrintTree(const installer::XmlDocument& doc) {
  std::string line;
  for (installer::ElementPos pos = 1; pos < doc.NextFree(); ++pos) {
    line = std::to_string(doc.Record(pos).Level());
    line += ' ';
    line += Escaped(doc.ElementName(pos));
    for (const auto& attribute : doc.Attributes(pos)) {
      line += ' ';
      line += Escaped(attribute.name);
      line += "=\"";
      line += Escaped(attribute.value);
      line += '"';
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, kUsage)) return 0;
  bool tree = false, haveOffset = false, haveLength = false;
  int32_t offset = 0, length = 0;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tree") == 0) {
      tree = true;
    } else if (std::strcmp(argv[i], "--offset") == 0 || std::strcmp(argv[i], "--length") == 0) {
      const std::string option = argv[i];
      if (i + 1 >= argc) return Usage(option + " needs a value");
      if (!ParseInt(argv[++i], option == "--offset" ? offset : length))
        return Usage(option + " '" + argv[i] + "' is not a number");
      (option == "--offset" ? haveOffset : haveLength) = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage("unknown option '" + std::string(argv[i]) + "'");
    } else if (path.empty()) {
      path = argv[i];
    } else {
      return Usage("unexpected argument '" + std::string(argv[i]) + "' (one FILE at a time)");
    }
  }
  if (path.empty()) return Usage("the FILE to read is missing");
  if (haveOffset != haveLength) return Usage("--offset and --length go together");
  if (const std::string problem = Unreadable(path); !problem.empty()) {
    std::fprintf(stderr, "kitxml: %s\n", problem.c_str());
    return 2;
  }

  installer::XmlDocument doc;
  doc.LoadFile(path, offset, length);
  if (tree) PrintTree(doc);
  const bool wellFormed = doc.IsWellFormed();
  std::printf("WELLFORMED %s\nRESULT %s\n", wellFormed ? "yes" : "no",
              platform::Utf16ToUtf8(doc.ResultText()).c_str());
  return wellFormed ? 0 : 1;
}
