// zkpack.h - the subcommands of zkpack and its exit codes.
#pragma once

#include <string>
#include <vector>

namespace zkpack {

// Exit codes, one meaning each (also in the README).
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,          // unknown command or missing argument
  kExitCannotRead = 2,     // manifest, payload file or package cannot be read
  kExitBadManifest = 3,    // manifest not well formed, or a package whose header or manifest is bad
  kExitVerifyFailed = 4,   // verify: an entry's content is missing or differs from its HJY
  kExitInstallFailed = 5,  // install: at least one entry failed
  kExitCannotWrite = 6,    // the package or an extracted file cannot be written
  kExitSealFailed = 7,     // verify/install: the seal refuses the package (nothing installed)
  kExitDiffers = 8,        // check: the device root differs from what the package leaves
};

int RunPack(const std::vector<std::string>& args);
int RunList(const std::vector<std::string>& args);
int RunVerify(const std::vector<std::string>& args);
int RunExtract(const std::vector<std::string>& args);
int RunInstall(const std::vector<std::string>& args);
int RunKeygen(const std::vector<std::string>& args);
int RunSeal(const std::vector<std::string>& args);
int RunDiff(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);

// Prints "zkpack: <message>" on stderr.
void Complain(const std::string& message);

}  // namespace zkpack
