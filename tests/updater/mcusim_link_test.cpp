// mcusim --link PATH: what is at PATH before it starts. Only a link that a simulator made (to a
// pseudo-terminal, left by one that was killed) is replaced; anything else stays as it was and
// the simulator refuses to start. At its end it removes only the link it made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/mcusim_process.h"
#include "tests/support/scoped_temp.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(McusimLink, APathThatIsNotASimulatorsLinkIsRefusedAndKept) {
  kit_test::ScopedTempDir dir("kit-mcusim-link");
  const fs::path other = dir.Write("other.txt", "someone's file");
  struct Case {
    const char* what;
    void (*make)(const fs::path& at, const fs::path& other);
  } cases[] = {
      {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "precious"; }},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"a link to a file",
       [](const fs::path& at, const fs::path& to) { fs::create_symlink(to, at); }},
      {"a dangling link elsewhere",
       [](const fs::path& at, const fs::path&) { fs::create_symlink("/nonexistent/x", at); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path at = fs::path(dir.Path()) / ("port" + std::to_string(n++));
    c.make(at, other);
    const auto before = fs::symlink_status(at).type();
    const std::string content = fs::is_regular_file(fs::symlink_status(at)) ? ReadFile(at) : "";
    kit_test::ChildProcess sim(std::string(KIT_BIN_DIR) + "/mcusim",
                               {.args = {"--link", at.string()},
                                .stdoutPath = dir / "out.txt",
                                .stderrPath = dir / "err.txt"});
    EXPECT_EQ(sim.Wait(std::chrono::seconds(10)), 2);
    const std::string err = ReadFile(dir / "err.txt");
    EXPECT_NE(err.find("mcusim: " + at.string() + " exists and is not a link made by mcusim"),
              std::string::npos)
        << err;
    EXPECT_EQ(fs::symlink_status(at).type(), before);
    if (!content.empty()) {
      EXPECT_EQ(ReadFile(at), content);
    }
    EXPECT_EQ(ReadFile(other), "someone's file");
  }
}

TEST(McusimLink, AnOldSimulatorLinkIsReplacedAndOnlyItsOwnLinkIsRemovedAtTheEnd) {
  {  // a link left by a killed simulator: taken over, and gone at the end
    kit_test::McusimProcess sim;
    fs::create_symlink("/dev/pts/999999", sim.link());
    ASSERT_TRUE(sim.Start());
    EXPECT_TRUE(fs::is_symlink(sim.link()));
    EXPECT_NE(fs::read_symlink(sim.link()).string(), "/dev/pts/999999");
    (void)sim.Stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(sim.link())));
  }
  {  // a file put at the path while it ran is not the simulator's to remove
    kit_test::McusimProcess sim;
    ASSERT_TRUE(sim.Start());
    fs::remove(sim.link());
    std::ofstream(sim.link()) << "put here later";
    (void)sim.Stop();
    EXPECT_EQ(ReadFile(sim.link()), "put here later");
  }
}

}  // namespace
