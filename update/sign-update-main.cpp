// sign-update: a publisher's tool (and the tests'). It makes a key pair
// once, and signs an update tree: the tree's manifest (up-tree.h) and the
// Ed25519 signature over it, written into the tree as update.manifest and
// update.sig, ready for the update server to list beside the files.
//
//   sign-update --new-key SECRET PUBLIC
//   sign-update --product TQV --version 2.1.0 TREE SECRET
//
// The secret key stays with the publisher (mode 0600); only the public
// half goes into an installation, as bin/update.pub.
#include <stdio.h>
#include <string.h>

#include <string>

#include "update/up-limits.h"
#include "update/up-sign.h"
#include "update/up-tree.h"
#include "update/up-version.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: sign-update --new-key SECRET PUBLIC\n"
          "       sign-update [--product NAME] --version VERSION TREE SECRET\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (argc == 4 && strcmp(argv[1], "--new-key") == 0) {
    if (!writeNewKeyPair(argv[2], argv[3], &why)) {
      fprintf(stderr, "sign-update: %s\n", why.c_str());
      return 1;
    }
    return 0;
  }
  std::string product = kProductLine, version;
  int i = 1;
  for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
    if (strcmp(argv[i], "--product") == 0) {
      product = argv[i + 1];
    } else if (strcmp(argv[i], "--version") == 0) {
      version = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (argc - i != 2 || version.empty()) return usage();
  if (!isVersionText(version)) {
    fprintf(stderr, "sign-update: %s is not a version (numbers joined by \".\", at most 15 characters)\n",
            version.c_str());
    return 1;
  }
  if (!signTree(argv[i], argv[i + 1], product, version, &why)) {
    fprintf(stderr, "sign-update: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
