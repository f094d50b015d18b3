// zkpack_main.cpp - builds, lists, verifies, extracts and installs install packages "ZK".
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/host_args.h"
#include "tools/zkpack/zkpack.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  zkpack pack --manifest M.xml --payload DIR -o ZK [--manifest-out FILE]\n"
    "              [--key KEY.pem | --no-seal]\n"
    "  zkpack list ZK\n"
    "  zkpack verify ZK [--trust KEY.pub]...\n"
    "  zkpack extract ZK DIR\n"
    "  zkpack install ZK --device-root DIR [--trust KEY.pub]...\n"
    "  zkpack keygen NAME\n"
    "  zkpack seal ZK [--key KEY.pem]\n"
    "exit codes: 0 ok, 1 usage, 2 cannot read, 3 bad manifest or package, 4 verify failed,\n"
    "            5 install: an entry failed, 6 cannot write, 7 the seal refuses the package\n";

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, kUsage)) return zkpack::kExitOk;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return zkpack::kExitUsage;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "pack") return zkpack::RunPack(args);
  if (command == "list") return zkpack::RunList(args);
  if (command == "verify") return zkpack::RunVerify(args);
  if (command == "extract") return zkpack::RunExtract(args);
  if (command == "install") return zkpack::RunInstall(args);
  if (command == "keygen") return zkpack::RunKeygen(args);
  if (command == "seal") return zkpack::RunSeal(args);
  std::fputs(kUsage, stderr);
  return zkpack::kExitUsage;
}

namespace zkpack {

void Complain(const std::string& message) {
  std::fprintf(stderr, "zkpack: %s\n", message.c_str());
}

}  // namespace zkpack
