// file_answer.h - the path a file-open dialog answers with, in the program's own terms.
//
// Under a device root the programs work in device paths, so the file dialog answers with one,
// as on the device: the user (or a script's "file:") may name a device path ("\Storage
// Card\fw.bin") or a host path inside the root, which becomes its device path. A host path
// outside the root names no file of the device: it is answered as a cancel, and the UI log gets
// a "filerefused" line saying why. Without a device root a host path is made absolute and kept.
// Every back end passes the user's answer through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The path to hand to the program for what the user named, or nothing (cancel).
std::optional<std::string> FileAnswerToProgramPath(std::string_view given);

// The host file behind a path FileAnswerToProgramPath gave, for a back end that looks at it
// (exists? a folder?); nothing when a folder on the way is missing or the path is invalid.
std::optional<std::string> ProgramPathToHost(std::string_view programPath);

}  // namespace platform
