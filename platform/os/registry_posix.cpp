// registry_posix.cpp - the registry as a text file in the state folder.
//
// One record a line: "K<TAB>key" for a key, "V<TAB>key<TAB>name<TAB>type<TAB>hex bytes" for a
// value; "%", tab, CR and LF in names are written as %XX. Changes take "registry.lock" (flock)
// for the read-modify-write and rename a complete new file over the old one.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/core/fd_io.h"
#include "platform/core/host_env.h"
#include "platform/core/text.h"
#include "platform/core/trace.h"
#include "platform/core/unique_fd.h"
#include "platform/os/registry.h"

namespace platform {
namespace {

constexpr char kStoreName[] = "/registry";
constexpr char kLockName[] = "/registry.lock";

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

// "\System\x\" and "System\x" name the same key.
std::string NormaliseKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return std::string(key);
}

std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The cause of this thread's last kStoreFailed, with the path it concerns.
thread_local std::string tFailure;

// Records why the store failed (errno read here) and returns kStoreFailed.
RegistryError Failed(const char* what, const std::string& path) {
  tFailure = std::string(what) + " " + path + ": " + std::strerror(errno);
  return RegistryError::kStoreFailed;
}

struct Store {
  std::vector<RegistryEntry> entries;  // a key without values has an entry with an empty name
  // Lines that could not be read, as they were, each with the number of entries read before it:
  // written back in place, so that no change made through this store drops what it cannot read.
  std::vector<std::pair<size_t, std::string>> unreadable;

  RegistryEntry* FindValue(std::string_view key, std::string_view name) {
    for (auto& e : entries)
      if (!e.name.empty() && SameName(e.key, key) && SameName(e.name, name)) return &e;
    return nullptr;
  }
  bool HasKey(std::string_view key) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const RegistryEntry& e) { return SameName(e.key, key); });
  }
  // The stored spelling of `key`, so that values keep joining the key as first created.
  std::string StoredKey(std::string_view key) const {
    for (const auto& e : entries)
      if (SameName(e.key, key)) return e.key;
    return std::string(key);
  }
};

std::optional<std::string> ReadWhole(const std::string& path, bool* missing) {
  *missing = false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    *missing = errno == ENOENT;
    return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// A type code written in decimal, as SaveStore writes it.
std::optional<RegistryType> ParseType(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<RegistryType>(value);
}

// One line of the store as an entry; nothing when it cannot be read.
std::optional<RegistryEntry> ParseLine(std::string_view line) {
  std::vector<std::string_view> f = SplitTabs(line);
  std::optional<std::string> key = f.size() >= 2 ? Unescape(f[1]) : std::nullopt;
  // A key is kept as the registry opens it ("\System\x\" is "System\x"), or its values
  // could never be read; a line that names no key at all is damaged.
  if (key) key = NormaliseKey(*key);
  if (!key || key->empty()) return std::nullopt;
  RegistryEntry entry;
  entry.key = *key;
  if (f[0] == "K" && f.size() == 2) return entry;
  if (f[0] != "V" || f.size() != 5) return std::nullopt;
  std::optional<std::string> name = Unescape(f[2]);
  std::optional<RegistryType> type = ParseType(f[3]);
  std::optional<std::vector<uint8_t>> bytes = FromHex(f[4]);
  if (!name || name->empty() || !type || !bytes) return std::nullopt;
  entry.name = std::move(*name);
  entry.value.type = *type;
  entry.value.bytes = std::move(*bytes);
  return entry;
}

// Says once per process that the store holds lines it cannot read, and that they are kept.
void NoteUnreadable(const std::string& path, const std::vector<size_t>& lineNumbers) {
  static std::atomic<bool> said{false};
  if (lineNumbers.empty() || said.exchange(true)) return;
  std::string numbers;
  for (size_t i = 0; i < lineNumbers.size() && i < 10; ++i)
    numbers += (i == 0 ? "" : ", ") + std::to_string(lineNumbers[i]);
  if (lineNumbers.size() > 10) numbers += ", ...";
  Trace("registry: %zu line%s of %s cannot be read (line %s); kept as %s\r\n", lineNumbers.size(),
        lineNumbers.size() == 1 ? "" : "s", path.c_str(), numbers.c_str(),
        lineNumbers.size() == 1 ? "it is" : "they are");
}

// Nothing when the store exists but cannot be read; a missing store is empty.
std::optional<Store> LoadStore(const std::string& dir) {
  bool missing = false;
  const std::string path = dir + kStoreName;
  std::optional<std::string> text = ReadWhole(path, &missing);
  if (!text) {
    if (missing) return Store{};
    Failed("cannot read", path);
    return std::nullopt;
  }
  Store store;
  std::vector<size_t> unreadableLines;
  std::string_view rest = *text;
  for (size_t number = 1; !rest.empty(); ++number) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) continue;
    if (std::optional<RegistryEntry> entry = ParseLine(line)) {
      store.entries.push_back(std::move(*entry));
    } else {
      store.unreadable.emplace_back(store.entries.size(), std::string(line));
      unreadableLines.push_back(number);
    }
  }
  NoteUnreadable(path, unreadableLines);
  return store;
}

RegistryError SaveStore(const std::string& dir, const Store& store) {
  std::string text;
  auto unreadable = store.unreadable.begin();
  auto putUnreadable = [&](size_t upTo) {
    for (; unreadable != store.unreadable.end() && unreadable->first <= upTo; ++unreadable)
      text += unreadable->second + "\n";
  };
  for (size_t i = 0; i < store.entries.size(); ++i) {
    putUnreadable(i);
    const RegistryEntry& e = store.entries[i];
    if (e.name.empty()) {
      text += "K\t" + Escape(e.key) + "\n";
    } else {
      text += "V\t" + Escape(e.key) + "\t" + Escape(e.name) + "\t" +
              std::to_string(static_cast<uint32_t>(e.value.type)) + "\t" + ToHex(e.value.bytes) +
              "\n";
    }
  }
  putUnreadable(SIZE_MAX);
  const std::string path = dir + kStoreName;
  std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return Failed("cannot write", path);
  IoResult written = WriteAll(fd.get(), text.data(), text.size());
  if (!written.ok()) errno = written.error;
  bool ok = written.ok() && ::fsync(fd.get()) == 0;
  if (::close(fd.Release()) != 0) ok = false;
  if (!ok) {
    RegistryError error = Failed("cannot write", path);
    ::unlink(temp.c_str());
    return error;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    RegistryError error = Failed("cannot replace", path);
    ::unlink(temp.c_str());
    return error;
  }
  return RegistryError::kOk;
}

// Runs `change` on the store under the exclusive lock and saves it when it asks to.
RegistryError Modify(const std::function<RegistryError(Store&, bool& save)>& change) {
  std::string dir = EnsureStateDir();
  if (dir.empty()) return Failed("cannot make the state folder", StateDirPath());
  const std::string lockPath = dir + kLockName;
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock.valid()) return Failed("cannot open the lock", lockPath);
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return Failed("cannot lock", lockPath);
  std::optional<Store> store = LoadStore(dir);
  if (!store) return RegistryError::kStoreFailed;
  bool save = false;
  RegistryError result = change(*store, save);
  if (save) {
    if (RegistryError saved = SaveStore(dir, *store); saved != RegistryError::kOk) return saved;
  }
  return result;  // the lock goes with its descriptor
}

void SetError(RegistryError* out, RegistryError error) {
  if (out != nullptr) *out = error;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::OpenOrCreate(std::string_view key, RegistryError* error) {
  std::string name = NormaliseKey(key);
  if (name.empty()) {
    SetError(error, RegistryError::kBadName);
    return std::nullopt;
  }
  std::string stored = name;
  RegistryError result = Modify([&](Store& store, bool& save) {
    if (store.HasKey(name)) {
      stored = store.StoredKey(name);
    } else {
      store.entries.push_back({name, "", {}});
      save = true;
    }
    return RegistryError::kOk;
  });
  SetError(error, result);
  if (result != RegistryError::kOk) return std::nullopt;
  return RegistryKey(stored);
}

std::optional<RegistryValue> RegistryKey::Query(std::string_view name, RegistryError* error) const {
  std::string dir = StateDirPath();
  std::optional<Store> store = LoadStore(dir);
  if (!store) {
    SetError(error, RegistryError::kStoreFailed);
    return std::nullopt;
  }
  const RegistryEntry* entry = store->FindValue(key_, name);
  if (entry == nullptr) {
    SetError(error, RegistryError::kNotFound);
    return std::nullopt;
  }
  SetError(error, RegistryError::kOk);
  return entry->value;
}

RegistryError RegistryKey::Set(std::string_view name, const RegistryValue& value) const {
  if (name.empty()) return RegistryError::kBadName;
  return Modify([&](Store& store, bool& save) {
    save = true;
    if (RegistryEntry* entry = store.FindValue(key_, name)) {
      entry->value = value;
    } else {
      store.entries.push_back({store.StoredKey(key_), std::string(name), value});
    }
    return RegistryError::kOk;
  });
}

RegistryError RegistryKey::Delete(std::string_view name) const {
  return Modify([&](Store& store, bool& save) {
    RegistryEntry* entry = store.FindValue(key_, name);
    if (entry == nullptr) return RegistryError::kNotFound;
    store.entries.erase(store.entries.begin() + (entry - store.entries.data()));
    if (!store.HasKey(key_)) store.entries.push_back({key_, "", {}});  // the key stays
    save = true;
    return RegistryError::kOk;
  });
}

std::optional<std::vector<RegistryEntry>> ListRegistry(std::optional<std::string_view> key) {
  std::optional<Store> store = LoadStore(StateDirPath());
  if (!store) return std::nullopt;
  std::vector<RegistryEntry> out;
  std::string wanted = key ? NormaliseKey(*key) : std::string();
  auto hasValues = [&](const std::string& k) {
    return std::any_of(store->entries.begin(), store->entries.end(), [&](const RegistryEntry& e) {
      return !e.name.empty() && SameName(e.key, k);
    });
  };
  for (const auto& e : store->entries) {
    if (e.name.empty() && hasValues(e.key)) continue;  // a key shows by itself only when empty
    bool below = wanted.empty() || SameName(e.key, wanted) ||
                 (e.key.size() > wanted.size() && e.key[wanted.size()] == '\\' &&
                  SameName(std::string_view(e.key).substr(0, wanted.size()), wanted));
    if (below) out.push_back(e);  // copied: hasValues still looks at every entry
  }
  auto folded = [](const std::string& s) {
    std::string f = s;
    for (char& c : f) c = FoldAscii(c);
    return f;
  };
  std::stable_sort(out.begin(), out.end(), [&](const RegistryEntry& a, const RegistryEntry& b) {
    return std::pair(folded(a.key), folded(a.name)) < std::pair(folded(b.key), folded(b.name));
  });
  return out;
}

std::string RegistryFailure() {
  return tFailure;
}

std::vector<uint8_t> RegistryStringBytes(std::string_view utf8) {
  std::vector<uint8_t> bytes = RegistryMultiStringBytes({std::string(utf8)});
  bytes.resize(bytes.size() - 2);  // one terminator, not the list's closing one
  return bytes;
}

std::vector<uint8_t> RegistryMultiStringBytes(const std::vector<std::string>& utf8) {
  std::vector<uint8_t> bytes;
  auto put = [&](char16_t unit) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xff));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (const auto& text : utf8) {
    for (char16_t unit : Utf8ToUtf16(text)) put(unit);
    put(0);
  }
  put(0);
  return bytes;
}

}  // namespace platform
