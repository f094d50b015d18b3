// seal_crypto.cpp - SHA-256 and Ed25519 through libcrypto's EVP interfaces.
#include "installer/seal_crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

namespace installer {
namespace {

// Each deleter hands its object back to libcrypto's own free function, so every early return below
// releases what was made.
struct FreeMdContext {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct FreeKey {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct FreeKeyContext {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct FreeBio {
  void operator()(BIO* p) const { BIO_free(p); }
};
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, FreeMdContext>;
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, FreeKeyContext>;
using BioPtr = std::unique_ptr<BIO, FreeBio>;

// The library's last error as text, and its queue cleared for the next caller.
std::string LibraryError() {
  // Takes the oldest queued error and then empties the queue, so a later failure is never
  // described by a stale error; with an empty queue the text is "unknown error".
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Key identity from the raw public key; false unless `key` is an Ed25519 key.
bool IdOf(EVP_PKEY* key, KeyId* id) {
  // Rejects keys of any other algorithm, so a PEM file holding, for instance, an RSA key yields no
  // id and is refused by ReadEd25519Pem.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) return false;
  unsigned char raw[32];
  size_t size = sizeof raw;
  // An Ed25519 public key is exactly 32 raw bytes; any other reported size is taken as failure.
  if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw) return false;
  const Sha256Digest digest = Sha256(raw, size);
  // The id is the first id->size() bytes of the SHA-256 of the raw key.
  std::memcpy(id->data(), digest.data(), id->size());
  return true;
}

// PEM keys are never protected by a pass phrase here: refuse to ask for one.
int NoPassphrase(char*, int, int, void*) {
  // Returning 0 makes loading an encrypted PEM fail instead of prompting on the terminal.
  return 0;
}

// The Ed25519 key in the PEM file `path` with its id; nothing, with `problem` said, otherwise.
KeyPtr ReadEd25519Pem(const std::string& path, bool isPrivate, KeyId* id, std::string* problem) {
  BioPtr file(BIO_new_file(path.c_str(), "r"));
  if (!file) {
    // The file could not be opened: the library's queued error is dropped and the problem names
    // only the path.
    ERR_clear_error();
    *problem = "cannot read key " + path;
    return nullptr;
  }
  KeyPtr key(isPrivate ? PEM_read_bio_PrivateKey(file.get(), nullptr, NoPassphrase, nullptr)
                       : PEM_read_bio_PUBKEY(file.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    *problem = path + " holds no " + (isPrivate ? "private" : "public") + " key in PEM form (" +
               LibraryError() + ")";
    return nullptr;
  }
  if (!IdOf(key.get(), id)) {
    ERR_clear_error();
    *problem = path + " is not an Ed25519 " + (isPrivate ? "private" : "public") + " key";
    return nullptr;
  }
  return key;
}

bool ToPem(EVP_PKEY* key, bool isPrivate, std::string* pem) {
  BioPtr memory(BIO_new(BIO_s_mem()));
  if (!memory) return false;
  // The private key is written unencrypted: no cipher and no pass phrase.
  const int written =
      isPrivate ? PEM_write_bio_PrivateKey(memory.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                : PEM_write_bio_PUBKEY(memory.get(), key);
  if (written != 1) {
    ERR_clear_error();
    return false;
  }
  char* data = nullptr;
  // The returned pointer is into the BIO's own buffer, which is freed when `memory` goes out of
  // scope, so the bytes are copied into `pem` first.
  const long size = BIO_get_mem_data(memory.get(), &data);
  if (size < 0) return false;
  pem->assign(data, static_cast<size_t>(size));
  return true;
}

}  // namespace

struct Sha256Stream::Context {
  MdContextPtr md;
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  context_->md.reset(EVP_MD_CTX_new());
  // If the context cannot be made or initialised, ok_ stays false; Add then does nothing and
  // Finish returns a zeroed digest.
  ok_ = context_->md && EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) == 1;
  if (!ok_) ERR_clear_error();
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Add(const void* bytes, size_t size) {
  // A failure is sticky: once ok_ is false, no later Add reaches the library. Empty adds are
  // skipped.
  if (ok_ && size > 0) ok_ = EVP_DigestUpdate(context_->md.get(), bytes, size) == 1;
}

Sha256Digest Sha256Stream::Finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  if (ok_) ok_ = EVP_DigestFinal_ex(context_->md.get(), digest.data(), &size) == 1 && size == 32;
  // Re-initialising lets the same stream hash a new message after Finish. A failure here also
  // clears ok_, even though the digest already returned was produced.
  if (ok_) ok_ = EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) == 1;
  if (!ok_) ERR_clear_error();
  return digest;
}

Sha256Digest Sha256(const void* bytes, size_t size) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // On failure the digest comes back zeroed, with no separate flag.
  if (EVP_Digest(bytes, size, digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    digest.fill(0);
  }
  return digest;
}

std::string ToHex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    // Lower case, high nibble first, two characters per byte: 0xA7 becomes "a7".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

struct PublicKey::Key {
  KeyPtr pkey;
};

PublicKey::PublicKey() = default;
PublicKey::~PublicKey() = default;
// A moved-from key has no key_, so Verify on it returns false rather than touching a null pointer.
PublicKey::PublicKey(PublicKey&&) noexcept = default;
PublicKey& PublicKey::operator=(PublicKey&&) noexcept = default;

std::optional<PublicKey> PublicKey::LoadPem(const std::string& path, std::string* problem) {
  PublicKey key;
  KeyPtr pkey = ReadEd25519Pem(path, false, &key.id_, problem);
  if (!pkey) return std::nullopt;
  key.key_ = std::make_unique<Key>();
  key.key_->pkey = std::move(pkey);
  return key;
}

bool PublicKey::Verify(std::string_view message, const Ed25519Signature& signature) const {
  // A default-constructed or moved-from key verifies nothing.
  if (!key_) return false;
  MdContextPtr md(EVP_MD_CTX_new());
  // Ed25519 hashes internally: no digest is named, and the message goes in one call.
  const bool good =
      md && EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key_->pkey.get()) == 1 &&
      EVP_DigestVerify(md.get(), signature.data(), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // A rejected signature leaves errors queued, so the queue is cleared on both outcomes.
  ERR_clear_error();
  return good;
}

struct SigningKey::Key {
  KeyPtr pkey;
};

SigningKey::SigningKey() = default;
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

std::optional<SigningKey> SigningKey::Generate(std::string* problem) {
  KeyContextPtr context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* made = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &made) != 1) {
    *problem = "cannot make a key (" + LibraryError() + ")";
    return std::nullopt;
  }
  SigningKey key;
  key.key_ = std::make_unique<Key>();
  key.key_->pkey.reset(made);
  // The freshly made key is already owned by key_, so it is freed on this failure path too.
  if (!IdOf(made, &key.id_)) {
    *problem = "cannot make a key (" + LibraryError() + ")";
    return std::nullopt;
  }
  return key;
}

std::optional<SigningKey> SigningKey::LoadPem(const std::string& path, std::string* problem) {
  SigningKey key;
  KeyPtr pkey = ReadEd25519Pem(path, true, &key.id_, problem);
  if (!pkey) return std::nullopt;
  key.key_ = std::make_unique<Key>();
  key.key_->pkey = std::move(pkey);
  return key;
}

bool SigningKey::Sign(std::string_view message, Ed25519Signature* signature) const {
  if (!key_) return false;
  MdContextPtr md(EVP_MD_CTX_new());
  // `size` goes in as the buffer's capacity and comes back as the bytes written; anything other
  // than the full 64-byte signature counts as failure.
  size_t size = signature->size();
  const bool good =
      md && EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key_->pkey.get()) == 1 &&
      EVP_DigestSign(md.get(), signature->data(), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
      size == signature->size();
  ERR_clear_error();
  return good;
}

bool SigningKey::PrivatePem(std::string* pem) const {
  // Both PEM exports return false for a key with nothing loaded.
  return key_ && ToPem(key_->pkey.get(), true, pem);
}

bool SigningKey::PublicPem(std::string* pem) const {
  return key_ && ToPem(key_->pkey.get(), false, pem);
}

}  // namespace installer
