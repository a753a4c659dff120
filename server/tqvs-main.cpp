// TQV-S [launch token]
#include "server/tqvs-index.h"
#include "server/tqvs-shell.h"

int main(int argc, char** argv) {
  return runSearchServer(argc > 1 ? argv[1] : "", noIndexSocket());
}
