// kitreg - sets, reads, deletes and lists registry values in the state folder (KIT_STATE_DIR).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/host_args.h"
#include "platform/core/host_env.h"
#include "platform/os/registry.h"
#include "tools/kitreg/registry_text.h"

namespace {

constexpr char kUsage[] =
    "usage: kitreg set KEY NAME VALUE [--type sz|expand_sz|multi_sz|dword|binary]\n"
    "       kitreg set KEY NAME --hex BYTES --type T\n"
    "       kitreg get KEY NAME\n"
    "       kitreg delete KEY NAME\n"
    "       kitreg list [KEY]\n"
    "KEY as the device names it under the local-machine root, e.g.\n"
    "\"\\System\\StorageManager\\Profiles\\SDMemory\". Default type sz; a multi_sz VALUE "
    "separates\n"
    "its strings with \"|\"; dword is decimal or 0x hex; binary and --hex are hex digits (raw "
    "bytes,\n"
    "stored as given even when the type's reader would refuse them). get prints the value as set\n"
    "takes it, or \"hex:...\" when its bytes do not form the type. The store lives in the state\n"
    "folder: KIT_STATE_DIR, else <KIT_DEVICE_ROOT>.state, else $XDG_RUNTIME_DIR/kit or "
    "/tmp/kit-<uid>.\n"
    "exit codes: 0 done, 1 no such value, 2 usage, 3 the store cannot be read or written\n"
    "example: kitreg set \"\\System\\StorageManager\\Profiles\\SDMemory\" FOLDER \"Storage "
    "Card\"\n";

// These values are the codes that kUsage lists; ExitFor maps registry errors onto them.
constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStore = 3;

// It returns kExitUsage, so every caller can return the call directly.
int Usage(const std::string& problem) {
  platform::ComplainWithUsage("kitreg", problem, kUsage);
  return kExitUsage;
}

// The problem with the positional arguments of a command that takes `wanted` of them.
std::optional<std::string> CountProblem(std::string_view command,
                                        const std::vector<std::string>& args, size_t wanted,
                                        const char* missing) {
  // For example, "get" with only {"K"} gives "get: KEY or NAME is missing", and with three
  // arguments the third is named as unexpected.
  if (args.size() < wanted) return std::string(command) + ": " + missing + " missing";
  if (args.size() > wanted)
    return std::string(command) + ": unexpected argument '" + args[wanted] + "'";
  return std::nullopt;
}

// kBadName counts as a usage error; kStoreFailed leaves the switch to print the store's own cause
// when there is one, or a generic line otherwise, and then returns 3.
int ExitFor(platform::RegistryError error) {
  switch (error) {
    case platform::RegistryError::kOk:
      return kExitOk;
    case platform::RegistryError::kNotFound:
      std::fputs("kitreg: no such value\n", stderr);
      return kExitNotFound;
    case platform::RegistryError::kBadName:
      std::fputs("kitreg: a key or value name the store cannot keep\n", stderr);
      return kExitUsage;
    case platform::RegistryError::kStoreFailed:
      break;
  }
  const std::string cause = platform::RegistryFailure();
  std::fprintf(stderr, "kitreg: %s\n",
               cause.empty() ? "cannot read or write the registry store" : cause.c_str());
  return kExitStore;
}

// Every command opens its key through OpenOrCreate; on failure the exit code is handed back
// through exitCode and nothing is returned.
std::optional<platform::RegistryKey> OpenKey(const std::string& key, int* exitCode) {
  platform::RegistryError error = platform::RegistryError::kOk;
  auto opened = platform::RegistryKey::OpenOrCreate(key, &error);
  if (!opened) *exitCode = ExitFor(error);
  return opened;
}

// Options may appear anywhere among the positionals, and the word after --type or --hex is taken
// even if it starts with "--"; a repeated option keeps its last value.
int Set(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<std::string> typeName, hex;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--type" || args[i] == "--hex") && i + 1 >= args.size())
      return Usage("set: " + args[i] + " needs a value");
    if (args[i] == "--type") {
      typeName = args[++i];
    } else if (args[i] == "--hex") {
      hex = args[++i];
    } else if (args[i].starts_with("--")) {
      return Usage("set: unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  // With --hex the value comes from the option, so only KEY and NAME are wanted; otherwise VALUE
  // is the third positional.
  if (auto problem = CountProblem("set", positional, hex ? 2u : 3u,
                                  hex ? "KEY or NAME is" : "KEY, NAME or VALUE is"))
    return Usage(*problem);
  if (hex && !typeName) return Usage("set: --hex needs --type");
  auto type = platform::RegistryType::kString;
  if (typeName) {
    auto parsed = kitreg::ParseTypeName(*typeName);
    if (!parsed) return Usage("set: unknown type '" + *typeName + "'");
    type = *parsed;
  }
  std::optional<platform::RegistryValue> value;
  // --hex bytes are kept as given under the named type, without the type's own check; digits that
  // do not parse leave value empty, and the set fails as a value that does not fit.
  if (hex) {
    if (auto bytes = kitreg::BytesFromHex(*hex)) value = platform::RegistryValue{type, *bytes};
  } else {
    value = kitreg::ValueFromText(type, positional[2]);
  }
  if (!value) {
    std::fputs("kitreg: the value does not fit its type\n", stderr);
    return kExitUsage;
  }
  int exitCode = kExitOk;
  auto key = OpenKey(positional[0], &exitCode);
  if (!key) return exitCode;
  return ExitFor(key->Set(positional[1], *value));
}

int Get(const std::vector<std::string>& args) {
  if (auto problem = CountProblem("get", args, 2, "KEY or NAME is")) return Usage(*problem);
  int exitCode = kExitOk;
  auto key = OpenKey(args[0], &exitCode);
  if (!key) return exitCode;
  platform::RegistryError error = platform::RegistryError::kOk;
  auto value = key->Query(args[1], &error);
  if (!value) return ExitFor(error);
  // The output is the type name, a tab, and the value in the text form that set accepts.
  std::printf("%s\t%s\n", kitreg::TypeName(value->type).c_str(),
              kitreg::ValueToText(*value).c_str());
  return kExitOk;
}

int Delete(const std::vector<std::string>& args) {
  if (auto problem = CountProblem("delete", args, 2, "KEY or NAME is")) return Usage(*problem);
  int exitCode = kExitOk;
  auto key = OpenKey(args[0], &exitCode);
  if (!key) return exitCode;
  return ExitFor(key->Delete(args[1]));
}

int List(const std::vector<std::string>& args) {
  if (args.size() > 1) return Usage("list: unexpected argument '" + args[1] + "'");
  auto entries = args.empty() ? platform::ListRegistry() : platform::ListRegistry(args[0]);
  if (!entries) return ExitFor(platform::RegistryError::kStoreFailed);
  // An entry with an empty name stands for a key alone and prints only its path; the others print
  // four tab-separated fields.
  for (const auto& e : *entries) {
    if (e.name.empty()) {
      std::printf("\\%s\n", e.key.c_str());
    } else {
      std::printf("\\%s\t%s\t%s\t%s\n", e.key.c_str(), e.name.c_str(),
                  kitreg::TypeName(e.value.type).c_str(), kitreg::ValueToText(e.value).c_str());
    }
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::HandleHostArgs(argc, argv, kUsage)) return kExitOk;
  std::string_view command = argc > 1 ? argv[1] : "";
  // std::min keeps the start at argv + argc when no command is given, so the range is empty rather
  // than reversed.
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  if (command.empty()) return Usage("no command given");
  if (command != "set" && command != "get" && command != "delete" && command != "list")
    return Usage("unknown command '" + std::string(command) + "'");
  // Only the state folder beside it is used, and it may well be set up before the device
  // folder is made: said, not refused.
  if (auto problem = platform::StateDirProblem())
    std::fprintf(stderr, "kitreg: note: %s; the state folder is %s\n", problem->c_str(),
                 platform::StateDirPath().c_str());
  // Each command function checks its own arguments; anything that reaches the last line is list.
  if (command == "set") return Set(args);
  if (command == "get") return Get(args);
  if (command == "delete") return Delete(args);
  return List(args);
}
