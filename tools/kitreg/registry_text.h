// registry_text.h - registry values as kitreg reads them from and prints them to a command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/registry.h"

namespace kitreg {

// "sz", "expand_sz", "multi_sz", "dword", "binary".
std::optional<platform::RegistryType> ParseTypeName(std::string_view name);
std::string TypeName(platform::RegistryType type);

// A value from its text: strings as given (a multi-string's strings separated by "|"), a dword
// in decimal or 0x hex, binary as hex digits.
std::optional<platform::RegistryValue> ValueFromText(platform::RegistryType type,
                                                     std::string_view text);

// Hex digits (spaces allowed between bytes) to bytes.
std::optional<std::vector<uint8_t>> BytesFromHex(std::string_view text);

// The value as set takes it; bytes that do not form the type's shape (an odd length, a missing
// terminator, a dword not of 4 bytes) print as "hex:<bytes>".
std::string ValueToText(const platform::RegistryValue& value);

}  // namespace kitreg
