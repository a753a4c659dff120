// Handles, the full-scan controls and the status names.
//
// Volume sizes are summed in 64-bit integers (a float loses bytes above
// 16 MiB) and printed in the 20-character right-aligned field the callers
// read. The index percentage is the measured progress of the source's
// current pass, items done over items found, 0 to 99, and 0 while no pass
// runs.
#include "indexer/hz-handle.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-lifecycle.h"
#include "indexer/hz-pipeline.h"
#include "indexer/hz-volume-rebuild.h"

// A null list, an empty one and one of blanks alone all give no names. Duplicates are kept, so a
// name's index stays its position in the caller's value arrays.
std::vector<std::string> splitFieldList(const char* fields) {
  std::vector<std::string> names;
  if (fields == nullptr) return names;
  const char* p = fields;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    // In "KEY " the second round skips the closing blank and stops with p equal to start; without
    // this test it would add an empty name.
    if (p > start) names.emplace_back(start, p);
  }
  return names;
}

bool isValidTableId(int tableId) { return tableId >= 0 && tableId < HwziHandle::kSlots; }

namespace {

// -1 when the folder cannot be walked.
int64_t folderSize(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  // Only a folder that cannot be opened gives -1. A walk that fails later ends the loop, and the
  // sum so far is returned.
  if (ec) return -1;
  uint64_t sum = 0;
  for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // A separate error code keeps one unreadable or just deleted file from ending the walk; that
    // file is left out of the sum. Symbolic links are skipped, so their targets are not counted
    // through them.
    std::error_code sizeError;
    if (it->is_symlink(sizeError) || !it->is_regular_file(sizeError)) continue;
    uintmax_t size = it->file_size(sizeError);
    if (!sizeError) sum += size;
  }
  return static_cast<int64_t>(sum);
}

// The volume word after a prefix: 0 file, 1 mail, 2 hist; -1 for another.
int volumeWord(const char* rest) {
  if (strcmp(rest, "FILE") == 0) return 0;
  if (strcmp(rest, "MAIL") == 0) return 1;
  if (strcmp(rest, "HISTORY") == 0) return 2;
  return -1;
}

int fullScanControl(char* err, int command) {
  const char* name = command == kCommandResumed ? "hwzi_resumeFullScanIndexing" : "hwzi_pauseFullScanIndexing";
  // Only a command that differs from the last successful one is logged, so a caller repeating
  // pause does not fill the log. The new command is stored after the pipeline accepts it; a
  // refused one therefore logs its start again on the next try.
  bool changed = hzLastFullScanCommand.load() != command;
  if (changed) hzLogStart(name);
  if (hzRefuseUninitialized(err)) return 1;
  const HzPipeline& p = hzPipeline();
  if ((command == kCommandResumed ? p.resumeFullScan() : p.pauseFullScan()) != 0) {
    hzSetError(err, "indexing is stopped");
    return 1;
  }
  if (changed) {
    hzLogEnd(name);
    hzLastFullScanCommand = command;
  }
  return 0;
}

}  // namespace

int hwzi_createHandle(char* err, HwziHandle** handle) {
  if (hzRefuseUninitialized(err)) return 1;
  // Checked before the allocation, so a refused call neither leaks a handle nor writes through the
  // null pointer.
  if (handle == nullptr) {
    hzSetError(err, "invalid argument");
    return 1;
  }
  *handle = new HwziHandle();
  return 0;
}

int hwzi_destroyHandle(char* err, HwziHandle* handle) {
  if (hzRefuseUninitialized(err)) return 1;
  // Deleting null does nothing, so a null handle is answered with success.
  delete handle;  // closes its tables and frees every answer
  return 0;
}

int hwzi_startFullScanIndexing(char* err, HwziHandle*) {
  hzLogStart("hwzi_startFullScanIndexing");
  if (hzRefuseUninitialized(err)) return 1;
  hzPipeline().startIndexing();
  hzLogEnd("hwzi_startFullScanIndexing");
  return 0;
}

// The caller's value buffer must hold HWZI_STATUS_SIZE bytes: the length is not passed in, and the
// prints below are bounded by that constant alone. On failure value is left as it was.
int hwzi_getStatus(char* err, HwziHandle*, const char* name, char* value) {
  if (hzRefuseUninitialized(err)) return 1;
  if (name == nullptr || value == nullptr) {
    hzSetError(err, "invalid argument");
    return 1;
  }
  const HzPipeline& p = hzPipeline();
  static const char kSizePrefix[] = "VOLUME_SIZE_";
  static const char kPercentPrefix[] = "INDEX_PERCENTAGE_";
  if (strcmp(name, "CURRENT_INDEXING_ITEM") == 0) {
    std::string item = p.currentIndexingItem();
    snprintf(value, HWZI_STATUS_SIZE, "%.255s", item.c_str());
  } else if (strcmp(name, "IS_FULL_SCAN_STATE") == 0) {
    strcpy(value, p.isBulkIndexingActive() ? "YES" : "NO");
  } else if (strcmp(name, "IS_FULL_SCAN_INDEXING") == 0) {
    strcpy(value, p.isFullScanIndexing() ? "YES" : "NO");
  } else if (strcmp(name, "FULL_SCAN_PROGRESS_FILE") == 0) {
    snprintf(value, HWZI_STATUS_SIZE, "%.255s", p.fileScanCounts().c_str());
  } else if (strcmp(name, "INDEX_REBUILT") == 0) {
    snprintf(value, HWZI_STATUS_SIZE, "%s", hzRebuildNotice(HWZI_STATUS_SIZE - 1).c_str());
  } else if (strcmp(name, "VERSION") == 0) {
    strcpy(value, hzVersion());
  } else if (strncmp(name, kSizePrefix, sizeof kSizePrefix - 1) == 0 &&
             volumeWord(name + sizeof kSizePrefix - 1) >= 0) {
    // sizeof counts the closing zero byte, hence the minus one: for "VOLUME_SIZE_MAIL" 12
    // characters are skipped and "MAIL" gives volume 1. An unknown word such as "VOLUME_SIZE_X"
    // fails the condition above and ends as an undefined name.
    int64_t size = folderSize(volumePath(volumeWord(name + sizeof kSizePrefix - 1)));
    if (size < 0) {
      hzSetError(err, "can't read directory");
      return 1;
    }
    snprintf(value, HWZI_STATUS_SIZE, "%20" PRId64, size);
  } else if (strncmp(name, kPercentPrefix, sizeof kPercentPrefix - 1) == 0 &&
             volumeWord(name + sizeof kPercentPrefix - 1) >= 0) {
    // The status words name volumes; the pass that fills each is its source.
    static const HzSource sources[] = {kSourceFile, kSourceMail, kSourceHistory};
    // With no pass running, or nothing found or done yet, percent stays 0, and the test of found
    // also keeps the division from a zero divisor. 50 of 200 gives 25, 1 of 200 rounds down to 0,
    // and 200 of 200 gives 99, as a pass still running is not reported complete.
    int64_t done = 0, found = 0;
    int percent = 0;
    if (p.passProgress(sources[volumeWord(name + sizeof kPercentPrefix - 1)], &done, &found) && found > 0 &&
        done > 0) {
      percent = done >= found ? 99 : static_cast<int>(done * 100 / found);
      if (percent > 99) percent = 99;
    }
    snprintf(value, HWZI_STATUS_SIZE, "%d", percent);
  } else {
    hzSetError(err, "undefined name");
    return 1;
  }
  return 0;
}

extern "C" {
int HWZI_CreateHandle(char* err, HwziHandle** handle) {
  // hzGuard takes err by reference and may point it at its own buffer, so the lambda has to
  // capture by reference too; a copy of err would still be null inside the call.
  return hzGuard(err, [&] { return hwzi_createHandle(err, handle); });
}
int HWZI_DestroyHandle(char* err, HwziHandle* handle) {
  return hzGuard(err, [&] { return hwzi_destroyHandle(err, handle); });
}
int HWZI_StartFullScanIndexing(char* err, HwziHandle* handle) {
  return hzGuard(err, [&] { return hwzi_startFullScanIndexing(err, handle); });
}
int HWZI_ResumeFullScanIndexing(char* err, HwziHandle*) {
  // The handle is ignored: pause and resume act on the one pipeline of the process, whichever
  // handle the caller passes.
  return hzGuard(err, [&] { return fullScanControl(err, kCommandResumed); });
}
int HWZI_PauseFullScanIndexing(char* err, HwziHandle*) {
  return hzGuard(err, [&] { return fullScanControl(err, kCommandPaused); });
}
int HWZI_GetStatus(char* err, HwziHandle* handle, const char* name, char* value) {
  return hzGuard(err, [&] { return hwzi_getStatus(err, handle, name, value); });
}
}
