// zkpack end to end: pack a payload, install it into a fresh device root, verify; exit codes.
#include <sys/wait.h>

#include <cstdlib>

#include "install_fixture.h"
#include "installer/package_seal.h"

namespace installer_test {
namespace {

class ZkpackTest : public InstallTest {
 protected:
  // Runs zkpack with `args`; returns its exit code and keeps its output.
  int Zkpack(const std::string& args) {
    const std::string command = std::string(KIT_BIN_DIR) + "/zkpack " + args + " >" +
                                (base_ / "out.txt").string() + " 2>&1";
    int status = std::system(command.c_str());
    output_ = ReadHost(base_ / "out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output_;
};

TEST_F(ZkpackTest, PackedPayloadInstallsAndVerifies) {
  fs::path payload = base_ / "payload";
  WriteHost(payload / "FlashDisk" / "App" / "Nav.exe", std::string(70000, 'n') + "end");
  WriteHost(payload / "FlashDisk" / "App" / "odd.bin", "xyz");
  WriteHost(payload / "FlashDisk" / "FBoot" / "FSTD.DLL", "dll");
  WriteHost(base_ / "m.xml",
            "<?xml version=\"1.0\"?>\n<ZK>\n<TOTAL TOTAL=\"0\"/>\n<G NAME=\"RQ\">\n" +
                Entry("d:\\ROOT\\FlashDisk\\App\\Nav.exe", 1, 0) +
                Entry("d:\\ROOT\\FlashDisk\\App\\odd.bin", 1, 0, "LEN='99' HJY='0'") +
                Entry("d:\\ROOT\\flashdisk\\fboot\\fstd.dll", 1, 0) +
                Entry("d:\\ROOT\\FlashDisk\\Maps", 0, 0) + "</G>\n</ZK>\n");
  const std::string zk = (base_ / "ZK").string();
  ASSERT_EQ(Zkpack("pack --manifest " + (base_ / "m.xml").string() + " --payload " +
                   payload.string() + " -o " + zk),
            0)
      << output_;
  ASSERT_EQ(Zkpack("list " + zk), 0) << output_;
  EXPECT_NE(output_.find("TOTAL 4, 4 entries"), std::string::npos) << output_;
  EXPECT_NE(output_.find("install        \\flashdisk\\app\\odd.bin  LEN=3 OFFSET=70003"),
            std::string::npos)
      << output_;
  ASSERT_EQ(Zkpack("verify " + zk), 0) << output_;
  ASSERT_EQ(Zkpack("install " + zk + " --device-root " + root_.string()), 0) << output_;
  EXPECT_EQ(ReadHost(root_ / "FlashDisk" / "App" / "nav.exe"), std::string(70000, 'n') + "end");
  EXPECT_EQ(ReadHost(root_ / "FlashDisk" / "App" / "odd.bin"), "xyz");
  EXPECT_EQ(ReadHost(root_ / "FlashDisk" / "fboot" / "fstd.dll"), "dll");
  EXPECT_TRUE(fs::is_directory(root_ / "FlashDisk" / "Maps"));
  ASSERT_EQ(Zkpack("extract " + zk + " " + (base_ / "x").string()), 0) << output_;
  EXPECT_EQ(ReadHost(base_ / "x" / "FlashDisk" / "App" / "Nav.exe"),
            std::string(70000, 'n') + "end");

  // One damaged data byte in the (sealed) package: verify names the entry besides the seal's
  // verdict, install refuses before the first entry. Unsealed, install fails on its word sum.
  for (const char* sealing : {"", " --no-seal"}) {
    SCOPED_TRACE(sealing);
    ASSERT_EQ(Zkpack("pack --manifest " + (base_ / "m.xml").string() + " --payload " +
                     payload.string() + " -o " + zk + sealing),
              0)
        << output_;
    std::string bytes = ReadHost(zk);
    bytes[bytes.size() - 1] ^= 0x55;  // inside fstd.dll, the last file
    WriteHost(zk, bytes);
    const bool sealed = *sealing == '\0';
    EXPECT_EQ(Zkpack("verify " + zk), sealed ? 7 : 4);
    EXPECT_NE(output_.find("BAD  \\flashdisk\\fboot\\fstd.dll"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("BAD  seal: digest wrong") != std::string::npos, sealed) << output_;
    EXPECT_EQ(Zkpack("install " + zk + " --device-root " + root_.string()), sealed ? 7 : 5);
    EXPECT_NE(output_.find(sealed ? "Error: The package ZK is refused (digest wrong) !"
                                  : "---CHECKSUM ERROR:54096::"),
              std::string::npos)
        << output_;
  }
}

TEST_F(ZkpackTest, ExitCodes) {
  const std::string zk = (base_ / "ZK").string();
  EXPECT_EQ(Zkpack(""), 1);
  EXPECT_EQ(Zkpack("frobnicate"), 1);
  EXPECT_EQ(Zkpack("list"), 1);
  EXPECT_EQ(Zkpack("list " + zk), 2);
  EXPECT_EQ(Zkpack("install " + zk + " --device-root " + root_.string()), 2);
  WriteHost(zk, PackageBuilder().Build("<ZK><unclosed></ZK>"));
  EXPECT_EQ(Zkpack("verify " + zk), 3);
  EXPECT_EQ(Zkpack("install " + zk + " --device-root " + root_.string()), 3);
  WriteHost(base_ / "m.xml", Manifest(Entry("\\missing.bin", 1, 0)));
  fs::create_directories(base_ / "payload");
  EXPECT_EQ(Zkpack("pack --manifest " + (base_ / "m.xml").string() + " --payload " +
                   (base_ / "payload").string() + " -o " + zk),
            2);
}

}  // namespace
}  // namespace installer_test

namespace installer_test {
namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

TEST_F(ZkpackTest, KeysAndDigestsWorkWithTheStandardTools) {
  const fs::path payload = base_ / "payload";
  WriteHost(payload / "a.bin", std::string(100000, 'a'));
  WriteHost(base_ / "m.xml", Manifest(Entry("\\a.bin", 1, 0)));
  const std::string zk = (base_ / "ZK").string(), key = (base_ / "k").string();
  ASSERT_EQ(Zkpack("pack --manifest " + (base_ / "m.xml").string() + " --payload " +
                   payload.string() + " -o " + zk + " --no-seal"),
            0)
      << output_;
  const std::string unsealed = ReadHost(zk);

  // A key made by openssl seals; only the seal's bytes change.
  ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key + "-o.pem && " +
                         "openssl pkey -in " + key + "-o.pem -pubout -out " + key + "-o.pub")
                            .c_str()),
            0);
  ASSERT_EQ(Zkpack("seal " + zk + " --key " + key + "-o.pem"), 0) << output_;
  const std::string sealed = ReadHost(zk);
  ASSERT_EQ(sealed.size(), unsealed.size());
  EXPECT_EQ(sealed.substr(installer::kSealSize), unsealed.substr(installer::kSealSize));
  EXPECT_EQ(Zkpack("verify " + zk + " --trust " + key + "-o.pub"), 0) << output_;
  EXPECT_NE(output_.find("(trusted)"), std::string::npos) << output_;

  // The digest is the one sha256sum gives for everything from byte 1989 on.
  const std::string digest = Shell("tail -c +1990 " + zk + " | sha256sum").substr(0, 64);
  EXPECT_EQ(digest,
            installer::ToHex(reinterpret_cast<const unsigned char*>(sealed.data()) + 32, 32));

  // Our keys: private readable by its owner only, read by openssl, never overwritten.
  ASSERT_EQ(Zkpack("keygen " + key), 0) << output_;
  EXPECT_EQ(fs::status(key + ".pem").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::system(("openssl pkey -in " + key + ".pem -noout").c_str()), 0);
  const std::string privateKey = ReadHost(key + ".pem");
  EXPECT_EQ(Zkpack("keygen " + key), 6);
  EXPECT_EQ(ReadHost(key + ".pem"), privateKey);

  // Re-signed by our key, the openssl key no longer vouches for the package.
  ASSERT_EQ(Zkpack("seal " + zk + " --key " + key + ".pem"), 0) << output_;
  EXPECT_EQ(Zkpack("verify " + zk + " --trust " + key + ".pub"), 0) << output_;
  EXPECT_EQ(Zkpack("verify " + zk + " --trust " + key + "-o.pub"), 7) << output_;
  EXPECT_NE(output_.find("which is not among the 1 trusted"), std::string::npos) << output_;
  EXPECT_EQ(
      Zkpack("install " + zk + " --device-root " + root_.string() + " --trust " + key + "-o.pub"),
      7);
  EXPECT_FALSE(fs::exists(root_ / "a.bin"));
  EXPECT_EQ(Zkpack("seal " + zk + " --key " + (base_ / "m.xml").string()), 2);
  EXPECT_EQ(ReadHost(zk).substr(installer::kSealSize), unsealed.substr(installer::kSealSize));
}

}  // namespace
}  // namespace installer_test
