// Device-file sets and the device report.
#include "src-ts/ts-devrep.h"

#include <dirent.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src-ts/ts-log.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

// Overwrites the set's single path buffer, so a path returned earlier changes with the next call
// that builds one.
static void build_path(C_DEVICE_FILES* set, int i, const char* name) {
  snprintf(set->path, set->path_size, "%s/%s", set->dirs[i], name);
}

// Directories may be null and are then skipped throughout. The array is borrowed, not copied, so
// it must outlive the set.
int dfiles_init(char* msg, C_DEVICE_FILES* set, const char* const* dirs, int count, const char* ext) {
  memset(set, 0, sizeof *set);
  size_t longest = 0;
  for (int i = 0; i < count; i++)
    if (dirs[i] && strlen(dirs[i]) > longest) longest = strlen(dirs[i]);
  // Room for the longest directory, a slash, a name of up to 14 characters and the NUL: for
  // "/data/dev" that is 9 + 16 = 25 bytes.
  set->path_size = longest + 14 + 2;
  set->path = (char*)calloc(1, set->path_size);
  if (!set->path) return sy_msg(msg, "insufficient working memory (C450).");
  if (dfiles_prepare(msg, set, dirs, count, ext) < 0) {
    dfiles_finalize(set);
    return -1;
  }
  return 0;
}

void dfiles_finalize(C_DEVICE_FILES* set) {
  free(set->path);
  memset(set, 0, sizeof *set);
}

// The path buffer is not resized here, so directories given in a later call should be no longer
// than those dfiles_init measured.
int dfiles_prepare(char* msg, C_DEVICE_FILES* set, const char* const* dirs, int count, const char* ext) {
  set->dirs = dirs;
  set->count = count;
  for (int i = 0; i < count; i++) {
    if (!dirs[i] || access(dirs[i], R_OK) == 0) continue;
    // Makes one level only, so the parent must exist. EEXIST is accepted, which covers a directory
    // made meanwhile by another process.
    if (mkdir(dirs[i], 0700) != 0 && errno != EEXIST) return sy_msg(msg, "cannot create '%s'.", dirs[i]);
  }
  snprintf(set->ext, sizeof set->ext, "%.3s", ext);
  // Leaves the path of file 0 in the first directory as the working file, whether or not that file
  // exists.
  if (set->path && count > 0 && dirs[0]) {
    char name[DFILES_NAME_SIZE];
    dfiles_name(set, 0, name);
    build_path(set, 0, name);
  }
  return 0;
}

// The first directory in array order that holds a readable file wins. After a miss the buffer
// still holds the last path tried.
const char* dfiles_find(C_DEVICE_FILES* set, const char* name) {
  for (int i = 0; i < set->count; i++) {
    if (!set->dirs[i]) continue;
    build_path(set, i, name);
    if (access(set->path, R_OK) == 0) return set->path;
  }
  return nullptr;
}

const char* dfiles_find_no(C_DEVICE_FILES* set, int n) {
  char name[DFILES_NAME_SIZE];
  dfiles_name(set, n, name);
  return dfiles_find(set, name);
}

// Number 7 with extension "dat" gives ts00007.dat; numbers above 99999 make the name longer.
void dfiles_name(const C_DEVICE_FILES* set, int n, char* name) { snprintf(name, DFILES_NAME_SIZE, "ts%05d.%.3s", n, set->ext); }

int dfiles_has_room(const C_DEVICE_FILES* set, int i, int64_t size) {
  // A size of zero or less fits anywhere, even for an index outside the set, because this test
  // comes first.
  if (size <= 0) return 1;
  if (i < 0 || i >= set->count || !set->dirs[i]) return 0;
  return sy_disk_has_room(set->dirs[i], size);
}

// The path is where a file could be put; nothing checks whether one is already there.
const char* dfiles_first_with_room(C_DEVICE_FILES* set, int64_t size, const char* name) {
  for (int i = 0; i < set->count; i++) {
    if (!set->dirs[i] || !dfiles_has_room(set, i, size)) continue;
    build_path(set, i, name);
    return set->path;
  }
  return nullptr;
}

// Prefers the directory of the preceding file. For n = 3 it looks for file 2, returns the path of
// file 3 beside it if there is room, and otherwise takes the first directory with room. For n = 0
// it goes straight to that last step.
const char* dfiles_choose(C_DEVICE_FILES* set, int64_t size, int n) {
  char name[DFILES_NAME_SIZE];
  if (n > 0) {
    dfiles_name(set, n - 1, name);
    int holder = -1;
    for (int i = 0; i < set->count && holder < 0; i++) {
      if (!set->dirs[i]) continue;
      build_path(set, i, name);
      if (access(set->path, R_OK) == 0) holder = i;
    }
    // Without its predecessor a file gets no place, so the numbering cannot continue after a gap.
    if (holder < 0) return nullptr;
    dfiles_name(set, n, name);
    if (dfiles_has_room(set, holder, size)) {
      build_path(set, holder, name);
      return set->path;
    }
  }
  dfiles_name(set, n, name);
  return dfiles_first_with_room(set, size, name);
}

// "<type> <permissions> <local time> <size>", empty when the file cannot be
// examined.
static std::string file_stat_line(const char* path) {
  struct stat st;
  // lstat describes a symbolic link itself, not the file it points to.
  if (lstat(path, &st) != 0) return "";
  const char* type = S_ISDIR(st.st_mode) ? "d" : S_ISLNK(st.st_mode) ? "l" : S_ISREG(st.st_mode) ? "-" : "?";
  char perm[11];
  static const char letters[] = "rwxrwxrwx";
  // The mask moves from owner read (0400) down to execute for others (0001), so mode 0640 gives
  // rw-r-----.
  for (int i = 0; i < 9; i++) perm[i] = (st.st_mode & (0400 >> i)) ? letters[i] : '-';
  // This blank separates the permissions from the date, as the format below has none between them.
  perm[9] = ' ';
  perm[10] = 0;
  struct tm tm;
  time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  char line[128];
  snprintf(line, sizeof line, "%s %s%04d-%02d-%02d %02d:%02d:%02d %d", type, perm, tm.tm_year + 1900, tm.tm_mon + 1,
           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (int)st.st_size);
  return line;
}

static void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void appendf(std::string* out, const char* format, ...) {
  // Each call adds at most 1023 characters; the rest of a longer line is cut.
  char line[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  out->append(line);
}

// Depth first, in the order the file system lists entries.
static void walk(const std::string& root, const std::string& rel, std::string* out) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    // Following these two entries would make the recursion go round without end.
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string child = rel.empty() ? std::string(e->d_name) : rel + "/" + e->d_name;
    std::string full = root + "/" + child;
    struct stat st;
    // Because lstat does not follow links, a link to a directory is listed as an entry and not
    // entered, so links cannot cause loops.
    if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      walk(root, child, out);
      continue;
    }
    appendf(out, "[  %s (%-47s) ]\n", child.c_str(), file_stat_line(full.c_str()).c_str());
  }
  closedir(d);
}

// Returns the full length without the NUL even when out is null or too small, so a caller can
// measure first and then format.
size_t dfiles_format_report(const C_DEVICE_FILES* set, char* out, size_t size) {
  static const char dashes66[] = "------------------------------------------------------------------\n";
  std::string text;
  text += dashes66;
  text += "[                   DEVICE INFORMATION                           ]\n";
  text += dashes66;
  appendf(&text, "[ File Type    = %-47s ]\n", set->ext);
  appendf(&text, "[ Working File = %-47s ]\n", set->path && set->path[0] ? set->path : "No file");
  appendf(&text, "[ Device Count = %-47d ]\n", set->count);
  for (int i = 0; i < set->count; i++) {
    appendf(&text, "[ Device %-5d = %-47s ]\n", i, set->dirs[i] ? set->dirs[i] : "No dev.");
    if (set->dirs[i]) walk(set->dirs[i], "", &text);
    text += "----------------------------------------------------------------\n";
  }
  if (out && size > 0) snprintf(out, size, "%s", text.c_str());
  return text.size();
}

void dfiles_report(const C_DEVICE_FILES* set) {
  char dev[SY_MSG_SIZE];
  ts_get_log_dev(dev);
  // Nothing is reported when the log device is empty or the console, which also saves walking the
  // directories.
  if (!dev[0] || !strcasecmp(dev, "CONSOLE")) return;
  size_t n = dfiles_format_report(set, nullptr, 0);
  // The extra byte is for the NUL. The second pass walks the directories again: if they have grown
  // meanwhile the text is cut to this size, and if they have shrunk c_str() ends at the earlier
  // NUL.
  std::string text(n + 1, '\0');
  dfiles_format_report(set, &text[0], text.size());
  write_log_line(LOG_INFO, "%s", text.c_str());
}
