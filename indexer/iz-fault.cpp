/*
 * Catches four processor fault signals, keeps a copy of the first one's details, appends a line to
 * the log and lets the process end as it would have without the handler. installFaultTranslator
 * prepares the path and saves the earlier handlers beforehand, because the handler itself may use
 * only async-signal-safe calls such as open and write.
 */
#include "indexer/iz-fault.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "indexer/iz-log.h"

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
// Stays empty when the path does not fit, and the handler then writes no line.
char logPath[4096];
CSEHException fault;
std::atomic<int> faults{0};
std::once_flag installed;
int installResult = 0;

// Decimal digits of v at the end of buf; the first digit.
char* digits(char* end, unsigned long v) {
  *--end = '\0';
  // Runs at least once, so 0 gives one digit. A 64-bit value needs at most 20 digits and the
  // terminator, within the callers' 32 bytes.
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

void writeText(int fd, const char* text) {
  size_t n = strlen(text);
  // write may accept part of the text, so the loop sends the remainder and gives up on an error.
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void translateStructuredException(int code, siginfo_t* record, void* context) {
  int slot = 0;
  while (slot < 4 && kSignals[slot] != code) slot++;
  // Only the first fault is recorded, so a later one, perhaps in another thread, cannot overwrite
  // its details.
  if (faults.fetch_add(1) == 0) {
    fault.code = static_cast<uint32_t>(code);
    if (record != nullptr) memcpy(&fault.record, record, sizeof fault.record);
    if (context != nullptr) memcpy(&fault.context, context, sizeof fault.context);
    int fd = logPath[0] != '\0' ? open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    if (fd >= 0) {
      char number[32], address[32];
      writeText(fd, "\tError: processor fault (signal ");
      writeText(fd, digits(number + sizeof number, static_cast<unsigned long>(code)));
      writeText(fd, ", address ");
      writeText(fd, digits(address + sizeof address,
                           record != nullptr ? reinterpret_cast<unsigned long>(record->si_addr) : 0));
      writeText(fd, ") in the indexing engine; it ends\n");
      close(fd);
    }
  }
  // The signal is blocked while its handler runs, so the raise below takes effect on return and
  // meets the action restored here.
  if (slot < 4) sigaction(code, &previous[slot], nullptr);
  else signal(code, SIG_DFL);
  raise(code);
}

int installFaultTranslator() {
  // A second installation would save this handler as the previous one, and restoring it would
  // loop.
  std::call_once(installed, [] {
    std::string path = programTempFolder() + "/hwz.log";
    if (path.size() < sizeof logPath) memcpy(logPath, path.c_str(), path.size() + 1);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++) {
      struct sigaction action;
      memset(&action, 0, sizeof action);
      action.sa_sigaction = translateStructuredException;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      if (sigaction(kSignals[i], &action, &previous[i]) != 0) installResult = 1;
    }
  });
  return installResult;
}

const CSEHException* lastFault() { return faults.load() > 0 ? &fault : nullptr; }
