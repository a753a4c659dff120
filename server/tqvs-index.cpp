// The stand-in of the indexing socket client; see tqvs-index.h.
#include "server/tqvs-index.h"

#include <stdio.h>

namespace {

// Shared by the six calls that need the engine. The message is cut to INDEX_ERRBUF_SIZE, and the
// return value 1 makes callers such as ItemWorker::carryOut log it.
int unavailable(char* errbuf) {
  snprintf(errbuf, INDEX_ERRBUF_SIZE, "indexing engine not available");
  return 1;
}

// Start and end succeed with an empty message, so a program given this object still starts up,
// while handle and item calls fail. createHandle leaves the caller's handle as it was.
class NoIndexSocket : public ShellIndex {
 public:
  int initialize(char* errbuf, const char*) override {
    errbuf[0] = '\0';
    return 0;
  }
  int finalize(char* errbuf) override {
    errbuf[0] = '\0';
    return 0;
  }
  int createHandle(char* errbuf, IndexHandle*) override { return unavailable(errbuf); }
  int destroyHandle(char* errbuf, IndexHandle) override { return unavailable(errbuf); }
  int openItemByID(char* errbuf, IndexHandle, int, int, int32_t) override {
    return unavailable(errbuf);
  }
  int openItemByKey(char* errbuf, IndexHandle, int, int, const std::string&) override {
    return unavailable(errbuf);
  }
  int openUpperFolderByID(char* errbuf, IndexHandle, int, int, int32_t) override {
    return unavailable(errbuf);
  }
  int attachFileToMailByID(char* errbuf, IndexHandle, int, int, int32_t) override {
    return unavailable(errbuf);
  }
};

}  // namespace

ShellIndex& noIndexSocket() {
  // Built on the first call; C++ makes that initialisation thread-safe.
  static NoIndexSocket instance;
  return instance;
}
