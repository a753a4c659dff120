#include "indexer/iz-log.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

bool useLog = true;

namespace {

std::mutex logMutex;
std::mutex folderMutex;
std::string folderOverride;

constexpr long kLogLimit = 10485760;

}  // namespace

std::string programFolder() {
  {
    std::lock_guard<std::mutex> lock(folderMutex);
    if (!folderOverride.empty()) return folderOverride;
  }
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return exe.substr(0, slash);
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

// Appends bytes to the log and rotates it when it grew past its limit.
void appendToLog(const std::string& bytes) {
  std::string folder = programTempFolder();
  std::string path = folder + "/hwz.log";
  std::lock_guard<std::mutex> lock(logMutex);
  mkdir(folder.c_str(), 0700);
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fflush(f);
  long size = ftell(f);
  fclose(f);
  if (size > kLogLimit) {
    std::string backup = folder + "/hwz1.log";
    // rename replaces the older backup in one step.
    rename(path.c_str(), backup.c_str());
  }
}

}  // namespace

void writeLog(const std::string& text, bool stamp, bool newline) {
  if (!useLog) return;
  std::string entry;
  if (stamp) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    entry = formatLogStamp(t);
  }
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
