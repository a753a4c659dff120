#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-vtx-vol.h"
#include "sys/sy-file-seam.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/src-ts/ts-volmgr_fixture.h"

namespace {

class Registry : public OneVolumeRegistry {
 protected:
  void detach() {
    ASSERT_EQ(volmgr_finalize(msg_, &m_), 0) << msg_;
    ASSERT_EQ(volmgr_init(msg_, &m_, nullptr, nullptr, 0, 8), 0) << msg_;
  }
  // Creates the volume with pages set to 1, then leaves a transaction that
  // wrote 2 into n of them unfinished on disk.
  void unfinished(int n) {
    C_VOLUME* v = attach();
    ASSERT_EQ(vol_create(v, session_, 0), 0) << msg_;
    ASSERT_EQ(vol_begin_write(v, session_), 0) << msg_;
    for (int i = 0; i < n; i++) {
      int p;
      ASSERT_EQ(disk_alloc_page(&v->disk, session_, 3, -1, &p), 0) << msg_;
      pages_.push_back(p);
      put(v, p, 1);
    }
    ASSERT_EQ(vol_commit_write(v, session_), 0) << msg_;
    ASSERT_EQ(vol_begin_write(v, session_), 0) << msg_;
    for (int p : pages_) put(v, p, 2);
    ASSERT_EQ(bcache_sync_volume(&w_->bcache, session_, v->id), 0) << msg_;
    // The process "dies": its cache and transaction state go unsaved.
    bcache_invalidate(&w_->bcache, v->id);
    v->tx.logging = 0;
    detach();
  }
  // Attaches the volume in a child process: its exit code is 0 when the
  // attach succeeded, 1 when refused (the message goes to the pipe).
  std::string attach_elsewhere(int* code) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      C_VOLUME_MANAGER m;
      char msg[SY_MSG_SIZE] = "";
      volmgr_init(msg, &m, nullptr, nullptr, 0, 8);
      int rc = volmgr_attach_volume(msg, &m, "A", conf_.c_str());
      if (write(fds[1], msg, strlen(msg)) < 0) {
      }
      _exit(rc == 0 ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char b[1024];
    ssize_t n;
    while ((n = read(fds[0], b, sizeof b)) > 0) out.append(b, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }
};

TEST_F(Registry, AttachRollsBackAnUnfinishedTransaction) {
  unfinished(3);
  C_VOLUME* v = attach();
  for (int p : pages_) EXPECT_EQ(on_disk(v, p), 1);
  EXPECT_NE(log_text().find("volume A (0) attached (3 pages recovered).\n"), std::string::npos) << log_text();
  int ok = 0;
  ASSERT_EQ(volmgr_volume_consistent(msg_, &m_, "A", &ok), 0);
  EXPECT_EQ(ok, 1);
}

TEST_F(Registry, WithoutAutoRecoveryTheVolumeStaysInconsistentAndRefusesWrites) {
  unfinished(1);
  ts_conf()->auto_volume_recovery = 0;
  C_VOLUME* v = attach();
  EXPECT_EQ(on_disk(v, pages_[0]), 2);
  int ok = 1;
  ASSERT_EQ(volmgr_volume_consistent(msg_, &m_, "A", &ok), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(vol_begin_write(v, session_), -1);
  EXPECT_STREQ(msg_, "cannot make a change to an inconsistent volume.");
  int n = 0;
  ASSERT_EQ(vol_rollback_write(v, session_, &n), 0) << msg_;
  EXPECT_EQ(n, 1);
  EXPECT_EQ(vol_begin_write(v, session_), 0) << msg_;
}

TEST_F(Registry, FailedRecoveryAttachesTheVolumeAsNotConsistent) {
  unfinished(1);
  // An undo file that cannot be read.
  ASSERT_EQ(mkdir((dir_ + "/l/ts00001.puf").c_str(), 0700), 0);
  C_VOLUME* v = attach();
  EXPECT_NE(log_text().find("failed to recover volume A ("), std::string::npos);
  EXPECT_EQ(v->recovery_failed.load(), 1);
  int ok = 1;
  ASSERT_EQ(volmgr_volume_consistent(msg_, &m_, "A", &ok), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(vol_begin_write(v, session_), -1);
  EXPECT_STREQ(msg_, "volume 'A' not consistent (recovery failed).");
}

// A changed byte in a record of the undo log: recovery stops before it
// writes, says where, and the volume answers not consistent and refuses
// writes until its log is mended.
TEST_F(Registry, ADamagedUndoRecordStopsRecoveryAndKeepsTheVolumeNotConsistent) {
  unfinished(1);
  const std::string undo = dir_ + "/l/ts00000.puf";
  const std::string intact = vtx_read_file(undo);
  std::string bad = intact;
  bad[40 + 100] = (char)(bad[40 + 100] ^ 0x10);  // inside the first record's image
  vtx_write_file(undo, bad);
  C_VOLUME* v = attach();
  EXPECT_NE(log_text().find("failed to recover volume A (undo log record 0 at offset 40 of '" + undo +
                            "' is damaged.)"),
            std::string::npos)
      << log_text();
  EXPECT_EQ(on_disk(v, pages_[0]), 2);
  int ok = 1;
  ASSERT_EQ(volmgr_volume_consistent(msg_, &m_, "A", &ok), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(vol_begin_write(v, session_), -1);
  EXPECT_STREQ(msg_, "volume 'A' not consistent (recovery failed).");
  // Mended, a rollback brings the page back and the volume is writable.
  vtx_write_file(undo, intact);
  int n = 0;
  ASSERT_EQ(vol_rollback_write(v, session_, &n), 0) << msg_;
  EXPECT_EQ(on_disk(v, pages_[0]), 1);
  EXPECT_EQ(vol_begin_write(v, session_), 0) << msg_;
}

// Fails every write at the start of a redo log: the undo succeeds and its
// log is reset, then the redo log's reset fails. A file opened for reading
// takes the descriptor's place, so the write fails as a device would.
void fail_redo_header(void*, int fd, int64_t offset, int64_t) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (offset != 0 || n < 4) return;
  path[n] = 0;
  if (strcmp(path + n - 4, ".prf") != 0) return;
  int ro = open("/dev/null", O_RDONLY);
  dup2(ro, fd);
  close(ro);
}
void sync_nothing(void*, int) {}

TEST_F(Registry, ALogResetThatFailsAfterTheUndoLeavesTheVolumeNotConsistent) {
  unfinished(1);
  static const T_FILE_SEAM seam = {fail_redo_header, sync_nothing, nullptr, nullptr};
  sy_seam_install(&seam);
  C_VOLUME* v = attach();
  sy_seam_install(nullptr);
  ASSERT_NE(log_text().find("failed to recover volume A ("), std::string::npos) << log_text();
  // The undo itself went through: the page is back, the logs read as
  // consistent, yet the recovery did not finish.
  EXPECT_EQ(on_disk(v, pages_[0]), 1);
  int ok = 1;
  ASSERT_EQ(volmgr_volume_consistent(msg_, &m_, "A", &ok), 0) << msg_;
  EXPECT_EQ(ok, 0);
  ok = 1;
  ASSERT_EQ(vol_check_consistency(v, session_, &ok), 0) << msg_;
  EXPECT_EQ(ok, 0);
  // A rollback that now resets both logs ends the state.
  int n = -1;
  ASSERT_EQ(vol_rollback_write(v, session_, &n), 0) << msg_;
  ASSERT_EQ(vol_check_consistency(v, session_, &ok), 0) << msg_;
  EXPECT_EQ(ok, 1);
}

TEST_F(Registry, SecondProcessIsRefusedWhileTheFirstHoldsTheVolume) {
  attach();
  int code = -1;
  std::string text = attach_elsewhere(&code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(text, "volume 'A' being used by process " + std::to_string(getpid()) + ".");
  detach();
  text = attach_elsewhere(&code);
  EXPECT_EQ(code, 0) << text;
}

TEST_F(Registry, AKilledOwnerFreesTheVolume) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t owner = fork();
  if (owner == 0) {
    C_VOLUME_MANAGER m;
    char msg[SY_MSG_SIZE] = "";
    volmgr_init(msg, &m, nullptr, nullptr, 0, 8);
    char ok = volmgr_attach_volume(msg, &m, "A", conf_.c_str()) == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) < 0) {
    }
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(volmgr_attach_volume(msg_, &m_, "A", conf_.c_str()), -1);
  EXPECT_EQ(std::string(msg_), "volume 'A' being used by process " + std::to_string(owner) + ".");
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  attach();
}

TEST_F(Registry, NamesPathsAndSharedDevices) {
  attach();
  EXPECT_EQ(volmgr_attach_volume(msg_, &m_, "a", (dir_ + "/b.conf").c_str()), -1);
  EXPECT_STREQ(msg_, "volume 'a' already exists.");
  EXPECT_EQ(volmgr_attach_volume(msg_, &m_, "B", conf_.c_str()), -1);
  EXPECT_STREQ(msg_, "volume 'A' and 'B' identical.");
  EXPECT_EQ(volmgr_attach_volume(msg_, &m_, std::string(32, 'x').c_str(), conf_.c_str()), -1);
  EXPECT_STREQ(msg_, "volume name too long (<= 31).");
  // Another spelling of A's log folder.
  mkdir((dir_ + "/v2").c_str(), 0700);
  std::string b = dir_ + "/b.conf";
  vtx_write_file(b, "VOLUME_DEVICE = \"" + dir_ + "/v2\"\nLOG_DEVICE = \"" + dir_ + "/v2/../l\"\n");
  EXPECT_EQ(volmgr_attach_volume(msg_, &m_, "B", b.c_str()), -1);
  EXPECT_STREQ(msg_, "devices shared improperly by volume 'A' and 'B'.");
  int i = -1;
  EXPECT_EQ(volmgr_find(msg_, &m_, "a", &i), -1);
  EXPECT_STREQ(msg_, "volume 'a' not exists.");
  EXPECT_EQ(volmgr_find(msg_, &m_, "A", &i), 0);
  EXPECT_EQ(i, 0);
}

TEST_F(Registry, ReadOnlyModeLeavesTheLockFileAlone) {
  C_VOLUME* v = attach();
  ASSERT_EQ(vol_create(v, session_, 0), 0) << msg_;
  detach();
  std::string sid = dir_ + "/l/ts00000.sid";
  ASSERT_EQ(unlink(sid.c_str()), 0);
  oftab_set_read_only(1);
  v = attach();
  EXPECT_NE(v, nullptr);
  EXPECT_FALSE(vtx_exists(sid));
  // A second process may read the volume as well.
  int code = -1;
  std::string text = attach_elsewhere(&code);
  EXPECT_EQ(code, 0) << text;
  oftab_set_read_only(0);
}

}  // namespace
