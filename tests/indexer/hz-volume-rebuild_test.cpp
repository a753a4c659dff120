// An index volume that is not whole is rebuilt, never served: the engine
// started over a small installation (engine access real, the rest of the
// pipeline standing in) whose file volume was left by a process killed in
// a transaction with its undo log damaged, so that its recovery fails; or
// in whose folder a damage met at run time left the rebuild request. The
// start keeps the old files aside under the date, makes the volume anew,
// logs it, answers the status INDEX_REBUILT, starts one full scan, and
// never answers from the old records.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/indexer/hz-rebuild-fixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(VolumeRebuild, AVolumeWhoseRecoveryFailedIsKeptAsideAndMadeAnew) {
  start();
  store("before");
  ASSERT_TRUE(found("before"));
  stop();
  // A process killed in a transaction that had written its pages back.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    char msg[1024] = "", name[] = "file";
    int session = -1, volume = -1, one = 1;
    char* fields[] = {(char*)"a"};
    char* types[] = {(char*)"STRING"};
    if (ts_sys_initialize(msg, (bin_ + "/sys.rc").c_str()) < 0 || ts_session_connect(msg, &session) < 0 ||
        ts_volume_open(msg, session, name, 0, &volume) < 0 || ts_volume_bot(msg, volume, 1, 0, 0) < 0 ||
        ts_volume_create_table(msg, volume, (char*)"X", fields, types, 1, nullptr, 0) < 0 ||
        ts_volume_commit(msg, volume) < 0 || write(fds[1], &one, sizeof one) != sizeof one)
      _exit(1);
    for (;;) pause();
  }
  int got = 0;
  ASSERT_EQ(read(fds[0], &got, sizeof got), (ssize_t)sizeof got);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  // A byte of the first before-image changed: its check fails, and so the
  // recovery.
  const std::string undo = dir_ + "/log/file/ts00000.puf";
  std::fstream f(undo, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good());
  f.seekg(40 + 100);
  char c = 0;
  f.read(&c, 1);
  f.seekp(40 + 100);
  c ^= 0x10;
  f.write(&c, 1);
  f.close();
  start();
  expectRebuilt("before");
  EXPECT_NE(hwzLog().find("recovery failed"), std::string::npos);
}

TEST_F(VolumeRebuild, ARebuildAskedForAtRunTimeRunsAtTheStart) {
  start();
  store("before");
  stop();
  std::ofstream(dir_ + "/file/" + kRebuildRequestFile) << "page 7 damaged\n";
  start();
  expectRebuilt("before");
  // The request went with the old files: the next start rebuilds nothing.
  EXPECT_FALSE(fs::exists(dir_ + "/file/" + kRebuildRequestFile));
  stop();
  start();
  EXPECT_EQ(kept(dir_ + "/file").size(), 1u);
  EXPECT_TRUE(found("after"));
}

}  // namespace
