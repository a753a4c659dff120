// The bounds and fixed names of an update: what the update programs accept
// from the update server and where they keep it.
//
// Invariants: every count and size read from the server is compared with
// these before it sizes anything; the names below are the only files of
// an update that are never installed.
#ifndef UPDATE_UP_LIMITS_H
#define UPDATE_UP_LIMITS_H

#include <stdint.h>

// All bytes one run of TQV-U takes from the server, and each file's most.
constexpr int64_t kUpdateMaxBytes = 1LL << 30;
// The time one run of TQV-U gives the whole download, in seconds.
constexpr int kUpdateRunSeconds = 30 * 60;
// Each send and each wait for answer data, header or body, in seconds.
constexpr int kUpdateWaitSeconds = 20;

// The manifest: its most bytes and files.
constexpr int64_t kManifestMaxBytes = 1 << 20;
constexpr int kManifestMaxFiles = 10000;
// An Ed25519 signature and public key, in bytes.
constexpr int kSignatureBytes = 64;
constexpr int kPublicKeyBytes = 32;
constexpr int kSecretKeyBytes = 64;
// A SHA-256 digest in bytes and in hexadecimal digits.
constexpr int kDigestBytes = 32;
constexpr int kDigestHexDigits = 64;

// The installed version text holds at most this many characters (the
// designs' 16-byte buffer).
constexpr int kVersionMaxChars = 15;

// The files of an update that are fetched first and never installed, as
// listed (no folder part) and as staged.
constexpr char kManifestName[] = "update.manifest";
constexpr char kSignatureName[] = "update.sig";
// The publisher's public key below the program folder.
constexpr char kPublicKeyName[] = "update.pub";

// The manifest's first line and its fields.
constexpr char kManifestMagic[] = "TQV-UPDATE 1";

// The product line the update programs report and compare.
constexpr char kProductLine[] = "TQV";

#endif
