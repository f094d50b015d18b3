// zkpack_main.cpp - builds, lists, verifies, extracts and installs install packages "ZK".
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/host_args.h"
#include "tools/zkpack/zkpack.h"
#include "tools/zkpack/zkpack_usage.h"

int main(int argc, char** argv) {
  const std::string usage = zkpack::ToolUsage();
  if (platform::HandleHostArgs(argc, argv, usage)) return zkpack::kExitOk;
  if (argc < 2) {
    platform::ComplainWithUsage("zkpack", "no command given", usage);
    return zkpack::kExitUsage;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  // The command is looked up before help is sought, so "zkpack bogus --help" is a usage error, not
  // help.
  const zkpack::CommandUsage* known = zkpack::FindCommand(command);
  if (known == nullptr) {
    platform::ComplainWithUsage("zkpack", "unknown command '" + command + "'", usage);
    return zkpack::kExitUsage;
  }
  // A help word anywhere after the command wins: "zkpack install ZK --help" prints install's help
  // and runs nothing, even where the word would otherwise be an option's value.
  for (const std::string& arg : args) {
    if (zkpack::IsHelpArg(arg)) {
      std::fputs(zkpack::CommandHelp(*known).c_str(), stdout);
      return zkpack::kExitOk;
    }
  }
  if (command == "pack") return zkpack::RunPack(args);
  if (command == "list") return zkpack::RunList(args);
  if (command == "verify") return zkpack::RunVerify(args);
  if (command == "extract") return zkpack::RunExtract(args);
  if (command == "keygen") return zkpack::RunKeygen(args);
  if (command == "seal") return zkpack::RunSeal(args);
  if (command == "diff") return zkpack::RunDiff(args);
  if (command == "check") return zkpack::RunCheck(args);
  // Only "install" reaches here, since every other name in the command table has a branch above. A
  // table entry added without a branch here would run install.
  return zkpack::RunInstall(args);
}

namespace zkpack {

void Complain(const std::string& message) {
  std::fprintf(stderr, "zkpack: %s\n", message.c_str());
}

}  // namespace zkpack
