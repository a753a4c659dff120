/*
 * Drives the message, errno text, interrupt, descriptor, fault and process helpers through real
 * threads, signals, descriptors and a child process. Formatted text goes either to a caller's
 * buffer or to one kept per thread, which the stored error text shares. The interrupt flag
 * outlives the call that raised it, so the test using it clears it first and takes it after each
 * raise.
 */
#include "sys/sy-msg.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

TEST(SyMsg, WritesOneBoundedLineAndReturnsFailure) {
  char msg[SY_MSG_SIZE];
  EXPECT_EQ(sy_msg(msg, "cannot open file '%s' (%d).", "a.vdf", 2), -1);
  EXPECT_STREQ(msg, "cannot open file 'a.vdf' (2).");
  std::string longer(5000, 'x');
  sy_msg(msg, "%s", longer.c_str());
  EXPECT_EQ(std::string(msg).size(), (size_t)SY_MSG_SIZE - 1);
  EXPECT_EQ(sy_msg(nullptr, "ignored"), -1);
}

TEST(SyMsg, StaticMessageCountsAndCutsAtItsSize) {
  // The count is the text's length without its terminator: 8 + 1 + 4 + 5 = 18. For a text that is
  // cut, it is the length kept, not the 400 characters asked for.
  EXPECT_EQ(sy_set_message("segment %d of '%s'", 7, "vol"), 18);
  EXPECT_STREQ(sy_message_text(), "segment 7 of 'vol'");
  std::string longer(400, 'y');
  EXPECT_EQ(sy_set_message("%s", longer.c_str()), SY_STATIC_MSG_SIZE - 1);
  EXPECT_EQ(std::string(sy_message_text()), longer.substr(0, SY_STATIC_MSG_SIZE - 1));

  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  ASSERT_NE(stream, nullptr);
  // The stored text holds a bare "% d", which printf would read as a conversion if the text were
  // printed as a format.
  sy_set_message("100%% done");
  sy_print_message(stream);
  // open_memstream makes text valid only at a flush or close, so the comparison has to follow
  // this; the buffer is then the caller's to free.
  fclose(stream);
  EXPECT_STREQ(text, "100% done");
  free(text);
}

// A text written by one thread must survive another thread's write until
// its own thread copies it.
TEST(SyMsg, StaticMessageBelongsToItsThread) {
  // Step 1 means the other thread has written, step 2 that the main thread has written again. Each
  // thread thus reads only after the other's write, so a shared buffer would show the wrong text.
  std::atomic<int> step{0};
  std::string seen_by_other;
  sy_set_message("main thread text");
  std::thread other([&] {
    sy_set_message("other thread text");
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
    seen_by_other = sy_message_text();
  });
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_STREQ(sy_message_text(), "main thread text");
  sy_set_message("main again");
  step.store(2);
  other.join();
  EXPECT_EQ(seen_by_other, "other thread text");
}

TEST(SyMsg, ErrnoNamesFollowTheSymbolicConstants) {
  struct Case {
    int error;
    const char* text;
  };
  const Case cases[] = {
      {0, ""},
      {-1, ""},
      {EPERM, "EPERM Operation not permitted"},
      {EAGAIN, "EAGAIN Try again"},
      {EDEADLK, "EDEADLK Resource deadlock would occur"},
      {ENAMETOOLONG, "ENAMETOOLONG File name too long"},
      {ENOLCK, "ENOLCK No record locks available"},
      {ENOSYS, "ENOSYS Function not implemented"},
      {EDOM, "EDOM Math argument out of domain of func"},
      // Linux numbers that are not in the table.
      {ENOTBLK, ""},
      {ETXTBSY, ""},
      {ECONNREFUSED, ""},
      {100000, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(sy_errno_name(c.error), c.text) << "errno " << c.error;
  // Numbers of another run time must not leak in: 36 is not EDEADLK here.
  EXPECT_STREQ(sy_errno_name(36), sy_errno_name(ENAMETOOLONG));
}

TEST(SyMsg, LastErrorTextComesFromTheSystemAndIsCut) {
  errno = ENOENT;
  EXPECT_STREQ(sy_last_error_text(), "No such file or directory");
  EXPECT_EQ(errno, ENOENT);
  errno = 99999;
  EXPECT_STREQ(sy_last_error_text(), "");
  errno = 0;
  EXPECT_STREQ(sy_last_error_text(), "");

  std::string text300(300, 'w');
  const char* kept = sy_store_error_text(text300.c_str());
  EXPECT_EQ(std::string(kept), text300.substr(0, SY_ERROR_TEXT_MAX));
  // Compares the pointers, not the texts.
  EXPECT_EQ(kept, sy_message_text());
}

// The interrupt must come back from the handler: the loop stops by polling.
TEST(SyMsg, InterruptRaisesAFlagThatTheLoopTakes) {
  sy_interrupt_take();
  struct sigaction action = {}, previous = {};
  action.sa_handler = sy_interrupt_handler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &action, &previous), 0);
  int passes = 0;
  while (!sy_interrupt_pending() && passes < 1000) {
    // raise returns only after the handler has run on this thread, so the next loop test sees the
    // flag and passes stays at 3. The limit of 1000 turns a lost signal into a failure instead of
    // a hang.
    if (++passes == 3) raise(SIGINT);
  }
  sigaction(SIGINT, &previous, nullptr);
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(sy_interrupt_take(), 1);
  EXPECT_EQ(sy_interrupt_take(), 0);
  sy_jump_back();
  EXPECT_EQ(sy_interrupt_take(), 1);
  sy_jump_back2();
  EXPECT_EQ(sy_interrupt_pending(), 1);
  EXPECT_EQ(sy_interrupt_take(), 1);
}

static bool fd_is_free(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

TEST(SyMsg, FreeHandleProbeNamesTenFreeDescriptorsEvenPastAHole) {
  int first = sy_free_handle_probe();
  ASSERT_GE(first, 3);
  for (int fd = first; fd < first + 10; ++fd) EXPECT_TRUE(fd_is_free(fd)) << fd;

  // A hole below other open descriptors must not end up inside the run.
  int a = dup(0), b = dup(0), c = dup(0);
  ASSERT_GE(c, 0);
  close(b);
  int start = sy_free_handle_probe();
  // The ten descriptors must lie wholly above c or wholly below a. With a, b, c as 3, 4, 5, the
  // hole at 4 is no valid start, as 5 is still open.
  EXPECT_TRUE(start > c || start + 9 < a) << start;
  for (int fd = start; fd < start + 10; ++fd) EXPECT_TRUE(fd_is_free(fd)) << fd;
  EXPECT_TRUE(fd_is_free(b));
  close(a);
  close(c);

  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  int closed_result = sy_free_handle_probe();
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(closed_result, -10);
}

TEST(SyMsg, FaultInjectionThrowsAboutOnceInFive) {
  srand(12345);
  int thrown = 0;
  for (int i = 0; i < 2000; ++i) {
    try {
      sy_fault_inject();
    } catch (const _SYS_exception&) {
      ++thrown;
    }
  }
  // One in five of 2000 is 400, with a standard deviation near 18, so the bounds are over five
  // deviations away.
  EXPECT_GT(thrown, 300);
  EXPECT_LT(thrown, 500);
}

TEST(SyMsg, ProcessExistsAsksTheSystem) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child keeps its process number and could still count as
  // existing.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);

  struct Case {
    pid_t pid;
    int running;
  };
  // kill takes 0 and -1 as groups of processes, yet here they must count as not running.
  const Case cases[] = {{getpid(), 1}, {1, 1}, {child, 0}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) {
    char msg[SY_MSG_SIZE] = "untouched";
    int running = -7;
    EXPECT_EQ(sy_process_exists(msg, c.pid, &running), 0) << c.pid;
    EXPECT_EQ(running, c.running) << c.pid;
    EXPECT_STREQ(msg, "untouched");
  }
}
