#include "update/up-apply.h"

#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "platform/config/registry-config.h"
#include "platform/fs/fs-replace.h"
#include "update/up-journal.h"
#include "update/up-name.h"
#include "update/up-verify.h"
#include "websupport/ws-reg.h"

namespace {

constexpr uint32_t kRegText = 1;  // REG_SZ
constexpr mode_t kInstalledFolderMode = 0755;
constexpr mode_t kBackupFolderMode = 0700;
constexpr mode_t kBackupFileMode = 0600;
constexpr size_t kCopyChunk = 1 << 16;

// A descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string errnoText(const std::string& what) { return what + ": " + strerror(errno); }

// The failure texts the update server knows, with errno as the system
// error number and the file's mode as its attributes.
std::string backupError(const std::string& path, int error, mode_t mode) {
  return "BackUpFile Process Error: FileName = " + path + ", GetLastError= " + std::to_string(error) +
         " , Attribute Value = " + std::to_string(mode) + " ";
}

std::string copyError(const std::string& path, int error, mode_t mode) {
  return "CopyFileProcess Error: FileName = " + path + ", GetLastError= " + std::to_string(error) +
         ", Attribute Value = " + std::to_string(mode) + " ";
}

// True when the staging folder is missing or holds nothing: no update was
// fetched at all.
bool nothingStaged(const std::string& staging) {
  DIR* d = opendir(staging.c_str());
  if (d == nullptr) return true;
  bool empty = true;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(d);
  return empty;
}

void notify(const ApplySeams& seams, const char* phase, int count) {
  if (seams.afterChange) seams.afterChange(phase, count);
}

int openRealFolder(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool existsAt(int dirfd, const std::string& name, struct stat* st) {
  return fstatat(dirfd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the folder rel below base part by part without following a link;
// a missing part is first announced to beforeMake (which may refuse), then
// made with mode, and its parent synced so the new name lasts.
int makeFolderPath(int base, const std::string& rel, mode_t mode,
                   const std::function<bool(const std::string& made)>& beforeMake, std::string* why) {
  Fd fd(openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  size_t start = 0;
  while (fd.get() >= 0 && start < rel.size()) {
    size_t slash = rel.find('/', start);
    size_t end = slash == std::string::npos ? rel.size() : slash;
    std::string part = rel.substr(start, end - start);
    std::string sofar = rel.substr(0, end);
    start = end + 1;
    int next = openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (beforeMake && !beforeMake(sofar)) {
        *why = "the journal cannot be written before " + sofar + " is made";
        return -1;
      }
      if (mkdirat(fd.get(), part.c_str(), mode) != 0 && errno != EEXIST) {
        *why = errnoText(sofar + " cannot be made");
        return -1;
      }
      next = openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The mode asked for, whatever the umask took from it.
      if (next >= 0) fchmod(next, mode);
      if (fsync(fd.get()) != 0) {
        *why = errnoText("the folder above " + sofar + " cannot be synced");
        if (next >= 0) close(next);
        return -1;
      }
    }
    if (next < 0) {
      *why = errnoText(sofar + " is not a folder that can be opened without a link");
      return -1;
    }
    fd.reset(next);
  }
  if (fd.get() < 0) {
    *why = errnoText("a folder cannot be opened");
    return -1;
  }
  return fd.release();
}

// Copies the regular file name of from into to as a new file, synced.
bool copyFileAt(int from, int to, const std::string& name) {
  Fd in(openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return false;
  Fd out(openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kBackupFileMode));
  if (out.get() < 0) return false;
  std::vector<char> buf(kCopyChunk);
  for (;;) {
    ssize_t n = read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!fsWriteAll(out.get(), std::string_view(buf.data(), (size_t)n))) return false;
  }
  return fsync(out.get()) == 0;
}

int64_t freeBytesOf(const std::string& root, const ApplySeams& seams) {
  if (seams.freeBytes) return seams.freeBytes(root);
  struct statvfs vs;
  if (statvfs(root.c_str(), &vs) != 0) return -1;
  return (int64_t)vs.f_bavail * (int64_t)vs.f_frsize;
}

// Removes backup/, staging/ and last the journal, then syncs the update
// folder so the journal's end lasts.
bool cleanUp(const UpdatePlaces& places, std::string* why) {
  if (!removeTree(places.backup()) || !removeTree(places.staging())) {
    *why = "the update's backup or staging folder cannot be removed";
    return false;
  }
  if (unlink(places.journal().c_str()) != 0 && errno != ENOENT) {
    *why = errnoText(places.journal() + " cannot be removed");
    return false;
  }
  syncPath(places.folder);
  return true;
}

// Undoes one journal line; false only when it could not be undone (a line
// whose file is not there any more is already undone).
bool undoEntry(int rootfd, int backupfd, const JournalEntry& e, std::string* why) {
  std::string folder, name;
  splitUpdatePath(e.path, &folder, &name);
  struct stat st;
  if (e.kind == 'D') {
    if (!updateFolderAllowed(e.path)) {
      *why = "the journal names the folder \"" + e.path + "\", which no update may make";
      return false;
    }
    Fd parent(openFolderBelow(rootfd, folder, false, 0));
    if (parent.get() < 0) return errno == ENOENT;
    if (!existsAt(parent.get(), name, &st)) return true;
    // A folder the apply made holds nothing else once the lines after it
    // are undone; one that does was not only the apply's and stays.
    if (unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && errno != ENOTEMPTY &&
        errno != EEXIST) {
      *why = errnoText(e.path + " cannot be removed");
      return false;
    }
    fsync(parent.get());
    return true;
  }
  std::string rule;
  if (!updatePathAllowed(e.path, &rule)) {
    *why = "the journal names \"" + e.path + "\": " + rule;
    return false;
  }
  Fd dir(openFolderBelow(rootfd, folder, false, 0));
  if (e.kind == 'A') {
    if (dir.get() < 0) return errno == ENOENT;
    if (!existsAt(dir.get(), name, &st)) return true;
    if (!S_ISREG(st.st_mode)) {
      *why = e.path + " is no longer a regular file";
      return false;
    }
    if (unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      *why = errnoText(e.path + " cannot be removed");
      return false;
    }
    fsync(dir.get());
    return true;
  }
  // 'R': the backup goes back over whatever the apply put there.
  if (backupfd < 0) return true;
  Fd bdir(openFolderBelow(backupfd, folder, false, 0));
  if (bdir.get() < 0 || !existsAt(bdir.get(), name, &st)) return true;
  if (dir.get() < 0) {
    *why = errnoText("the folder of " + e.path + " cannot be opened");
    return false;
  }
  if (renameat(bdir.get(), name.c_str(), dir.get(), name.c_str()) != 0) {
    *why = errnoText(e.path + " cannot be put back");
    return false;
  }
  fsync(dir.get());
  return true;
}

bool rollBack(const UpdatePlaces& places, const JournalState& j, const ApplySeams& seams, std::string* why) {
  Fd rootfd(openRealFolder(places.root));
  if (rootfd.get() < 0) {
    *why = errnoText(places.root + " cannot be opened");
    return false;
  }
  Fd backupfd(openRealFolder(places.backup()));
  int count = 0;
  for (auto it = j.entries.rbegin(); it != j.entries.rend(); ++it) {
    if (seams.failUndo == count + 1) {
      *why = it->path + " cannot be undone: " + strerror(EIO);
      return false;
    }
    if (!undoEntry(rootfd.get(), backupfd.get(), *it, why)) return false;
    notify(seams, "rollback", ++count);
  }
  if (readInstalledVersion() == j.newVersion && j.newVersion != j.oldVersion &&
      !writeInstalledVersion(j.oldVersion)) {
    *why = "the old version " + j.oldVersion + " cannot be written back";
    return false;
  }
  return cleanUp(places, why);
}

// The installation part of an apply, after the checks; false with the
// first failure in *why (the journal then names what was changed).
bool install(const ApplyInput& in, const UpdateManifest& m, const ApplySeams& seams, JournalWriter* journal,
             std::string* why) {
  const UpdatePlaces& p = in.places;
  Fd rootfd(openRealFolder(p.root));
  Fd stagingfd(openRealFolder(p.staging()));
  if (rootfd.get() < 0 || stagingfd.get() < 0) {
    *why = errnoText("the installation or staging folder cannot be opened");
    return false;
  }
  if (!removeTree(p.backup()) || mkdir(p.backup().c_str(), kBackupFolderMode) != 0) {
    *why = errnoText(p.backup() + " cannot be made anew");
    return false;
  }
  Fd backupfd(openRealFolder(p.backup()));
  if (backupfd.get() < 0) {
    *why = errnoText(p.backup() + " cannot be opened");
    return false;
  }
  auto journalFolder = [&](const std::string& made) { return journal->add('D', made, why); };
  std::set<std::string> changed;
  int count = 0;
  for (const ManifestFile& f : m.files) {
    std::string folder, name;
    splitUpdatePath(f.path, &folder, &name);
    Fd dir(makeFolderPath(rootfd.get(), folder, kInstalledFolderMode, journalFolder, why));
    if (dir.get() < 0) return false;
    struct stat st;
    if (existsAt(dir.get(), name, &st)) {
      if (!S_ISREG(st.st_mode)) {
        *why = backupError(f.path, EISDIR, st.st_mode & 07777);
        return false;
      }
      Fd bdir(makeFolderPath(backupfd.get(), folder, kBackupFolderMode, nullptr, why));
      if (bdir.get() < 0) return false;
      // A second name of the same file costs no room and no copy; a file
      // system that has none gets a synced copy.
      if (linkat(dir.get(), name.c_str(), bdir.get(), name.c_str(), 0) != 0 &&
          !copyFileAt(dir.get(), bdir.get(), name)) {
        *why = backupError(f.path, errno, st.st_mode & 07777);
        return false;
      }
      if (fsync(bdir.get()) != 0) {
        *why = backupError(f.path, errno, st.st_mode & 07777);
        return false;
      }
      if (!journal->add('R', f.path, why)) return false;
    } else if (!journal->add('A', f.path, why)) {
      return false;
    }
    Fd sdir(openFolderBelow(stagingfd.get(), folder, false, 0));
    Fd staged(sdir.get() < 0 ? -1 : openat(sdir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (staged.get() < 0 || fstat(staged.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        fchmod(staged.get(), f.mode) != 0 || fsync(staged.get()) != 0) {
      *why = copyError(f.path, errno, f.mode);
      return false;
    }
    errno = EIO;
    if (seams.failRename == count + 1 || renameat(sdir.get(), name.c_str(), dir.get(), name.c_str()) != 0) {
      *why = copyError(f.path, errno, f.mode);
      return false;
    }
    changed.insert(folder);
    notify(seams, "apply", ++count);
  }
  for (const std::string& folder : changed) {
    Fd dir(openFolderBelow(rootfd.get(), folder, false, 0));
    if (dir.get() < 0 || fsync(dir.get()) != 0) {
      *why = errnoText("the folder " + folder + " cannot be synced");
      return false;
    }
  }
  if (!writeInstalledVersion(m.version)) {
    *why = "Set Version Error (GetLastError= " + std::to_string(errno) + ")";
    return false;
  }
  notify(seams, "version", count);
  return true;
}

}  // namespace

bool updateJournalPresent(const UpdatePlaces& places) {
  struct stat st;
  return lstat(places.journal().c_str(), &st) == 0;
}

std::string readInstalledVersion() {
  char buf[kVersionMaxChars + 1] = "";
  uint32_t type = 0, size = sizeof buf;
  if (GetRegValue(kTqvKey, kRegVersion, &type, buf, &size, 0) != 0) return "";
  return std::string(buf, strnlen(buf, sizeof buf));
}

bool writeInstalledVersion(const std::string& version) {
  return SetRegValue(kTqvKey, kRegVersion, kRegText, version.c_str(), (uint32_t)version.size(), 0) == 0;
}

ApplyResult applyUpdate(const ApplyInput& in, const ApplySeams& seams) {
  ApplyResult r;
  const UpdatePlaces& p = in.places;
  UpdateRefusal no;
  std::string manifest, signature;
  UpdateManifest m;
  ManifestCheckInput check{manifest, signature, in.keyPath, in.productLine, in.version,
                           in.installedVersion, p.root, nullptr};
  auto refused = [&](const std::string& message) {
    r.message = message;
    if (in.report) in.report(message);
    return r;
  };
  if (nothingStaged(p.staging())) return refused("GetFileCount = 0");
  if (!readStagedManifest(p.staging(), &check.manifest, &check.signature, &no) ||
      !checkUpdateManifest(check, &m, &no) || !checkStagedFiles(p.staging(), m, &no))
    return refused(no.logLine());
  // Room for the staged files and for a copy of every file they replace,
  // as if no backup could be a second name.
  int64_t need = 0;
  for (const ManifestFile& f : m.files) {
    struct stat st;
    need += f.size;
    if (lstat((p.root + f.path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) need += st.st_size;
  }
  int64_t room = freeBytesOf(p.root, seams);
  if (room < need)
    return refused("update refused: the installation's file system has " + std::to_string(room) +
                   " bytes free, the update needs " + std::to_string(need));
  // A journal left by another apply is not ours to remove or add to.
  if (updateJournalPresent(p)) return refused("update refused: " + p.journal() + " of an earlier apply is still there");
  JournalWriter journal;
  std::string why;
  if (!journal.create(p.journal(), in.installedVersion, m.version, &why)) {
    // A journal that was begun names nothing yet.
    unlink(p.journal().c_str());
    return refused(why);
  }
  notify(seams, "journal", 0);
  if (install(in, m, seams, &journal, &why) && journal.done(&why)) {
    notify(seams, "done", (int)m.files.size());
    std::string left;
    // The update is in; a leftover backup is removed by the next recovery.
    cleanUp(p, &left);
    r.outcome = kApplyInstalled;
    return r;
  }
  r.message = why;
  // The server hears of the failure before anything is put back.
  if (in.report) in.report(why);
  JournalState state;
  std::string back;
  if (!readJournal(p.journal(), &state, &back) || !rollBack(p, state, seams, &back)) {
    r.outcome = kApplyRollbackFailed;
    r.message += "; the rollback failed: " + back;
    return r;
  }
  r.outcome = kApplyRolledBack;
  return r;
}

int recoverUpdate(const UpdatePlaces& places, const ApplySeams& seams, std::string* why) {
  if (!updateJournalPresent(places)) return kRecoverNothing;
  JournalState state;
  if (!readJournal(places.journal(), &state, why)) return kRecoverFailed;
  if (state.done) return cleanUp(places, why) ? kRecoverCleaned : kRecoverFailed;
  return rollBack(places, state, seams, why) ? kRecoverRolledBack : kRecoverFailed;
}
