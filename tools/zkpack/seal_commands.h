// seal_commands.h - zkpack's side of the package seal: keys, sealing, and the check that
// verify and install run.
#pragma once

#include <string>
#include <vector>

#include "installer/package_seal.h"

namespace zkpack {

// Checks the package at `path` against its seal and `trust`, with a progress bar on a terminal,
// and prints what it found ("seal: ..."). Problems with key files go to stderr.
installer::SealReport CheckSeal(const std::string& path, const installer::TrustSet& trust);

// Prints the report's line: "seal: good, digest ..., signed by key ... (trusted)" or
// "BAD  seal: digest wrong ...". `sumsFollow`: verify's word sums come next and name the entries.
void PrintSealReport(const installer::SealReport& report, const installer::TrustSet& trust,
                     bool sumsFollow);

// The check before `zkpack install`: kExitOk to go on, else kExitSealFailed after saying why,
// in the installer's words and with the report's detail.
int CheckBeforeInstall(const std::string& path, const installer::TrustSet& trust);

}  // namespace zkpack
