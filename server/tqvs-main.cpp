// TQV-S [launch token]
#include "server/tqvs-hwzs.h"
#include "server/tqvs-shell.h"

int main(int argc, char** argv) {
  // Without an argument the token is an empty string, not null.
  return runSearchServer(argc > 1 ? argv[1] : "", hwzsIndex(), hwzsIndex());
}
