#include "src-da/da-worker.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>
#include <string>

#ifdef TQV_HAVE_SECCOMP
#include <seccomp.h>
#endif

#include "src-da/cv-convert.h"
#include "src-da/cv-error.h"
#include "src-da/da-email.h"

// Under AddressSanitizer an address-space limit cannot be set (the
// sanitizer's shadow maps far more than any limit); its own allocation cap
// stands in for it, so that an oversized allocation fails as it would.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "max_allocation_size_mb=1024:allocator_may_return_null=1:detect_leaks=0:handle_segv=0:handle_sigbus=0:"
         "handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
#define DA_ADDRESS_LIMIT 0
#else
#define DA_ADDRESS_LIMIT 1
#endif

namespace {

// The largest input read: beyond it the worker answers "input too large".
constexpr size_t kInputMax = static_cast<size_t>(512) * 1024 * 1024;

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  struct rlimit r = {soft, hard};
  setrlimit(resource, &r);
}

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

#ifdef TQV_HAVE_SECCOMP
void install_filter() {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (ctx == nullptr) return;
  for (int call : {SCMP_SYS(socket), SCMP_SYS(connect), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork),
                   SCMP_SYS(vfork), SCMP_SYS(ptrace)}) {
    seccomp_rule_add(ctx, SCMP_ACT_KILL_PROCESS, call, 0);
  }
  for (int mode : {O_WRONLY, O_RDWR}) {
    seccomp_rule_add(ctx, SCMP_ACT_KILL_PROCESS, SCMP_SYS(open), 1,
                     SCMP_A1(SCMP_CMP_MASKED_EQ, static_cast<scmp_datum_t>(O_ACCMODE), static_cast<scmp_datum_t>(mode)));
    seccomp_rule_add(ctx, SCMP_ACT_KILL_PROCESS, SCMP_SYS(openat), 1,
                     SCMP_A2(SCMP_CMP_MASKED_EQ, static_cast<scmp_datum_t>(O_ACCMODE), static_cast<scmp_datum_t>(mode)));
  }
  seccomp_load(ctx);
  seccomp_release(ctx);
}
#endif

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

int da_worker_limit(void) {
  if (DA_ADDRESS_LIMIT) set_limit(RLIMIT_AS, static_cast<rlim_t>(1) << 30, static_cast<rlim_t>(1) << 30);
  set_limit(RLIMIT_CPU, 30, 31);
  set_limit(RLIMIT_FSIZE, 0, 0);
  set_limit(RLIMIT_NOFILE, 32, 32);
  set_limit(RLIMIT_CORE, 0, 0);
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#ifdef TQV_HAVE_SECCOMP
  install_filter();
#endif
  return 0;
}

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
      std::string in, reply, error;
      code = read_input(in);
      if (code == CV_OK)
        out = da_email_fields(in.data(), in.size(), strcmp(kind, "email-data") == 0, reply, error) == 0 ? "0" + reply
                                                                                                      : "E" + error;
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
