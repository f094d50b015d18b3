// card_folder.cpp - the card folder from the registry and the package beside the program.
#include "installer/card_folder.h"

namespace installer {
namespace {

constexpr size_t kCardFolderBufferBytes = 520;  // 260 UTF-16 units

bool IsStringType(platform::RegistryType type) {
  return type == platform::RegistryType::kString || type == platform::RegistryType::kExpandString ||
         type == platform::RegistryType::kMultiString;
}

}  // namespace

std::optional<std::u16string> CardFolderFromValue(
    const std::optional<platform::RegistryValue>& value) {
  if (!value || value->bytes.size() > kCardFolderBufferBytes || !IsStringType(value->type) ||
      value->bytes.size() % 2 != 0)
    return std::nullopt;
  std::u16string units;
  for (size_t i = 0; i < value->bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(value->bytes[i] | (value->bytes[i + 1] << 8)));
  // A value of no bytes at all is an empty string: there is nothing to be unterminated.
  if (units.empty()) return units;
  const size_t terminators = value->type == platform::RegistryType::kMultiString ? 2 : 1;
  if (units.size() < terminators) return std::nullopt;
  for (size_t i = 0; i < terminators; ++i)
    if (units[units.size() - 1 - i] != 0) return std::nullopt;
  return units.substr(0, units.find(char16_t{0}));
}

void ReadCardFolderName(InstallState& state) {
  state.cardFolder.clear();
  auto key = platform::RegistryKey::OpenOrCreate(kCardFolderKey);
  std::optional<std::u16string> folder;
  if (key) folder = CardFolderFromValue(key->Query(kCardFolderValue));
  state.cardFolder = folder ? *folder : std::u16string(kDefaultCardFolder);
}

std::u16string PackagePathBeside(std::u16string_view programPath) {
  std::u16string path(programPath);
  for (size_t i = path.size(); i-- > 2;) {
    if (path[i] == u'\\') {
      path.resize(i);
      break;
    }
  }
  return path + u"\\ZK";
}

}  // namespace installer
