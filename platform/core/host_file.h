// host_file.h - host files that a tool reads or writes whole, and host errors in words.
//
// Every tool names a failed host file the same way: the path, then the cause in plain words
// ("m.xml: a folder, not a file"; "ZK: permission denied"), never an exception or a bare number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A host errno in plain words, lower case ("no such file or directory").
std::string ErrnoWords(int error);

// "PATH: <words>" for a failed host call on PATH.
std::string HostPathProblem(std::string_view path, int error);

// Reads the regular file `path` whole into `bytes`; on failure the problem, naming the path
// (a folder or another non-file is refused before it is read).
[[nodiscard]] std::optional<std::string> ReadHostFile(const std::string& path, std::string* bytes);

// Writes `bytes` to `path` (created or truncated); on failure the problem, naming the path.
[[nodiscard]] std::optional<std::string> WriteHostFile(const std::string& path,
                                                       std::string_view bytes);

}  // namespace platform
