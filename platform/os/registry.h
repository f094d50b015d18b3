// registry.h - the device's registry: keys under the local-machine root holding typed values.
//
// The store is one file, "<state>/registry", shared by every process of the state folder. Each
// value keeps its type and its raw bytes, so that a reader sees exactly what was stored: a string
// of an odd length or without its terminator stays that way. A change rewrites the whole file
// under an exclusive lock and renames it into place, so two processes changing values at once
// lose nothing and a reader never sees a half-written store. A line of the file that cannot be
// read (damaged by hand or by a disk) is kept as it was through every change, and said once.
//
// Keys are named as the device names them ("\System\StorageManager\Profiles\SDMemory"); key
// and value names compare ignoring ASCII case and keep the case they were created with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The device's type codes.
enum class RegistryType : uint32_t {
  kString = 1,        // UTF-16LE text with its terminator
  kExpandString = 2,  // the same, with %VARIABLES% the reader may expand
  kBinary = 3,
  kDword = 4,        // 32-bit little-endian number
  kMultiString = 7,  // UTF-16LE strings, each terminated, the list ended by one more terminator
};

struct RegistryValue {
  RegistryType type = RegistryType::kBinary;
  std::vector<uint8_t> bytes = {};
};

struct RegistryEntry {
  std::string key;   // as stored, without a leading "\"
  std::string name;  // empty for a key that holds no values
  RegistryValue value = {};
};

enum class RegistryError {
  kOk,
  kNotFound,     // no such key or value
  kStoreFailed,  // the state folder or the store file could not be read or written
  kBadName,      // an empty key or value name
};

// An open key. Opening creates the key when it does not exist, as the installer's open does.
class RegistryKey {
 public:
  [[nodiscard]] static std::optional<RegistryKey> OpenOrCreate(std::string_view key,
                                                               RegistryError* error = nullptr);

  // The value's type and bytes, or nothing (with the reason) when missing or unreadable.
  [[nodiscard]] std::optional<RegistryValue> Query(std::string_view name,
                                                   RegistryError* error = nullptr) const;
  [[nodiscard]] RegistryError Set(std::string_view name, const RegistryValue& value) const;
  [[nodiscard]] RegistryError Delete(std::string_view name) const;

  const std::string& Name() const { return key_; }

 private:
  explicit RegistryKey(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

// Every key and value in the store, or those of one key (and the keys below it); sorted.
[[nodiscard]] std::optional<std::vector<RegistryEntry>> ListRegistry(
    std::optional<std::string_view> key = std::nullopt);

// What the last kStoreFailed on this thread was: the file concerned and the cause
// ("cannot write /x/dev.state/registry: No space left on device").
std::string RegistryFailure();

// Helpers for the string types: the UTF-16LE bytes of `text` with its terminator, and of a
// list of strings as a multi-string.
std::vector<uint8_t> RegistryStringBytes(std::string_view utf8);
std::vector<uint8_t> RegistryMultiStringBytes(const std::vector<std::string>& utf8);

}  // namespace platform
