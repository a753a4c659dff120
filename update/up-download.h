// Fetching the files of an update into staging/, one request each.
//
// Invariants: a file is made anew below staging (O_CREAT | O_EXCL |
// O_NOFOLLOW, mode 0600; its folders 0700, opened part by part without
// following a link), hashed while it is written and synced; nothing is
// kept in memory but one piece of the answer. An answer of another length
// than the listed one fails (at most the listed size + 1 bytes are taken),
// and so does one past the run's bytes left or its time left: the budget
// is shared by every request of one run.
#ifndef UPDATE_UP_DOWNLOAD_H
#define UPDATE_UP_DOWNLOAD_H

#include <stdint.h>

#include <string>

#include "update/up-verify.h"

struct DownloadBudget {
  int64_t bytesLeft = kUpdateMaxBytes;
  int64_t deadlineMs = 0;  // on the project clock (sys/sy-clock.h)
  // The run's whole budget from now.
  static DownloadBudget forRun();
};

struct StagedFile {
  int64_t size = 0;
  std::string sha256;
};

// Fetches url into staging/path (path as the manifest names it, "/"
// between folders); false with a refusal of kCheckFetch.
bool fetchToStaging(const std::string& url, const std::string& staging, const std::string& path,
                    int64_t listedSize, DownloadBudget* budget, StagedFile* out, UpdateRefusal* no);

#endif
