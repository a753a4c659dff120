// HWZS_Initialize and HWZS_Finalize (settings and log lines only), and the
// calls the server does not carry, which log and succeed.
#include <signal.h>

#include <string>

#include "indexer-client/hwzs-frame.h"
#include "indexer/hs-wire.h"
#include "indexer/iz-log.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"

namespace {

void line(const char* text) { writeLog(text, true, true); }

// Builds both lines from the bare call name: "deleteItemByID" gives "* hwzs_deleteItemByID()
// start", then the same with "end".
void startEnd(const char* name) {
  line((std::string("* hwzs_") + name + "() start").c_str());
  line((std::string("* hwzs_") + name + "() end").c_str());
}

}  // namespace

extern "C" {

// Cannot fail: each setting that can't be used falls back to a default, errbuf is left untouched
// and no connection is opened.
int HWZS_Initialize(char* errbuf, const char* unused) {
  (void)errbuf;
  (void)unused;
  // A server that hangs up must not end the host.
  signal(SIGPIPE, SIG_IGN);
  line("\n\t\t******   HWZS version 2.0.0 20070528:103500   ******");
  line("* hwzs_initialize() start");
  line("readEnvFromIniForHWZS() start");
  line(std::string(36, '~').c_str());
  int port = hsReadIndexSetting(HS_PORT_VALUE, HS_DEFAULT_PORT);
  if (port < 0) port = HS_DEFAULT_PORT;
  // Reaches only calls without a handle and handles that take the port later; a handle connects to
  // the port it holds itself.
  hwzs::setDaemonPort(port);
  // Only marks the cached phrase stale; the registry is read when the next request is built.
  hwzs::rereadPassPhrase();
  line(("--------------- daemonPort: " + std::to_string(port)).c_str());
  uint32_t type = 0, value = 0, size = sizeof value;
  int r = reg_get_value(nullptr, REG_HKLM, kEtcKey, kRegUseLog, &type, &value, &size);
  // Logging stays on unless a four-byte value other than 1 is stored: a missing value or one of
  // another size gives on, a stored 0 or 2 gives off.
  useLog = r != 0 || size != sizeof value || value == 1;
  line(useLog ? "--------------- useLog: y" : "--------------- useLog: n");
  line("readEnvFromIniForHWZS() end");
  line("* hwzs_initialize() end");
  return HWZS_OK;
}

// Changes no state: the port, the cached pass phrase and the handles' kept connections stay as
// they are.
int HWZS_Finalize(char* errbuf) {
  (void)errbuf;
  line("* hwzs_finalize() start");
  line("* hwzs_finalize() end");
  return HWZS_OK;
}

// The handle is not looked at, so this succeeds during an open batch too and queues nothing there.
int HWZS_StartFullScanIndexing(char*, HwzsHandle*) {
  startEnd("startFullScanIndexing");
  return HWZS_OK;
}
int HWZS_ResumeFullScanIndexing(char*, HwzsHandle*) {
  startEnd("resumeFullScanIndexing");
  return HWZS_OK;
}
int HWZS_PauseFullScanIndexing(char*, HwzsHandle*) {
  startEnd("pauseFullScanIndexing");
  return HWZS_OK;
}
int HWZS_DeleteItemByKey(char*, HwzsHandle*, int, int, const char*) {
  startEnd("deleteItemByKey");
  return HWZS_OK;
}
int HWZS_DeleteItemByID(char*, HwzsHandle*, int, int, int) {
  startEnd("deleteItemByID");
  return HWZS_OK;
}
int HWZS_DeleteItemSelection(char*, HwzsHandle*, int, int, const char*, const char*) {
  startEnd("deleteItemSelection");
  return HWZS_OK;
}
int HWZS_UpdateItemSelection(char*, HwzsHandle*, int, int, const char*, const char*, const char**, const int*) {
  startEnd("updateItemSelection");
  return HWZS_OK;
}
// These last three succeed without writing a log line.
int HWZS_CreateVolume(char*) { return HWZS_OK; }
int HWZS_PauseRealTimeIndexing(char*, HwzsHandle*) { return HWZS_OK; }
int HWZS_ResumeRealTimeIndexing(char*, HwzsHandle*) { return HWZS_OK; }

}  // extern "C"
