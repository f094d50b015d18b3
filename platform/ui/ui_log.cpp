// ui_log.cpp - KIT_UI_LOG writer.
#include "platform/ui/ui_log.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/core/text.h"
#include "platform/core/unique_fd.h"
#include "platform/os/program_identity.h"

namespace platform {
namespace {

// Set when this file's statics are initialised, so "t_ms" counts from about the program's start,
// not from the first event.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

}  // namespace

// Whole milliseconds, truncated by duration_cast; the steady clock keeps t_ms from jumping or
// going back when the wall clock is changed.
int64_t MillisSinceStart() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               kProgramStart)
      .count();
}

void AppendJsonString(std::string& out, std::string_view text) {
  // Host paths are bytes, not always UTF-8; JSON text must be. Whatever does not decode
  // becomes U+FFFD, so every line stays readable by a JSON parser.
  const std::string valid = Utf16ToUtf8(Utf8ToUtf16(text));
  out.push_back('"');
  for (unsigned char c : valid) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// After the brace line_ has size 1, which Key uses to know no comma is needed yet; every line thus
// begins with prog, t_ms and event in that order.
UiEvent::UiEvent(std::string_view event) {
  line_.push_back('{');
  Text("prog", ProgramCaption());
  Number("t_ms", MillisSinceStart());
  Text("event", event);
}

void UiEvent::Key(std::string_view key) {
  if (line_.size() > 1) line_.push_back(',');
  AppendJsonString(line_, key);
  line_.push_back(':');
}

UiEvent& UiEvent::Text(std::string_view key, std::string_view value) {
  Key(key);
  AppendJsonString(line_, value);
  return *this;
}

UiEvent& UiEvent::Number(std::string_view key, int64_t value) {
  Key(key);
  line_ += std::to_string(value);
  return *this;
}

UiEvent& UiEvent::Null(std::string_view key) {
  Key(key);
  line_ += "null";
  return *this;
}

// The file is opened for each event and closed when fd leaves scope; an unset or empty KIT_UI_LOG,
// or a file that cannot be opened, drops the event silently.
void UiEvent::Write() {
  const char* path = std::getenv("KIT_UI_LOG");
  if (path == nullptr || *path == '\0') return;
  UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd.valid()) return;
  std::string out;
  out.reserve(line_.size() + 2);
  // The brace and newline go on a copy, so line_ and Line() stay without them.
  out.append(line_).append("}\n", 2);
  ssize_t n;
  do {
    n = ::write(fd.get(), out.data(), out.size());
  } while (n < 0 && errno == EINTR);
}

}  // namespace platform
