/*
 * Reads and writes hexadecimal key files, signs and verifies manifest text, and hashes files, with
 * libsodium doing the cryptography. Both key readers share readKeyFile, and a new key pair goes
 * out through writeKeyFile, whose digits come from hexText, as those of Sha256::hex do.
 * signManifest does not start libsodium itself, so updateCryptoReady must have succeeded before it
 * is called.
 */
#include "update/up-sign.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/fs/fs-replace.h"

static_assert(crypto_sign_BYTES == kSignatureBytes, "an Ed25519 signature is 64 bytes");
static_assert(crypto_sign_PUBLICKEYBYTES == kPublicKeyBytes, "an Ed25519 public key is 32 bytes");
static_assert(crypto_sign_SECRETKEYBYTES == kSecretKeyBytes, "libsodium's Ed25519 secret key is 64 bytes");
static_assert(crypto_hash_sha256_BYTES == kDigestBytes, "SHA-256 is 32 bytes");

namespace {

constexpr size_t kHashPiece = 256 * 1024;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A key file: exactly 2 * n hexadecimal digits and a LF, a regular file
// reached without a link.
bool readKeyFile(const std::string& path, unsigned char* out, size_t n, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *why = path + " cannot be opened: " + strerror(errno);
    return false;
  }
  struct stat st;
  // One byte more than a valid file has, so a longer file gives a different count: for n = 32 a
  // good file reads 65 bytes, a longer one 66.
  std::vector<char> text(2 * n + 2);
  ssize_t got = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = read(fd, text.data(), text.size());
  close(fd);
  bool ok = got == (ssize_t)(2 * n + 1) && text[2 * n] == '\n';
  for (size_t i = 0; ok && i < n; i++) {
    int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    ok = hi >= 0 && lo >= 0;
    // The digits "3f" become 3 * 16 + 15 = 63. After a bad digit out keeps the bytes already
    // decoded, so it is not to be used when the answer is false.
    if (ok) out[i] = (unsigned char)(hi * 16 + lo);
  }
  // The text may hold a secret key's digits, so it is wiped on success and failure alike.
  sodium_memzero(text.data(), text.size());
  if (!ok) *why = path + " is not a key file of " + std::to_string(2 * n) + " hexadecimal digits";
  return ok;
}

bool writeKeyFile(const std::string& path, const unsigned char* bytes, size_t n, std::string* why) {
  // O_EXCL makes an existing file or link fail instead of being overwritten, and mode 0600 applies
  // from creation, before any secret digit is written.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = path + " cannot be made: " + strerror(errno);
    return false;
  }
  std::string text = hexText(bytes, n) + "\n";
  bool ok = fsWriteAll(fd, text) && fsync(fd) == 0;
  sodium_memzero(text.data(), text.size());
  // A late write error can first show at close, so that counts as a failure too.
  if (close(fd) != 0) ok = false;
  if (!ok) *why = path + " cannot be written";
  return ok;
}

}  // namespace

bool updateCryptoReady() { return sodium_init() >= 0; }

UpdateSecretKey::~UpdateSecretKey() { sodium_memzero(bytes, sizeof bytes); }

std::string hexText(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; i++) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

bool readPublicKeyFile(const std::string& path, UpdatePublicKey* key, std::string* why) {
  return readKeyFile(path, key->bytes, sizeof key->bytes, why);
}

bool readSecretKeyFile(const std::string& path, UpdateSecretKey* key, std::string* why) {
  return readKeyFile(path, key->bytes, sizeof key->bytes, why);
}

bool writeNewKeyPair(const std::string& secretPath, const std::string& publicPath, std::string* why) {
  if (!updateCryptoReady()) {
    *why = "libsodium cannot start";
    return false;
  }
  UpdatePublicKey pk;
  UpdateSecretKey sk;
  crypto_sign_keypair(pk.bytes, sk.bytes);
  if (!writeKeyFile(secretPath, sk.bytes, sizeof sk.bytes, why)) return false;
  if (!writeKeyFile(publicPath, pk.bytes, sizeof pk.bytes, why)) {
    // A secret key without its public half is of no use, and left behind it would make the next
    // attempt fail on O_EXCL.
    unlink(secretPath.c_str());
    return false;
  }
  return true;
}

std::string signManifest(const std::string& text, const UpdateSecretKey& key) {
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, (const unsigned char*)text.data(), text.size(), key.bytes);
  return std::string((const char*)sig, sizeof sig);
}

bool manifestSignatureValid(const std::string& text, const std::string& signature, const UpdatePublicKey& key) {
  // crypto_sign_verify_detached takes no signature length and reads 64 bytes, so the size must be
  // checked first.
  if (signature.size() != crypto_sign_BYTES || !updateCryptoReady()) return false;
  return crypto_sign_verify_detached((const unsigned char*)signature.data(), (const unsigned char*)text.data(),
                                     text.size(), key.bytes) == 0;
}

// state_ is a plain byte array cast to libsodium's type below; a larger state would overrun it.
static_assert(sizeof(crypto_hash_sha256_state) <= 128, "the SHA-256 state fits its room");

Sha256::Sha256() {
  updateCryptoReady();
  crypto_hash_sha256_init((crypto_hash_sha256_state*)state_);
}

void Sha256::add(const void* bytes, size_t n) {
  crypto_hash_sha256_update((crypto_hash_sha256_state*)state_, (const unsigned char*)bytes, n);
}

// Finalizing uses up the state, so neither add nor hex may follow on the same object.
std::string Sha256::hex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final((crypto_hash_sha256_state*)state_, digest);
  return hexText(digest, sizeof digest);
}

// Starts at the descriptor's current offset and leaves it open. The size is counted from the bytes
// hashed, so both results describe the same data; they are set only on success.
bool sha256OfDescriptor(int fd, int64_t* size, std::string* hex) {
  std::vector<char> piece(kHashPiece);
  Sha256 h;
  int64_t total = 0;
  for (;;) {
    ssize_t n = read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    h.add(piece.data(), (size_t)n);
    total += n;
  }
  *size = total;
  *hex = h.hex();
  return true;
}
