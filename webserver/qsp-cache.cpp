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
      return false;
    }
    if (n == 0) break;
    content.append(buf, (size_t)n);
  }
  ::close(fd);
  return true;
}

std::shared_ptr<const QspProgram> QspTemplateCache::get(const char* path, const QspDiag& diag,
                                                        QspCacheStatus& status) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    status = QSP_CACHE_CANNOT_OPEN;
    return nullptr;
  }
  int64_t mtime = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.mtimeNs == mtime && it->second.size == st.st_size &&
        it->second.inode == (uint64_t)st.st_ino) {
      status = QSP_CACHE_OK;
      return it->second.prog;
    }
  }
  // Compiled outside the lock: other templates stay available meanwhile,
  // and two threads that miss together simply compile twice.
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
  entries_[path] = Entry{mtime, (int64_t)st.st_size, (uint64_t)st.st_ino, prog};
  status = QSP_CACHE_OK;
  return prog;
}
