#include "src-da/da-worker.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <new>
#include <string>

#include "src-da/cv-convert.h"
#include "src-da/cv-error.h"
#include "src-da/da-email.h"
#include "src-da/wk-limit.h"

namespace {

// The largest input read: beyond it the worker answers "input too large".
constexpr size_t kInputMax = static_cast<size_t>(512) * 1024 * 1024;

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void report(int code) {
  unsigned char b[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                        static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
  write_all(3, reinterpret_cast<const char*>(b), 4);
}

int read_input(std::string& in) {
  char buf[65536];
  for (;;) {
    ssize_t r = read(0, buf, sizeof buf);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r < 0) return CV_READ_FAILED;
    if (r == 0) return CV_OK;
    if (in.size() + static_cast<size_t>(r) > kInputMax) return CV_INPUT_TOO_LARGE;
    in.append(buf, static_cast<size_t>(r));
  }
}

int want_of(const char* kind) {
  if (strcmp(kind, "summary") == 0) return CV_WANT_SUMMARY;
  if (strcmp(kind, "list") == 0) return CV_WANT_LIST;
  return CV_WANT_TEXT;
}

// The misbehaving modes of the tests.
[[noreturn]] void test_loop() {
  volatile uint64_t spin = 0;
  for (;;) spin = spin + 1;
}

int test_alloc() {
  size_t n = static_cast<size_t>(4) * 1024 * 1024 * 1024;
  char* p = static_cast<char*>(malloc(n));
  if (p == nullptr) return CV_NO_MEMORY;
  memset(p, 1, n);
  // Keeps the compiler from dropping the allocation as unused.
  asm volatile("" : : "r"(p) : "memory");
  free(p);
  return CV_OK;
}

void test_crash() {
  // The first page is never mapped; a pointer into it that is not null
  // itself reaches the processor's fault even where a sanitizer checks
  // for null.
  // The address is read back from a volatile, so that no optimiser sees
  // what it is and refuses the store at build time.
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

}  // namespace

int da_worker_limit(void) { return worker_self_limit(); }

int da_worker_main(const char* kind) {
  // A worker never outlives its daemon: one killed by its client would
  // otherwise leave the conversion running until the processor limit.
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (getppid() == 1) return 0;
  signal(SIGPIPE, SIG_IGN);
  da_worker_limit();
  if (strcmp(kind, "test-loop") == 0) test_loop();
  if (strcmp(kind, "test-crash") == 0) test_crash();
  int code = CV_OK;
  std::string out;
  try {
    if (strcmp(kind, "test-alloc") == 0) {
      code = test_alloc();
    } else if (strncmp(kind, "email", 5) == 0) {
      // The e-mail fields: "0" and the reply, or "E" and the message.
      // "email" reads the .eml file named by its input, "email-data" the
      // message its input is.
      std::string in, reply, error;
      code = read_input(in);
      if (code == CV_OK) {
        int r = strcmp(kind, "email-data") == 0 ? da_email_fields(in.data(), in.size(), reply, error)
                                                : da_email_file_fields(in.c_str(), reply, error);
        out = r == 0 ? "0" + reply : "E" + error;
      }
    } else {
      std::string in;
      code = read_input(in);
      // Descriptor 0, a regular file or a sealed memory file, opens again
      // by path for the libraries that take only a path.
      if (code == CV_OK)
        code = cv_convert(want_of(kind), reinterpret_cast<const unsigned char*>(in.data()), in.size(), out,
                          "/proc/self/fd/0");
    }
  } catch (const std::bad_alloc&) {
    code = CV_NO_MEMORY;
    out.clear();
  }
  if (code == CV_OK && !write_all(1, out.data(), out.size())) code = CV_WORKER_FAILED;
  report(code);
  return 0;
}
