// The line editor's terminal: raw mode with its restoring, the signals that
// must not leave the terminal raw, and key reading, which turns the
// terminal's escape sequences into the editor's key codes.
//
// The saved settings live in process-wide storage because a signal handler
// must find them; one terminal read is active at a time in a process.
#include "sys/sy-line-term.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios saved_settings;
volatile sig_atomic_t raw_fd = -1;
volatile sig_atomic_t signal_seen = 0;
struct sigaction previous_int, previous_term;

void restore_on_signal(int sig) {
  int fd = raw_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_settings);
  raw_fd = -1;
  signal_seen = 1;
  // The action the program had chosen runs next, now that the terminal is
  // sound again: the default one ends the process.
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  raise(sig);
}

// Blocks SIGINT and SIGTERM on the calling thread; `old` gets the mask
// before.
void block_end_signals(sigset_t* old) {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, old);
}

}  // namespace

int sy_line_raw_enter(int fd) {
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return -1;
  saved_settings = settings;
  signal_seen = 0;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = restore_on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
  raw_fd = fd;
  settings.c_iflag &= ~(tcflag_t)(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  settings.c_cflag |= CS8;
  settings.c_lflag &= ~(tcflag_t)(ECHO | ICANON | IEXTEN | ISIG);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSADRAIN, &settings) != 0) {
    sy_line_raw_leave();
    return -1;
  }
  return 0;
}

void sy_line_raw_leave() {
  // Blocking the two signals keeps a handler from running between the
  // restore and the reinstalling of the earlier actions.
  sigset_t old;
  block_end_signals(&old);
  int fd = raw_fd;
  if (fd >= 0) tcsetattr(fd, TCSADRAIN, &saved_settings);
  raw_fd = -1;
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool sy_line_raw_interrupted() { return signal_seen != 0; }

namespace {

// Waits until the input is readable; false when a signal ended the read.
// The two signals stay blocked from the check of the flag until ppoll waits,
// so one that comes just before the wait interrupts it instead of being
// missed by a read that would then block until the next key.
bool wait_for_input(int fd) {
  sigset_t old;
  block_end_signals(&old);
  bool readable = false;
  for (;;) {
    if (sy_line_raw_interrupted()) break;
    struct pollfd p = {fd, POLLIN, 0};
    int n = ppoll(&p, 1, nullptr, &old);
    if (n > 0) {
      readable = true;
      break;
    }
    if (n < 0 && errno != EINTR) {
      readable = true;  // the read reports the failure
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return readable;
}

// One byte, the read-ahead byte first; with `wait_ms` >= 0 only when one
// comes within that time (-2 when none did).
int read_byte(C_LINE_EDITOR* editor, int wait_ms) {
  if (editor->pushed_byte >= 0) {
    int byte = editor->pushed_byte;
    editor->pushed_byte = -1;
    return byte;
  }
  if (wait_ms >= 0) {
    struct pollfd p = {editor->in_fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return -2;
  } else if (!wait_for_input(editor->in_fd)) {
    return -1;
  }
  unsigned char byte;
  for (;;) {
    ssize_t n = read(editor->in_fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR && !sy_line_raw_interrupted()) continue;
    return -1;
  }
}

struct Sequence {
  const char* bytes;  // after the escape byte
  int code;
};

const Sequence sequences[] = {
    {"[A", SY_KEY_UP},        {"OA", SY_KEY_UP},        {"[B", SY_KEY_DOWN},      {"OB", SY_KEY_DOWN},
    {"[C", SY_KEY_RIGHT},     {"OC", SY_KEY_RIGHT},     {"[D", SY_KEY_LEFT},      {"OD", SY_KEY_LEFT},
    {"[H", SY_KEY_HOME},      {"OH", SY_KEY_HOME},      {"[1~", SY_KEY_HOME},     {"[7~", SY_KEY_HOME},
    {"[F", SY_KEY_END},       {"OF", SY_KEY_END},       {"[4~", SY_KEY_END},      {"[8~", SY_KEY_END},
    {"[3~", SY_KEY_DELETE},   {"[2~", SY_KEY_INSERT},   {"[5~", SY_KEY_PAGE_UP},  {"[6~", SY_KEY_PAGE_DOWN},
    {"OP", SY_KEY_F1},        {"[11~", SY_KEY_F1},      {"OQ", SY_KEY_F2},        {"[12~", SY_KEY_F2},
    {"OR", SY_KEY_F2 + 1},    {"[13~", SY_KEY_F2 + 1},  {"OS", SY_KEY_F2 + 2},    {"[14~", SY_KEY_F2 + 2},
    {"[15~", SY_KEY_F2 + 3},  {"[17~", SY_KEY_F2 + 4},  {"[18~", SY_KEY_F2 + 5},  {"[19~", SY_KEY_F2 + 6},
    {"[20~", SY_KEY_F2 + 7},  {"[21~", SY_KEY_F2 + 8},  {"[23~", SY_KEY_F11},     {"[24~", SY_KEY_F12},
};

// The rest of an escape sequence: a '[' or 'O', then parameter bytes up to
// a final letter or '~'. A sequence of no known key is read whole and
// dropped as a key that does nothing (code 0).
int read_escape(C_LINE_EDITOR* editor, char* sequence, int* length) {
  int next = read_byte(editor, 50);
  if (next != '[' && next != 'O') {
    if (next >= 0) editor->pushed_byte = next;
    return SY_KEY_ESCAPE;
  }
  char tail[8] = {(char)next};
  int n = 1;
  for (;;) {
    int byte = read_byte(editor, 50);
    if (byte < 0) break;
    if (n < (int)sizeof tail - 1) tail[n++] = (char)byte;
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '~') break;
  }
  tail[n] = 0;
  sequence[0] = 0x1b;
  memcpy(sequence + 1, tail, (size_t)n < 7 ? (size_t)n : 7);
  *length = n + 1 < 8 ? n + 1 : 8;
  for (const Sequence& s : sequences)
    if (strcmp(s.bytes, tail) == 0) return s.code;
  return 0;
}

int utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

int sy_line_read_key(C_LINE_EDITOR* editor, char* sequence, int* length, int* code) {
  int byte = read_byte(editor, -1);
  if (byte < 0) return -1;
  sequence[0] = (char)byte;
  *length = 1;
  if (byte == 0x1b) {
    *code = read_escape(editor, sequence, length);
    return 0;
  }
  switch (byte) {
    case '\r':
    case '\n': *code = SY_KEY_ENTER; sequence[0] = '\n'; return 0;
    case '\t': *code = SY_KEY_TAB; return 0;
    case 0x08:
    case 0x7f: *code = SY_KEY_BACKSPACE; return 0;
  }
  if (byte >= 1 && byte <= 0x1a) {
    *code = byte + 27;
    return 0;
  }
  if (byte < 0x20) {  // NUL and the other control bytes: keys that do nothing
    *code = 0;
    return 0;
  }
  *code = SY_KEY_CHAR;
  // A character of several bytes is read whole, so that editing never
  // splits it; a stray continuation byte stands alone.
  int want = utf8_length((unsigned char)byte);
  while (*length < want) {
    int more = read_byte(editor, 50);
    if (more < 0) break;
    if ((more & 0xC0) != 0x80) {
      editor->pushed_byte = more;
      break;
    }
    sequence[(*length)++] = (char)more;
  }
  return 0;
}

int sy_line_screen_size(C_LINE_EDITOR* editor, int* rows, int* columns) {
  struct winsize size;
  if (ioctl(editor->out_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    strcpy(editor->message, "cannot get screen buffer info.\n");
    return -1;
  }
  *rows = size.ws_row;
  *columns = size.ws_col;
  return 0;
}
