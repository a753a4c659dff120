/*
 * Formats error texts and answers a few questions about the process and its system errors. Texts
 * go either into a caller's buffer through sy_msg or into one buffer per thread, which
 * sy_set_message and the error-text functions overwrite and sy_message_text and sy_print_message
 * read. An interrupt flag shared by the whole process is set by the handler or the jump functions
 * and polled or taken by ordinary code. The remaining functions probe descriptors and processes
 * and throw test faults.
 */
#include "sys/sy-msg.h"

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

// Per thread, so that one thread's text is never overwritten by another's
// between the write and the caller's copy.
thread_local char t_message[SY_STATIC_MSG_SIZE];

// Lock-free, so the signal handler may set it.
std::atomic<int> g_interrupt{0};
// A flag built on a lock could deadlock when a signal interrupts the thread that holds it.
static_assert(std::atomic<int>::is_always_lock_free, "interrupt flag must be signal-safe");

}  // namespace

// Answers -1 in every case, so that a caller can report and fail in one return statement. A buffer
// that is not null must have room for SY_MSG_SIZE bytes; longer text is cut.
int sy_msg(char* msg, const char* format, ...) {
  if (msg != nullptr) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, SY_MSG_SIZE, format, ap);
    va_end(ap);
  }
  return -1;
}

int sy_set_message(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(t_message, sizeof t_message, format, ap);
  va_end(ap);
  if (n < 0) {
    t_message[0] = '\0';
    return 0;
  }
  // vsnprintf answers the length the full text would have had; a cut text is reported with the
  // length actually stored.
  return n < (int)sizeof t_message ? n : (int)sizeof t_message - 1;
}

void sy_print_message(FILE* stream) {
  if (stream != nullptr) fprintf(stream, "%s", t_message);
}

const char* sy_message_text(void) { return t_message; }

const char* sy_errno_name(int error) {
  // Keyed by the symbolic constants: the numbers differ between systems.
  switch (error) {
    case EPERM: return "EPERM Operation not permitted";
    case ENOENT: return "ENOENT No such file or directory";
    case ESRCH: return "ESRCH No such process";
    case EINTR: return "EINTR Interrupted system call";
    case EIO: return "EIO I/O error";
    case ENXIO: return "ENXIO No such device or address";
    case E2BIG: return "E2BIG Arg list too long";
    case ENOEXEC: return "ENOEXEC Exec format error";
    case EBADF: return "EBADF Bad file number";
    case ECHILD: return "ECHILD No child processes";
    case EAGAIN: return "EAGAIN Try again";
    case ENOMEM: return "ENOMEM Out of memory";
    case EACCES: return "EACCES Permission denied";
    case EFAULT: return "EFAULT Bad address";
    case EBUSY: return "EBUSY Device or resource busy";
    case EEXIST: return "EEXIST File exists";
    case EXDEV: return "EXDEV Cross-device link";
    case ENODEV: return "ENODEV No such device";
    case ENOTDIR: return "ENOTDIR Not a directory";
    case EISDIR: return "EISDIR Is a directory";
    case EINVAL: return "EINVAL Invalid argument";
    case ENFILE: return "ENFILE File table overflow";
    case EMFILE: return "EMFILE Too many open files";
    case ENOTTY: return "ENOTTY Not a typewriter";
    case EFBIG: return "EFBIG File too large";
    case ENOSPC: return "ENOSPC No space left on device";
    case ESPIPE: return "ESPIPE Illegal seek";
    case EROFS: return "EROFS Read-only file system";
    case EMLINK: return "EMLINK Too many links";
    case EPIPE: return "EPIPE Broken pipe";
    case EDOM: return "EDOM Math argument out of domain of func";
    case ERANGE: return "ERANGE Math result not representable";
    case EDEADLK: return "EDEADLK Resource deadlock would occur";
    case ENAMETOOLONG: return "ENAMETOOLONG File name too long";
    case ENOLCK: return "ENOLCK No record locks available";
    case ENOSYS: return "ENOSYS Function not implemented";
    default: return "";
  }
}

// Copies at most SY_ERROR_TEXT_MAX bytes and adds the NUL itself, so longer text is cut. The
// answer is the thread's shared buffer, valid until its next message.
const char* sy_store_error_text(const char* text) {
  size_t n = text != nullptr ? strnlen(text, SY_ERROR_TEXT_MAX) : 0;
  memcpy(t_message, text, n);
  t_message[n] = '\0';
  return t_message;
}

const char* sy_last_error_text(void) {
  // Saved first, because the calls below may change errno; it is put back so that the caller can
  // still test it.
  int error = errno;
  // glibc words unknown numbers as "Unknown error N"; those have no text.
  if (error == 0 || strerrorname_np(error) == nullptr) return sy_store_error_text("");
  char room[SY_STATIC_MSG_SIZE];
  // The GNU strerror_r may answer a fixed string and leave room untouched, so only its return
  // value is used.
  const char* text = strerror_r(error, room, sizeof room);
  sy_store_error_text(text);
  errno = error;
  return t_message;
}

void sy_jump_back(void) { g_interrupt.store(1, std::memory_order_relaxed); }

void sy_jump_back2(void) { g_interrupt.store(1, std::memory_order_relaxed); }

void sy_interrupt_handler(int) { g_interrupt.store(1, std::memory_order_relaxed); }

int sy_interrupt_pending(void) { return g_interrupt.load(std::memory_order_relaxed); }

// Reads and clears in one step: a signal arriving between a separate load and store would be lost.
int sy_interrupt_take(void) { return g_interrupt.exchange(0, std::memory_order_relaxed); }

// Answers the first of ten consecutive free descriptors, or -10 when dup fails or the probes run
// out first. With 4 in use and 3 and 5 upwards free, dup gives 3, 5, 6 and so on to 14, and the
// answer is 5.
int sy_free_handle_probe(void) {
  // dup hands out the lowest free numbers, so holes below the first run of
  // ten are filled first; keep duplicating until the last ten are
  // consecutive, so that the answer never names a descriptor in use.
  enum { kRun = 10, kMaxProbes = 1024 };
  int fds[kMaxProbes];
  int count = 0;
  int result = -10;
  while (count < kMaxProbes) {
    int fd = dup(0);
    if (fd < 0) break;
    fds[count++] = fd;
    // The span alone is a quick first test; the loop then checks each step, as the numbers need
    // not ascend if another thread closes a descriptor meanwhile.
    if (count >= kRun && fds[count - 1] - fds[count - kRun] == kRun - 1) {
      bool consecutive = true;
      for (int i = count - kRun + 1; i < count; ++i)
        if (fds[i] != fds[i - 1] + 1) consecutive = false;
      if (consecutive) {
        result = fds[count - kRun];
        break;
      }
    }
  }
  // Every duplicate is closed again, so the answer is not reserved and another open may take it.
  for (int i = 0; i < count; ++i) close(fds[i]);
  return result;
}

void sy_fault_inject(void) {
  // Throws on about one call in five, following the sequence of rand.
  if (rand() % 5 == 0) throw _SYS_exception();
}

int sy_process_exists(char* msg, pid_t pid, int* running) {
  *running = 0;
  // kill with 0 or a negative id would ask about whole process groups.
  if (pid < 1) return 0;
  // Signal 0 delivers nothing and only checks that the process could be signalled.
  if (kill(pid, 0) == 0) {
    *running = 1;
    return 0;
  }
  int error = errno;
  // A refusal for lack of permission still proves that the process exists.
  if (error == EPERM) {
    *running = 1;
    return 0;
  }
  if (error == ESRCH) return 0;
  char room[SY_STATIC_MSG_SIZE];
  return sy_msg(msg, "cannot query process %d (%s).", (int)pid, strerror_r(error, room, sizeof room));
}
