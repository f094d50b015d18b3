// registry_text.cpp - parsing and printing registry values for kitreg.
#include "tools/kitreg/registry_text.h"

#include <charconv>
#include <cstdio>

#include "platform/core/text.h"

namespace kitreg {

using platform::RegistryType;
using platform::RegistryValue;

namespace {

// Each command-line type name and its registry type. ParseTypeName and TypeName both scan this
// table, so a pair added here becomes both readable and printable.
constexpr struct {
  const char* name;
  RegistryType type;
} kTypes[] = {
    {"sz", RegistryType::kString},
    {"expand_sz", RegistryType::kExpandString},
    {"multi_sz", RegistryType::kMultiString},
    {"dword", RegistryType::kDword},
    {"binary", RegistryType::kBinary},
};

// Gives two lowercase hex digits per byte with no separators, so {0x0a, 0xff} gives "0aff" and an
// empty vector gives an empty string. `two` holds the two digits plus the terminator snprintf
// writes.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// The UTF-16 units of a well-formed string value without its terminator(s); nothing otherwise.
std::optional<std::u16string> Units(const std::vector<uint8_t>& bytes) {
  // Bytes are read as little-endian pairs, so 41 00 gives the unit 0x0041. An odd byte count
  // cannot hold whole units.
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  for (size_t i = 0; i < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return units;
}

}  // namespace

std::optional<RegistryType> ParseTypeName(std::string_view name) {
  for (const auto& t : kTypes)
    if (name == t.name) return t.type;
  return std::nullopt;
}

std::string TypeName(RegistryType type) {
  for (const auto& t : kTypes)
    if (t.type == type) return t.name;
  // A type missing from kTypes prints as "type" followed by its numeric value, so any stored type
  // still gets a name.
  return "type" + std::to_string(static_cast<uint32_t>(type));
}

std::optional<std::vector<uint8_t>> BytesFromHex(std::string_view text) {
  std::string digits;
  // Spaces are dropped wherever they appear, not only between bytes, so "0a ff" and "0 aff" both
  // give {0x0a, 0xff}.
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  // An empty text passes this check and yields an empty byte vector rather than nothing. An odd
  // digit count is refused.
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, value, 16);
    // The end check refuses a pair whose second character is not a hex digit, which from_chars
    // alone would accept as a one-digit number; for example "0g" stops after the "0".
    if (ec != std::errc() || end != digits.data() + i + 2) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

std::optional<RegistryValue> ValueFromText(RegistryType type, std::string_view text) {
  RegistryValue value{type, {}};
  switch (type) {
    case RegistryType::kString:
    case RegistryType::kExpandString:
      value.bytes = platform::RegistryStringBytes(text);
      return value;
    case RegistryType::kMultiString: {
      std::vector<std::string> strings;
      // Splits on every '|' and keeps empty pieces: "a||b" gives "a", "" and "b", and an empty
      // text gives one empty string.
      for (size_t start = 0;;) {
        size_t bar = text.find('|', start);
        strings.emplace_back(text.substr(start, bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
      }
      value.bytes = platform::RegistryMultiStringBytes(strings);
      return value;
    }
    case RegistryType::kDword: {
      int base = 10;
      // The 0x prefix is taken only when something follows it, so a bare "0x" is read as decimal
      // and fails at the 'x'. from_chars accepts no sign here, so "-1" is refused.
      if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
      }
      uint32_t number = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, base);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
      // Stored little-endian: 0x01020304 becomes the bytes 04 03 02 01.
      for (int i = 0; i < 4; ++i) value.bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
      return value;
    }
    case RegistryType::kBinary:
      if (auto bytes = BytesFromHex(text)) {
        value.bytes = std::move(*bytes);
        return value;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::string ValueToText(const RegistryValue& value) {
  const std::string raw = "hex:" + Hex(value.bytes);
  switch (value.type) {
    case RegistryType::kString:
    case RegistryType::kExpandString: {
      auto units = Units(value.bytes);
      // A string prints as text only when it ends in a zero unit and holds no other zero. Bytes 41
      // 00 00 00 print "A", while 41 00 alone prints "hex:4100".
      if (!units || units->empty() || units->back() != 0) return raw;
      units->pop_back();
      if (units->find(char16_t{0}) != std::u16string::npos) return raw;
      return platform::Utf16ToUtf8(*units);
    }
    case RegistryType::kMultiString: {
      auto units = Units(value.bytes);
      if (!units || units->size() < 2 || (*units)[units->size() - 1] != 0 ||
          (*units)[units->size() - 2] != 0)
        return raw;
      units->resize(units->size() - 2);
      std::string out;
      size_t start = 0;
      // Each zero-ended piece is followed by "|". Units a,0,b,0,0 lose their final pair and print
      // "a|b", and units 0,0 print an empty line.
      for (size_t zero; (zero = units->find(char16_t{0}, start)) != std::u16string::npos;
           start = zero + 1)
        out += platform::Utf16ToUtf8(units->substr(start, zero - start)) + "|";
      return out + platform::Utf16ToUtf8(units->substr(start));
    }
    case RegistryType::kDword: {
      if (value.bytes.size() != 4) return raw;
      uint32_t number = 0;
      // Builds the number from byte 3 down to byte 0, reading them little-endian to match
      // ValueFromText, so 10 00 00 00 prints "16".
      for (int i = 3; i >= 0; --i) number = (number << 8) | value.bytes[static_cast<size_t>(i)];
      return std::to_string(number);
    }
    case RegistryType::kBinary:
      // Binary prints bare hex without the "hex:" prefix, in a form that BytesFromHex accepts
      // back.
      return Hex(value.bytes);
  }
  return raw;
}

}  // namespace kitreg
