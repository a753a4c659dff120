// Records the folders forced through the file seam while it is in scope
// (one at a time: the seam is process-wide).
#ifndef TESTS_SRC_TS_TS_FOLDER_SYNC_PROBE_H
#define TESTS_SRC_TS_TS_FOLDER_SYNC_PROBE_H

#include <string>
#include <vector>

#include "sys/sy-file-seam.h"

struct FolderSyncProbe {
  FolderSyncProbe() {
    seam_.before_write = [](void*, int, int64_t, int64_t) {};
    seam_.before_sync = [](void*, int) {};
    seam_.ctx = this;
    seam_.before_folder_sync = [](void* ctx, const char* dir) { ((FolderSyncProbe*)ctx)->folders.push_back(dir); };
    sy_seam_install(&seam_);
  }
  ~FolderSyncProbe() { sy_seam_install(nullptr); }
  FolderSyncProbe(const FolderSyncProbe&) = delete;
  FolderSyncProbe& operator=(const FolderSyncProbe&) = delete;
  std::vector<std::string> folders;

 private:
  T_FILE_SEAM seam_{};
};

#endif
