// seal_check.h - the installer's check of a sealed package, whole, before the first write.
#pragma once

#include <string>

#include "installer/install_state.h"
#include "installer/package_seal.h"

namespace installer {

// "<state folder>/trusted-keys": every "*.pub" in it is a key the device trusts.
std::string TrustedKeysFolder();

// Checks the package of `state` against `trust`, moving state.checkPermille through the pass
// (back to -1 when the install may go on; where the pass stopped when refused).
// On a refusal shows why and returns false: nothing may be written. A package that cannot be
// opened passes here and fails in ReadManifest, as on the device.
bool CheckPackageSeal(InstallState& state, const TrustSet& trust);

// The refusal's message: "Error: The package ZK is refused (digest wrong) ! Nothing was
// installed."
std::u16string RefusalMessage(const SealReport& report);

}  // namespace installer
