// ui_log_reader.h - reads a KIT_UI_LOG file (or a kitwin peer log) in tests: one JSON object a
// line, flat, with string, number and null values as the platform writes them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit_test {

class JsonLine {
 public:
  explicit JsonLine(std::string line) : line_(std::move(line)) {}
  const std::string& Raw() const { return line_; }

  // The string value of `key`, unescaped; nothing when absent or not a string.
  std::optional<std::string> Text(std::string_view key) const {
    size_t p = ValueStart(key);
    if (p == std::string::npos || line_[p] != '"') return std::nullopt;
    std::string out;
    for (++p; p < line_.size() && line_[p] != '"'; ++p) {
      if (line_[p] != '\\' || p + 1 >= line_.size()) {
        out.push_back(line_[p]);
        continue;
      }
      char e = line_[++p];
      if (e == 'n')
        out.push_back('\n');
      else if (e == 'r')
        out.push_back('\r');
      else if (e == 't')
        out.push_back('\t');
      else if (e == 'u' && p + 4 < line_.size()) {
        out.push_back(static_cast<char>(std::strtol(line_.substr(p + 1, 4).c_str(), nullptr, 16)));
        p += 4;
      } else
        out.push_back(e);
    }
    return out;
  }

  std::optional<int64_t> Number(std::string_view key) const {
    size_t p = ValueStart(key);
    if (p == std::string::npos || line_[p] == '"' || line_[p] == 'n') return std::nullopt;
    return std::strtoll(line_.c_str() + p, nullptr, 10);
  }

  bool IsNull(std::string_view key) const {
    size_t p = ValueStart(key);
    return p != std::string::npos && line_.compare(p, 4, "null") == 0;
  }

  std::string Event() const { return Text("event").value_or(""); }

 private:
  size_t ValueStart(std::string_view key) const {
    std::string needle = "\"" + std::string(key) + "\":";
    size_t p = line_.find(needle);
    return p == std::string::npos ? p : p + needle.size();
  }
  std::string line_;
};

inline std::vector<JsonLine> ReadJsonLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<JsonLine> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.emplace_back(line);
  return lines;
}

// The lines of one event kind, in order.
inline std::vector<JsonLine> Events(const std::vector<JsonLine>& lines, std::string_view event) {
  std::vector<JsonLine> out;
  for (const auto& l : lines)
    if (l.Event() == event) out.push_back(l);
  return out;
}

}  // namespace kit_test
