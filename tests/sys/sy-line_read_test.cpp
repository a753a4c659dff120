// The line editor on a pseudo-terminal: the test types into the master side
// once the prompt shows (the editor switches to raw mode before writing
// it), and reads back what the editor drew.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "sys/sy-line.h"

namespace {

const char kPrompt[] = "tqv> ";

struct Pty {
  int master = -1, slave = -1;
  explicit Pty(unsigned short columns = 80) {
    struct winsize size = {24, columns, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) master = slave = -1;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Everything the editor wrote within `wait_ms` of the last byte, or until
  // `until` shows.
  std::string drain(const char* until = nullptr, int wait_ms = 5000) {
    std::string got;
    for (;;) {
      if (until && got.find(until) != std::string::npos) return got;
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, until ? wait_ms : 0) <= 0) return got;
      char buf[512];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, (size_t)n);
    }
  }
  void type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size()); }
};

bool cooked(int fd) {
  struct termios t;
  return tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

struct Read {
  bool answered;
  std::string line;
  std::string shown;
};

// Types `keys` into a read with a buffer of `size` bytes and answers the
// line; the bytes of the buffer past `size` must stay untouched.
Read read_line(C_LINE_EDITOR* editor, const std::string& keys, int size = 256,
               std::vector<const char*> words = {}, unsigned short columns = 80) {
  Pty pty(columns);
  EXPECT_GE(pty.master, 0);
  sy_line_editor_set_terminal(editor, pty.slave, pty.slave);
  std::vector<char> buffer((size_t)size + 16, '#');
  char* answer = nullptr;
  std::thread reader([&] {
    answer = sy_line_read(editor, kPrompt, buffer.data(), size, words.data(), (int)words.size());
  });
  std::string shown = pty.drain(kPrompt);
  pty.type(keys);
  reader.join();
  shown += pty.drain();
  for (size_t i = (size_t)size; i < buffer.size(); i++) EXPECT_EQ(buffer[i], '#') << "written past the buffer at " << i;
  EXPECT_TRUE(cooked(pty.slave)) << "terminal left in raw mode";
  return {answer != nullptr, answer ? std::string(answer) : std::string(), shown};
}

struct EditCase {
  const char* name;
  const char* keys;
  const char* line;
};

TEST(SyLineRead, EditingKeys) {
  const EditCase cases[] = {
      {"left then insert", "abc\x1b[D\x1b[DX\r", "aXbc"},
      {"home and end", "bc\x1b[Ha\x1b[Fd\r", "abcd"},
      {"right over the line", "ab\x1b[H\x1b[C\x1b[C\x1b[Cc\r", "abc"},
      {"backspace at the start", "\x1b[H\x7f" "ab\r", "ab"},
      {"delete at the end", "ab\x1b[3~\r", "ab"},
      {"delete in the middle", "abc\x1b[H\x1b[3~\r", "bc"},
      {"backspace in the middle", "abc\x1b[D\x08\r", "ac"},
      {"overwrite", "abc\x1b[H\x1b[2~XY\r", "XYc"},
      {"overwrite lengthens at the end", "ab\x1b[2~\x1b[Dcd\r", "acd"},
      {"escape clears before the cursor", "abcd\x1b[D\x1b[D\x1b\r", "cd"},
      {"F1 as escape", "abcd\x1bOP\r", ""},
      {"control keys and function keys do nothing", "a\x01\x1b[15~\x1b[24~" "b\r", "ab"},
      {"a wide character is one step", "\xea\xb0\x80\xeb\x82\x98\x1b[D\x7f\r", "\xeb\x82\x98"},
      {"line feed ends too", "xy\n", "xy"},
  };
  for (const EditCase& c : cases) {
    C_LINE_EDITOR editor;
    sy_line_editor_init(&editor, "/nonexistent/history");
    Read r = read_line(&editor, c.keys);
    EXPECT_TRUE(r.answered) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    sy_line_editor_finalize(&editor);
  }
}

// A line longer than the buffer keeps what fits, on a character's end, and
// rings the bell for the rest; nothing is written past the buffer.
TEST(SyLineRead, LongLineIsCutWithABell) {
  const EditCase cases[] = {
      {"ascii", "abcdefghij\r", "abcdefg"},
      {"wide characters", "\xea\xb0\x80\xeb\x82\x98\xeb\x8b\xa4\r", "\xea\xb0\x80\xeb\x82\x98"},
      {"inserted in the middle", "abcdefg\x1b[HXY\r", "abcdefg"},
  };
  for (const EditCase& c : cases) {
    C_LINE_EDITOR editor;
    sy_line_editor_init(&editor, "/nonexistent/history");
    Read r = read_line(&editor, c.keys, 8);
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_NE(r.shown.find('\a'), std::string::npos) << c.name;
    sy_line_editor_finalize(&editor);
  }
  // A history entry longer than the buffer is cut the same way.
  C_LINE_EDITOR editor;
  sy_line_editor_init(&editor, "/nonexistent/history");
  sy_line_history_add(&editor, "a long earlier line", 1);
  Read r = read_line(&editor, "\x1b[A\r", 8);
  EXPECT_EQ(r.line, "a long ");
  EXPECT_NE(r.shown.find('\a'), std::string::npos);
  sy_line_editor_finalize(&editor);
}

TEST(SyLineRead, HistoryBrowsingAndPrefixSearch) {
  struct Case {
    const char* name;
    std::vector<const char*> history;
    const char* keys;
    const char* line;
  };
  const Case cases[] = {
      {"up shows the last entry", {"one", "two"}, "abc\x1b[A\r", "two"},
      {"down returns to the pending line", {"one", "two"}, "abc\x1b[A\x1b[B\r", "abc"},
      {"nothing before the first entry", {"one", "two"}, "\x1b[A\x1b[A\x1b[A\r", "one"},
      {"nothing after the last", {"one", "two"}, "new\x1b[B\x1b[B\r", "new"},
      {"page keys browse", {"one", "two"}, "\x1b[5~\x1b[5~\x1b[6~\r", "two"},
      {"a shorter entry clears the longer line", {"a"}, "longer\x1b[A\r", "a"},
      {"tab on the empty line", {"apple", "banana", "cherry"}, "\t\r", "cherry"},
      {"tab finds only the oldest", {"apple", "banana", "cherry"}, "AP\t\r", "apple"},
      {"tab searches below the shown entry", {"abc1", "x", "abc"}, "ab\t\t\r", "abc1"},
      {"tab without a match", {"apple"}, "zz\t\r", "zz"},
  };
  for (const Case& c : cases) {
    C_LINE_EDITOR editor;
    sy_line_editor_init(&editor, "/nonexistent/history");
    for (const char* h : c.history) sy_line_history_add(&editor, h, 1);
    Read r = read_line(&editor, c.keys);
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_EQ(editor.count, (int)c.history.size() + (editor.committed ? 0 : 1)) << c.name;
    sy_line_editor_finalize(&editor);
  }
}

// On a terminal 20 columns wide, after the 5 columns of the prompt, a line
// of 30 letters takes two rows: Up and Down move between them and browse
// the history only from the first and the last row.
TEST(SyLineRead, UpAndDownMoveByRowInsideAWrappedLine) {
  const std::string wrapped = "abcdefghijklmnopqrstuvwxyz0123";
  const std::string hangul = "가나다라마바사아자차카타";  // 24 columns
  const std::string fullRow = "abcdefghijklmno";        // ends at the row's last column
  auto rights = [](int n) {
    std::string keys;
    for (int i = 0; i < n; i++) keys += "\x1b[C";
    return keys;
  };
  struct Case {
    const char* name;
    std::vector<std::string> history;
    std::string keys;
    std::string line;
  };
  const Case cases[] = {
      {"up from the second row keeps the column", {"old"}, wrapped + "\x1b[AX\r",
       "abcdefghijXklmnopqrstuvwxyz0123"},
      {"up on the first row browses", {"old"}, wrapped + "\x1b[A\x1b[A\r", "old"},
      {"down from the first row keeps the column", {}, wrapped + "\x1b[H\x1b[BX\r",
       "abcdefghijklmnopqrstXuvwxyz0123"},
      {"down past the line's end stops at it", {}, wrapped + "\x1b[H" + rights(12) + "\x1b[BX\r", wrapped + "X"},
      {"down on the last row browses", {wrapped, "after"}, "\x1b[A\x1b[A\x1b[B\r", "after"},
      {"a recalled long line is walked by row", {wrapped, "after"}, "\x1b[A\x1b[A\x1b[AX\r",
       "abcdefghijXklmnopqrstuvwxyz0123"},
      {"wide characters are never split", {}, hangul + "\x1b[AX\r", "가나X다라마바사아자차카타"},
      {"up from the row after a full row goes to the start", {"old"}, fullRow + "\x1b[AX\r",
       "X" + fullRow},
      {"page keys browse whatever the row", {"old"}, wrapped + "\x1b[5~\r", "old"},
  };
  for (const Case& c : cases) {
    C_LINE_EDITOR editor;
    sy_line_editor_init(&editor, "/nonexistent/history");
    for (const std::string& h : c.history) sy_line_history_add(&editor, h.c_str(), 1);
    Read r = read_line(&editor, c.keys, 256, {}, 20);
    EXPECT_EQ(r.line, c.line) << c.name;
    sy_line_editor_finalize(&editor);
  }
  // The same line on a terminal wide enough for it: Up browses at once.
  C_LINE_EDITOR editor;
  sy_line_editor_init(&editor, "/nonexistent/history");
  sy_line_history_add(&editor, "old", 1);
  EXPECT_EQ(read_line(&editor, wrapped + "\x1b[A\r").line, "old");
  sy_line_editor_finalize(&editor);
}

TEST(SyLineRead, CompletionFromTheWords) {
  const EditCase cases[] = {
      {"common prefix in lower case", "s\r", "sel"},
      {"typed letters step over the completion", "sel\r", "sel"},
      {"one word left completes", "sele\r", "select"},
      {"upper case line", "S\r", "SEL"},
      {"another letter drops the completion", "sx\r", "sx"},
  };
  for (const EditCase& c : cases) {
    C_LINE_EDITOR editor;
    sy_line_editor_init(&editor, "/nonexistent/history");
    Read r = read_line(&editor, c.keys, 256, {"SELECT", "SELF"});
    EXPECT_EQ(r.line, c.line) << c.name;
    sy_line_editor_finalize(&editor);
  }
}

TEST(SyLineRead, CtrlDAndEndOfInputAnswerNoLine) {
  C_LINE_EDITOR editor;
  sy_line_editor_init(&editor, "/nonexistent/history");
  Read r = read_line(&editor, "abc\x04");
  EXPECT_FALSE(r.answered);
  sy_line_editor_finalize(&editor);
}

// The child's end within 20 s; a child still reading then is killed, so
// a signal that never arrives fails the test instead of hanging it.
bool waited(pid_t child, int* status) {
  for (int i = 0; i < 2000; i++) {
    if (waitpid(child, status, WNOHANG) == child) return true;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, status, 0);
  return false;
}

// The terminal is raw during the read and sound again after a signal ends
// the process, or after a signal the program handles itself.
TEST(SyLineRead, SignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGINT}) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child starts from the signal state a terminal program gets, not
      // the one the test runner was given: a runner may block or ignore
      // SIGTERM and SIGINT, and neither would then reach the editor.
      sigset_t both;
      sigemptyset(&both);
      sigaddset(&both, SIGTERM);
      sigaddset(&both, SIGINT);
      sigprocmask(SIG_UNBLOCK, &both, nullptr);
      signal(SIGTERM, SIG_DFL);
      static volatile sig_atomic_t handled = 0;
      if (sig == SIGINT) signal(SIGINT, [](int) { handled = 1; });
      C_LINE_EDITOR editor;
      sy_line_editor_init(&editor, "/nonexistent/history");
      sy_line_editor_set_terminal(&editor, pty.slave, pty.slave);
      char line[64];
      char* answer = sy_line_read(&editor, kPrompt, line, sizeof line, nullptr, 0);
      _exit(answer == nullptr && handled && cooked(pty.slave) ? 7 : 1);
    }
    pty.drain(kPrompt);
    EXPECT_FALSE(cooked(pty.slave)) << "raw while reading";
    kill(child, sig);
    int status = 0;
    ASSERT_TRUE(waited(child, &status)) << "signal " << sig << " did not end the read";
    if (sig == SIGTERM) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "handler not run or line answered";
    }
    EXPECT_TRUE(cooked(pty.slave)) << "signal " << sig << " left the terminal raw";
  }
}

// Input that is not a terminal is read as plain lines.
TEST(SyLineRead, PipeIsReadWithoutEditing) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(in[1], "plain\r\nnext\n", 12), 12);
  close(in[1]);
  C_LINE_EDITOR editor;
  sy_line_editor_init(&editor, "/nonexistent/history");
  sy_line_editor_set_terminal(&editor, in[0], out[1]);
  char line[16];
  ASSERT_NE(sy_line_read(&editor, kPrompt, line, sizeof line, nullptr, 0), nullptr);
  EXPECT_STREQ(line, "plain");
  ASSERT_NE(sy_line_read(&editor, kPrompt, line, sizeof line, nullptr, 0), nullptr);
  EXPECT_STREQ(line, "next");
  EXPECT_EQ(sy_line_read(&editor, kPrompt, line, sizeof line, nullptr, 0), nullptr);
  sy_line_editor_finalize(&editor);
  for (int fd : {in[0], out[0], out[1]}) close(fd);
}

}  // namespace
