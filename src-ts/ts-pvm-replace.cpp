// Replacing a volume's age files by a new set, with its completion and its
// reversal.
//
// Names during a replacement, in the log device directories:
//   ts%05d.pvm   the current files (the new ones once moved in)
//   ts%05d.__p   the old files, set aside until completion or reversal
//   ts%05d.<new> the new files before they are moved in
// Progress = (old files set aside) << 16 | (new files moved in), so that a
// reversal undoes exactly the renames that happened.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "src-ts/ts-log.h"
#include "src-ts/ts-pvm.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-mutex-guard.h"

namespace {
const char kSetAside[] = "__p";

// An extension names files of this set only: three letters or digits
// (or '_'), and not one of the names the set itself uses.
bool valid_extension(const char* ext) {
  if (!ext || strlen(ext) != 3) return false;
  for (const char* p = ext; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_')) return false;
  return strcmp(ext, "pvm") != 0 && strcmp(ext, kSetAside) != 0;
}

// The path of file n with extension ext in the first directory that holds
// it, into out (PATH_MAX bytes); false when none does.
bool find_file(C_AGE_FILES* af, int n, const char* ext, char* out) {
  char name[DFILES_NAME_SIZE];
  snprintf(name, sizeof name, "ts%05d.%s", n % 100000, ext);
  const char* p = dfiles_find(&af->files, name);
  if (!p) return false;
  snprintf(out, PATH_MAX, "%s", p);
  return true;
}

// path with its three-letter extension replaced.
void with_extension(const char* path, const char* ext, char* out) {
  snprintf(out, PATH_MAX, "%s", path);
  size_t n = strlen(out);
  if (n >= 3) memcpy(out + n - 3, ext, 3);
}

bool readable(const char* path) { return access(path, R_OK) == 0; }

// Removes path if it is there; a removal that fails on a file still there
// is only a warning.
void remove_quietly(const char* phase, int i, int n, const char* path) {
  if (unlink(path) == 0 || errno == ENOENT) return;
  const char* why = sy_last_error_text();
  if (readable(path))
    write_log_line_tagged(LOG_WARNING, "Warning: %d/%d %s removing '%s' failed (%s).\n", i, n, phase, path, why);
}

// Renames from to to; on failure warns and returns false with the system's
// text in why (SY_MSG_SIZE bytes).
bool rename_warn(const char* phase, int i, int n, const char* from, const char* to, char* why) {
  if (rename(from, to) == 0) return true;
  snprintf(why, SY_MSG_SIZE, "%s", sy_last_error_text());
  write_log_line_tagged(LOG_WARNING, "Warning: %d/%d %s renaming '%s' to '%s' failed (%s).\n", i, n, phase, from, to,
                        why);
  return false;
}

int not_found(char* msg, C_AGE_FILES* af, int n) {
  sy_msg(msg, "pvm file %d not found.", n);
  write_log_line_tagged(LOG_ERROR, "%s\n", msg);
  dfiles_report(&af->files);
  return -1;
}

// Moves file i of n from extension from_ext to to_ext over any file of the
// new name: 1 moved, 0 when the rename failed (the system's text in why),
// -1 when file i is not there. from and to (PATH_MAX bytes) get the paths.
int move_file(C_AGE_FILES* af, const char* phase, int i, int n, const char* from_ext, const char* to_ext, char* from,
              char* to, char* why) {
  if (!find_file(af, i, from_ext, from)) return -1;
  with_extension(from, to_ext, to);
  remove_quietly(phase, i, n, to);
  return rename_warn(phase, i, n, from, to, why) ? 1 : 0;
}

int shorten(char* out, const char* path) {
  sy_shorten_name(out, 33, path);
  return 0;
}

// Moves files 0..n-1 of a replacement step, counting each in *moved, and
// stops at the first one missing or not renamed; the failure's text starts
// with the step's prefix and ends with its site code.
int move_set(char* msg, C_AGE_FILES* af, const char* phase, int n, const char* from_ext, const char* to_ext,
             const char* prefix, int site, int* moved) {
  char from[PATH_MAX], to[PATH_MAX], why[SY_MSG_SIZE], a[40], b[40];
  for (int i = 0; i < n; i++) {
    int m = move_file(af, phase, i, n, from_ext, to_ext, from, to, why);
    if (m < 0) return not_found(msg, af, i);
    if (m == 0) {
      shorten(a, from);
      shorten(b, to);
      return sy_msg(msg, "%srenaming '%s' to '%s' failed (%s) (C%d).", prefix, a, b, why, site);
    }
    (*moved)++;
  }
  return 0;
}

void probe_locked(C_AGE_FILES* af, const char* step) {
  char name[DFILES_NAME_SIZE];
  dfiles_name(&af->files, 0, name);
  if (dfiles_find(&af->files, name)) return;
  write_log_line_tagged(LOG_ERROR, "%s: %s missing\n", step, name);
  dfiles_report(&af->files);
}

void close_locked(C_AGE_FILES* af) {
  if (af->fd >= 0) close(af->fd);
  af->fd = -1;
  af->file_no = -1;
  af->segment = -1;
}

// The maps the files hold now: the set may have been replaced by one of
// another length.
void recount_locked(C_AGE_FILES* af) {
  af->mapped_segments = 0;
  for (int n = 0;; n++) {
    const char* p = dfiles_find_no(&af->files, n);
    int64_t size = p ? sy_file_size(p) : 0;
    if (size <= 0) break;
    af->mapped_segments = n * PVM_MAPS_PER_FILE + (int)(size / PVM_MAP_BYTES);
  }
}

}  // namespace

void agefiles_probe(C_AGE_FILES* af, const char* step) {
  SyMutexGuard g(&af->lock);
  probe_locked(af, step);
}

int ReplaceAgeFiles(char* msg, C_AGE_FILES* af, const char* new_ext, int new_count, int* progress) {
  *progress = 0;
  if (!valid_extension(new_ext)) return sy_msg(msg, "invalid file extension '%s'.", new_ext ? new_ext : "");
  SyMutexGuard g(&af->lock);
  write_log_line_tagged(LOG_ERROR, "replacing pvm files ...\n");
  dfiles_report(&af->files);
  probe_locked(af, "ReplaceAgeFiles");
  close_locked(af);
  char name[DFILES_NAME_SIZE];
  dfiles_name(&af->files, 0, name);
  if (!dfiles_find(&af->files, name)) {
    sy_msg(msg, "no pvm file to replace.");
    write_log_line_tagged(LOG_ERROR, "%s (%s)\n", msg, name);
    dfiles_report(&af->files);
    return -1;
  }
  probe_locked(af, "ReplaceAgeFiles-A1");
  int n = 0;
  while (dfiles_find_no(&af->files, n)) n++;

  int moved_out = 0, moved_in = 0;
  int r = move_set(msg, af, "R1", n, "pvm", kSetAside, "R1 ", 2891, &moved_out);
  if (r == 0) {
    probe_locked(af, "ReplaceAgeFiles-A2");
    r = move_set(msg, af, "R2", new_count, new_ext, "pvm", "", 2892, &moved_in);
  }
  if (r == 0) {
    probe_locked(af, "ReplaceAgeFiles-A3");
    recount_locked(af);
  }
  *progress = moved_out << 16 | moved_in;
  return r;
}

void agefiles_replace_commit(C_AGE_FILES* af, int progress) {
  SyMutexGuard g(&af->lock);
  probe_locked(af, "ReplaceAgeFiles-A4");
  int moved_out = progress >> 16 & 0xFFFF;
  if (moved_out == 0) return;
  char path[PATH_MAX];
  for (int i = 0; i < moved_out; i++)
    if (find_file(af, i, kSetAside, path)) remove_quietly("R3", i, moved_out, path);
  probe_locked(af, "ReplaceAgeFiles-A5");
  write_log_line_tagged(LOG_ERROR, "replacing pvm files done.\n");
  dfiles_report(&af->files);
}

void agefiles_replace_undo(C_AGE_FILES* af, const char* new_ext, int progress) {
  SyMutexGuard g(&af->lock);
  probe_locked(af, "ReplaceAgeFiles-A6");
  int moved_out = progress >> 16 & 0xFFFF, moved_in = progress & 0xFFFF;
  if (moved_out == 0 && moved_in == 0) return;
  close_locked(af);
  char from[PATH_MAX], to[PATH_MAX], why[SY_MSG_SIZE];
  if (valid_extension(new_ext)) {
    for (int i = 0; i < moved_in; i++) move_file(af, "R4", i, moved_in, "pvm", new_ext, from, to, why);
  }
  probe_locked(af, "ReplaceAgeFiles-A7");
  for (int i = 0; i < moved_out; i++) move_file(af, "R5", i, moved_out, kSetAside, "pvm", from, to, why);
  probe_locked(af, "ReplaceAgeFiles-A8");
  recount_locked(af);
}
