// The frame every HWZI_ operation shares: the process state of the
// interface, the error text and the log lines.
//
// The initialized flag is set as the last step of a successful start and
// cleared as the first step of a stop, and read by every operation on any
// thread without a lock (an atomic). The working directory is the program
// folder (relative paths of the engine resolve against it, never against
// the process's current directory); the base directory is the folder above.
// An error text is cut to HWZI_ERRBUF_SIZE bytes and always NUL-terminated.
#ifndef INDEXER_HZ_FRAME_H
#define INDEXER_HZ_FRAME_H

#include <atomic>
#include <exception>
#include <string>

#include "indexer/hwzi.h"

enum HzFullScanCommand { kCommandNone = 0, kCommandPaused = 1, kCommandResumed = 2 };

extern std::atomic<bool> hzInitialized;
extern std::atomic<int> hzLastFullScanCommand;
extern std::atomic<bool> hzOutlookExpressAvailable;
extern std::atomic<bool> hzOutlookAvailable;

// Set at start-up, read by the pipeline.
const std::string& hzWorkingDirectory();
const std::string& hzBaseDirectory();
void hzSetDirectories(const std::string& working);

// Copies text into the caller's error buffer (null: nothing).
void hzSetError(char* err, const std::string& text);
// Writes "not initialized" and answers true when the engine is not started.
bool hzRefuseUninitialized(char* err);
// A stamped log line.
void hzLog(const std::string& text);
// "* <name>() start" / "* <name>() end".
void hzLogStart(const char* name);
void hzLogEnd(const char* name);

// "%04d%02d%02d%02d%02d%02d" of the local time now.
std::string hzNowText();

// Runs an internal operation for an export: an exception (memory ran out)
// becomes result 1 with a text, never crosses the library boundary. A null
// error buffer is replaced, for the call, by one of our own, so that no
// layer below writes through a null pointer.
template <class Call>
int hzGuard(char*& err, Call call) {
  char scratch[HWZI_ERRBUF_SIZE];
  if (err == nullptr) err = scratch;
  try {
    return call();
  } catch (const std::exception& e) {
    hzSetError(err, std::string("internal error: ") + e.what());
  } catch (...) {
    hzSetError(err, "internal error");
  }
  return 1;
}

#endif
