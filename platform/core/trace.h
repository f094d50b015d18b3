// trace.h - the debug output channel of the programs.
//
// Trace lines are written exactly as formatted (callers supply their own "\r\n") to the file
// named by KIT_TRACE, appended, or to stderr when it is unset. A back end that draws on the
// terminal moves them into a file instead (SetDefaultTraceFile), so that they do not land
// between the lines of the dialog. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes `text` as one write, so lines from several threads or processes do not interleave.
void TraceWrite(std::string_view text);

// printf-style formatting into one trace write. Longer results than 4 KiB are cut.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// When KIT_TRACE is unset, appends the trace lines to `path` from now on instead of stderr.
// Returns where they go: KIT_TRACE's file, `path`, or "" (stderr, `path` could not be opened).
std::string SetDefaultTraceFile(const std::string& path);

}  // namespace platform
