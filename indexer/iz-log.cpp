#include "indexer/iz-log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

bool useLog = true;

namespace {

std::mutex logMutex;
std::mutex folderMutex;
std::string folderOverride;

constexpr long kLogLimit = 10485760;

}  // namespace

namespace {

// The folder of the running program, read once: a process's executable
// does not move under it.
std::string executableFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return exe.substr(0, slash);
}

}  // namespace

std::string programFolder() {
  {
    std::lock_guard<std::mutex> lock(folderMutex);
    if (!folderOverride.empty()) return folderOverride;
  }
  static const std::string folder = executableFolder();
  return folder;
}

void setProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(folderMutex);
  folderOverride = folder;
}

std::string programTempFolder() { return programFolder() + "/temp"; }

std::string formatLogStamp(const struct tm& t) {
  char buf[64];
  snprintf(buf, sizeof buf, "%d%02d%02d:%02d%02d%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

namespace {

// The entries of the calling thread's open LogBlock (null: none open).
thread_local std::string* heldEntries = nullptr;

// The log file this process appends to, kept open between entries; only
// used under logMutex.
struct OpenLog {
  std::string path;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t checkedMs = 0;  // when the name last led to it
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};
OpenLog openLog;

// How long an open log is written without looking whether its name still
// leads to it.
constexpr int64_t kLogNameCheckMs = 1000;

int64_t coarseMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Appends bytes to the log and rotates it when it grew past its limit.
// The file stays open while it has a name (removed, it is made anew at
// once); at most a second after another process rotated it the name is
// opened anew, so an entry lands in the file of the log's name or, for
// that second, in the backup beside it.
void appendToLog(const std::string& bytes) {
  std::string folder = programTempFolder();
  std::string path = folder + "/hwz.log";
  std::lock_guard<std::mutex> lock(logMutex);
  struct stat st;
  const int64_t now = coarseMs();
  bool same = openLog.fd >= 0 && openLog.path == path && fstat(openLog.fd, &st) == 0 && st.st_nlink > 0;
  if (same && now - openLog.checkedMs >= kLogNameCheckMs) {
    struct stat named;
    same = stat(path.c_str(), &named) == 0 && named.st_dev == openLog.device && named.st_ino == openLog.inode;
    openLog.checkedMs = now;
  }
  if (!same) {
    openLog.close();
    mkdir(folder.c_str(), 0700);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      return;
    }
    openLog.fd = fd;
    openLog.path = path;
    openLog.device = st.st_dev;
    openLog.inode = st.st_ino;
    openLog.checkedMs = now;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(openLog.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (static_cast<long>(st.st_size) + static_cast<long>(done) > kLogLimit && fstat(openLog.fd, &st) == 0 &&
      st.st_size > kLogLimit) {
    std::string backup = folder + "/hwz1.log";
    // rename replaces the older backup in one step.
    rename(path.c_str(), backup.c_str());
    openLog.close();
  }
}

}  // namespace

namespace {

// The stamp of the current second, formed once a second a thread: one
// search writes about a dozen stamped lines, each of which otherwise paid
// for the local time and its formatting.
const std::string& stampOfNow() {
  thread_local time_t second = (time_t)-1;
  thread_local std::string stamp;
  const time_t now = time(nullptr);
  if (now != second || stamp.empty()) {
    struct tm t;
    localtime_r(&now, &t);
    stamp = formatLogStamp(t);
    second = now;
  }
  return stamp;
}

}  // namespace

void writeLog(const std::string& text, bool stamp, bool newline) {
  if (!useLog) return;
  std::string entry;
  if (stamp) entry = stampOfNow();
  entry += text;
  if (newline) entry += '\n';
  writeLogEntries(entry);
}

void writeLogEntries(const std::string& entries) {
  if (!useLog) return;
  if (heldEntries != nullptr) {
    *heldEntries += entries;
    return;
  }
  appendToLog(entries);
}

std::string LogBlock::take() {
  std::string out;
  if (outer_ && heldEntries != nullptr) out.swap(*heldEntries);
  return out;
}

void flushLogBlock() {
  if (heldEntries == nullptr || heldEntries->empty()) return;
  if (useLog) appendToLog(*heldEntries);
  heldEntries->clear();
}

LogBlock::LogBlock() : outer_(heldEntries == nullptr) {
  if (outer_) heldEntries = new std::string();
}

LogBlock::~LogBlock() {
  if (!outer_) return;
  std::string* entries = heldEntries;
  heldEntries = nullptr;
  if (useLog && !entries->empty()) appendToLog(*entries);
  delete entries;
}
