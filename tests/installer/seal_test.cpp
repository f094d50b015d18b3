// The package seal: a sealed package is checked whole before the install writes anything, and a
// refused one leaves the device exactly as it was.
#include <atomic>
#include <functional>

#include "install_fixture.h"
#include "installer/install_worker.h"
#include "installer/seal_check.h"
#include "platform/fs/fs_fault.h"

namespace installer_test {
namespace {

using installer::InstallOutcome;
using installer::SigningKey;

const std::string kOldTree =
    "FlashDisk/;FlashDisk/App/;FlashDisk/App/b.txt=old b;"
    "FlashDisk/App/nav.bin=old nav;FlashDisk/FBoot/;";
// Words that all differ, so a swap of two changes the file but not its word sum.
const std::string kNav = "AAAABBBBCCCCDDDD" + std::string(40, 'n');

// Makes the seal's own check match again after a field was changed on purpose.
void Recheck(std::string& bytes) {
  const auto check = installer::Sha256(bytes.data(), installer::kSealCheckedPart);
  bytes.replace(installer::kSealCheckedPart, check.size(),
                reinterpret_cast<const char*>(check.data()), check.size());
}

class SealTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    env_.Set("KIT_STATE_DIR", (base_ / "state").string());
    std::string problem;
    a_ = *SigningKey::Generate(&problem);
    b_ = *SigningKey::Generate(&problem);
    PackageBuilder builder;
    const std::string nav = builder.Add(kNav);
    const std::string b = builder.Add("new b");
    manifest_ = Manifest(Entry("\\FlashDisk\\App\\nav.bin", 1, 0, nav) +
                         Entry("\\FlashDisk\\App\\b.txt", 1, 0, b));
    plain_ = builder.Build(manifest_);
  }

  // A device with old targets and card settings, trusting `trusted` (none: no folder).
  void ResetDevice(const std::vector<const SigningKey*>& trusted) {
    fs::remove_all(root_ / "FlashDisk");
    fs::remove_all(base_ / "state");
    WriteHost(root_ / "FlashDisk" / "App" / "nav.bin", "old nav");
    WriteHost(root_ / "FlashDisk" / "App" / "b.txt", "old b");
    fs::create_directories(root_ / "FlashDisk" / "FBoot");
    WriteHost(root_ / "Storage Card" / "Install-OS.ini", "new ini");
    WriteHost(root_ / "Storage Card" / "Install.ini", "old ini");
    for (const SigningKey* key : trusted) {
      std::string pem;
      ASSERT_TRUE(key->PublicPem(&pem));
      WriteHost(base_ / "state" / "trusted-keys" /
                    (installer::ToHex(key->id().data(), key->id().size()) + ".pub"),
                pem);
    }
    messages_.clear();
  }

  InstallOutcome Install() {
    installer::InstallState state;
    state.cardFolder = u"Storage Card";
    state.packagePath = state_.packagePath;
    return installer::InstallWorker(state);
  }

  size_t ManifestAt(const std::string& text) const {
    return installer::kManifestOffset + manifest_.find(text);
  }
  size_t DataAt(size_t offset) const { return installer::kDataAreaGap + manifest_.size() + offset; }

  SigningKey a_, b_;
  std::string manifest_, plain_;
};

TEST_F(SealTest, ADamagedOrUntrustedPackageIsRefusedBeforeItsFirstWrite) {
  auto flip = [](size_t at) { return [at](std::string& p) { p[at] ^= 0x01; }; };
  auto swapWords = [this](std::string& p) {
    std::swap_ranges(p.begin() + DataAt(4), p.begin() + DataAt(8), p.begin() + DataAt(8));
  };
  const std::string swappedNav = "AAAACCCCBBBBDDDD" + kNav.substr(16);
  enum Seal { kNone, kDigest, kSignedA, kSignedB };
  const struct {
    const char* what;
    Seal seal;
    std::vector<const SigningKey*> trusted;
    std::function<void(std::string&)> damage;  // after sealing
    const char* refusal;                       // nothing: installs
    std::string navAfter = kNav;
  } cases[] = {
      {"unsealed, no key trusted: as the device", kNone, {}, {}, nullptr},
      {"sealed, no key trusted", kDigest, {}, {}, nullptr},
      {"signed by a trusted key", kSignedA, {&a_, &b_}, {}, nullptr},
      {"signed, no key trusted: digest only", kSignedB, {}, {}, nullptr},
      {"length field", kSignedA, {}, flip(installer::kLengthFieldOffset), "digest wrong"},
      {"manifest byte", kDigest, {}, flip(ManifestAt("nav.bin")), "digest wrong"},
      {"data byte", kSignedA, {&a_}, flip(DataAt(kNav.size() + 2)), "digest wrong"},
      {"truncated by one byte", kDigest, {}, [](std::string& p) { p.pop_back(); }, "length wrong"},
      {"two words swapped, unsealed: the word sum misses it",
       kNone,
       {},
       swapWords,
       nullptr,
       swappedNav},
      {"two words swapped, sealed", kDigest, {}, swapWords, "digest wrong"},
      {"unknown key", kSignedB, {&a_}, {}, "signed by a key that is not trusted"},
      {"wrong key: the id of a trusted key on another's signature",
       kSignedB,
       {&a_},
       [this](std::string& p) {
         p.replace(96, 8, reinterpret_cast<const char*>(a_.id().data()), 8);
         Recheck(p);
       },
       "signature wrong"},
      {"seal damaged in its digest", kDigest, {}, flip(40), "seal damaged"},
      {"seal damaged in its marker", kDigest, {}, flip(3), "seal damaged"},
      {"unknown seal version",
       kDigest,
       {},
       [](std::string& p) {
         p[16] = 2;
         Recheck(p);
       },
       "unknown seal version"},
      {"unsealed, a key trusted", kNone, {&a_}, {}, "no seal, but a signature is required"},
      {"digest only, a key trusted",
       kDigest,
       {&a_},
       {},
       "seal not signed, but a signature is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDevice(c.trusted);
    std::string package = c.seal == kNone     ? plain_
                          : c.seal == kDigest ? Sealed(plain_, nullptr)
                                              : Sealed(plain_, c.seal == kSignedA ? &a_ : &b_);
    if (c.damage) c.damage(package);
    WritePackage(package);
    const InstallOutcome outcome = Install();
    if (c.refusal != nullptr) {
      EXPECT_EQ(outcome, InstallOutcome::kPackageRefused);
      EXPECT_EQ(messages_,
                std::vector<std::string>{"Error: The package ZK is refused (" +
                                         std::string(c.refusal) + ") ! Nothing was installed."});
      EXPECT_EQ(Tree(root_), kOldTree);  // no new byte, no staged file, no mark
      EXPECT_EQ(ReadHost(root_ / "Storage Card" / "Install.ini"), "old ini");
    } else {
      EXPECT_EQ(outcome, InstallOutcome::kInstalled);
      EXPECT_EQ(messages_, std::vector<std::string>{"Updata complete,Please restart"});
      EXPECT_EQ(ReadHost(root_ / "FlashDisk" / "App" / "nav.bin"), c.navAfter);
      EXPECT_EQ(ReadHost(root_ / "FlashDisk" / "App" / "b.txt"), "new b");
      EXPECT_EQ(ReadHost(root_ / "Storage Card" / "Install.ini"), "new ini");
    }
  }
}

TEST_F(SealTest, AnUnreadableKeyFileStillDemandsASignature) {
  ResetDevice({});
  WriteHost(base_ / "state" / "trusted-keys" / "broken.pub", "not a key");
  WritePackage(plain_);
  EXPECT_EQ(Install(), InstallOutcome::kPackageRefused);
  EXPECT_EQ(Tree(root_), kOldTree);
}

// The pass reads ahead on a second thread: a read that fails there, past the first pieces, still
// refuses the package, and one that never fails gives the whole digest.
TEST_F(SealTest, AReadFailingMidPassRefusesTheSealedPackage) {
  PackageBuilder builder;
  std::string big(3 * 256 * 1024 + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  const std::string package = Sealed(
      builder.Build(Manifest(Entry("\\FlashDisk\\big.bin", 1, 0, builder.Add(big)))), nullptr);
  WritePackage(package);
  for (const int failingRead : {0, 3, 5}) {  // 0: none fails
    SCOPED_TRACE(failingRead);
    platform::DeviceFile file;
    ASSERT_EQ(file.Open("\\Storage Card\\DIREVEVIVOVE\\ZK", platform::FileOpen::kRead),
              platform::FsError::kOk);
    std::atomic<int> reads{0};
    platform::ScopedFsFault fault([&](platform::FsOp op, std::string_view) {
      return op == platform::FsOp::kRead && ++reads == failingRead ? platform::FsError::kReadFault
                                                                   : platform::FsError::kOk;
    });
    const installer::SealReport report = installer::VerifyPackageSeal(file, {});
    EXPECT_EQ(report.verdict, failingRead == 0 ? installer::SealVerdict::kGood
                                               : installer::SealVerdict::kCannotRead);
    EXPECT_EQ(installer::Refuses(report), failingRead != 0);
  }
}

// zkpack pack feeds the digests as it writes (the header's end, the manifest, each file), the
// check in pieces of its own: the split must not matter, least of all around the length field.
TEST_F(SealTest, TheDigestsDoNotDependOnHowTheBytesArrive) {
  const auto* bytes =
      reinterpret_cast<const unsigned char*>(plain_.data()) + installer::kSealedStart;
  const size_t size = plain_.size() - installer::kSealedStart;
  installer::SealHasher whole;
  whole.Add(bytes, size);
  const installer::SealDigests expected = whole.Finish();
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{5}, size_t{4096}}) {
    installer::SealHasher split;
    for (size_t at = 0; at < size; at += piece) split.Add(bytes + at, std::min(piece, size - at));
    const installer::SealDigests got = split.Finish();
    EXPECT_EQ(got.sealedLength, expected.sealedLength) << piece;
    EXPECT_EQ(got.digest, expected.digest) << piece;
    EXPECT_EQ(got.headDigest, expected.headDigest) << piece;
  }
  // The second digest is the manifest section's: the length field through the gap after it.
  const size_t head = installer::kDataAreaGap - installer::kSealedStart + manifest_.size();
  EXPECT_EQ(expected.headDigest, installer::Sha256(bytes, head));
}

TEST_F(SealTest, VerifyReportsWhereTheDamageLies) {
  // Header damage makes the manifest untrustworthy; data damage leaves it usable for naming the
  // entries whose word sums differ.
  for (const bool inHead : {true, false}) {
    std::string package = Sealed(plain_, nullptr);
    package[inHead ? ManifestAt("b.txt") : DataAt(1)] ^= 0x10;
    WritePackage(package);
    platform::DeviceFile file;
    ASSERT_EQ(file.Open("\\Storage Card\\DIREVEVIVOVE\\ZK", platform::FileOpen::kRead),
              platform::FsError::kOk);
    uint64_t last = 0;
    const installer::SealReport report = installer::VerifyPackageSeal(
        file, {}, [&last](uint64_t done, uint64_t total) { last = done == total ? done : 0; });
    EXPECT_EQ(report.verdict, installer::SealVerdict::kDigestWrong);
    EXPECT_EQ(report.headDamaged, inHead);
    EXPECT_EQ(last, package.size() - installer::kSealedStart);  // the pass ran to the end
  }
}

}  // namespace
}  // namespace installer_test
