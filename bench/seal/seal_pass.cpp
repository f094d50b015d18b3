// seal_pass.cpp - runs the installer's verification pass over one package and prints its
// verdict and wall time: "seal good 0.412". Exit code 0 when the seal holds.
#include <chrono>
#include <cstdio>

#include "installer/package_seal.h"
#include "platform/fs/device_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: seal_pass ZK\n", stderr);
    return 1;
  }
  platform::DeviceFile package;
  if (package.OpenHostFile(argv[1], platform::FileOpen::kRead) != platform::FsError::kOk) {
    std::fprintf(stderr, "seal_pass: cannot open %s\n", argv[1]);
    return 2;
  }
  const auto began = std::chrono::steady_clock::now();
  const installer::SealReport report = installer::VerifyPackageSeal(package, {});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%s %.3f\n", installer::VerdictText(report.verdict), seconds);
  return report.verdict == installer::SealVerdict::kGood ? 0 : 3;
}
