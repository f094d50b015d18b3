// seal_crypto.h - the digest and the signing keys behind the package seal.
//
// The one place that talks to OpenSSL's libcrypto: the rest of the kit sees a digest, a key
// identity and a yes or no, never a crypto library type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace installer {

using Sha256Digest = std::array<unsigned char, 32>;
using Ed25519Signature = std::array<unsigned char, 64>;
// A key's identity: the first 8 bytes of the SHA-256 of its raw 32-byte public key.
using KeyId = std::array<unsigned char, 8>;

// SHA-256 over a stream of pieces.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  // False when the library failed (out of memory); the stream is then useless.
  [[nodiscard]] bool ok() const { return ok_; }
  void Add(const void* bytes, size_t size);
  // The digest of everything added; the stream starts over afterwards.
  Sha256Digest Finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ok_ = false;
};

Sha256Digest Sha256(const void* bytes, size_t size);

// Lower-case hexadecimal, as sha256sum prints a digest.
std::string ToHex(const unsigned char* bytes, size_t size);

// An Ed25519 public key, read from a PEM file ("-----BEGIN PUBLIC KEY-----").
class PublicKey {
 public:
  PublicKey();
  ~PublicKey();
  PublicKey(PublicKey&&) noexcept;
  PublicKey& operator=(PublicKey&&) noexcept;

  // Nothing, with the reason in *problem, when the file cannot be read or holds no Ed25519 key.
  static std::optional<PublicKey> LoadPem(const std::string& path, std::string* problem);

  const KeyId& id() const { return id_; }
  [[nodiscard]] bool Verify(std::string_view message, const Ed25519Signature& signature) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  KeyId id_{};
};

// An Ed25519 private key: made anew, or read from a PEM file such as `openssl genpkey
// -algorithm ed25519` writes.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;

  static std::optional<SigningKey> Generate(std::string* problem);
  static std::optional<SigningKey> LoadPem(const std::string& path, std::string* problem);

  const KeyId& id() const { return id_; }
  [[nodiscard]] bool Sign(std::string_view message, Ed25519Signature* signature) const;
  // The keys as PEM text: the private key as PKCS#8, the public key as SubjectPublicKeyInfo.
  [[nodiscard]] bool PrivatePem(std::string* pem) const;
  [[nodiscard]] bool PublicPem(std::string* pem) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  KeyId id_{};
};

}  // namespace installer
