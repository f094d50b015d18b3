// ui_log.h - the UI log: every visible event of the dialogs, for people and end-to-end tests.
//
// When KIT_UI_LOG names a file, each event is appended to it as one JSON object on one line,
// written with one write() so that lines of several threads and processes never interleave.
// Every line starts with "prog" (the program's name, ProgramCaption()), "t_ms" (milliseconds since
// the program started) and "event"; the README lists the events and their keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Milliseconds since the program started (steady clock).
int64_t MillisSinceStart();

// Builds one log line; Write() appends it when the log is enabled and does nothing otherwise.
class UiEvent {
 public:
  explicit UiEvent(std::string_view event);
  UiEvent& Text(std::string_view key, std::string_view value);
  UiEvent& Number(std::string_view key, int64_t value);
  UiEvent& Null(std::string_view key);
  void Write();

  // The line as it would be written, without the newline (for tests).
  const std::string& Line() const { return line_; }

 private:
  void Key(std::string_view key);
  std::string line_;
};

// Appends `text` as a JSON string literal, quotes included; bytes that are not UTF-8 become
// U+FFFD, so the line is valid JSON whatever a path holds.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace platform
