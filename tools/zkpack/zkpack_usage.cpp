// zkpack_usage.cpp - the usage table of zkpack.
#include "tools/zkpack/zkpack_usage.h"

#include "platform/core/host_args.h"
#include "tools/zkpack/zkpack.h"

namespace zkpack {
namespace {

// The order here is the order ToolUsage prints. FindCommand hands out pointers into this static
// array, which stay valid for the whole run. pack's second form begins with two spaces so that it
// lines up under the first form once ToolUsage prefixes the first with two spaces.
constexpr CommandUsage kCommands[] = {
    {"pack",
     "zkpack pack --manifest M.xml --payload DIR -o ZK [--manifest-out FILE] [--strict]\n"
     "              [--key KEY.pem | --no-seal]\n"
     "  zkpack pack --tree DIR --to DEVICE_FOLDER -o ZK [--delete-first] [--total auto|N]\n"
     "              [--manifest-out FILE] [--key KEY.pem | --no-seal]",
     "Fills LEN, OFFSET, HJY and TOTAL of M.xml from the files below DIR (each entry's mapped\n"
     "FILE_PATH, case ignored) and writes the package ZK; --manifest-out keeps the filled\n"
     "manifest. It warns about what the installer would silently do: a group not named RQ,\n"
     "a FILE entry without FILE_FLAG, a path outside d:\\ROOT\\, install targets that differ\n"
     "only in case; no FILE entry at all is an error. --strict makes the warnings errors.\n"
     "With --tree the manifest is made from the folder DIR: every folder (parents first) and\n"
     "every file below it, at DEVICE_FOLDER (\"\\flashdisk\\app\"); names the device would\n"
     "refuse are all named and nothing is written. --delete-first removes DEVICE_FOLDER's\n"
     "tree first; --total auto writes TOTAL (the entry count), --total N writes N.\n"
     "The package is sealed (SHA-256 in its unread header) unless --no-seal;\n"
     "--key KEY.pem also signs it (Ed25519).\n"},
    {"list", "zkpack list ZK",
     "Prints TOTAL, then one line an entry: the installer's action, target, LEN OFFSET HJY.\n"},
    {"verify", "zkpack verify ZK [--trust KEY.pub]...",
     "Checks the package itself: its seal, when it has one (with --trust, a signature by one of\n"
     "the keys is required), and each file's content in ZK against its HJY. It does not look\n"
     "at files installed on a device.\n"},
    {"extract", "zkpack extract ZK DIR",
     "Writes each file of ZK at its FILE_PATH as written below DIR (made if missing).\n"},
    {"install", "zkpack install ZK --device-root DIR [--trust KEY.pub]... [--verbose]",
     "Installs ZK into the device root DIR with the installer's engine, without a dialog\n"
     "(whatever KIT_UI says). A sealed package is checked whole first (trusting --trust keys\n"
     "and the device's <state folder>/trusted-keys/*.pub); a refused one changes nothing.\n"
     "On a terminal a progress bar; the device's trace lines only\n"
     "with --verbose (on stderr) or KIT_TRACE=FILE. Ends with a summary: entries installed,\n"
     "failed (each named, with its cause), deleted, folders made.\n"},
    {"keygen", "zkpack keygen NAME",
     "Makes an Ed25519 key pair: NAME.pem (private, mode 0600) and NAME.pub. Existing files\n"
     "are never replaced.\n"},
    {"seal", "zkpack seal ZK [--key KEY.pem]",
     "Seals an existing package in place (the whole file replaced, never torn); --key also\n"
     "signs it.\n"},
    {"diff", "zkpack diff A B [--table | --json]",
     "What installing B changes compared with A, entry by entry (known by target, case\n"
     "ignored): added, removed, changed (action, LEN or HJY), same. A table of the changes\n"
     "and counts on a terminal, else one JSON object a line for every target.\n"},
    {"check", "zkpack check ZK --device-root DIR",
     "Whether DIR holds what installing ZK leaves: every file with the package's content\n"
     "(length and word sum), every folder made, every DELETE done, nothing left below a\n"
     "folder tree that ZK deletes and fills again. One line a difference; exit 0 only when\n"
     "nothing differs.\n"},
};

// Mirrors the ExitCode enum in zkpack.h. Nothing in the code ties the two together, so a changed
// code must be changed in both.
constexpr char kExitCodes[] =
    "exit codes: 0 ok, 1 usage (unknown command or option, missing or extra argument),\n"
    "            2 cannot read, 3 bad manifest or package, 4 verify: an entry differs,\n"
    "            5 install: an entry failed, 6 cannot write (also: --device-root is not a\n"
    "            folder), 7 verify/install: the seal refuses the package (nothing installed),\n"
    "            8 check: the device root differs from the package\n";

// Appended only to the whole-tool usage and to install's help, the one command that reads these
// variables.
constexpr char kEnvironment[] =
    "environment:\n"
    "  KIT_TRACE=FILE   install: the device's trace lines go to FILE (default: none, or\n"
    "                   stderr with --verbose)\n"
    "  KIT_UI_LOG=FILE  install: every message the engine shows, as a JSON line\n";

constexpr char kExample[] =
    "example:\n"
    "  zkpack pack --manifest kit.xml --payload payload -o ZK && zkpack install ZK "
    "--device-root dev\n"
    "  zkpack pack --tree app --to '\\flashdisk\\app' -o ZK && zkpack check ZK --device-root dev\n";

}  // namespace

// A linear, case-exact search: "Pack" is unknown and gives nullptr.
const CommandUsage* FindCommand(std::string_view name) {
  for (const CommandUsage& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

std::string ToolUsage() {
  std::string text = "usage:\n";
  // Each synopsis is indented two spaces and ended with a newline. append returns the string
  // itself, so the trailing += adds to it.
  for (const CommandUsage& command : kCommands) text.append("  ").append(command.synopsis) += '\n';
  text.append(
          "Builds, lists, verifies, extracts, installs, compares and checks install packages "
          "\"ZK\";\n")
      .append("`zkpack COMMAND --help` says more of one command.\n\n")
      .append(kEnvironment)
      .append(kExitCodes)
      .append(kExample);
  return text;
}

// Every table entry's details end in "\n", so the exit codes start on a line of their own.
std::string CommandHelp(const CommandUsage& command) {
  std::string text = "usage: ";
  text.append(command.synopsis).append("\n").append(command.details);
  if (std::string_view(command.name) == "install") text.append(kEnvironment);
  return text.append(kExitCodes);
}

// Only these two exact forms count; "-help" or "--help=x" are passed on to the command as ordinary
// arguments.
bool IsHelpArg(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

// A command not in the table falls back to the whole-tool usage. A known one gets just its
// synopsis, prefixed "usage: ", after "<command>: <problem>".
int UsageError(std::string_view command, const std::string& problem) {
  const CommandUsage* usage = FindCommand(command);
  std::string synopsis =
      usage != nullptr ? std::string("usage: ") + usage->synopsis + "\n" : ToolUsage();
  platform::ComplainWithUsage("zkpack", std::string(command) + ": " + problem, synopsis);
  return kExitUsage;
}

}  // namespace zkpack
