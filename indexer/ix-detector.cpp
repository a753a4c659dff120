// The directory change detector on inotify (see indexer/ix-detector.h).
#include "indexer/ix-detector.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "indexer/hwzi.h"
#include "indexer/ix-event.h"
#include "indexer/ix-sources.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/iz-walker.h"

namespace {

// Writes (IN_MODIFY, also to a file held open, as a browser holds its
// history store) and the close of a file written (IN_CLOSE_WRITE) are
// modified changes: the writes merge into one waiting change until the
// close, and every close is a change of its own (ChangeQueue).
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// The wait above a missing root: its folders made or moved in, and its own
// end. Added to whatever the folder is already watched for, since one
// folder has one watch; the folder may be reached through a link, as the
// root's own path may.
constexpr uint32_t kWaitMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

void log(const std::string& text) { writeLog(text, true, true); }

std::mutex& detectorLock() {
  static std::mutex m;
  return m;
}

IndexEvent& detectorEvent() {
  static IndexEvent e(false);
  return e;
}

// Hooks, set by the control and by tests while no detector thread runs.
std::mutex& hookLock() {
  static std::mutex m;
  return m;
}
std::function<void()>& rescanHandler() {
  static std::function<void()> h;
  return h;
}
std::function<int(const std::string&)>& watchHook() {
  static std::function<int(const std::string&)> h;
  return h;
}

// detectorErrorText: the last error of any detector, which the set
// operations copy into their callers' buffers.
std::mutex& errorLock() {
  static std::mutex m;
  return m;
}
std::string& errorText() {
  static std::string text;
  return text;
}
void setErrorText(const std::string& text) {
  std::lock_guard<std::mutex> guard(errorLock());
  errorText() = text;
}
std::string copyErrorText() {
  std::lock_guard<std::mutex> guard(errorLock());
  return errorText();
}

void requestRescan() {
  std::function<void()> h;
  {
    std::lock_guard<std::mutex> guard(hookLock());
    h = rescanHandler();
  }
  log("\tdetector: changes lost, file rescan queued");
  if (h) h();
}

// One detector's queue of changes, oldest first. Every save (the close of
// a file written) is handed over as a change of its own, so a file saved
// twice is two changes; the writes of one save (or to a file held open)
// make one change while it waits, closed by the save they belong to.
struct Change {
  int action;
  std::string path;
};

std::atomic<size_t> queueBound{0};
size_t bound() {
  size_t b = queueBound.load(std::memory_order_relaxed);
  return b ? b : kDetectorQueueBound;
}

class ChangeQueue {
 public:
  // False when the queue is full; a full queue asks for a rescan once
  // until it drains. A rename is its two records, the old name's first,
  // queued together or not at all.
  // saved: a modified change is the close of a file written, not one
  // write of it.
  bool push(int action, const std::string& path, const std::string& oldPath = std::string(), bool saved = false) {
    bool rescan = false;
    {
      std::lock_guard<std::mutex> guard(m_);
      bool pair = action == kChangeRenamedNew;
      if (action == kChangeModified) {
        auto it = last_.find(path);
        if (it != last_.end() && it->second.action == kChangeModified && it->second.writing) {
          // A write, or the save, of the change that waits for its save.
          if (saved) it->second.writing = false;
          return true;
        }
      }
      if (changes_.size() + (pair ? 2 : 1) <= bound()) {
        if (pair) append(kChangeRenamedOld, oldPath);
        append(action, path, action == kChangeModified && !saved);
        return true;
      }
      rescan = !lost_;
      lost_ = true;
    }
    if (rescan) requestRescan();
    return false;
  }

  // One record as it stands, also past the bound (a rebuild moving the old
  // queues' records).
  void pushRecord(int action, const std::string& path) {
    std::lock_guard<std::mutex> guard(m_);
    append(action, path);
  }

  bool pop(Change& out) {
    std::lock_guard<std::mutex> guard(m_);
    if (changes_.empty()) {
      lost_ = false;
      return false;
    }
    out = std::move(changes_.front());
    changes_.pop_front();
    auto it = last_.find(out.path);
    if (it != last_.end() && --it->second.count == 0) last_.erase(it);
    return true;
  }

  size_t size() {
    std::lock_guard<std::mutex> guard(m_);
    return changes_.size();
  }

  void clear() {
    std::lock_guard<std::mutex> guard(m_);
    changes_.clear();
    last_.clear();
    lost_ = false;
  }

 private:
  // Per path: the action of its newest queued change, whether that is a
  // modified change still waiting for its save, and how many changes of
  // the path wait.
  struct Newest {
    int action = 0;
    bool writing = false;
    size_t count = 0;
  };

  // Under m_.
  void append(int action, const std::string& path, bool writing = false) {
    changes_.push_back(Change{action, path});
    Newest& entry = last_[path];
    entry.action = action;
    entry.writing = writing;
    ++entry.count;
  }

  std::mutex m_;
  std::deque<Change> changes_;
  std::unordered_map<std::string, Newest> last_;
  bool lost_ = false;
};

std::atomic<int> watchCount{0};
std::atomic<bool> overflowInjected{false};
// The hold of reads (a test seam): the thread says when it has seen it.
std::atomic<bool> readsHeld{false};
IndexEvent& holdSeen() {
  static IndexEvent e(true);
  return e;
}

}  // namespace

// One watched root: an inotify instance with its watch table, the reader
// thread while it detects, and its queue. The table is touched by the
// thread while it runs and by start/stop only while it does not.
class DirectoryDetector::Watch {
 public:
  Watch(const std::string& folder, const DetectorConfig& limits)
      : config_(limits),
        flat_(std::find(limits.flat.begin(), limits.flat.end(), folder) != limits.flat.end()),
        roots_({folder}) {
    config_.roots = {folder};
  }
  ~Watch() { stop(); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  ChangeQueue changes;

  int open(char* err) {
    if (fd_ >= 0) return 0;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return fail(err, "cannot create iocp handler\n\terror code: %d", errno);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
      int e = errno;
      ::close(fd_);
      fd_ = -1;
      return fail(err, "cannot create iocp handler\n\terror code: %d", e);
    }
    return 0;
  }

  int start(char* err) {
    if (detecting_) return 0;
    if (open(err) != 0) return 1;
    exhausted_ = false;
    // The bulk pass covers what the roots hold now; only a root made later
    // hands its files over.
    watchMissingRoots(false);
    quit_ = false;
    thread_ = std::thread([this] { run(); });
    detecting_ = true;
    return 0;
  }

  void stop() {
    if (thread_.joinable()) {
      quit_ = true;
      wakeThread();
      thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
    fd_ = wake_ = -1;
    watchCount -= static_cast<int>(byWd_.size());
    byWd_.clear();
    waits_.clear();
    detecting_ = false;
  }

  bool detecting() const { return detecting_; }

  void wakeThread() {
    if (wake_ < 0) return;
    uint64_t one = 1;
    ssize_t n = ::write(wake_, &one, sizeof one);
    (void)n;
  }

  const std::string& folder() const { return config_.roots[0]; }

 private:
  int fail(char* err, const char* format, int code) {
    char text[kLogLineSize];
    snprintf(text, sizeof text, format, code);
    setErrorText(text);
    // The log keeps the whole line; the caller's buffer its first part.
    if (err) snprintf(err, HWZI_ERRBUF_SIZE, "%.*s", HWZI_ERRBUF_SIZE - 1, text);
    log(std::string("\t") + text);
    return 1;
  }

  void setError(const std::string& text) { setErrorText(text); }

  bool excluded(const std::string& path) const {
    if (isPathUnderFolder(config_.programRoot, path)) return true;
    for (const std::string& e : config_.excluded)
      if (isPathUnderFolder(e, path)) return true;
    return false;
  }

  // A folder that may carry a watch: not excluded, and neither hidden nor a
  // link below a root.
  bool watchable(const std::string& path) const {
    if (excluded(path)) return false;
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool underRoot(const std::string& path) const {
    for (const std::string& r : config_.roots)
      if (isPathUnderFolder(r, path)) return true;
    return false;
  }

  // 0, or the errno of a failed watch.
  int addWatch(const std::string& folder) {
    if (exhausted_) return ENOSPC;
    int injected = 0;
    {
      std::lock_guard<std::mutex> guard(hookLock());
      if (watchHook()) injected = watchHook()(folder);
    }
    int wd = injected ? -1 : inotify_add_watch(fd_, folder.c_str(), kWatchMask);
    if (wd < 0) {
      int e = injected ? injected : errno;
      if (e == ENOSPC) {
        exhausted_ = true;
        char text[kLogLineSize];
        snprintf(text, sizeof text,
                 "\tError: the inotify watch limit (fs.inotify.max_user_watches) is reached: '%s' and the "
                 "folders not yet watched are left to the bulk passes",
                 folder.c_str());
        setError(text + 1);
        log(text);
      }
      return e;
    }
    auto [it, fresh] = byWd_.emplace(wd, folder);
    if (fresh)
      ++watchCount;
    else
      it->second = folder;
    return 0;
  }

  // Watches the folder and every watchable folder below it. With files
  // given, also collects the regular files of the tree (for a folder that
  // appeared, whose files may predate its watch).
  void addTree(const std::string& top, std::vector<std::string>* files) {
    if (addWatch(top) != 0 && exhausted_ && !files) return;
    if (flat_) {
      // The files directly in the folder only.
      if (files == nullptr) return;
      DirectoryWalker w;
      if (w.Open(top.c_str(), false, true) != 0) return;
      std::string entry;
      struct stat st;
      while (w.Next(entry) == 0)
        if (lstat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files->push_back(entry);
      return;
    }
    DirectoryWalker w;
    if (w.Open(top.c_str(), true, true) != 0) return;
    std::string entry;
    while (w.Next(entry) == 0) {
      struct stat st;
      if (lstat(entry.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (excluded(entry)) {
          w.SkipPending();
          continue;
        }
        addWatch(entry);
      } else if (files && S_ISREG(st.st_mode)) {
        files->push_back(entry);
      }
    }
  }

  // Forgets the watches of the folder and below (the kernel drops its own
  // when a folder goes; a folder moved out keeps them, so remove them).
  void dropTree(const std::string& top) {
    for (auto it = byWd_.begin(); it != byWd_.end();) {
      if (isPathUnderFolder(top, it->second)) {
        if (roots_.count(it->second)) rootsDirty_ = true;
        inotify_rm_watch(fd_, it->first);
        it = byWd_.erase(it);
        --watchCount;
      } else {
        ++it;
      }
    }
  }

  void renameTree(const std::string& from, const std::string& to) {
    for (auto& [wd, folder] : byWd_)
      if (isPathUnderFolder(from, folder)) folder = to + folder.substr(from.size());
  }

  // The nearest existing folder above the path, "" when none.
  static std::string existingFolderAbove(const std::string& path) {
    std::string p = path;
    while (p.size() > 1) {
      p = getParentDir(p);
      if (p.empty()) p = "/";
      struct stat st;
      if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p;
    }
    return std::string();
  }

  bool leadsToMissingRoot(const std::string& path) const {
    for (const std::string& r : config_.roots)
      if (isPathUnderFolder(path, r)) return true;
    return false;
  }

  // Watches every root that has no watch (missing at the start, deleted or
  // moved away since) and is a folder now, with its tree; with handOver
  // its files are queued as added, since they may predate the watch. A
  // root still missing is waited for at the nearest folder above it. A
  // wait is added before that folder is looked at again, so a folder made
  // in between is found by the look, and one made after by the wait.
  void watchMissingRoots(bool handOver) {
    rootsDirty_ = false;
    std::unordered_set<std::string> tried;
    for (size_t round = 0; round <= config_.roots.size() + 64; ++round) {
      std::unordered_set<std::string> watched;
      for (const auto& entry : byWd_)
        if (roots_.count(entry.second)) watched.insert(entry.second);
      std::set<std::string> needed;
      for (const std::string& root : config_.roots) {
        if (watched.count(root) || excluded(root) || exhausted_) continue;
        if (watchable(root)) {
          if (!tried.insert(root).second) continue;
          std::vector<std::string> files;
          addTree(root, handOver ? &files : nullptr);
          for (const std::string& f : files) push(kChangeAdded, f);
          continue;
        }
        std::string above = existingFolderAbove(root);
        if (!above.empty()) needed.insert(above);
      }
      for (auto it = waits_.begin(); it != waits_.end();) {
        if (needed.erase(it->second)) {
          ++it;
          continue;
        }
        if (!byWd_.count(it->first)) inotify_rm_watch(fd_, it->first);
        it = waits_.erase(it);
      }
      if (needed.empty() || exhausted_) return;
      for (const std::string& folder : needed) {
        int wd = inotify_add_watch(fd_, folder.c_str(), kWaitMask);
        if (wd >= 0) waits_[wd] = folder;
      }
    }
  }

  // Events of a folder waited at: a folder on the way to a missing root
  // appeared, or the folder itself moved (it is waited at again from where
  // the roots' paths lead now).
  void handleWait(const struct inotify_event* ev) {
    auto w = waits_.find(ev->wd);
    if (w == waits_.end()) return;
    if (ev->mask & IN_MOVE_SELF) {
      if (!byWd_.count(ev->wd)) inotify_rm_watch(fd_, ev->wd);
      waits_.erase(w);
      rootsDirty_ = true;
    } else if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len && leadsToMissingRoot(joinPath(w->second, ev->name))) {
      rootsDirty_ = true;
    }
  }

  bool push(int action, const std::string& path, const std::string& oldPath = std::string(), bool saved = false) {
    bool queued = changes.push(action, path, oldPath, saved);
    pushed_ = pushed_ || queued;
    return queued;
  }

  void appeared(const std::string& folder) {
    if (flat_ || !watchable(folder) || !underRoot(folder)) return;
    std::vector<std::string> files;
    addTree(folder, &files);
    for (const std::string& f : files) push(kChangeAdded, f);
  }

  void vanished(const std::string& folder) {
    dropTree(folder);
    // Its records go with the file source's next pass, which this asks for.
    push(kChangeRemoved, folder);
    requestRescan();
  }

  void movedInside(const std::string& from, const std::string& to) {
    if (flat_) return;
    if (!watchable(to) || getFileName(to).empty() || getFileName(to)[0] == '.') {
      vanished(from);
      return;
    }
    renameTree(from, to);
    DirectoryWalker w;
    if (w.Open(to.c_str(), true, false) != 0) return;
    std::string entry;
    while (w.Next(entry) == 0) push(kChangeRenamedNew, entry, from + entry.substr(to.size()));
  }

  struct MovedFrom {
    uint32_t cookie;
    std::string path;
    bool dir;
  };

  void handle(const struct inotify_event* ev, std::vector<MovedFrom>& moves) {
    if (ev->mask & IN_Q_OVERFLOW) {
      requestRescan();
      return;
    }
    if (ev->mask & IN_IGNORED) {
      auto gone = byWd_.find(ev->wd);
      if (gone != byWd_.end()) {
        if (roots_.count(gone->second)) rootsDirty_ = true;
        byWd_.erase(gone);
        --watchCount;
      }
      if (waits_.erase(ev->wd)) rootsDirty_ = true;
      return;
    }
    handleWait(ev);
    auto it = byWd_.find(ev->wd);
    if (it == byWd_.end()) return;
    // A root moved away keeps its watches on the moved folder, which
    // would report under the root's path: they go, and the root is
    // waited for.
    if ((ev->mask & IN_MOVE_SELF) && roots_.count(it->second)) {
      std::string root = it->second;  // the entry goes with the tree
      vanished(root);
      return;
    }
    std::string path = ev->len ? joinPath(it->second, ev->name) : it->second;
    bool dir = (ev->mask & IN_ISDIR) != 0;
    bool hidden = ev->len && ev->name[0] == '.';
    if (ev->mask & IN_CREATE) {
      if (dir) {
        if (!hidden) appeared(path);
      } else {
        push(kChangeAdded, path);
      }
    }
    if ((ev->mask & IN_MODIFY) && !dir) push(kChangeModified, path);
    if ((ev->mask & IN_CLOSE_WRITE) && !dir) push(kChangeModified, path, std::string(), true);
    if (ev->mask & IN_DELETE) {
      if (dir)
        dropTree(path);
      else
        push(kChangeRemoved, path);
    }
    if (ev->mask & IN_MOVED_FROM) moves.push_back(MovedFrom{ev->cookie, path, dir});
    if (ev->mask & IN_MOVED_TO) {
      auto m = moves.begin();
      while (m != moves.end() && m->cookie != ev->cookie) ++m;
      if (m == moves.end()) {
        if (dir) {
          if (!hidden) appeared(path);
        } else {
          push(kChangeAdded, path);
        }
      } else {
        if (dir)
          movedInside(m->path, path);
        else
          push(kChangeRenamedNew, path, m->path);
        moves.erase(m);
      }
    }
  }

  // One read's events; a move whose other half is not in the read left
  // the watched trees.
  void drain() {
    alignas(struct inotify_event) char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      std::vector<MovedFrom> moves;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<struct inotify_event*>(p);
        handle(ev, moves);
        p += sizeof(struct inotify_event) + ev->len;
      }
      for (const MovedFrom& m : moves) {
        if (m.dir)
          vanished(m.path);
        else
          push(kChangeRemoved, m.path);
      }
      if (rootsDirty_) watchMissingRoots(true);
    }
  }

  void run() {
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!quit_) {
      bool held = readsHeld.load();
      if (held) holdSeen().set();
      fds[0].events = held ? 0 : POLLIN;
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        char text[kLogLineSize];
        snprintf(text, sizeof text, "cannot detect a directory '%s'\n\terror code: %d", folder().c_str(), errno);
        setErrorText(text);
        log(std::string("\t") + text);
        return;
      }
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        ssize_t n = ::read(wake_, &count, sizeof count);
        (void)n;
        if (overflowInjected.exchange(false)) requestRescan();
      }
      if (quit_) break;
      pushed_ = false;
      if (fds[0].revents & POLLIN) drain();
      if (pushed_) detectorEvent().set();
    }
  }

  DetectorConfig config_;
  // Only the root itself is watched, not its subfolders.
  const bool flat_;
  int fd_ = -1;
  int wake_ = -1;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  bool detecting_ = false;
  bool exhausted_ = false;
  bool pushed_ = false;
  std::map<int, std::string> byWd_;
  // The roots, and the folders waited at for roots that have no watch.
  const std::unordered_set<std::string> roots_;
  std::map<int, std::string> waits_;
  bool rootsDirty_ = false;
};


DirectoryDetector::DirectoryDetector() = default;
DirectoryDetector::~DirectoryDetector() { Finalize(); }

int DirectoryDetector::Initialize(const std::string& folder, const DetectorConfig& limits) {
  log("DirectoryDetector::Initialize(" + folder + ") call");
  if (watch_) Finalize();
  stopped_ = true;
  auto w = std::make_unique<Watch>(folder, limits);
  if (w->open(nullptr) != 0) return 1;
  watch_ = std::move(w);
  // The thread's start line: its reads begin with StartDectecting.
  log("HandleDirectoryChange() start");
  return 0;
}

int DirectoryDetector::StartDectecting() {
  log("DirectoryDetector::StartDectecting(" + GetFolder() + ") call");
  if (!watch_ || !stopped_) {
    setErrorText("already detecting");
    return 1;
  }
  if (watch_->start(nullptr) != 0) return 1;
  stopped_ = false;
  return 0;
}

int DirectoryDetector::StopDetecting() {
  log("DirectoryDetector::StopDetecting(" + GetFolder() + ") call");
  if (!watch_ || stopped_) {
    setErrorText("already stopped");
    return 1;
  }
  watch_->stop();
  stopped_ = true;
  return 0;
}

int DirectoryDetector::Finalize() {
  if (!watch_) return 0;
  log("DirectoryDetector::Finalize(" + GetFolder() + ") call");
  watch_->stop();
  watch_.reset();
  stopped_ = true;
  log("HandleDirectoryChange() end");
  return 0;
}

int DirectoryDetector::PushChange(int action, const std::string& path) {
  if (watch_) watch_->changes.pushRecord(action, path);
  return 0;
}

int DirectoryDetector::PopChange(int* action, std::string* path) {
  Change c;
  if (!watch_ || !watch_->changes.pop(c)) return 1;
  *action = c.action;
  *path = std::move(c.path);
  return 0;
}

int DirectoryDetector::GetChangeCount() { return watch_ ? static_cast<int>(watch_->changes.size()) : 0; }

void DirectoryDetector::ClearChanges() {
  if (watch_) watch_->changes.clear();
}

std::string DirectoryDetector::GetFolder() const { return watch_ ? watch_->folder() : std::string(); }

void DirectoryDetector::Wake() {
  if (watch_) watch_->wakeThread();
}

namespace {

// The set: one detector per root, in the roots' order.
struct DetectorSet {
  std::vector<std::unique_ptr<DirectoryDetector>> detectors;
  bool built = false;
  bool detectingStarted = false;
  std::string renamedOldPath;
};

DetectorSet& set() {
  static DetectorSet s;
  return s;
}

void copyError(char* err) {
  if (err) snprintf(err, HWZI_ERRBUF_SIZE, "%s", copyErrorText().c_str());
}

// The roots without repeats; each detector leaves the roots below its own
// to their detectors, so that every folder has one watch and one report.
std::vector<std::pair<std::string, DetectorConfig>> detectorsOf(const DetectorConfig& config) {
  std::vector<std::string> roots;
  for (const std::string& r : config.roots)
    if (!r.empty() && std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
  std::vector<std::pair<std::string, DetectorConfig>> out;
  for (const std::string& r : roots) {
    DetectorConfig limits = config;
    limits.flat.clear();
    for (const std::string& other : roots)
      if (other != r && isPathUnderFolder(r, other)) limits.excluded.push_back(other);
    out.emplace_back(r, limits);
  }
  // A flat folder inside a root (or one) is the root's; the others watch
  // their own entries only, and leave no folder of a root unwatched.
  std::vector<std::string> flats;
  for (const std::string& f : config.flat) {
    bool covered = f.empty() || std::find(flats.begin(), flats.end(), f) != flats.end();
    for (const std::string& r : roots) covered = covered || r == f || isPathUnderFolder(r, f);
    if (covered) continue;
    flats.push_back(f);
    DetectorConfig limits = config;
    limits.flat = {f};
    out.emplace_back(f, limits);
  }
  return out;
}

// The first detector of the new set with the folder, else its first.
DirectoryDetector* heirOf(const DetectorSet& next, const std::string& folder) {
  for (const auto& d : next.detectors)
    if (d->GetFolder() == folder) return d.get();
  return next.detectors.empty() ? nullptr : next.detectors.front().get();
}

}  // namespace

int initializeDetector(char* err, const DetectorConfig& config) {
  log("initializeDetector() call");
  std::lock_guard<std::mutex> guard(detectorLock());
  DetectorSet& current = set();
  DetectorSet next;
  for (auto& [folder, limits] : detectorsOf(config)) {
    auto d = std::make_unique<DirectoryDetector>();
    if (d->Initialize(folder, limits) != 0) {
      copyError(err);
      return 1;
    }
    next.detectors.push_back(std::move(d));
  }
  next.built = true;
  // Make before break: the new set watches before the old one stops, so a
  // rebuild loses no change, and the changes still waiting in the old
  // queues move to the new ones in their order.
  if (current.detectingStarted) {
    for (auto& d : next.detectors)
      if (d->StartDectecting() != 0) {
        copyError(err);
        return 1;
      }
    next.detectingStarted = true;
  }
  for (auto& old : current.detectors) {
    if (current.detectingStarted) old->StopDetecting();
    DirectoryDetector* heir = heirOf(next, old->GetFolder());
    int action = 0;
    std::string path;
    while (old->PopChange(&action, &path) == 0)
      if (heir) heir->PushChange(action, path);
    old->Finalize();
  }
  next.renamedOldPath = current.renamedOldPath;
  current = std::move(next);
  return 0;
}

int finalizeDetector(char* err) {
  (void)err;
  log("finalizeDetector() call");
  std::lock_guard<std::mutex> guard(detectorLock());
  DetectorSet& s = set();
  for (auto& d : s.detectors) d->Finalize();
  s = DetectorSet();
  return 0;
}

int startDetector(char* err) {
  log("startDetector() call");
  std::lock_guard<std::mutex> guard(detectorLock());
  DetectorSet& s = set();
  if (s.detectingStarted) {
    log("\tdetecting already started");
    return 0;
  }
  if (!s.built) return 0;
  for (auto& d : s.detectors)
    if (d->StartDectecting() != 0) {
      copyError(err);
      return 1;
    }
  s.detectingStarted = true;
  return 0;
}

int stopDetector(char* err) {
  log("stopDetector() call");
  std::lock_guard<std::mutex> guard(detectorLock());
  DetectorSet& s = set();
  if (!s.detectingStarted) {
    log("\tdetecting not started");
    return 0;
  }
  for (auto& d : s.detectors)
    if (d->StopDetecting() != 0) copyError(err);
  s.detectingStarted = false;
  return 0;
}

bool isDetecting() {
  std::lock_guard<std::mutex> guard(detectorLock());
  return set().detectingStarted;
}

int waitDetectorEvent() {
  detectorEvent().wait();
  return 0;
}

int signalDetectorEvent() {
  detectorEvent().set();
  return 0;
}

int nextDetectedChange(std::string& path, int& action, std::string& oldPath) {
  // Under detectorLock, so that a rebuild of the set and a drain never
  // overlap.
  std::lock_guard<std::mutex> guard(detectorLock());
  DetectorSet& s = set();
  for (auto& d : s.detectors) {
    int a = 0;
    std::string p;
    while (d->PopChange(&a, &p) == 0) {
      // The old name of a rename is kept for the new name that follows.
      if (a == kChangeRenamedOld) {
        s.renamedOldPath = std::move(p);
        continue;
      }
      if (a == kChangeRenamedNew) oldPath = s.renamedOldPath;
      path = std::move(p);
      action = a;
      return 0;
    }
  }
  return 1;
}

std::string getDetectorErrorText() { return copyErrorText(); }

void setDetectorRescanHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> guard(hookLock());
  rescanHandler() = std::move(handler);
}

void setDetectorWatchHook(std::function<int(const std::string&)> hook) {
  std::lock_guard<std::mutex> guard(hookLock());
  watchHook() = std::move(hook);
}

void injectDetectorOverflow() {
  overflowInjected = true;
  std::lock_guard<std::mutex> guard(detectorLock());
  for (auto& d : set().detectors) d->Wake();
}

void holdDetectorReads(bool hold) {
  std::lock_guard<std::mutex> guard(detectorLock());
  readsHeld = hold;
  if (!set().detectingStarted) return;
  for (auto& d : set().detectors) {
    holdSeen().reset();
    d->Wake();
    // Returns once the thread reads no more (bounded, so a thread that
    // ended on an error cannot hang the caller).
    if (hold) holdSeen().waitFor(10000);
  }
}

void setDetectorQueueBound(size_t b) { queueBound.store(b, std::memory_order_relaxed); }

int detectorWatchCount() { return watchCount.load(); }

size_t detectorQueueSize() {
  std::lock_guard<std::mutex> guard(detectorLock());
  size_t n = 0;
  for (auto& d : set().detectors) n += static_cast<size_t>(d->GetChangeCount());
  return n;
}

void clearDetectedChanges() {
  std::lock_guard<std::mutex> guard(detectorLock());
  for (auto& d : set().detectors) d->ClearChanges();
  set().renamedOldPath.clear();
}
