// manifest_reader.cpp - ReadManifest and the conversions of attribute text.
#include "installer/manifest_reader.h"

#include <climits>
#include <cstdio>
#include <string>

#include "installer/package_format.h"
#include "platform/core/text.h"
#include "platform/fs/device_file.h"

namespace installer {
namespace {

constexpr size_t kDecimalCharsRead = 19;  // the device reads the text into a 20-byte buffer

std::u16string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return platform::Utf8ToUtf16(buffer);
}

}  // namespace

bool ReadManifest(InstallState& state) {
  platform::DeviceFile package;
  if (OpenPackage(state, &package) != platform::FsError::kOk) {
    ShowMessage(u"688: file not open !error path=" + state.packagePath + u" ");
    return false;
  }
  PackageHeader header;
  switch (ReadPackageHeader(package, &header)) {
    case HeaderStatus::kOk:
      break;
    case HeaderStatus::kCutShort:  // a package cut short inside its header has no manifest
      ShowMessage(u"读配置文件失败！fdgds4565");
      return false;
    case HeaderStatus::kTooLong:
      ShowMessage(u"读配置文件失败！fdgdssadfds56759:" + Hex(header.manifestLength));
      return false;
  }
  state.baseoffset = header.baseoffset;

  // Read once through the device file system, so the manifest comes from inside the device
  // root like every other file.
  std::string text;
  const bool read = ReadManifestText(package, header, &text);
  (void)package.Close();  // read only: closing loses nothing
  if (!read || !state.document.LoadBytes(std::move(text), false)) {
    ShowMessage(u"读配置文件失败！fdgds4565");
    return false;
  }
  // The count is read through a copy, which shares the parsed document: the walk starts from
  // the untouched cursor, as from a second load of the same bytes, without parsing them again.
  XmlDocument probe = state.document;
  if (probe.FindChildElement(u"TOTAL")) {
    probe.EnterElement();
    state.totalEntries = ParseDecimalAttribute(probe.GetAttribute(u"TOTAL"));
    probe.LeaveElement();
  }
  return true;
}

int32_t ParseDecimalAttribute(std::u16string_view text) {
  if (text.empty()) return 0;
  std::string bytes;
  for (size_t i = 0; i < text.size() && i < kDecimalCharsRead; ++i)
    bytes.push_back(static_cast<char>(text[i] & 0xFF));
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < bytes.size() && isSpace(bytes[i])) ++i;
  bool negative = false;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
  int64_t value = 0;
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    value = value * 10 + (bytes[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturate, as strtol
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

uint32_t ParseHexAttribute(std::u16string_view text) {
  if (text.empty() || text.size() > 8) return 0;
  unsigned digits[8] = {};
  const size_t start = 8 - text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    // Lower-cased as the device does, beyond ASCII too ("À" counts as "à", 0xE0).
    const unsigned c = platform::ToLowerSimple(text[i]) & 0xFF;
    unsigned value = c;  // any other character counts by its own code
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    digits[start + i] = value;
  }
  uint32_t result = 0;
  for (int b = 0; b < 4; ++b)
    result = result << 8 | ((digits[2 * b] * 16 + digits[2 * b + 1]) & 0xFF);
  return result;
}

std::u16string MapTargetPath(std::u16string_view text) {
  static constexpr std::u16string_view kPrefix = u"d:\\ROOT\\";
  std::u16string mapped;
  size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, kPrefix.size()) == kPrefix) {
      mapped.push_back(u'\\');
      i += kPrefix.size();
    } else {
      mapped.push_back(text[i++]);
    }
  }
  return mapped;
}

}  // namespace installer
