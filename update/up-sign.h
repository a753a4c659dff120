// Signatures and digests of an update, on libsodium: an Ed25519 signature
// (crypto_sign_detached) over the manifest's exact bytes, and SHA-256
// (crypto_hash_sha256) of every file.
//
// Key files: one line of lower-case hexadecimal digits and a LF; the
// public key 64 digits (32 bytes), the secret key 128 digits (64 bytes,
// libsodium's form: seed and public key), mode 0600 and this user's.
//
// Invariants: a key file is read without following a link and only when it
// is a regular file of the expected length; a secret key is wiped from
// memory when its holder goes. Verification compares nothing by hand: it is
// crypto_sign_verify_detached's answer.
#ifndef UPDATE_UP_SIGN_H
#define UPDATE_UP_SIGN_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "update/up-limits.h"

// Starts libsodium once; false when it cannot start.
bool updateCryptoReady();

struct UpdatePublicKey {
  unsigned char bytes[kPublicKeyBytes] = {};
};

struct UpdateSecretKey {
  unsigned char bytes[kSecretKeyBytes] = {};
  UpdateSecretKey() = default;
  ~UpdateSecretKey();
  UpdateSecretKey(const UpdateSecretKey&) = delete;
  UpdateSecretKey& operator=(const UpdateSecretKey&) = delete;
};

// Lower-case hexadecimal digits of bytes.
std::string hexText(const unsigned char* bytes, size_t n);

bool readPublicKeyFile(const std::string& path, UpdatePublicKey* key, std::string* why);
bool readSecretKeyFile(const std::string& path, UpdateSecretKey* key, std::string* why);
// Makes a new key pair and writes both files (each made anew: an existing
// file is not replaced).
bool writeNewKeyPair(const std::string& secretPath, const std::string& publicPath, std::string* why);

// The 64-byte signature of text.
std::string signManifest(const std::string& text, const UpdateSecretKey& key);
// True only when signature is 64 bytes and signs text under key.
bool manifestSignatureValid(const std::string& text, const std::string& signature, const UpdatePublicKey& key);

// SHA-256 over bytes given piece by piece.
class Sha256 {
 public:
  Sha256();
  void add(const void* bytes, size_t n);
  std::string hex();  // ends the digest
 private:
  alignas(16) unsigned char state_[128];
};

// Reads the descriptor to its end: its size and SHA-256; false on a read
// error.
bool sha256OfDescriptor(int fd, int64_t* size, std::string* hex);

#endif
