// What the indexer host needs of the indexing engine: the seam between the
// host's control logic and hwzi (indexer/hwzi.h), so the control logic is
// tested with a stand-in engine.
//
// Every call takes the caller's error buffer (HWZI_ERRBUF_SIZE bytes) and
// returns 0 or the engine's failure result with its text in the buffer.
// The handle is the engine object's own; it exists between createHandle and
// destroyHandle.
#ifndef HOSTS_TQVI_ENGINE_H
#define HOSTS_TQVI_ENGINE_H

#include <memory>

class HostEngine {
 public:
  virtual ~HostEngine() = default;
  virtual int initialize(char* err, const char* token) = 0;
  virtual int finalize(char* err) = 0;
  virtual int createHandle(char* err) = 0;
  virtual int destroyHandle(char* err) = 0;
  virtual int startFullScan(char* err) = 0;
  virtual int resumeFullScan(char* err) = 0;
  virtual int pauseFullScan(char* err) = 0;
  virtual int pauseRealTime(char* err) = 0;
  virtual int resumeRealTime(char* err) = 0;
  // value holds at least 256 bytes.
  virtual int getStatus(char* err, const char* name, char* value) = 0;
  virtual int configureEnvironment(char* err) = 0;
  virtual int createVolume(char* err) = 0;
};

// The engine of libhwzi.so.
std::unique_ptr<HostEngine> makeHwziEngine();

#endif
