// package_seal.cpp - writing, reading and checking the seal.
#include "installer/package_seal.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "installer/piece_reader.h"

namespace installer {
namespace {

// Cannot come from a header of zeros or of anything lowered by 688 by chance; the bytes after
// "ZK-SEAL" are those of no text, so no text editor or tool writes them.
constexpr unsigned char kMarker[16] = {0x89, 'Z',  'K',  '-',  'S',  'E',  'A',  'L',
                                       '\r', '\n', 0x1A, '\n', 0xC3, 0x5E, 0x91, 0x07};
// A marker with at most this many bytes changed still counts as a marker, so that a flipped
// bit there is a damaged seal, not a package without one.
constexpr int kMarkerBytesMayDiffer = 4;

// Pieces of the verification pass: large enough to keep calls rare, small enough to stay in
// the processor's cache between the read and the digest.
constexpr size_t kPiece = 256 * 1024;

void PutU32(std::string& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}
void PutU64(std::string& out, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}
uint64_t GetLe(std::string_view in, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in[at + i]);
  return value;
}
template <size_t N>
void Put(std::string& out, size_t at, const std::array<unsigned char, N>& bytes) {
  std::memcpy(out.data() + at, bytes.data(), N);
}
template <size_t N>
void Get(std::string_view in, size_t at, std::array<unsigned char, N>* bytes) {
  std::memcpy(bytes->data(), in.data() + at, N);
}

}  // namespace

void SealHasher::Add(const unsigned char* bytes, size_t size) {
  whole_.Add(bytes, size);
  // The length field (the first bytes fed) tells where the manifest section ends.
  for (size_t i = 0; fed_ + i < kLengthFieldSize && i < size; ++i)
    lengthField_[fed_ + i] = bytes[i];
  if (headEnd_ == UINT64_MAX && fed_ + size >= kLengthFieldSize) {
    unsigned char field[kLengthFieldSize];
    std::memcpy(field, lengthField_, sizeof field);
    RestoreBytes(field, sizeof field);
    const uint64_t length = field[0] | field[1] << 8 | field[2] << 16 | uint64_t{field[3]} << 24;
    headEnd_ = static_cast<uint64_t>(kDataAreaGap - kSealedStart) + length;
  }
  const uint64_t headLimit = headEnd_ == UINT64_MAX ? fed_ + size : headEnd_;
  if (fed_ < headLimit)
    head_.Add(bytes, static_cast<size_t>(std::min<uint64_t>(size, headLimit - fed_)));
  fed_ += size;
}

SealDigests SealHasher::Finish() {
  SealDigests digests;
  digests.sealedLength = fed_;
  digests.digest = whole_.Finish();
  digests.headDigest = head_.Finish();
  return digests;
}

bool MakeSeal(const SealDigests& digests, const SigningKey* key, std::string* seal) {
  std::string out(kSealSize, '\0');
  std::memcpy(out.data(), kMarker, sizeof kMarker);
  PutU32(out, 16, kSealVersion);
  PutU32(out, 20, key != nullptr ? kSealSigned : 0);
  PutU64(out, 24, digests.sealedLength);
  Put(out, 32, digests.digest);
  Put(out, 64, digests.headDigest);
  if (key != nullptr) {
    Put(out, 96, key->id());
    Ed25519Signature signature{};
    if (!key->Sign(std::string_view(out).substr(0, kSealSignedPart), &signature)) return false;
    Put(out, 104, signature);
  }
  Put(out, kSealCheckedPart, Sha256(out.data(), kSealCheckedPart));
  *seal = std::move(out);
  return true;
}

SealFound ReadSeal(std::string_view header, SealFields* fields) {
  if (header.size() < kSealSize) return SealFound::kNone;
  int differ = 0;
  for (size_t i = 0; i < sizeof kMarker; ++i) differ += header[i] != static_cast<char>(kMarker[i]);
  if (differ > kMarkerBytesMayDiffer) return SealFound::kNone;
  if (differ > 0) return SealFound::kDamaged;
  fields->version = static_cast<uint32_t>(GetLe(header, 16, 4));
  // A later version may lay out its fields otherwise: only the marker and version are known.
  if (fields->version != kSealVersion) {
    Sha256Digest check;
    Get(header, kSealCheckedPart, &check);
    // A version field hit by damage is a damaged seal, not a newer one.
    return check == Sha256(header.data(), kSealCheckedPart) ? SealFound::kUnknownVersion
                                                            : SealFound::kDamaged;
  }
  fields->flags = static_cast<uint32_t>(GetLe(header, 20, 4));
  fields->digests.sealedLength = GetLe(header, 24, 8);
  Get(header, 32, &fields->digests.digest);
  Get(header, 64, &fields->digests.headDigest);
  Get(header, 96, &fields->keyId);
  Get(header, 104, &fields->signature);
  Sha256Digest check;
  Get(header, kSealCheckedPart, &check);
  if (check != Sha256(header.data(), kSealCheckedPart)) return SealFound::kDamaged;
  if ((fields->flags & ~kSealSigned) != 0) return SealFound::kDamaged;
  return SealFound::kSealed;
}

void TrustSet::AddFile(const std::string& path) {
  required = true;
  std::string problem;
  if (auto key = PublicKey::LoadPem(path, &problem)) {
    keys.push_back(std::move(*key));
  } else {
    problems.push_back(problem);
  }
}

void TrustSet::AddFolder(const std::string& folder) {
  std::error_code error;
  std::vector<std::string> files;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".pub") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());  // the same problems in the same order every run
  for (const auto& file : files) AddFile(file);
}

const PublicKey* TrustSet::Find(const KeyId& id) const {
  for (const auto& key : keys)
    if (key.id() == id) return &key;
  return nullptr;
}

bool Refuses(const SealReport& report) {
  switch (report.verdict) {
    case SealVerdict::kUnsealed:
    case SealVerdict::kGood:
      return false;
    case SealVerdict::kCannotRead:
      // An unreadable package fails later as on the device; a sealed one read only in part
      // was not checked, and is refused.
      return report.found != SealFound::kNone;
    default:
      return true;
  }
}

const char* VerdictText(SealVerdict verdict) {
  switch (verdict) {
    case SealVerdict::kUnsealed:
      return "no seal";
    case SealVerdict::kGood:
      return "seal good";
    case SealVerdict::kCannotRead:
      return "package cannot be read";
    case SealVerdict::kNotSealed:
      return "no seal, but a signature is required";
    case SealVerdict::kNotSigned:
      return "seal not signed, but a signature is required";
    case SealVerdict::kKeyNotTrusted:
      return "signed by a key that is not trusted";
    case SealVerdict::kSignatureWrong:
      return "signature wrong";
    case SealVerdict::kSealDamaged:
      return "seal damaged";
    case SealVerdict::kUnknownVersion:
      return "unknown seal version";
    case SealVerdict::kLengthWrong:
      return "length wrong";
    case SealVerdict::kDigestWrong:
      return "digest wrong";
  }
  return "unknown";
}

SealReport VerifyPackageSeal(platform::DeviceFile& package, const TrustSet& trust,
                             const SealProgress& progress) {
  SealReport report;
  auto size = package.Size();
  if (!size.ok()) return report;
  const uint64_t fileSize = size.value;
  report.actualLength = fileSize > kSealedStart ? fileSize - kSealedStart : 0;

  std::string header(std::min<uint64_t>(kSealSize, fileSize), '\0');
  auto got = package.ReadAt(0, header.data(), header.size());
  if (!got.ok() || got.value != header.size()) return report;
  report.found = ReadSeal(header, &report.seal);
  switch (report.found) {
    case SealFound::kNone:
      report.verdict = trust.required ? SealVerdict::kNotSealed : SealVerdict::kUnsealed;
      return report;
    case SealFound::kDamaged:
      report.verdict = SealVerdict::kSealDamaged;
      return report;
    case SealFound::kUnknownVersion:
      report.verdict = SealVerdict::kUnknownVersion;
      return report;
    case SealFound::kSealed:
      break;
  }
  if (trust.required) {
    const PublicKey* key = report.seal.isSigned() ? trust.Find(report.seal.keyId) : nullptr;
    if (!report.seal.isSigned()) {
      report.verdict = SealVerdict::kNotSigned;
      return report;
    }
    if (key == nullptr) {
      report.verdict = SealVerdict::kKeyNotTrusted;
      return report;
    }
    if (!key->Verify(std::string_view(header).substr(0, kSealSignedPart), report.seal.signature)) {
      report.verdict = SealVerdict::kSignatureWrong;
      return report;
    }
    report.signatureChecked = true;
  }
  if (report.actualLength != report.seal.digests.sealedLength) {
    report.verdict = SealVerdict::kLengthWrong;
    return report;
  }

  SealHasher hasher;
  const uint64_t total = report.actualLength;
  uint64_t done = 0;
  if (progress) progress(0, total);
  PieceReader reader(package, kSealedStart, total, kPiece);
  size_t pieceSize = 0;
  while (const unsigned char* piece = reader.Next(&pieceSize)) {
    hasher.Add(piece, pieceSize);
    done += pieceSize;
    if (progress) progress(done, total);
  }
  if (reader.failed()) return report;  // kCannotRead
  if (!hasher.ok()) {
    report.verdict = SealVerdict::kCannotRead;
    return report;
  }
  const SealDigests digests = hasher.Finish();
  if (digests.digest != report.seal.digests.digest) {
    report.verdict = SealVerdict::kDigestWrong;
    report.headDamaged = digests.headDigest != report.seal.digests.headDigest;
    return report;
  }
  report.verdict = SealVerdict::kGood;
  return report;
}

}  // namespace installer
