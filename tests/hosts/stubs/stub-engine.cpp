// A stand-in for libhwzi.so behind the indexer host's engine seam, for the
// test of the programs together: every call succeeds at once, except that
// finalize takes TQV_STUB_FINALIZE_MS real milliseconds (an engine writing
// its volumes at shutdown) and then appends "finalized" to the file
// TQV_STUB_MARKER; a full scan begun from the start appends "full scan
// started".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "hosts/tqvi-engine.h"

namespace {

void mark(const char* line) {
  if (const char* marker = getenv("TQV_STUB_MARKER")) {
    if (FILE* f = fopen(marker, "a")) {
      fprintf(f, "%s\n", line);
      fclose(f);
    }
  }
}

class StubEngine : public HostEngine {
 public:
  int initialize(char*, const char*) override { return 0; }
  int finalize(char*) override {
    const char* ms = getenv("TQV_STUB_FINALIZE_MS");
    if (ms) usleep((useconds_t)atoi(ms) * 1000);
    mark("finalized");
    return 0;
  }
  int createHandle(char*) override { return 0; }
  int destroyHandle(char*) override { return 0; }
  int startFullScan(char*) override {
    mark("full scan started");
    return 0;
  }
  int resumeFullScan(char*) override { return 0; }
  int pauseFullScan(char*) override { return 0; }
  int pauseRealTime(char*) override { return 0; }
  int resumeRealTime(char*) override { return 0; }
  int getStatus(char*, const char*, char* value) override {
    strcpy(value, "NO");
    return 0;
  }
  int configureEnvironment(char*) override { return 0; }
  int createVolume(char*) override { return 0; }
};

}  // namespace

std::unique_ptr<HostEngine> makeHwziEngine() { return std::make_unique<StubEngine>(); }
