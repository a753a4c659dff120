// HostEngine over the HWZI_ exports of libhwzi.so.
#include "hosts/tqvi-engine.h"
#include "indexer/hwzi.h"

namespace {

// Forwards each call to its HWZI_ function and holds the one handle that the scan, real-time and
// status calls share. Those calls need a successful createHandle first; initialize, finalize,
// configureEnvironment and createVolume pass no handle. The class does not check the order itself,
// so the caller keeps it, as IndexerHost does with its live flags.
class HwziEngine : public HostEngine {
 public:
  int initialize(char* err, const char* token) override { return HWZI_Initialize(err, token); }
  int finalize(char* err) override { return HWZI_Finalize(err); }
  int createHandle(char* err) override { return HWZI_CreateHandle(err, &handle_); }
  int destroyHandle(char* err) override {
    int r = HWZI_DestroyHandle(err, handle_);
    // Cleared even when the destroy fails, so no later call passes the old pointer.
    handle_ = nullptr;
    return r;
  }
  int startFullScan(char* err) override { return HWZI_StartFullScanIndexing(err, handle_); }
  int resumeFullScan(char* err) override { return HWZI_ResumeFullScanIndexing(err, handle_); }
  int pauseFullScan(char* err) override { return HWZI_PauseFullScanIndexing(err, handle_); }
  int pauseRealTime(char* err) override { return HWZI_PauseRealTimeIndexing(err, handle_); }
  int resumeRealTime(char* err) override { return HWZI_ResumeRealTimeIndexing(err, handle_); }
  int getStatus(char* err, const char* name, char* value) override {
    return HWZI_GetStatus(err, handle_, name, value);
  }
  int configureEnvironment(char* err) override { return HWZI_ConfigureEnvironment(err, 0); }
  int createVolume(char* err) override { return HWZI_CreateVolume(err); }

 private:
  HwziHandle* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<HostEngine> makeHwziEngine() { return std::make_unique<HwziEngine>(); }
