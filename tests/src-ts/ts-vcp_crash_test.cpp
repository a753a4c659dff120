// A patch applied to a replica with undo, killed at random points of its
// run: a child process attaches the replica and puts the patch, and dies
// right before its k-th write or force of a stored file (k drawn from the
// writes and forces a whole run makes, the last three always among them);
// in some cycles a power cut takes away what it had not forced, all of it
// or each block with even odds (sys/sy-lost-writes.h). The parent then
// attaches the replica, which recovers it, and finds it either at its old
// age with every old page or at the source's age with every page of the
// source, never between.
//
// TQV_PATCH_CRASH_CYCLES sets the number of random cycles (default 9);
// TQV_PATCH_CRASH_SEED the seed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-vcp.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-lost-writes.h"
#include "tests/src-ts/ts-vcp_replica_fixture.h"

namespace {

struct Shared {
  long events;  // writes and forces the child asked for
  int done;     // the put came back with 0
};

Shared* g_shared = nullptr;
long g_kill_at = 0;
const T_FILE_SEAM* g_journal = nullptr;

void count_event() {
  if (++g_shared->events == g_kill_at) _exit(0);
}
void before_write(void*, int fd, int64_t offset, int64_t size) {
  count_event();
  if (g_journal) g_journal->before_write(g_journal->ctx, fd, offset, size);
}
void before_sync(void*, int fd) {
  count_event();
  if (g_journal) g_journal->before_sync(g_journal->ctx, fd);
}
void before_folder_sync(void*, const char* dir) {
  if (g_journal && g_journal->before_folder_sync) g_journal->before_folder_sync(g_journal->ctx, dir);
}
const T_FILE_SEAM kKiller = {before_write, before_sync, nullptr, before_folder_sync};

class PatchCrash : public ReplicaVolumes {
 protected:
  // Every page image of v from page 0 to last.
  std::vector<std::vector<uint8_t>> images(C_VOLUME* v, int last) {
    std::vector<std::vector<uint8_t>> out;
    for (int p = 0; p >= 0 && p <= last; p = disk_next_page_id(p)) {
      std::vector<uint8_t> b(DISK_PAGE_SIZE);
      EXPECT_EQ(disk_read_page(&v->disk, session_, p, b.data()), 0) << msg_;
      out.push_back(b);
    }
    return out;
  }
  void run(const std::string& cmd) { ASSERT_EQ(system(cmd.c_str()), 0) << cmd; }

  // The child: attaches the replica in a registry of its own and puts the
  // patch, dying at the kill point.
  [[noreturn]] void child(long kill_at, bool journal) {
    g_kill_at = kill_at;
    if (journal && sy_lost_writes_start(msg_, (dir_ + "/journal").c_str()) < 0) _exit(2);
    g_journal = journal ? g_sy_file_seam : nullptr;
    sy_seam_install(&kKiller);
    C_VOLUME_MANAGER m;
    if (volmgr_init(msg_, &m, nullptr, nullptr, 0, 4) < 0 ||
        volmgr_attach_volume(msg_, &m, "R", conf_path("R").c_str()) < 0)
      _exit(2);
    int r = volmgr_put_patch(msg_, &m, "R", nullptr, nullptr, 0, files_.data(), file_bytes_.data(),
                             (int)files_.size(), last_segment_, last_bytes_, 0, 1);
    if (r == 0) g_shared->done = 1;
    _exit(r == 0 ? 3 : 4);
  }

  // The replica after recovery: "" when it is whole in one of the two
  // states, else what is wrong; *state 0 old, 1 new.
  std::string verify(int* state) {
    C_VOLUME_MANAGER m;
    if (volmgr_init(msg_, &m, nullptr, nullptr, 0, 4) < 0) return msg_;
    std::string bad;
    if (volmgr_attach_volume(msg_, &m, "R", conf_path("R").c_str()) < 0) bad = std::string("attach: ") + msg_;
    C_VOLUME* r = bad.empty() ? volmgr_volume(&m, 0) : nullptr;
    int32_t a = -1;
    if (r && vol_get_age(&r->disk, session_, &a) < 0) bad = std::string("age: ") + msg_;
    if (r && bad.empty()) {
      *state = (uint32_t)a == old_age_ ? 0 : (uint32_t)a == new_age_ ? 1 : -1;
      if (*state < 0) bad = "age " + std::to_string(a);
      const auto& want = *state == 0 ? old_ : new_;
      int p = 0;
      for (size_t i = 0; bad.empty() && i < want.size(); i++, p = disk_next_page_id(p)) {
        uint8_t b[DISK_PAGE_SIZE];
        if (disk_read_page(&r->disk, session_, p, b) < 0)
          bad = "page " + std::to_string(p) + ": " + msg_;
        else if (memcmp(b, want[i].data(), DISK_PAGE_SIZE) != 0)
          bad = "page " + std::to_string(p) + " neither old nor new at age " + std::to_string(a);
      }
    }
    char inner[SY_MSG_SIZE];
    volmgr_finalize(inner, &m);
    return bad;
  }

  std::vector<char*> files_;
  std::vector<int> file_bytes_;
  int last_segment_ = 0, last_bytes_ = 0;
  uint32_t old_age_ = 0, new_age_ = 0;
  std::vector<std::vector<uint8_t>> old_, new_;
};

TEST_F(PatchCrash, AKilledPutLeavesTheOldReplicaOrTheNewOne) {
  int cycles = getenv("TQV_PATCH_CRASH_CYCLES") ? atoi(getenv("TQV_PATCH_CRASH_CYCLES")) : 9;
  unsigned seed = getenv("TQV_PATCH_CRASH_SEED") ? (unsigned)atol(getenv("TQV_PATCH_CRASH_SEED")) : 20261217u;
  C_VOLUME* a = add("A", 2);
  ASSERT_NE(a, nullptr);
  change(a, 90, 1);  // 30 pages and rewrites of them
  C_VOLUME* r = copy_of(a, "A", "R");
  ASSERT_NE(r, nullptr);
  old_age_ = (uint32_t)age(r);
  old_ = images(r, last_page(r));
  // Rewrites only: the replica needs no growth, so its old pages are all
  // it has.
  for (int i = 0; i < 60; i++) rewrite(a, pages_[(size_t)i % pages_.size()], 0x80 + i);
  ASSERT_FALSE(HasFatalFailure());
  settle(a);
  new_age_ = (uint32_t)age(a);
  new_ = images(a, last_page(a));
  ASSERT_EQ(last_page(a), last_page(r));
  // The patch in files, which outlive this registry.
  files_.assign(8, nullptr);
  file_bytes_.assign(8, 0);
  std::vector<char*> no_blocks(1, nullptr);
  std::vector<int> no_block_bytes(1, 0);
  int nb = 0, nf = 0;
  ASSERT_EQ(vol_create_patch(a, session_, old_age_, no_blocks.data(), no_block_bytes.data(), 0, files_.data(),
                             file_bytes_.data(), 8, &nb, &nf, &last_segment_, &last_bytes_),
            0)
      << msg_;
  files_.resize((size_t)nf);
  file_bytes_.resize((size_t)nf);
  ASSERT_EQ(volmgr_finalize(msg_, &m_), 0) << msg_;
  up_ = false;
  const std::string rv = vol_dir("R"), rl = log_dir("R");
  run("cp -r '" + rv + "' '" + rv + ".old' && cp -r '" + rl + "' '" + rl + ".old'");
  auto restore = [&]() {
    run("rm -rf '" + rv + "' '" + rl + "' && cp -r '" + rv + ".old' '" + rv + "' && cp -r '" + rl + ".old' '" + rl +
        "'");
  };

  g_shared = (Shared*)mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(g_shared, MAP_FAILED);
  // A whole run, to count its writes and forces.
  long total = 0;
  {
    memset(g_shared, 0, sizeof *g_shared);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child(0, false);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    total = g_shared->events;
    int state = -1;
    ASSERT_EQ(verify(&state), "");
    EXPECT_EQ(state, 1);
  }
  ASSERT_GT(total, 3);
  std::mt19937 rng(seed);
  std::vector<long> points = {total, total - 1, total - 2};
  for (int i = 0; i < cycles; i++) points.push_back(1 + (long)(rng() % (unsigned long)total));
  int seen[2] = {0, 0};
  for (size_t i = 0; i < points.size(); i++) {
    const int how = (int)(i % 3);  // SY_LOST_NONE, SY_LOST_ALL, SY_LOST_SOME
    SCOPED_TRACE(testing::Message() << "kill before event " << points[i] << " of " << total << ", lost " << how);
    restore();
    memset(g_shared, 0, sizeof *g_shared);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child(points[i], how != SY_LOST_NONE);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child was not killed: " << status;
    if (how != SY_LOST_NONE) {
      T_LOST_WRITES_RESULT lost;
      ASSERT_EQ(sy_lost_writes_drop(msg_, (dir_ + "/journal").c_str(), how, seed + (unsigned)i, &lost), 0) << msg_;
    }
    int state = -1;
    ASSERT_EQ(verify(&state), "");
    seen[state]++;
  }
  printf("%zu kills over %ld writes and forces: %d left the old replica, %d the new\n", points.size(), total, seen[0],
         seen[1]);
  EXPECT_GT(seen[0], 0);
  munmap(g_shared, sizeof(Shared));
  char scratch[SY_MSG_SIZE];
  vol_destroy_patch(scratch, nullptr, 0, files_.data(), (int)files_.size());
}

}  // namespace
