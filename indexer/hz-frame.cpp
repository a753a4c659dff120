/*
 * Holds the process-wide state behind the exported operations and the small helpers that frame
 * them. An operation logs its start, asks hzRefuseUninitialized before it touches the engine,
 * reports failure through hzSetError and logs its end on success. The directory strings have no
 * lock and are handed out by reference, so hzSetDirectories must not run while another thread
 * reads them.
 */
#include "indexer/hz-frame.h"

#include <stdio.h>
#include <string.h>

#include "indexer/iz-date.h"
#include "indexer/iz-log.h"

std::atomic<bool> hzInitialized{false};
std::atomic<int> hzLastFullScanCommand{kCommandNone};
std::atomic<bool> hzOutlookExpressAvailable{false};
std::atomic<bool> hzOutlookAvailable{false};

namespace {
std::string working, base;
}

const std::string& hzWorkingDirectory() { return working; }
const std::string& hzBaseDirectory() { return base; }
void hzSetDirectories(const std::string& dir) {
  working = dir;
  size_t slash = dir.find_last_of('/');
  // "/opt/app/bin" gives "/opt/app"; a name without a slash gives an empty base, and so does a
  // folder directly under the root.
  base = slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

void hzSetError(char* err, const std::string& text) {
  if (err == nullptr) return;
  size_t n = text.size() < HWZI_ERRBUF_SIZE - 1 ? text.size() : HWZI_ERRBUF_SIZE - 1;
  memcpy(err, text.data(), n);
  err[n] = '\0';
}

bool hzRefuseUninitialized(char* err) {
  if (hzInitialized.load()) return false;
  hzSetError(err, "not initialized");
  return true;
}

void hzLog(const std::string& text) { writeLog(text, true, true); }
void hzLogStart(const char* name) { hzLog(std::string("* ") + name + "() start"); }
void hzLogEnd(const char* name) { hzLog(std::string("* ") + name + "() end"); }

std::string hzNowText() {
  int y, mo, d, h, mi, s, wd;
  getNow(&y, &mo, &d, &h, &mi, &s, &wd);
  char text[32];
  snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
  return text;
}
