// The UI log's lines are JSON, whatever bytes a host path holds.
#include "platform/ui/ui_log.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(UiLog, StringsAreEscapedAndAlwaysUtf8) {
  // U+FFFD in UTF-8; the cases expect two of these for the overlong two-byte pair and one for the
  // whole three-byte surrogate.
  const std::string kReplacement = "\xEF\xBF\xBD";
  // Each case pairs raw input bytes with the exact JSON literal, quotes included, that
  // AppendJsonString must append.
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain \"q\" \\ /x", "\"plain \\\"q\\\" \\\\ /x\""},
      {"tab\tcr\rlf\n\x01", "\"tab\\tcr\\rlf\\n\\u0001\""},
      {"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"/tmp/a\xFF"
       "b.bin",
       "\"/tmp/a" + kReplacement + "b.bin\""},                  // stray byte
      {"x\xC3", "\"x" + kReplacement + "\""},                   // cut sequence
      {"\xC0\xAF", "\"" + kReplacement + kReplacement + "\""},  // overlong "/"
      {"\xED\xA0\x80", "\"" + kReplacement + "\""},             // a surrogate
      {"\xE4\xB8\x41", "\"" + kReplacement + "A\""},            // lead without its tail
  };
  for (const Case& c : cases) {
    // Labels any failure with the expected JSON, so the failing case can be told apart.
    SCOPED_TRACE(c.json);
    std::string out;
    // Appends to out, which starts empty here, so out must equal the literal exactly.
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

TEST(UiLog, EventWithANonUtf8PathIsOneJsonLine) {
  UiEvent event("filedialog");
  // Null chains after Text; the expected substring shows fields joined by commas in the order they
  // were added.
  event.Text("answer", "/tmp/\x80\x81.bin").Null("x");
  const std::string& line = event.Line();
  // An event is one log line, so no newline may appear inside it.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("\"answer\":\"/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.bin\",\"x\":null"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace platform
