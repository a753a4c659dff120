/*
 * Hands out compiled templates by path, reusing a program while the file's stat values still match
 * its entry. A lookup in get stats the file and asks current; on a miss it takes compile_, asks
 * again, then reads, compiles and stores. The lock_ is held only for the map itself, alone or
 * inside compile_, never the other way round.
 */
#include "webserver/qsp-cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "webserver/qsp-parse.h"

bool qspReadFile(const char* path, std::string& content) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // Content then holds whatever was read before the error, so callers must go by the result.
      return false;
    }
    if (n == 0) break;
    content.append(buf, (size_t)n);
  }
  ::close(fd);
  return true;
}

namespace {

int64_t mtimeOf(const struct stat& st) {
  return (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Takes lock_ itself, so a caller must not already hold it.
std::shared_ptr<const QspProgram> QspTemplateCache::current(const std::string& path,
                                                            const struct stat& st) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = entries_.find(path);
  if (it != entries_.end() && it->second.mtimeNs == mtimeOf(st) && it->second.size == st.st_size &&
      it->second.inode == (uint64_t)st.st_ino)
    return it->second.prog;
  return nullptr;
}

std::shared_ptr<const QspProgram> QspTemplateCache::get(const char* path, const QspDiag& diag,
                                                        QspCacheStatus& status) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    status = QSP_CACHE_CANNOT_OPEN;
    return nullptr;
  }
  status = QSP_CACHE_OK;
  if (auto prog = current(path, st)) return prog;
  // Compiled outside the entries' lock, so compiled templates stay
  // available meanwhile; a thread that waited here finds the program the
  // thread before it made.
  std::lock_guard<std::mutex> one(compile_);
  if (auto prog = current(path, st)) return prog;
  compilations_++;
  std::string src;
  if (!qspReadFile(path, src)) {
    status = QSP_CACHE_CANNOT_OPEN;
    return nullptr;
  }
  auto prog = std::make_shared<QspProgram>();
  if (qspCompile(src, *prog, diag) != 0) {
    status = QSP_CACHE_COMPILE_FAILED;
    return nullptr;
  }
  std::lock_guard<std::mutex> g(lock_);
  // These are the values from before the read: a file changed in between won't match at the next
  // get and is compiled again.
  entries_[path] = Entry{mtimeOf(st), (int64_t)st.st_size, (uint64_t)st.st_ino, prog};
  status = QSP_CACHE_OK;
  return prog;
}
