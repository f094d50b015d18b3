// The registry store: raw bytes kept as given, names ignoring case, two processes at once.
#include "platform/os/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/scoped_temp.h"

namespace {

using platform::RegistryError;
using platform::RegistryKey;
using platform::RegistryType;
using platform::RegistryValue;

constexpr char kKey[] = "\\System\\StorageManager\\Profiles\\SDMemory";

class RegistryTest : public testing::Test {
 protected:
  kit_test::ScopedTempDir dir_{"kit-registry"};
  kit_test::ScopedEnv env_{"KIT_STATE_DIR", dir_.Path().string()};
};

TEST_F(RegistryTest, ValuesComeBackByteForByteWhateverTheirShape) {
  auto key = RegistryKey::OpenOrCreate(kKey);
  ASSERT_TRUE(key);
  const struct {
    const char* name;
    RegistryValue value;
  } cases[] = {
      {"sz", {RegistryType::kString, platform::RegistryStringBytes("Storage Card")}},
      {"odd", {RegistryType::kString, {'S', 0, 'D'}}},
      {"unterminated", {RegistryType::kString, {'S', 0, 'D', 0}}},
      {"empty", {RegistryType::kString, {}}},
      {"multi", {RegistryType::kMultiString, platform::RegistryMultiStringBytes({"a", "b"})}},
      {"dword", {RegistryType::kDword, {1, 2, 3, 4}}},
      {"binary", {RegistryType::kBinary, {0, '\t', '\n', '%', 0xff}}},
      {"name\twith%odd\rchars", {RegistryType::kExpandString, {'%', 0, 0, 0}}},
  };
  for (const auto& c : cases) ASSERT_EQ(key->Set(c.name, c.value), RegistryError::kOk) << c.name;
  // Another open, spelt differently, sees the same key and values.
  auto again = RegistryKey::OpenOrCreate("system\\STORAGEMANAGER\\profiles\\sdmemory\\");
  ASSERT_TRUE(again);
  for (const auto& c : cases) {
    auto read = again->Query(c.name);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->type, c.value.type) << c.name;
    EXPECT_EQ(read->bytes, c.value.bytes) << c.name;
  }
  EXPECT_EQ(platform::RegistryStringBytes("Ab"), (std::vector<uint8_t>{'A', 0, 'b', 0, 0, 0}));
  EXPECT_EQ(platform::RegistryMultiStringBytes({"a", "b"}),
            (std::vector<uint8_t>{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
}

// A store written by hand (or damaged) never yields an entry the registry could not make: a key
// with backslashes around it is the key the registry opens, and a line without a key, or a value
// without a name, is no entry at all (it would be a key with no name, or a key that loses the
// value's bytes on the next write).
TEST_F(RegistryTest, HandWrittenLinesLoadAsTheRegistryOpensThem) {
  dir_.Write("registry",
             "K\t\\System\\x\\\n"
             "V\t\\System\\x\\\tFOLDER\t1\t41000000\n"
             "K\t\n"
             "K\t\\\n"
             "V\tSystem\\y\t\t1\t4100\n");
  auto listed = platform::ListRegistry();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].key, "System\\x");
  EXPECT_EQ((*listed)[0].name, "FOLDER");
  auto key = RegistryKey::OpenOrCreate("System\\x");
  ASSERT_TRUE(key);
  auto folder = key->Query("FOLDER");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->bytes, (std::vector<uint8_t>{'A', 0, 0, 0}));
}

TEST_F(RegistryTest, MissingValuesDeletionAndListing) {
  auto key = RegistryKey::OpenOrCreate(kKey);
  ASSERT_TRUE(key);
  RegistryError error = RegistryError::kOk;
  EXPECT_FALSE(key->Query("FOLDER", &error));
  EXPECT_EQ(error, RegistryError::kNotFound);
  ASSERT_EQ(key->Set("FOLDER", {RegistryType::kString, {0, 0}}), RegistryError::kOk);
  ASSERT_EQ(key->Set("folder", {RegistryType::kDword, {7, 0, 0, 0}}), RegistryError::kOk);
  auto other = RegistryKey::OpenOrCreate("\\System\\Other");
  ASSERT_TRUE(other);
  ASSERT_EQ(other->Set("X", {RegistryType::kBinary, {1}}), RegistryError::kOk);

  auto below = platform::ListRegistry("\\SYSTEM\\StorageManager");
  ASSERT_TRUE(below);
  ASSERT_EQ(below->size(), 1u);  // one value: "folder" replaced "FOLDER", keeping its spelling
  EXPECT_EQ((*below)[0].key, "System\\StorageManager\\Profiles\\SDMemory");
  EXPECT_EQ((*below)[0].name, "FOLDER");
  EXPECT_EQ((*below)[0].value.type, RegistryType::kDword);

  EXPECT_EQ(key->Delete("Folder"), RegistryError::kOk);
  EXPECT_EQ(key->Delete("Folder"), RegistryError::kNotFound);
  EXPECT_FALSE(key->Query("FOLDER"));
  auto all = platform::ListRegistry();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);      // the emptied key stays, the other key keeps its value
  EXPECT_EQ((*all)[0].name, "X");  // System\Other sorts first
  EXPECT_EQ((*all)[1].key, "System\\StorageManager\\Profiles\\SDMemory");
  EXPECT_TRUE((*all)[1].name.empty());
  EXPECT_FALSE(RegistryKey::OpenOrCreate("\\"));
}

TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 25;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      auto key = RegistryKey::OpenOrCreate(kKey);
      bool ok = key.has_value();
      for (int i = 0; ok && i < kValuesEach; ++i) {
        std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
        ok = key->Set(name, {RegistryType::kString, platform::RegistryStringBytes(name)}) ==
             RegistryError::kOk;
        ok = ok && key->Set("shared", {RegistryType::kDword, {uint8_t(w), 0, 0, 0}}) ==
                       RegistryError::kOk;
      }
      ::_exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto key = RegistryKey::OpenOrCreate(kKey);
  ASSERT_TRUE(key);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValuesEach; ++i) {
      std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
      auto value = key->Query(name);
      ASSERT_TRUE(value) << name;
      EXPECT_EQ(value->bytes, platform::RegistryStringBytes(name));
    }
  auto listed = platform::ListRegistry();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), size_t{kWriters * kValuesEach + 1});
}

}  // namespace
