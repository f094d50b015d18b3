// program_identity.h - who the running program is, in the device's terms.
#pragma once

#include <string>

namespace platform {

// The program's own full path: a device path ("\Storage Card\DIREVEVIVOVE\Sabrel_noauto.exe")
// when its executable lies under the device root, else its host path. The executable is found
// through /proc/self/exe, so a link to it does not count: put a copy or a hard link in the kit.
std::string ProgramPath();

// The executable's name without its extension ("Sabrel_noauto"): the caption of message boxes.
std::string ProgramCaption();

}  // namespace platform
