// The guarded copy out of a file mapping: a file cut short by another
// process under a mapping must give -1 where memcpy would take SIGBUS, on
// any thread, with nothing left blocked after; a fault outside a guarded
// copy must still end the process or reach the handler that was there.
#include "sys/sy-map-guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/tqv-test-scratch.h"

namespace {

constexpr int kPage = 4096;
constexpr int kPages = 3;      // the file's length when mapped
constexpr int kKeptPages = 1;  // what the other process leaves of it
constexpr int kNotOursExit = 42;

char pattern_at(size_t i) { return (char)('a' + i % 23); }

// A file of kPages pages mapped whole, then cut to kKeptPages by a child
// process, as another program sharing the folder would.
class CutMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("map-guard"));
    path_ = scratch_.path() + "/cut";
    std::string bytes((size_t)kPages * kPage, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = pattern_at(i);
    int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    void* p = mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(p, MAP_FAILED);
    base_ = (const char*)p;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(truncate(path_.c_str(), (off_t)kKeptPages * kPage) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  void TearDown() override {
    if (base_) munmap((void*)base_, (size_t)kPages * kPage);
  }
  // Reads a byte of the lost part without the guard.
  void touch_lost_page() const { (void)*(volatile const char*)(base_ + (size_t)kKeptPages * kPage); }

  TqvScratchDir scratch_;
  std::string path_;
  const char* base_ = nullptr;
};

TEST_F(CutMapping, CopiesOfTheLostPartFailAndTheKeptPartStillCopies) {
  ASSERT_EQ(sy_map_guard_install(), 0);
  struct {
    const char* what;
    size_t at, size;
    int want;
  } cases[] = {
      {"a kept page", 0, kPage, 0},
      {"a lost page", (size_t)kKeptPages * kPage, kPage, -1},
      {"across the cut", (size_t)kKeptPages * kPage - 100, 200, -1},
      {"inside the last lost page", (size_t)(kPages - 1) * kPage + 100, 10, -1},
      {"a kept page after faults", 100, 300, 0},
  };
  for (const auto& c : cases) {
    std::vector<char> out(c.size, '\0');
    EXPECT_EQ(sy_map_guarded_copy(out.data(), base_ + c.at, c.size), c.want) << c.what;
    if (c.want == 0)
      for (size_t i = 0; i < c.size; i++) ASSERT_EQ(out[i], pattern_at(c.at + i)) << c.what << " byte " << i;
    // The jump back out of the handler leaves SIGBUS as deliverable as it
    // was: a later fault is caught again, not held pending.
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_FALSE(sigismember(&mask, SIGBUS)) << c.what;
  }
}

TEST_F(CutMapping, EachThreadReturnsToItsOwnCopy) {
  ASSERT_EQ(sy_map_guard_install(), 0);
  constexpr int kThreads = 4, kRounds = 64;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      char out[kPage];
      for (int r = 0; r < kRounds; r++) {
        const bool lost = (r + t) % 2 == 1;
        const size_t at = lost ? (size_t)kKeptPages * kPage + (size_t)r : (size_t)r;
        const int got = sy_map_guarded_copy(out, base_ + at, 64);
        if (got != (lost ? -1 : 0) || (!lost && out[0] != pattern_at(at))) wrong[t]++;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST_F(CutMapping, AFaultOutsideAGuardedCopyStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        sy_map_guard_install();
        touch_lost_page();
      },
      "");
}

void exit_not_ours(int) { _exit(kNotOursExit); }

TEST_F(CutMapping, AFaultOutsideAGuardedCopyReachesTheHandlerThatWasThere) {
  // A fresh process (threadsafe style runs the test again from its start,
  // and nothing before the statement installs the guard), where the
  // program's own handler is in place before the guard's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct sigaction sa = {};
        sa.sa_handler = exit_not_ours;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, nullptr);
        if (sy_map_guard_install() != 0) _exit(1);
        touch_lost_page();
      },
      ::testing::ExitedWithCode(kNotOursExit), "");
}

}  // namespace
