// The item operations; see iz-item-open.h.
#include "indexer/iz-item-open.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "indexer/hwzi.h"
#include "indexer/iz-mail-item.h"
#include "indexer/iz-opener.h"
#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"

namespace {

constexpr int kFileVolume = HWZI_VOLUME_FILE, kMailVolume = HWZI_VOLUME_MAIL, kHistoryVolume = HWZI_VOLUME_HIST;

// Returns 1 so that callers can report and leave in one statement. The text goes through "%s", so
// a percent sign in it is harmless, and it is cut to the buffer size.
int fail(char* err, const char* text) {
  snprintf(err, HWZI_ERRBUF_SIZE, "%s", text);
  return 1;
}

// What the key of a volume stands for.
enum class Target { File, Web, StoredMail, Nothing };

// The path or address that acting on the key means (for stored mail, its
// TYPE in `mailType`); 1 with a text when nothing may be done with it.
int resolve(char* err, ItemRecords& index, int volume, int table, const std::string& key,
            Target* kind, std::string* mailType = nullptr) {
  // For files and history the key itself is the path or address, so its form is all that is
  // checked; only mail needs a look at its record.
  if (volume == kFileVolume) {
    if (!izIsOpenablePath(key)) return fail(err, "wrong key format");
    *kind = Target::File;
    return 0;
  }
  if (volume == kHistoryVolume) {
    if (!izIsWebAddress(key)) return fail(err, "wrong key format");
    *kind = Target::Web;
    return 0;
  }
  if (volume != kMailVolume) return fail(err, "wrong volume ID");
  std::vector<std::string> v;
  // The lookup writes into its own buffer, so its text can be nested under "cannot get type" in
  // err.
  char inner[HWZI_ERRBUF_SIZE] = "";
  if (index.fieldsByKey(inner, volume, table, key, "TYPE M_TYPE", &v) != 0) {
    return fail(err, ("cannot get type\n\t" + std::string(inner)).c_str());
  }
  // Missing values become empty strings, so both can be read below; an empty TYPE ends up as
  // Nothing.
  v.resize(2);
  // TYPE "0" with M_TYPE "L" or "S" is a mail file on disk whose key is its path. TYPE "0" with
  // another M_TYPE, or TYPE "1" with whatever M_TYPE, goes on to StoredMail.
  if (v[0] == "0" && (v[1] == "L" || v[1] == "S")) {
    if (!izIsOpenablePath(key)) return fail(err, "wrong key format");
    *kind = Target::File;
    return 0;
  }
  // An unknown TYPE is not an error: resolve succeeds and the callers return 0 without doing
  // anything.
  if (v[0] != "0" && v[0] != "1") {
    *kind = Target::Nothing;
    return 0;
  }
  *kind = Target::StoredMail;
  // Set for stored mail only. Callers that refuse stored mail pass no pointer.
  if (mailType) *mailType = v[0];
  return 0;
}

int openTarget(char* err, const std::string& what) {
  return startItemHelper(err, {"xdg-open", what});
}

// Files and web addresses go to the opener as they are. Stored mail has no path of its own, so it
// is written out first and the resulting path, returned in written, is opened instead.
int openItem(char* err, ItemRecords& index, int volume, int table, const std::string& key) {
  Target kind;
  std::string type, written;
  if (resolve(err, index, volume, table, key, &kind, &type) != 0) return 1;
  if (kind == Target::Nothing) return 0;
  if (kind != Target::StoredMail) return openTarget(err, key);
  if (izWriteStoredMail(err, index, volume, table, key, type, "", &written) != 0) return 1;
  return openTarget(err, written);
}

int openUpperFolder(char* err, ItemRecords& index, int volume, int table,
                    const std::string& key) {
  Target kind;
  if (resolve(err, index, volume, table, key, &kind) != 0) return 1;
  if (kind == Target::Nothing) return 0;
  if (kind == Target::StoredMail) return fail(err, "mail item cannot be opened");
  if (kind != Target::File) return fail(err, "wrong key format");
  // "/home/ann/a.txt" opens "/home/ann". For "/a.txt" the slash is at 0 and cutting there would
  // leave an empty string, so "/" is passed.
  size_t slash = key.rfind('/');
  return openTarget(err, slash == 0 ? std::string("/") : key.substr(0, slash));
}

int attachToMail(char* err, ItemRecords& index, int volume, int table, const std::string& key) {
  Target kind;
  if (resolve(err, index, volume, table, key, &kind) != 0) return 1;
  if (kind == Target::Nothing) return 0;
  if (kind == Target::StoredMail) return fail(err, "mail item cannot be opened");
  if (kind != Target::File) return fail(err, "wrong key format");
  return startItemHelper(err, {"xdg-email", "--attach", key});
}

// Copies from the start of the file into the open descriptor to, which stays open for the caller;
// the source is closed on every way out.
int copyFile(char* err, const std::string& from, int to) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and fstat then refuses
  // whatever is not a regular file.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    // errno belongs to a failed open; a source that opened but was refused, such as a folder, is
    // reported as EINVAL.
    int e = in < 0 ? errno : EINVAL;
    if (in >= 0) close(in);
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot copy\n\terror code is %d", e);
    return 1;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may change errno.
      int e = errno;
      close(in);
      snprintf(err, HWZI_ERRBUF_SIZE, "cannot copy\n\terror code is %d", e);
      return 1;
    }
    if (n == 0) break;
    // write may take less than it was given: if 40000 of 65536 bytes go out, the next round starts
    // at offset 40000 with 25536 left.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(to, buf + off, (size_t)(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        int e = errno;
        close(in);
        snprintf(err, HWZI_ERRBUF_SIZE, "cannot copy\n\terror code is %d", e);
        return 1;
      }
      off += w;
    }
  }
  close(in);
  return 0;
}

// Why a copy may not be written at the target, or null: it must be an
// absolute path to a file, without a ".." part (and without a NUL).
const char* targetProblem(const std::string& target) {
  // Testing for an empty string first is what allows the reads of the first and last character.
  if (target.empty() || target[0] != '/') return "not an absolute path";
  // The system calls stop at a zero byte, so the path they use would be shorter than the one
  // checked here.
  if (target.find('\0') != std::string::npos) return "a zero byte in it";
  if (target.back() == '/') return "no file name";
  // Compares whole parts between slashes. In "/a/../b" the part after position 0 is "a" and the
  // one after position 2 is "..", which is refused; a name such as "..x" passes.
  for (size_t at = 0; at != std::string::npos;) {
    size_t next = target.find('/', at + 1);
    std::string part = target.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (part == "..") return "\"..\" in it";
    at = next;
  }
  std::string name = target.substr(target.rfind('/') + 1);
  if (name == ".") return "no file name";
  return nullptr;
}

// The kind is settled before the target is looked at, so a history entry returns 0 even with a bad
// target path, and nothing is created until the target has passed.
int saveItem(char* err, ItemRecords& index, int volume, int table, const std::string& key,
             const std::string& target) {
  Target kind;
  std::string type, written;
  if (resolve(err, index, volume, table, key, &kind, &type) != 0) return 1;
  // A history entry or an item of no kind: nothing to save.
  if (kind != Target::File && kind != Target::StoredMail) return 0;
  if (const char* why = targetProblem(target)) return fail(err, (std::string("wrong target path (") + why + ")").c_str());
  if (kind == Target::StoredMail)
    return izWriteStoredMail(err, index, volume, table, key, type, target, &written);
  // O_EXCL makes this call the creator of the file, which is why the unlink after a failure cannot
  // remove a file that was there before.
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot copy\n\terror code is %d", errno);
    return 1;
  }
  int rc = copyFile(err, key, out);
  // close can report a write error that came late, so it counts as a failed copy, unless copyFile
  // has already put its own reason in err.
  if (close(out) != 0 && rc == 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot copy\n\terror code is %d", errno);
    rc = 1;
  }
  if (rc != 0) unlink(target.c_str());
  return rc;
}

using KeyStep = int (*)(char*, ItemRecords&, int, int, const std::string&);

// The lookup must come before the step: for files and history resolve does not ask the index, so
// without it a key the table does not hold would be acted on.
int byKey(KeyStep step, char* err, ItemRecords& index, int volume, int table,
          const std::string& key) {
  if (index.findKey(err, volume, table, key) != 0) return 1;
  return step(err, index, volume, table, key);
}

// The row id is turned into its key first, and a missing row ends the call before the step runs.
int byID(KeyStep step, char* err, ItemRecords& index, int volume, int table, int32_t id) {
  std::string key;
  if (index.keyByID(err, volume, table, id, &key) != 0) return 1;
  return step(err, index, volume, table, key);
}

}  // namespace

int izOpenItemByKey(char* err, ItemRecords& index, int volume, int table, const std::string& key) {
  return byKey(openItem, err, index, volume, table, key);
}
int izOpenItemByID(char* err, ItemRecords& index, int volume, int table, int32_t id) {
  return byID(openItem, err, index, volume, table, id);
}
int izOpenUpperFolderByKey(char* err, ItemRecords& index, int volume, int table,
                           const std::string& key) {
  return byKey(openUpperFolder, err, index, volume, table, key);
}
int izOpenUpperFolderByID(char* err, ItemRecords& index, int volume, int table, int32_t id) {
  return byID(openUpperFolder, err, index, volume, table, id);
}
int izAttachFileToMailByKey(char* err, ItemRecords& index, int volume, int table,
                            const std::string& key) {
  return byKey(attachToMail, err, index, volume, table, key);
}
int izAttachFileToMailByID(char* err, ItemRecords& index, int volume, int table, int32_t id) {
  return byID(attachToMail, err, index, volume, table, id);
}
int izSaveItemAsFileByKey(char* err, ItemRecords& index, int volume, int table,
                          const std::string& key, const std::string& target) {
  // saveItem takes a target as well and so does not fit KeyStep; the lookup that byKey does is
  // repeated here.
  if (index.findKey(err, volume, table, key) != 0) return 1;
  return saveItem(err, index, volume, table, key, target);
}
int izSaveItemAsFileByID(char* err, ItemRecords& index, int volume, int table, int32_t id,
                         const std::string& target) {
  std::string key;
  if (index.keyByID(err, volume, table, id, &key) != 0) return 1;
  return saveItem(err, index, volume, table, key, target);
}

std::string izMailOpenFolder(char* err) {
  char msg[SY_MSG_SIZE], dir[1024];
  if (sy_runtime_dir(msg, dir, sizeof dir) != 0) {
    fail(err, ("cannot get temp directory\n\t" + std::string(msg)).c_str());
    return std::string();
  }
  std::string folder = std::string(dir) + "/mopen";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot get temp directory\n\terror code is %d", errno);
    return std::string();
  }
  struct stat st;
  // A folder that already existed may be a link, belong to someone else or be open to others.
  // Unlike the indexer's temporary folder, its mode is not corrected but refused.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    fail(err, "cannot get temp directory\n\tthe folder is not private");
    return std::string();
  }
  return folder;
}

// Does nothing when the folder is refused, so entries are removed only from a folder that passed
// the checks; the error text is dropped.
void izEmptyMailOpenFolder() {
  char err[HWZI_ERRBUF_SIZE];
  std::string folder = izMailOpenFolder(err);
  if (folder.empty()) return;
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    // Names are resolved against the opened folder. With flag 0 a subfolder is not removed, and a
    // link is removed itself rather than what it points to.
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}
