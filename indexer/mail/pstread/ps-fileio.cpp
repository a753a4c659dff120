// The PST file's reads served from windows (see ps-fileio.h).
#include "indexer/mail/pstread/ps-fileio.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

// Gives libbfio the callbacks through which a file is read, with small reads copied out of cached
// windows. pstFileIoHandle makes a FileIo holding only the path; openIo must succeed before reads,
// seeks or the size work. seekIo just moves the offset kept here, and readIo starts there and
// advances it, using pread so that the descriptor's own position plays no part. windowAt finds or
// loads the window for an offset, and the shared clock tells it which was used longest ago.
struct Window {
  uint64_t start = 0;
  size_t length = 0;  // what pread gave: less than the window at the end
  uint64_t used = 0;  // when last read from
  bool filled = false;
  std::unique_ptr<uint8_t[]> bytes;
};

struct FileIo {
  std::string path;
  int fd = -1;
  uint64_t offset = 0, size = 0, clock = 0;
  Window windows[kPstFileWindows];
};

FileIo* of(intptr_t* io) { return reinterpret_cast<FileIo*>(io); }

int freeIo(intptr_t** io, libbfio_error_t**) {
  if (io == nullptr || *io == nullptr) return -1;
  FileIo* f = of(*io);
  if (f->fd >= 0) close(f->fd);
  delete f;
  *io = nullptr;
  return 1;
}

int cloneIo(intptr_t** to, intptr_t* from, libbfio_error_t**) {
  // A target already set is refused, since overwriting it would lose the state it points to.
  if (to == nullptr || *to != nullptr) return -1;
  FileIo* f = new FileIo;
  // Only the path is carried over: the clone starts closed, at offset 0 and with no windows, and
  // needs an open of its own.
  if (from != nullptr) f->path = of(from)->path;
  *to = reinterpret_cast<intptr_t*>(f);
  return 1;
}

int openIo(intptr_t* io, int flags, libbfio_error_t**) {
  FileIo* f = of(io);
  // A second open is refused, as it would lose the first descriptor; so is any open that asks for
  // writing.
  if (f == nullptr || f->fd >= 0 || (flags & LIBBFIO_ACCESS_FLAG_WRITE) != 0) return -1;
  int fd = open(f->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) {
    close(fd);
    return -1;
  }
  f->fd = fd;
  f->size = static_cast<uint64_t>(st.st_size);
  f->offset = 0;
  // Bytes from an earlier open must not be served for this one, as the file may have changed; the
  // buffers themselves are kept for reuse.
  for (Window& w : f->windows) w.filled = false;
  return 1;
}

int closeIo(intptr_t* io, libbfio_error_t**) {
  FileIo* f = of(io);
  if (f == nullptr || f->fd < 0) return -1;
  int rc = close(f->fd);
  // Cleared even when close reports an error, so that freeIo does not close the number again after
  // it may have gone to another file.
  f->fd = -1;
  for (Window& w : f->windows) w.filled = false;
  return rc == 0 ? 1 : -1;
}

// pread of n bytes at offset into to, through EINTR and short reads: the
// count read (less at the end of the file), or -1.
ssize_t preadAll(int fd, uint8_t* to, size_t n, uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, to + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // End of file: the loop must stop here, as further reads would keep giving 0.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// The window holding the byte at offset, filled when none does; null when
// the file cannot be read.
Window* windowAt(FileIo* f, uint64_t offset) {
  // Rounded down to a multiple of the window: offset 70000 gives 65536.
  uint64_t start = offset - offset % kPstFileWindow;
  Window* oldest = &f->windows[0];
  for (Window& w : f->windows) {
    if (w.filled && w.start == start) {
      w.used = ++f->clock;
      return &w;
    }
    // A window not filled is taken before any filled one; among filled ones the lowest clock value
    // wins.
    if (!w.filled || (oldest->filled && w.used < oldest->used)) oldest = &w;
  }
  if (!oldest->bytes) oldest->bytes.reset(new uint8_t[kPstFileWindow]);
  // Marked before the read: a pread that fails midway may have overwritten part of the bytes,
  // which must not be found again under the old start.
  oldest->filled = false;
  ssize_t r = preadAll(f->fd, oldest->bytes.get(), kPstFileWindow, start);
  if (r < 0) return nullptr;
  oldest->start = start;
  oldest->length = static_cast<size_t>(r);
  oldest->used = ++f->clock;
  oldest->filled = true;
  return oldest;
}

ssize_t readIo(intptr_t* io, uint8_t* buffer, size_t size, libbfio_error_t**) {
  FileIo* f = of(io);
  if (f == nullptr || f->fd < 0 || buffer == nullptr || size > static_cast<size_t>(SSIZE_MAX)) return -1;
  if (size >= kPstFileWindow) {
    ssize_t r = preadAll(f->fd, buffer, size, f->offset);
    if (r > 0) f->offset += static_cast<uint64_t>(r);
    return r;
  }
  size_t got = 0;
  // A read may cross windows: 1000 bytes at offset 65000 take 536 from the first window and 464
  // from the next.
  while (got < size) {
    Window* w = windowAt(f, f->offset);
    // Bytes already copied are returned as a short read, with the offset behind them; only a
    // failure before the first byte gives -1.
    if (w == nullptr) return got > 0 ? static_cast<ssize_t>(got) : -1;
    size_t at = static_cast<size_t>(f->offset - w->start);
    if (at >= w->length) break;  // the end of the file
    size_t n = std::min(size - got, w->length - at);
    memcpy(buffer + got, w->bytes.get() + at, n);
    got += n;
    f->offset += n;
  }
  return static_cast<ssize_t>(got);
}

ssize_t writeIo(intptr_t*, const uint8_t*, size_t, libbfio_error_t**) { return -1; }

off64_t seekIo(intptr_t* io, off64_t offset, int whence, libbfio_error_t**) {
  FileIo* f = of(io);
  if (f == nullptr || f->fd < 0) return -1;
  // An unknown whence gives base -1 and is refused. With size 1000, SEEK_END and -200 give 800,
  // while -1200 is refused and leaves the offset alone. A place past the end is accepted, and a
  // read there gives 0.
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(f->offset)
                 : whence == SEEK_END ? static_cast<int64_t>(f->size) : -1;
  if (base < 0 || (offset < 0 && -offset > base) || (offset > 0 && offset > INT64_MAX - base)) return -1;
  f->offset = static_cast<uint64_t>(base + offset);
  return static_cast<off64_t>(f->offset);
}

int existsIo(intptr_t* io, libbfio_error_t**) {
  FileIo* f = of(io);
  if (f == nullptr) return -1;
  return access(f->path.c_str(), F_OK) == 0 ? 1 : 0;
}

int isOpenIo(intptr_t* io, libbfio_error_t**) {
  FileIo* f = of(io);
  if (f == nullptr) return -1;
  return f->fd >= 0 ? 1 : 0;
}

// The size is the one taken at open; growth of the file since then does not show.
int sizeIo(intptr_t* io, size64_t* size, libbfio_error_t**) {
  FileIo* f = of(io);
  if (f == nullptr || f->fd < 0 || size == nullptr) return -1;
  *size = f->size;
  return 1;
}

}  // namespace

int pstFileIoHandle(const std::string& path, libbfio_handle_t** handle, std::string* err) {
  FileIo* f = new FileIo;
  f->path = path;
  libbfio_error_t* e = nullptr;
  // Once this succeeds the managed flag makes libbfio free the state through freeIo; until then it
  // belongs to this function, hence the delete on failure.
  if (libbfio_handle_initialize(handle, reinterpret_cast<intptr_t*>(f), freeIo, cloneIo, openIo, closeIo, readIo,
                                writeIo, seekIo, existsIo, isOpenIo, sizeIo,
                                LIBBFIO_FLAG_IO_HANDLE_MANAGED | LIBBFIO_FLAG_IO_HANDLE_CLONE_BY_FUNCTION,
                                &e) != 1) {
    libbfio_error_free(&e);
    delete f;
    *err = "cannot start the file reader";
    return 1;
  }
  return 0;
}
