// kitxml refuses what is not a regular file instead of reading it without end.
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "install_fixture.h"
#include "tests/support/child_process.h"

namespace installer_test {
namespace {

TEST_F(InstallTest, KitxmlRefusesFilesThatAreNotRegular) {
  const std::string fifo = (base_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo, base_.string()}) {
    SCOPED_TRACE(path);
    const std::string err = (base_ / "err.txt").string();
    kit_test::ChildProcess kitxml(std::string(KIT_BIN_DIR) + "/kitxml",
                                  {.args = {path}, .stderrPath = err});
    EXPECT_EQ(kitxml.Wait(std::chrono::seconds(10)), 2);
    EXPECT_EQ(ReadHost(err), "kitxml: " + path + " is not a regular file\n");
  }
}

}  // namespace
}  // namespace installer_test
