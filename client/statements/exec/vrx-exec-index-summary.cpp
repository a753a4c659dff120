// PUT INDEX SUMMARY (see vrx-exec-index.h): every key of an index with its
// posting count, one "<key> <count>\n" line each, a chunk of consecutive
// key numbers at a time sorted by count.
//
// Invariants: at most one chunk of entries is in memory; a file holds
// whole lines and is never larger than the size limit unless a single
// line is; files already written stay on disk when a later step fails.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-index.h"
#include "src-ts/hwzl.h"

namespace {

char* text_of(intptr_t v) { return (char*)v; }

// The summary file being written and its continuations.
struct SummaryFile {
  char* err;
  std::string base, name;
  int fd = -1;
  int next = 1;  // the number of the next continuation file
  int64_t written = 0;
  ~SummaryFile() { close_file(); }
  int open_file(const std::string& path) {
    // The statement names the file; a link in its place is not followed.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    name = path;
    written = 0;
    if (fd < 0) return vrxc_set_message(err, "cannot open file '%s' (%s).", path.c_str(), strerror(errno));
    return 0;
  }
  int close_file() {
    if (fd < 0) return 0;
    int rc = close(fd);
    fd = -1;
    if (rc != 0) return vrxc_set_message(err, "cannot write to '%s' (%s).", name.c_str(), strerror(errno));
    return 0;
  }
  int write_line(const std::string& line, int64_t limit) {
    if (written > 0 && written + (int64_t)line.size() > limit) {
      int rc = close_file();
      if (rc < 0) return rc;
      char suffix[16];
      snprintf(suffix, sizeof suffix, ".%03d", next++);
      if ((rc = open_file(base + suffix)) < 0) return rc;
    }
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        return vrxc_set_message(err, "cannot write to '%s' (%s).", name.c_str(), strerror(n < 0 ? errno : ENOSPC));
      done += (size_t)n;
    }
    written += (int64_t)line.size();
    return 0;
  }
};

// The work array of the kernel's user heap, freed with the scope.
struct WorkArray {
  VrxKeyCount* entries = nullptr;
  ~WorkArray() {
    if (entries != nullptr) ts_usr_heap_free(entries);
  }
};

}  // namespace

int vrx_compare_key_counts(const void* a, const void* b) {
  int32_t x = ((const VrxKeyCount*)a)->count, y = ((const VrxKeyCount*)b)->count;
  return x > y ? -1 : x < y ? 1 : 0;
}

int vrx_write_index_summary(char* err, int table, const char* field, const char* file_name, int chunk_keys,
                            int64_t file_bytes) {
  if (chunk_keys < 1) chunk_keys = 1;
  const int bytes = chunk_keys * (int)sizeof(VrxKeyCount);
  WorkArray work;
  work.entries = (VrxKeyCount*)ts_usr_heap_alloc(bytes);
  if (work.entries == nullptr) return vrxc_set_message(err, "insufficient working memory %d (C1259).", bytes), -8;
  memset(work.entries, 0, (size_t)bytes);
  SummaryFile out;
  out.err = err;
  out.base = file_name;
  int rc = out.open_file(out.base);
  if (rc < 0) return rc;
  VrxKernelText k(err);
  char* f = (char*)field;
  int keys = 0;
  if ((rc = ts_table_get_key_count(k.text, table, f, &keys)) < 0) return k.done(rc);
  std::vector<char> key(TS_TABLE_KEY_SIZE);
  for (int start = 0; start < keys; start += chunk_keys) {
    int n = keys - start < chunk_keys ? keys - start : chunk_keys;
    bool equal = true;
    for (int i = 0; i < n; i++) {
      VrxKeyCount& e = work.entries[i];
      e.key_no = start + i;
      if ((rc = ts_table_get_key_info(k.text, table, f, e.key_no, key.data(), &e.count)) < 0) return k.done(rc);
      equal = equal && e.count == work.entries[0].count;
    }
    if (n >= 2 && !equal) qsort(work.entries, (size_t)n, sizeof(VrxKeyCount), vrx_compare_key_counts);
    for (int i = 0; i < n; i++) {
      int count = 0;
      if ((rc = ts_table_get_key_info(k.text, table, f, work.entries[i].key_no, key.data(), &count)) < 0)
        return k.done(rc);
      key.back() = 0;
      if ((rc = out.write_line(std::string(key.data()) + " " + std::to_string(count) + "\n", file_bytes)) < 0)
        return rc;
    }
  }
  return out.close_file();
}

int vrx_exec_put_index_summary(char* err, const char* volume, const intptr_t* a) {
  err[0] = 0;
  return vrx_in_bracket(err, volume, text_of(a[0]), VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    return vrx_write_index_summary(err, b.table, text_of(a[1]), text_of(a[2]) != nullptr ? text_of(a[2]) : "",
                                   VRX_SUMMARY_CHUNK_KEYS, VRX_SUMMARY_FILE_BYTES);
  });
}
