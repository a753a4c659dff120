// pstread's request loop (see indexer/mail/pstread/ps-serve.h).
//
// Built twice: as pstread, and for the isolation tests as pstread_faults
// with PSTREAD_FAULTS, whose requests can be made to fail the ways a
// damaged file makes a reader fail (TQV_PST_FAULT, below).
#include "indexer/mail/pstread/ps-serve.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "indexer/mail/ml-pstframe.h"
#include "indexer/mail/pstread/ps-checksum.h"
#include "indexer/mail/pstread/ps-itemtree.h"
#include "indexer/mail/pstread/ps-store.h"
#include "src-da/wk-limit.h"

#if defined(PSTREAD_FAULTS)
#include <dirent.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <fstream>

extern char** environ;
#endif

// The 2 GiB address space below (src-da/wk-limit.h tells why).
WK_SANITIZER_DEFAULTS(2048)

namespace {

// A PST far larger than 1 GiB is read by the same request: the address
// space holds libpff's caches and one reply of at most kPstReplyMax.
// ThreadSanitizer's shadow memory needs far more address space than any
// limit, so under it there is none.
#if defined(__SANITIZE_THREAD__)
constexpr unsigned long long kAddressSpace = 0;
#else
constexpr unsigned long long kAddressSpace = 2ull << 30;
#endif

// The requests as they come: read in pieces of whatever the reader has
// sent (several requests read ahead come in one), handed out a frame at a
// time.
class Requests {
 public:
  explicit Requests(int fd) : fd_(fd), buffer_(kPiece) {}
  // 0 with n bytes at *at, 1 at the end of input before the first byte, -1
  // failed or cut.
  int take(size_t n, const char** at) {
    while (end_ - start_ < n) {
      if (start_ > 0) {
        memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      if (buffer_.size() < n) buffer_.resize(n);
      ssize_t r = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) return end_ == 0 ? 1 : -1;
      end_ += static_cast<size_t>(r);
    }
    *at = buffer_.data() + start_;
    start_ += n;
    return 0;
  }

 private:
  static constexpr size_t kPiece = 64u << 10;
  int fd_;
  std::vector<char> buffer_;  // bytes [start_, end_) read, not yet taken
  size_t start_ = 0, end_ = 0;
};

int writeFull(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + at, bytes.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 1;
    at += static_cast<size_t>(w);
  }
  return 0;
}

#if defined(PSTREAD_FAULTS)
// TQV_PST_FAULT = mode[:nid]: READ of that node (of any without one) is
// answered so. null, loop, alloc, close fail the way a crash, a hang, a
// runaway allocation and a reply cut short do; environ, fds and limits
// answer FAIL with what the program was given, tree-counts with what
// answered libpff's item-tree searches (ps-itemtree.h), crc-check with
// the comparison of the block checksum with libpff's (ps-checksum.h).
// open-loop hangs in
// OPEN; plain-tree leaves those searches to libpff alone.
struct Fault {
  std::string mode;
  uint32_t nid = 0;
};

Fault faultOf() {
  Fault f;
  const char* v = getenv("TQV_PST_FAULT");
  if (v == nullptr) return f;
  f.mode = v;
  size_t colon = f.mode.find(':');
  if (colon != std::string::npos) {
    f.nid = static_cast<uint32_t>(strtoul(f.mode.c_str() + colon + 1, nullptr, 0));
    f.mode.resize(colon);
  }
  return f;
}

std::string environmentNames() {
  std::string out;
  for (char** e = environ; *e != nullptr; e++) {
    const char* eq = strchr(*e, '=');
    out += std::string(*e, eq != nullptr ? static_cast<size_t>(eq - *e) : strlen(*e)) + " ";
  }
  return out;
}

std::string openDescriptors() {
  std::string out;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return "cannot list";
  int own = dirfd(d);
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' || atoi(e->d_name) == own) continue;
    char target[256] = "";
    ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0) target[n] = '\0';
    out += std::string(e->d_name) + "=" + target + " ";
  }
  closedir(d);
  return out;
}

std::string limitsText() {
  auto lim = [](int r) {
    struct rlimit l;
    getrlimit(r, &l);
    return l.rlim_cur == RLIM_INFINITY ? std::string("inf")
                                       : std::to_string(static_cast<unsigned long long>(l.rlim_cur));
  };
  std::string seccomp = "?";
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 8, "Seccomp:") == 0) seccomp = line.substr(line.find_first_not_of(" \t", 8));
  return "as=" + lim(RLIMIT_AS) + " cpu=" + lim(RLIMIT_CPU) + " fsize=" + lim(RLIMIT_FSIZE) +
         " nofile=" + lim(RLIMIT_NOFILE) + " core=" + lim(RLIMIT_CORE) +
         " dumpable=" + std::to_string(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)) +
         " nnp=" + std::to_string(prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)) + " seccomp=" + seccomp +
         " nice=" + std::to_string(getpriority(PRIO_PROCESS, 0));
}

// The reply of a faulty READ, or empty for the ordinary one.
std::string faultyRead(const Fault& f, uint32_t nid, int fd, const std::string& ordinary) {
  if (f.mode.empty() || (f.nid != 0 && f.nid != nid)) return std::string();
  if (f.mode == "null") {
    volatile int* p = nullptr;
    *p = 1;
  } else if (f.mode == "loop") {
    for (;;) __asm__ volatile("");
  } else if (f.mode == "alloc") {
    // Kept in a volatile, so that no optimiser drops an allocation it
    // sees freed unused (clang does).
    void* volatile p = malloc(4ull << 30);
    if (p == nullptr) return encodePstFail("out of memory");
    free(p);
    return encodePstFail("allocated 4 GiB");
  } else if (f.mode == "close") {
    writeFull(fd, ordinary.substr(0, ordinary.size() / 2));
    close(fd);
    for (;;) pause();
  } else if (f.mode == "environ") {
    return encodePstFail(environmentNames());
  } else if (f.mode == "fds") {
    return encodePstFail(openDescriptors());
  } else if (f.mode == "limits") {
    return encodePstFail(limitsText());
  } else if (f.mode == "tree-counts") {
    return encodePstFail(pstItemTreeCountsText());
  } else if (f.mode == "crc-check") {
    return encodePstFail(pstWeakCrc32CheckText());
  }
  return std::string();
}
#endif

std::string answer(PstStoreReader& reader, const PstFrame& f, int fd) {
  std::string err;
  uint32_t nid = 0;
  switch (f.kind) {
    case kPstOpen: {
      if (f.fields.size() != 1) break;
#if defined(PSTREAD_FAULTS)
      if (faultOf().mode == "open-loop")
        for (;;) __asm__ volatile("");
#endif
      PstStoreInfo info;
      if (reader.open(std::string(f.field(0)), &info, &err) != 0) return encodePstFail(err);
      return encodePstStoreInfo(info);
    }
    case kPstFolders: {
      PstFolderList list;
      if (reader.folders(&list, &err) != 0) return encodePstFail(err);
      return encodePstFolderList(list);
    }
    case kPstMessages: {
      std::vector<uint32_t> nids;
      if (f.fields.size() != 1 || pstFieldU32(f, 0, &nid) != 0) break;
      if (reader.messages(nid, &nids, &err) != 0) return encodePstFail(err);
      return encodePstNids(nids);
    }
    case kPstRead: {
      PstReadRequest r;
      if (readPstReadRequest(f, &r, &err) != 0) return encodePstFail(err);
      PstMessageInfo m;
      if (reader.read(r, &m, &err) != 0) return encodePstFail(err);
      std::string reply = encodePstMessageInfo(m);
#if defined(PSTREAD_FAULTS)
      std::string faulty = faultyRead(faultOf(), r.nid, fd, reply);
      if (!faulty.empty()) return faulty;
#endif
      (void)fd;
      return reply;
    }
    case kPstAttach: {
      std::string data;
      if (f.fields.size() != 2 || pstFieldU32(f, 0, &nid) != 0) break;
      if (reader.attachment(nid, std::string(f.field(1)), &data, &err) != 0) return encodePstFail(err);
      return encodePstBytes(data);
    }
    case kPstBodyHtml: {
      std::string html;
      if (f.fields.size() != 1 || pstFieldU32(f, 0, &nid) != 0) break;
      if (reader.htmlBody(nid, &html, &err) != 0) return encodePstFail(err);
      return encodePstBytes(html);
    }
    default:
      return encodePstFail("unknown request");
  }
  return encodePstFail("malformed request");
}

}  // namespace

int servePstRequests(int fd) {
  PstStoreReader reader;
  Requests requests(fd);
  for (;;) {
    const char* head = nullptr;
    int r = requests.take(4, &head);
    if (r == 1) return 0;
    uint32_t length = 0;
    std::string err;
    if (r != 0 || pstFrameLength(head, kPstRequestMax, &length, &err) != 0) return 1;
    const char* bytes = nullptr;
    if (requests.take(length, &bytes) != 0) return 1;
    std::string body(bytes, length);
    PstFrame frame;
    std::string reply =
        decodePstFrame(std::move(body), &frame, &err) != 0 ? encodePstFail(err) : answer(reader, frame, fd);
    if (writeFull(fd, reply) != 0) return 1;
  }
}

int pstreadMain() {
  // A reader that went away is an ended input, not a signal.
  signal(SIGPIPE, SIG_IGN);
  const char* priority = getenv("TQV_PST_PRIORITY");
  if (priority == nullptr || strcmp(priority, "normal") != 0) worker_idle_priority();
#if defined(PSTREAD_FAULTS)
  if (faultOf().mode == "plain-tree") pstItemTreeIndexEnable(false);
#endif
  worker_self_limit_sized(kAddressSpace, 0, 0);
  return servePstRequests(3);
}
