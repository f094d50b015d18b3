// seal_check.cpp - the verification pass before the install, with its progress and message.
#include "installer/seal_check.h"

#include "platform/core/host_env.h"
#include "platform/core/text.h"
#include "platform/core/trace.h"

namespace installer {

std::string TrustedKeysFolder() {
  return platform::StateDirPath() + "/trusted-keys";
}

std::u16string RefusalMessage(const SealReport& report) {
  std::string text = "Error: The package ZK is refused (";
  text += VerdictText(report.verdict);
  text += ") ! Nothing was installed.";
  return platform::Utf8ToUtf16(text);
}

bool CheckPackageSeal(InstallState& state, const TrustSet& trust) {
  platform::DeviceFile package;
  if (OpenPackage(state, &package) != platform::FsError::kOk) return true;
  const SealReport report =
      VerifyPackageSeal(package, trust, [&state](uint64_t done, uint64_t total) {
        state.checkPermille = total == 0 ? 1000 : static_cast<int32_t>(done * 1000 / total);
      });
  for (const auto& problem : trust.problems) {
    platform::Trace("trusted key unusable: %s\r\n", problem.c_str());
  }
  if (!Refuses(report)) {
    state.checkPermille = -1;  // the bar is the entries' from here on
    return true;
  }
  // A refused package leaves the bar where its check stopped.
  ShowMessage(RefusalMessage(report));
  return false;
}

}  // namespace installer
