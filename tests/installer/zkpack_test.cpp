// zkpack end to end: pack a payload, install it into a fresh device root, verify; exit codes.
#include <sys/wait.h>

#include <cstdlib>

#include "install_fixture.h"
#include "installer/package_seal.h"

namespace installer_test {
namespace {

// Unlike ZkpackAuthorTest, stdout and stderr are merged into one file, so the order of messages
// and usage can be checked in one string.
class ZkpackTest : public InstallTest {
 protected:
  // Runs zkpack with `args`; returns its exit code and keeps its output.
  int Zkpack(const std::string& args, const std::string& env = "") {
    // env is a shell prefix of VAR=value assignments, so it applies to this one zkpack run only.
    const std::string command = env + " " + std::string(KIT_BIN_DIR) + "/zkpack " + args + " >" +
                                (base_ / "out.txt").string() + " 2>&1";
    int status = std::system(command.c_str());
    output_ = ReadHost(base_ / "out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output_;
};

TEST_F(ZkpackTest, PackedPayloadInstallsAndVerifies) {
  fs::path payload = base_ / "payload";
  // Nav.exe is 70000 bytes plus "end", 70003 in all, so odd.bin, which follows it, starts at data
  // offset 70003 as the listing below expects.
  WriteHost(payload / "FlashDisk" / "App" / "Nav.exe", std::string(70000, 'n') + "end");
  WriteHost(payload / "FlashDisk" / "App" / "odd.bin", "xyz");
  WriteHost(payload / "FlashDisk" / "FBoot" / "FSTD.DLL", "dll");
  // The manifest says TOTAL 0 and odd.bin claims LEN 99, yet the listing shows TOTAL 4 and LEN=3,
  // and the lowercased fstd.dll path still finds FBoot/FSTD.DLL in the payload.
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
  // Installed files carry lowercased names, while extract keeps the payload's own case.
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
    // The last byte of the package belongs to fstd.dll, the last file in the data area.
    bytes[bytes.size() - 1] ^= 0x55;  // inside fstd.dll, the last file
    WriteHost(zk, bytes);
    // An empty suffix means the package was packed with its seal.
    const bool sealed = *sealing == '\0';
    // verify names the damaged entry in both cases but exits 7 when the seal's digest catches it
    // and 4 when only the word sum does.
    EXPECT_EQ(Zkpack("verify " + zk), sealed ? 7 : 4);
    EXPECT_NE(output_.find("BAD  \\flashdisk\\fboot\\fstd.dll"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("BAD  seal: digest wrong") != std::string::npos, sealed) << output_;
    // Sealed, install refuses before any entry and exits 7; unsealed, it starts installing and
    // exits 5 on the word-sum failure.
    EXPECT_EQ(Zkpack("install " + zk + " --device-root " + root_.string()), sealed ? 7 : 5);
    EXPECT_NE(output_.find(sealed ? "Error: The package ZK is refused (digest wrong) !"
                                  : "---CHECKSUM ERROR:54096::"),
              std::string::npos)
        << output_;
  }
}

// Every bad input ends with its exit code and a message that names the problem (and, for a
// usage error, comes before the usage); nothing aborts.
TEST_F(ZkpackTest, BadInputsNameTheProblem) {
  // bad holds a manifest that is not well formed, ex/FlashDisk is a file where extract needs a
  // folder, and good is a valid package for the cases that must fail later.
  const std::string zk = (base_ / "ZK").string(), bad = (base_ / "bad").string();
  const std::string manifest = (base_ / "m.xml").string(), payload = (base_ / "payload").string();
  const std::string root = root_.string(), missing = (base_ / "missing").string();
  fs::create_directories(payload);
  WriteHost(manifest, Manifest(Entry("\\missing.bin", 1, 0)));
  WriteHost(bad, PackageBuilder().Build("<ZK><unclosed></ZK>"));
  WriteHost(base_ / "ex" / "FlashDisk", "a file where a folder goes");
  WriteHost(base_ / "good.xml", Manifest(Entry("d:\\ROOT\\FlashDisk\\App\\a.bin", 1, 0)));
  WriteHost(base_ / "gp" / "FlashDisk" / "App" / "a.bin", "a");
  const std::string good = (base_ / "good").string();
  ASSERT_EQ(Zkpack("pack --manifest " + (base_ / "good.xml").string() + " --payload " +
                   (base_ / "gp").string() + " -o " + good),
            0)
      << output_;

  struct Case {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {"", 1, "no command given"},
      {"frobnicate", 1, "unknown command 'frobnicate'"},
      {"list", 1, "the package ZK is missing"},
      {"list " + zk + " more", 1, "unexpected argument 'more'"},
      {"verify --bogus", 1, "unknown option '--bogus'"},
      {"install " + zk, 1, "--device-root DIR is missing"},
      {"install " + zk + " --device-root", 1, "--device-root needs a folder"},
      {"pack --manifest " + manifest, 1, "--payload DIR is missing"},
      {"pack --manifest " + manifest + " --payload " + payload + " -o", 1, "-o needs a value"},
      {"list " + zk, 2, zk + ": no such file or directory"},
      {"list " + payload, 2, payload + ": a folder, not a file"},
      {"install " + zk + " --device-root " + root, 2, zk + ": no such file or directory"},
      {"pack --manifest " + payload + " --payload " + payload + " -o " + zk, 2,
       "cannot read manifest " + payload + ": a folder, not a file"},
      {"pack --manifest " + manifest + " --payload " + payload + " -o " + zk, 2,
       "payload file missing for \\missing.bin: " + payload + "/missing.bin: no such file"},
      {"pack --manifest " + manifest + " --payload " + manifest + " -o " + zk, 2,
       manifest + ": a file, not a folder"},
      {"verify " + bad, 3, "manifest not well formed"},
      {"install " + bad + " --device-root " + root, 3, ""},
      {"install " + good + " --device-root " + missing, 6,
       "--device-root " + missing + ": no such folder"},
      {"extract " + good + " " + (base_ / "ex").string(), 6,
       "cannot make the folder \\FlashDisk in " + (base_ / "ex").string() +
           ": not a folder (error 267)"},
      {"pack --manifest " + (base_ / "good.xml").string() + " --payload " +
           (base_ / "gp").string() + " -o " + payload,
       6, "cannot write " + payload + ": a folder, not a file"},
  };
  // "terminate" in the output would mean an uncaught exception ended the run instead of a message
  // and an exit code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Zkpack(c.args), c.code) << output_;
    EXPECT_NE(output_.find(c.says), std::string::npos) << output_;
    EXPECT_EQ(output_.find("terminate"), std::string::npos) << output_;
    if (c.code == 1) {
      EXPECT_LT(output_.find(c.says), output_.find("usage")) << output_;
    }
  }
  // A failed install must not create the device root it was pointed at.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ZkpackTest, EveryCommandAnswersHelpOnStdout) {
  // Each command prints its own usage first and describes exit codes.
  for (const char* command : {"pack", "list", "verify", "extract", "install"}) {
    SCOPED_TRACE(command);
    const std::string usage = std::string("usage: zkpack ") + command;
    EXPECT_EQ(Zkpack(std::string(command) + " --help 2>/dev/null"), 0);
    EXPECT_EQ(output_.find(usage), 0u) << output_;
    EXPECT_NE(output_.find("exit codes"), std::string::npos) << output_;
  }
  // The top-level help also names the environment variables and gives an example.
  EXPECT_EQ(Zkpack("--help"), 0);
  for (const char* part : {"KIT_TRACE", "KIT_UI_LOG", "exit codes", "example"})
    EXPECT_NE(output_.find(part), std::string::npos) << part << "\n" << output_;
}

// A tool, not a dialog: an exported KIT_UI=window without a display changes nothing. The
// summary counts what succeeded and names each failure with its cause and the device's text.
TEST_F(ZkpackTest, InstallEndsWithASummaryWhateverKitUiSays) {
  // Six entries: a.bin installs, b.bin meets a folder in its way, Maps meets a file, Old and
  // Gone.txt are deleted and New\Deep is made, giving 4 installed, 2 failed, 1 file written, 2
  // deleted and 1 folder made.
  fs::path payload = base_ / "payload";
  WriteHost(payload / "FlashDisk" / "App" / "a.bin", "a");
  WriteHost(payload / "FlashDisk" / "App" / "b.bin", "b");
  WriteHost(base_ / "m.xml", Manifest(Entry("d:\\ROOT\\FlashDisk\\App\\a.bin", 1, 0) +
                                      Entry("d:\\ROOT\\FlashDisk\\App\\b.bin", 1, 0) +
                                      Entry("d:\\ROOT\\FlashDisk\\Maps", 0, 0) +
                                      Entry("d:\\ROOT\\FlashDisk\\Old", 0, 1) +
                                      Entry("d:\\ROOT\\FlashDisk\\Gone.txt", 1, 1) +
                                      Entry("d:\\ROOT\\FlashDisk\\New\\Deep", 0, 0)));
  const std::string zk = (base_ / "ZK").string();
  ASSERT_EQ(Zkpack("pack --manifest " + (base_ / "m.xml").string() + " --payload " +
                   payload.string() + " -o " + zk),
            0)
      << output_;
  fs::create_directories(root_ / "FlashDisk" / "App" / "b.bin");  // a folder in the file's way
  WriteHost(root_ / "FlashDisk" / "Maps", "a file in the folder's way");
  WriteHost(root_ / "FlashDisk" / "Old" / "o.txt", "old");
  WriteHost(root_ / "FlashDisk" / "Gone.txt", "gone");

  // stdin from /dev/null means nothing can wait for input; KIT_UI=window with an empty DISPLAY
  // must still end with the text summary and exit 5.
  EXPECT_EQ(Zkpack("install " + zk + " --device-root " + root_.string() + " </dev/null",
                   "KIT_UI=window DISPLAY= KIT_TRACE="),
            5)
      << output_;
  for (const std::string& part : {
           "installed 4 of TOTAL 6 entries into " + root_.string() + ": 2 failed",
           std::string("1 files written, 2 deleted (files or folders), 1 folders made"),
           std::string("failed \\FlashDisk\\App\\b.bin (install): a folder of that name is in "
                       "the way\n         device message: \\flashdisk\\app\\b.bin688: file not "
                       "open !error: sdrwerwef7870"),
           std::string("failed \\FlashDisk\\Maps (create-folders): a file of that name is in the "
                       "way\n         device message: (none"),
       })
    EXPECT_NE(output_.find(part), std::string::npos) << part << "\n" << output_;
  // Trace lines only when asked for.
  EXPECT_EQ(output_.find("FILE="), std::string::npos) << output_;
  EXPECT_EQ(ReadHost(root_ / "FlashDisk" / "App" / "a.bin"), "a");
  EXPECT_TRUE(fs::is_directory(root_ / "FlashDisk" / "New" / "Deep"));
  EXPECT_FALSE(fs::exists(root_ / "FlashDisk" / "Old"));

  // Only with --verbose do the device's trace lines appear.
  EXPECT_EQ(
      Zkpack("install " + zk + " --device-root " + root_.string() + " --verbose", "KIT_TRACE="), 5);
  EXPECT_NE(output_.find("FILE=d:\\ROOT\\FlashDisk\\App\\a.bin"), std::string::npos) << output_;
}

}  // namespace
}  // namespace installer_test

namespace installer_test {
namespace {

// Runs a shell command and returns its stdout, or an empty string if popen fails; fgets reads in
// 256-byte pieces, and appending each piece keeps longer lines whole.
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
  // An unsealed package serves as the baseline for which bytes sealing may change.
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
  // Sealing rewrites the package in place: the size stays the same and only the first kSealSize
  // bytes may differ.
  ASSERT_EQ(Zkpack("seal " + zk + " --key " + key + "-o.pem"), 0) << output_;
  const std::string sealed = ReadHost(zk);
  ASSERT_EQ(sealed.size(), unsealed.size());
  EXPECT_EQ(sealed.substr(installer::kSealSize), unsealed.substr(installer::kSealSize));
  EXPECT_EQ(Zkpack("verify " + zk + " --trust " + key + "-o.pub"), 0) << output_;
  EXPECT_NE(output_.find("(trusted)"), std::string::npos) << output_;

  // The digest is the one sha256sum gives for everything from byte 1989 on.
  const std::string digest = Shell("tail -c +1990 " + zk + " | sha256sum").substr(0, 64);
  // tail -c +1990 starts at the 1990th byte counted from 1, offset 1989 counted from 0; the seal
  // holds the matching digest in its bytes 32 to 63.
  EXPECT_EQ(digest,
            installer::ToHex(reinterpret_cast<const unsigned char*>(sealed.data()) + 32, 32));

  // Our keys: private readable by its owner only, read by openssl, never overwritten.
  ASSERT_EQ(Zkpack("keygen " + key), 0) << output_;
  // Masking with perms::all drops everything but the permission bits, so the key file must be
  // exactly owner read and write.
  EXPECT_EQ(fs::status(key + ".pem").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::system(("openssl pkey -in " + key + ".pem -noout").c_str()), 0);
  const std::string privateKey = ReadHost(key + ".pem");
  // A second keygen under the same name exits 6 and leaves the private key byte for byte as it
  // was.
  EXPECT_EQ(Zkpack("keygen " + key), 6);
  EXPECT_EQ(ReadHost(key + ".pem"), privateKey);

  // Re-signed by our key, the openssl key no longer vouches for the package.
  ASSERT_EQ(Zkpack("seal " + zk + " --key " + key + ".pem"), 0) << output_;
  EXPECT_EQ(Zkpack("verify " + zk + " --trust " + key + ".pub"), 0) << output_;
  // After re-sealing, only the new key's public half is trusted; the openssl key's gives exit 7
  // and names the count of trusted keys.
  EXPECT_EQ(Zkpack("verify " + zk + " --trust " + key + "-o.pub"), 7) << output_;
  EXPECT_NE(output_.find("which is not among the 1 trusted"), std::string::npos) << output_;
  EXPECT_EQ(
      Zkpack("install " + zk + " --device-root " + root_.string() + " --trust " + key + "-o.pub"),
      7);
  // Install with the wrong trusted key exits 7 and writes nothing to the device root.
  EXPECT_FALSE(fs::exists(root_ / "a.bin"));
  // A manifest is not a key: seal exits 2, and the bytes after the seal still equal the unsealed
  // package.
  EXPECT_EQ(Zkpack("seal " + zk + " --key " + (base_ / "m.xml").string()), 2);
  EXPECT_EQ(ReadHost(zk).substr(installer::kSealSize), unsealed.substr(installer::kSealSize));
}

}  // namespace
}  // namespace installer_test
