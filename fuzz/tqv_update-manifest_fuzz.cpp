// Any bytes as an update's manifest, signed with a fixed key so the checks
// past the signature are reached: the parser, the name rule on every path
// and the version comparison. What passes the parser writes back to the
// same bytes; a path that passes the rule cannot leave the root by its
// text; versions compare as an order; the same bytes under a signature of
// other bytes never verify. The journal reader gets the bytes too.
#include <sodium.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "update/up-journal.h"
#include "update/up-manifest.h"
#include "update/up-name.h"
#include "update/up-sign.h"
#include "update/up-version.h"

namespace {

struct FixedKey {
  UpdatePublicKey pk;
  UpdateSecretKey sk;
  FixedKey() {
    if (!updateCryptoReady()) abort();
    unsigned char seed[crypto_sign_SEEDBYTES];
    memset(seed, 0x5a, sizeof seed);
    crypto_sign_seed_keypair(pk.bytes, sk.bytes, seed);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FixedKey key;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string sig = signManifest(text, key.sk);
  if (!manifestSignatureValid(text, sig, key.pk)) abort();
  if (!text.empty()) {
    std::string other = text;
    other[0] ^= 1;
    if (manifestSignatureValid(other, sig, key.pk)) abort();
  }
  UpdateManifest m;
  std::string why;
  if (parseManifest(text, &m, &why)) {
    if (formatManifest(m) != text) abort();
    for (const ManifestFile& f : m.files) {
      if ((f.mode & ~0755u) != 0 || f.size < 0 || f.sha256.size() != 64) abort();
      if (updatePathAllowed(f.path, &why)) {
        if (f.path[0] == '/' || f.path.find("..") == 0 || f.path.find("/.") != std::string::npos) abort();
      }
    }
    int ab = 0, ba = 0;
    if (compareVersions(m.version, m.product, &ab) != compareVersions(m.product, m.version, &ba)) abort();
    if (compareVersions(m.version, m.product, &ab) && ab != -ba) abort();
    if (isVersionText(m.version)) {
      int self = 1;
      if (!compareVersions(m.version, m.version, &self) || self != 0) abort();
    }
  }
  JournalState j;
  if (parseJournal(text, &j, &why)) {
    for (const JournalEntry& e : j.entries)
      if (e.kind != 'D' && e.kind != 'R' && e.kind != 'A') abort();
  }
  return 0;
}
