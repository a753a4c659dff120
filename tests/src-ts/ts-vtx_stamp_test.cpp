#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src-ts/ts-vtx-log.h"

namespace {

// Two forked children of one process begin transactions within the same
// second; their stamps must differ, or the second child's undo log would
// take the first child's stale records for its own.
TEST(VolumeStamp, ForkedChildrenDoNotRepeatTheParentsSerial) {
  T_TIME_STAMP before = vtx_fresh_stamp();
  T_TIME_STAMP child[2];
  for (int i = 0; i < 2; i++) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      T_TIME_STAMP s = vtx_fresh_stamp();
      _exit(write(fds[1], &s, sizeof s) == (ssize_t)sizeof s ? 0 : 1);
    }
    close(fds[1]);
    ASSERT_EQ(read(fds[0], &child[i], sizeof child[i]), (ssize_t)sizeof child[i]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  T_TIME_STAMP after = vtx_fresh_stamp();
  EXPECT_FALSE(vtx_stamp_equal(child[0], child[1]));
  EXPECT_FALSE(vtx_stamp_equal(child[0], after));
  EXPECT_FALSE(vtx_stamp_equal(before, child[0]));
}

}  // namespace
