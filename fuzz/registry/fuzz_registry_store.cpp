// fuzz_registry_store - any bytes as the registry's store file, read and written back through the
// registry's own calls, as kitreg and Sabrel read it. Besides the sanitizers it checks that the
// store loads as a clear error or as entries the registry itself could hold (a key has a name and
// opens as listed, a key listed alone holds no value), that every listed value reads back by its
// name, and that a write-back of an unchanged value keeps every listed entry and is written again
// byte for byte.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/registry.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string& StoreFile() {
  static std::string path;
  return path;
}

std::string ReadStore() {
  std::ifstream in(StoreFile(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Same(const platform::RegistryEntry& a, const platform::RegistryEntry& b) {
  return a.key == b.key && a.name == b.name && a.value.type == b.value.type &&
         a.value.bytes == b.value.bytes;
}

bool SameList(const std::vector<platform::RegistryEntry>& a,
              const std::vector<platform::RegistryEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}

// A key the fuzzer's stores cannot hold: its name has a byte the store always escapes.
constexpr char kProbeKey[] = "Fuzz\tProbe";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                    "/fuzz_registry_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  ::setenv("KIT_STATE_DIR", dir.c_str(), 1);
  ::setenv("KIT_TRACE", "/dev/null", 1);
  StoreFile() = dir + "/registry";
  std::atexit(
      [] { std::filesystem::remove_all(std::filesystem::path(StoreFile()).parent_path()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(StoreFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::optional<std::vector<platform::RegistryEntry>> loaded = platform::ListRegistry();
  if (!loaded) return 0;  // a clear error; nothing more to compare

  // Every listed key opens as it is (opening a key that exists writes nothing) and every listed
  // value reads back by its name.
  const std::string original = ReadStore();
  const platform::RegistryEntry* firstValue = nullptr;
  size_t looked = 0;
  for (const platform::RegistryEntry& e : *loaded) {
    Check(!e.key.empty());
    if (e.name.empty()) {  // a key by itself: no value rides along
      Check(e.value.type == platform::RegistryType::kBinary && e.value.bytes.empty());
    } else if (firstValue == nullptr) {
      firstValue = &e;
    }
    if (++looked > 64) continue;  // enough for a store of a few kilobytes
    std::optional<platform::RegistryKey> key = platform::RegistryKey::OpenOrCreate(e.key);
    Check(key.has_value());
    if (!e.name.empty()) Check(key->Query(e.name).has_value());
  }
  Check(ReadStore() == original);

  // Write the store back: the first value set to what it holds, or a probe key made.
  if (firstValue != nullptr) {
    std::optional<platform::RegistryKey> key = platform::RegistryKey::OpenOrCreate(firstValue->key);
    Check(key.has_value());
    std::optional<platform::RegistryValue> value = key->Query(firstValue->name);
    Check(value.has_value());
    Check(key->Set(firstValue->name, *value) == platform::RegistryError::kOk);
  } else {
    Check(platform::RegistryKey::OpenOrCreate(kProbeKey).has_value());
  }
  std::optional<std::vector<platform::RegistryEntry>> reread = platform::ListRegistry();
  Check(reread.has_value());
  std::vector<platform::RegistryEntry> kept;
  for (platform::RegistryEntry& e : *reread)
    if (e.key != kProbeKey) kept.push_back(std::move(e));
  Check(SameList(kept, *loaded));

  // A store written by the registry is written again the same.
  const std::string written = ReadStore();
  if (firstValue != nullptr) {
    std::optional<platform::RegistryKey> key = platform::RegistryKey::OpenOrCreate(firstValue->key);
    Check(key.has_value());
    std::optional<platform::RegistryValue> value = key->Query(firstValue->name);
    Check(value.has_value() && key->Set(firstValue->name, *value) == platform::RegistryError::kOk);
  } else {
    std::optional<platform::RegistryKey> probe = platform::RegistryKey::OpenOrCreate(kProbeKey);
    Check(probe.has_value() && probe->Set("v", {}) == platform::RegistryError::kOk &&
          probe->Delete("v") == platform::RegistryError::kOk);
  }
  Check(ReadStore() == written);
  return 0;
}
