// The checks an update must pass before anything of it is installed:
//   1 the Ed25519 signature over the manifest's exact bytes, under the
//     installation's key <app_path>/update.pub
//   2 the manifest's product is the installation's product line (pline)
//   3 its version is the one announced (the list's for TQV-U, the command
//     line's for updapply) and newer than the installed version
//   4 every path passes the name rule and reaches no link of the tree
//   5 every manifest file is listed with the same size, and nothing else
//     is listed (TQV-U only: updapply has no list)
//   6 every staged file has the manifest's size and SHA-256
// A "no" at any check is one refusal naming the check and the file; the
// caller changes nothing after it.
//
// Invariants: the manifest is parsed only after its signature verified, so
// no unsigned byte decides anything; check 6 reads the staged files
// without following a link, as regular files only.
#ifndef UPDATE_UP_VERIFY_H
#define UPDATE_UP_VERIFY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "update/up-list.h"
#include "update/up-manifest.h"
#include "update/up-sign.h"

enum UpdateCheck {
  kCheckFetch = -1,    // a request failed, or an answer broke the protocol
  kCheckManifest = 0,  // the manifest, signature or key missing or unreadable
  kCheckSignature = 1,
  kCheckProduct = 2,
  kCheckVersion = 3,
  kCheckNames = 4,
  kCheckList = 5,
  kCheckStaged = 6,
};

struct UpdateRefusal {
  int check = kCheckManifest;
  std::string file;
  std::string why;
  // "update refused: check <n> (<name>)[: <file>]: <why>", or for a
  // failed request "update download failed[: <file>]: <why>"
  std::string logLine() const;
};

struct ManifestCheckInput {
  std::string manifest;   // its exact bytes
  std::string signature;  // the 64 bytes of update.sig
  std::string keyPath;    // <app_path>/update.pub
  std::string productLine;
  std::string version;           // announced
  std::string installedVersion;  // the registry's
  std::string root;              // the installation root, for the link walk
  // The list's entries for check 5 (the manifest and the signature among
  // them are passed over); null leaves check 5 out.
  const std::vector<UpdateFileEntry>* list = nullptr;
};

// Checks 1 to 5; true with the parsed manifest.
bool checkUpdateManifest(const ManifestCheckInput& in, UpdateManifest* out, UpdateRefusal* no);

// Check 6 for one file whose size and digest were taken as it was staged.
bool checkStagedDigest(const ManifestFile& f, int64_t size, const std::string& sha256, UpdateRefusal* no);

// Check 6 for every manifest file, read again from staging.
bool checkStagedFiles(const std::string& staging, const UpdateManifest& m, UpdateRefusal* no);

// Reads staging's update.manifest (at most kManifestMaxBytes) and
// update.sig (kSignatureBytes), as regular files without a link.
bool readStagedManifest(const std::string& staging, std::string* manifest, std::string* signature,
                        UpdateRefusal* no);

// Opens a file below staging part by part without following a link, for
// reading; a regular file's descriptor or -1.
int openStagedFile(const std::string& staging, const std::string& path);

#endif
