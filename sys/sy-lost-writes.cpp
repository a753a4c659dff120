// Lost writes: the journal of a writer and the drop after its kill.
#include "sys/sy-lost-writes.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sys/sy-bytes.h"
#include "sys/sy-file-seam.h"
#include "sys/sy-msg.h"

namespace {

const uint32_t kMagic = 0x314A574Cu;  // "LWJ1"
const uint32_t kWrite = 1, kForce = 2;
// Bytes of a record before its path: the last fixed field starts at 52 and takes 8.
const int kHead = 60;
const int64_t kBlock = 4096;

// -1 while no journal is open. g_lock guards it and also keeps the records of different threads
// from mixing.
int g_journal = -1;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

uint32_t fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The inode's generation and birth time (each 0 when the file system keeps
// none), folded into one word: with the inode number it tells a file from
// one made anew at the same path, which may get the same number.
uint64_t birth_of(int fd) {
  uint64_t b = 0;
  unsigned int generation = 0;
  if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) b = generation;
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    b ^= ((uint64_t)sx.stx_btime.tv_sec * 1000000000u + sx.stx_btime.tv_nsec) << 32;
  return b;
}

// Builds a whole record in memory and appends it to the journal. The file is found through its
// descriptor, so the seam need not pass a path; descriptors that are not regular files are passed
// over.
void note(int fd, uint32_t kind, int64_t offset, int64_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t plen = readlink(link, path, sizeof path);
  // readlink writes no NUL, and a result that fills the buffer may have been cut, so that length
  // is refused too.
  if (plen <= 0 || plen >= (ssize_t)sizeof path) return;
  path[plen] = 0;
  int64_t inside = 0;
  // Only bytes the file already has can be saved. With a size of 10000, a write of 4096 bytes at
  // 8192 has an image of 1808 bytes; a write at or past the end has none.
  if (kind == kWrite && offset < st.st_size) inside = (st.st_size - offset < size ? st.st_size - offset : size);
  std::vector<uint8_t> rec((size_t)(kHead + plen + inside + 4));
  uint8_t* r = rec.data();
  sy_put_le32(r, kMagic);
  sy_put_le32(r + 4, kind);
  sy_put_le64(r + 8, (uint64_t)st.st_dev);
  sy_put_le64(r + 16, (uint64_t)st.st_ino);
  sy_put_le64(r + 24, (uint64_t)offset);
  sy_put_le64(r + 32, (uint64_t)st.st_size);
  sy_put_le32(r + 40, (uint32_t)inside);
  sy_put_le32(r + 44, (uint32_t)size);
  sy_put_le32(r + 48, (uint32_t)plen);
  sy_put_le64(r + 52, birth_of(fd));
  memcpy(r + kHead, path, (size_t)plen);
  uint8_t* image = r + kHead + plen;
  if (inside > 0) {
    // Descriptors opened for writing only cannot be read: read the path.
    ssize_t got = pread(fd, image, (size_t)inside, (off_t)offset);
    if (got != inside) {
      int rd = open(path, O_RDONLY | O_CLOEXEC);
      got = rd >= 0 ? pread(rd, image, (size_t)inside, (off_t)offset) : -1;
      if (rd >= 0) close(rd);
      if (got < 0) got = 0;
      // Whatever could not be read becomes zeros, so the image has exactly the length stated in
      // the header.
      memset(image + got, 0, (size_t)(inside - got));
    }
  }
  // read_journal computes the same sum over header, path and image, so both sides must cover the
  // same bytes.
  sy_put_le32(image + inside, fnv1a(r, (size_t)(kHead + plen + inside)));
  pthread_mutex_lock(&g_lock);
  // sy_lost_writes_stop may have closed the journal since the observer was called, so the
  // descriptor is tested under the lock.
  if (g_journal >= 0) {
    size_t done = 0;
    while (done < rec.size()) {
      ssize_t w = write(g_journal, r + done, rec.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += (size_t)w;
    }
  }
  pthread_mutex_unlock(&g_lock);
}

void before_write(void*, int fd, int64_t offset, int64_t size) { note(fd, kWrite, offset, size); }
void before_sync(void*, int fd) { note(fd, kForce, 0, 0); }

const T_FILE_SEAM g_observer = {before_write, before_sync, nullptr, nullptr};

// A file: device, inode number and birth time.
typedef std::tuple<uint64_t, uint64_t, uint64_t> T_IDENTITY;

// One parsed journal record. image is shorter than size when the write reached past old_size, and
// empty for a force.
struct Record {
  uint32_t kind;
  int64_t offset, old_size, size;
  std::string path;
  std::vector<uint8_t> image;
};

// The records of the journal up to the first broken one.
std::vector<std::pair<T_IDENTITY, Record>> read_journal(const std::vector<uint8_t>& j) {
  std::vector<std::pair<T_IDENTITY, Record>> out;
  size_t at = 0;
  while (at + kHead + 4 <= j.size()) {
    const uint8_t* r = j.data() + at;
    if (sy_get_le32(r) != kMagic) break;
    uint32_t inside = sy_get_le32(r + 40), plen = sy_get_le32(r + 48);
    size_t body = (size_t)kHead + plen + inside;
    // Both lengths come from the journal, so they are checked against the bytes left before the
    // checksum is read or computed; a cut record must not lead to a read past the buffer.
    if (plen == 0 || plen >= PATH_MAX || body + 4 > j.size() - at) break;
    if (sy_get_le32(r + body) != fnv1a(r, body)) break;
    Record rec;
    rec.kind = sy_get_le32(r + 4);
    rec.offset = (int64_t)sy_get_le64(r + 24);
    rec.old_size = (int64_t)sy_get_le64(r + 32);
    rec.size = sy_get_le32(r + 44);
    rec.path.assign((const char*)r + kHead, plen);
    rec.image.assign(r + kHead + plen, r + body);
    out.push_back({T_IDENTITY{sy_get_le64(r + 8), sy_get_le64(r + 16), sy_get_le64(r + 52)}, std::move(rec)});
    at += body + 4;
  }
  return out;
}

// Puts back the dropped blocks of one file from its writes since its last
// force (in the order they were made).
int put_back(char* msg, const std::vector<const Record*>& writes, const T_IDENTITY& id, int how,
             std::mt19937* rng, T_LOST_WRITES_RESULT* out) {
  const std::string& path = writes.front()->path;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  // A file that can no longer be opened at its path is skipped as a success and not counted in
  // files.
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || (uint64_t)st.st_dev != std::get<0>(id) || (uint64_t)st.st_ino != std::get<1>(id) ||
      birth_of(fd) != std::get<2>(id)) {
    close(fd);
    return 0;
  }
  // The block numbers touched by any of the writes: 5000 bytes at offset 4000 end at byte 8999 and
  // touch blocks 0 to 2. As a set it holds each block once, so a block written twice gets one
  // decision.
  std::set<int64_t> touched;
  for (const Record* w : writes)
    for (int64_t b = w->offset / kBlock; w->size > 0 && b <= (w->offset + w->size - 1) / kBlock; b++) touched.insert(b);
  std::set<int64_t> dropped;
  // The size before the first write since the force; the file is never cut shorter than this.
  int64_t keep_end = writes.front()->old_size;
  for (int64_t b : touched) {
    // The generator is drawn only for SY_LOST_SOME. Files and blocks are visited in sorted order,
    // so the same journal, seed and files give the same choice.
    if (how == SY_LOST_ALL || (how == SY_LOST_SOME && (*rng)() % 2 == 0)) {
      dropped.insert(b);
      out->blocks_dropped++;
    } else {
      // A kept block holds the file's end at least as far as its own. If the file grew from 5000
      // to 20000 bytes and block 2 is the last one kept, the file is cut to 12288.
      int64_t end = (b + 1) * kBlock < st.st_size ? (b + 1) * kBlock : st.st_size;
      if (end > keep_end) keep_end = end;
      out->blocks_kept++;
    }
  }
  out->files++;
  int rc = 0;
  // Newest first, so that each byte ends as the oldest image left of it:
  // what the file held at its last force.
  for (auto it = writes.rbegin(); it != writes.rend() && rc == 0; ++it) {
    const Record* w = *it;
    for (int64_t b : dropped) {
      // The part of this write that lies in block b: for a write over bytes 4000 to 8999, block 1
      // gives 4096 up to 8192. An empty overlap is skipped.
      int64_t from = b * kBlock > w->offset ? b * kBlock : w->offset;
      int64_t to = (b + 1) * kBlock < w->offset + w->size ? (b + 1) * kBlock : w->offset + w->size;
      if (from >= to) continue;
      // Bytes past the file's end at the time read as zeros, or are cut.
      std::vector<uint8_t> bytes((size_t)(to - from), 0);
      int64_t inside_end = w->offset + (int64_t)w->image.size();
      if (from < inside_end)
        memcpy(bytes.data(), w->image.data() + (from - w->offset), (size_t)((to < inside_end ? to : inside_end) - from));
      if (pwrite(fd, bytes.data(), bytes.size(), (off_t)from) != (ssize_t)bytes.size()) rc = -1;
    }
  }
  // The cut follows the writes above, since zeros put back past the end would otherwise lengthen
  // the file again.
  if (rc == 0 && keep_end < st.st_size && ftruncate(fd, (off_t)keep_end) != 0) rc = -1;
  close(fd);
  if (rc < 0) return sy_msg(msg, "cannot put back the lost writes of '%s' (%d).", path.c_str(), errno);
  return 0;
}

}  // namespace

int sy_lost_writes_start(char* msg, const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return sy_msg(msg, "cannot create the write journal '%s'.", path);
  // The journal is in place before the observer is installed, so the first write observed already
  // has somewhere to go. A second start closes the earlier journal and uses the new one.
  pthread_mutex_lock(&g_lock);
  if (g_journal >= 0) close(g_journal);
  g_journal = fd;
  pthread_mutex_unlock(&g_lock);
  sy_seam_install(&g_observer);
  return 0;
}

void sy_lost_writes_stop(void) {
  // The observer goes first, then the descriptor. A note still under way either finishes its
  // record under the lock or finds -1 and writes nothing.
  sy_seam_install(nullptr);
  pthread_mutex_lock(&g_lock);
  if (g_journal >= 0) close(g_journal);
  g_journal = -1;
  pthread_mutex_unlock(&g_lock);
}

int sy_lost_writes_drop(char* msg, const char* path, int how, unsigned seed, T_LOST_WRITES_RESULT* out) {
  // The counts are cleared before anything can return, so a missing journal or SY_LOST_NONE
  // answers zeros.
  memset(out, 0, sizeof *out);
  std::vector<uint8_t> j;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint8_t buf[1 << 16];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) j.insert(j.end(), buf, buf + n);
  close(fd);
  if (how == SY_LOST_NONE) return 0;
  auto records = read_journal(j);
  // Per file, the writes after its last force, in journal order.
  std::map<T_IDENTITY, std::vector<const Record*>> since_force;
  for (const auto& r : records) {
    auto& list = since_force[r.first];
    if (r.second.kind == kForce)
      list.clear();
    else
      list.push_back(&r.second);
  }
  std::mt19937 rng(seed);
  for (const auto& f : since_force) {
    if (f.second.empty()) continue;
    // The first failure ends the run; files handled before it stay put back, and out holds the
    // counts so far.
    if (put_back(msg, f.second, f.first, how, &rng, out) < 0) return -1;
  }
  return 0;
}
