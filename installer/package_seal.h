// package_seal.h - the seal in the package's unread header: a digest of everything the
// installer reads, and optionally an Ed25519 signature of the seal.
//
// The installer never reads bytes 0 to 1988, so the seal lives there, stored as is (not lowered
// by 688: the digests read as sha256sum prints them). All numbers little-endian.
//
//   0    16  marker
//   16   4   version (1)
//   20   4   flags: bit 0 set when signed; no other bit is defined
//   24   8   sealed length: the bytes from 1989 to the end of the file
//   32   32  SHA-256 of the bytes from 1989 to the end, exactly as stored
//   64   32  SHA-256 of the bytes from 1989 to 2017 + L: the length field and the manifest
//   96   8   key id: the first 8 bytes of the SHA-256 of the raw 32-byte public key (0 unsigned)
//   104  64  Ed25519 signature of bytes 0 to 103 (0 unsigned)
//   168  32  SHA-256 of bytes 0 to 167: tells a damaged seal from a damaged package
//
// The other header bytes stay as the package had them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/package_format.h"
#include "installer/seal_crypto.h"
#include "platform/fs/device_file.h"

namespace installer {

inline constexpr size_t kSealSize = 200;
inline constexpr size_t kSealSignedPart = 104;   // marker to key id: what the signature covers
inline constexpr size_t kSealCheckedPart = 168;  // everything but the seal's own check
inline constexpr uint32_t kSealVersion = 1;
inline constexpr uint32_t kSealSigned = 1;
inline constexpr int64_t kSealedStart = kLengthFieldOffset;  // the digest's first byte
static_assert(kSealSize <= kLengthFieldOffset);

struct SealDigests {
  uint64_t sealedLength = 0;  // bytes from 1989 to the end
  Sha256Digest digest{};      // of those bytes
  Sha256Digest headDigest{};  // of the length field through the gap after the manifest
};

struct SealFields {
  uint32_t version = kSealVersion;
  uint32_t flags = 0;
  SealDigests digests;
  KeyId keyId{};
  Ed25519Signature signature{};

  bool isSigned() const { return (flags & kSealSigned) != 0; }
};

// Takes the bytes of a package from offset 1989 on, in order, and forms the seal's digests.
class SealHasher {
 public:
  [[nodiscard]] bool ok() const { return whole_.ok() && head_.ok(); }
  void Add(const unsigned char* bytes, size_t size);
  SealDigests Finish();

 private:
  Sha256Stream whole_;
  Sha256Stream head_;
  uint64_t fed_ = 0;
  unsigned char lengthField_[kLengthFieldSize] = {};
  uint64_t headEnd_ = UINT64_MAX;  // known once the length field is in
};

// The seal's 200 bytes for `digests`, signed when `key` is given. False when signing fails.
[[nodiscard]] bool MakeSeal(const SealDigests& digests, const SigningKey* key, std::string* seal);

enum class SealFound {
  kNone,            // no marker: a package made by other tools
  kSealed,          // a seal of this version, whole
  kDamaged,         // a marker (or nearly one) but fields that do not hold together
  kUnknownVersion,  // a whole marker with a version this kit does not know
};

// Reads a seal from the first kSealSize bytes of a package (fewer: no seal).
SealFound ReadSeal(std::string_view header, SealFields* fields);

// The keys a verifier trusts. `required` once any key file is present, even one that could
// not be read: a device set up to demand signatures never falls back to taking any package.
struct TrustSet {
  std::vector<PublicKey> keys;
  bool required = false;
  std::vector<std::string> problems;  // key files that could not be read

  // Adds the key in a PEM file.
  void AddFile(const std::string& path);
  // Adds every "*.pub" in a host folder (a missing folder adds nothing).
  void AddFolder(const std::string& folder);
  const PublicKey* Find(const KeyId& id) const;
};

enum class SealVerdict {
  kUnsealed,        // no seal and none required: the package installs as on the device
  kGood,            // the digest holds, and the signature where one is required
  kCannotRead,      // the package cannot be read (refused when it was found sealed)
  kNotSealed,       // refused: keys are trusted but the package has no seal
  kNotSigned,       // refused: keys are trusted but the seal is not signed
  kKeyNotTrusted,   // refused: signed by a key that is not trusted
  kSignatureWrong,  // refused
  kSealDamaged,     // refused
  kUnknownVersion,  // refused
  kLengthWrong,     // refused: the package is longer or shorter than sealed
  kDigestWrong,     // refused
};

// A few words for each verdict, e.g. "digest wrong".
const char* VerdictText(SealVerdict verdict);

struct SealReport {
  SealVerdict verdict = SealVerdict::kCannotRead;
  SealFound found = SealFound::kNone;
  SealFields seal;
  uint64_t actualLength = 0;  // bytes from 1989 to the end as found
  bool headDamaged = false;   // with kDigestWrong: the length field or manifest differs
  bool signatureChecked = false;
};

// True when the install must stop before it writes anything.
bool Refuses(const SealReport& report);

// Progress of the verification pass: bytes hashed of the bytes to hash.
using SealProgress = std::function<void(uint64_t done, uint64_t total)>;

// Checks a package whole against its seal and `trust`: the signature first (quick), then one
// pass over every byte from 1989 to the end.
SealReport VerifyPackageSeal(platform::DeviceFile& package, const TrustSet& trust,
                             const SealProgress& progress = {});

}  // namespace installer
