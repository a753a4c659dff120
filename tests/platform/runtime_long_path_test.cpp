// A runtime folder that cannot be made under a long XDG_RUNTIME_DIR: the
// support library's reason names the path and can be as long as a message
// buffer of the engine files (SY_MSG_SIZE); the callers that took it into a
// shorter buffer of their own wrote past it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/types.h>

#include <string>

#include "platform/ipc/ipc-instance.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/window/win-socket.h"
#include "tests/tqv-test-runtime-dir.h"

namespace {

TEST(RuntimeLongPath, EveryCallerFailsCleanlyWithTheReason) {
  LongRuntimeDir scope;
  char err[2048] = "";
  EXPECT_EQ(ipcTakeInstance(err, sizeof err, "TQV"), -1);
  EXPECT_EQ(std::string(err).rfind("cannot create runtime folder '/proc/xxx", 0), 0u) << err;
  pid_t holder = -1;
  EXPECT_LE(ipcInstanceHolder("TQV", &holder), 0);
  EXPECT_EQ(win_socket_path("TQV"), "");
  PidRecord record;
  EXPECT_NE(procReadPidFile("TQV", &record), 0);
  err[0] = '\0';
  EXPECT_NE(procWritePidFile(err, sizeof err, "TQV", getpid()), 0);
}

}  // namespace
