// Preloading keywords from text files as keys without posts; see
// ts-fpst-dump.h.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

// The longest line a keyword file holds; the rest of a longer line is
// skipped, so that its tail never turns into a keyword of its own.
constexpr int kLineMax = 510;

// Reads one line of at most kLineMax characters into line (NUL-terminated,
// without its line end). 0 with a line, 1 at the end of the file.
int read_line(FILE* f, char* line) {
  int n = 0, ch = 0;
  while ((ch = fgetc(f)) != EOF && ch != '\n') {
    if (n < kLineMax) line[n++] = (char)ch;
  }
  line[n] = '\0';
  return ch == EOF && n == 0 ? 1 : 0;
}

// Loads one open file; 0, or the failing insert's status.
int load_file(int session, C_BTREE* t, FILE* f, int64_t* loaded) {
  char line[kLineMax + 1];
  while (read_line(f, line) == 0) {
    const size_t len = strcspn(line, " \t\r\n");
    int32_t key = -1;
    const int rc = btr_insert(session, t, line, (int)len, -1, 0, 0, 0, &key, nullptr, nullptr);
    if (rc < 0) return rc;
    if (++*loaded % 10000 == 0) printf("%d keys loaded.\n", (int)*loaded);
  }
  return 0;
}

}  // namespace

int fpst_load_keys(C_POST_DESC* d, int session, const char* path) {
  if (d == nullptr) return 0;
  char* msg = session_message_buffer(session);
  if (d->file == nullptr || d->file->btree == nullptr) return sy_msg(msg, "index has no key directory.");
  FILE* f = fopen(path, "re");
  if (f == nullptr) {
    const int e = errno;
    return sy_msg(msg, "cannot open file '%s' (%s).", path, strerror(e));
  }
  int64_t loaded = 0;
  char next[4096];
  for (int part = 1;; part++) {
    const int rc = load_file(session, d->file->btree, f, &loaded);
    fclose(f);
    // A keyword that cannot be inserted ends the load and is reported, so
    // that a half-loaded index is never taken for a complete one.
    if (rc < 0) {
      log_error_site(msg, "src-ts/ts-fpst-dump", __LINE__);
      return rc;
    }
    if (snprintf(next, sizeof next, "%s.%03d", path, part) >= (int)sizeof next || part > 999) return 0;
    f = fopen(next, "re");
    if (f == nullptr) return 0;
  }
}
