#include "platform/registry/reg-store.h"

#include "platform/fs/fs-replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

std::mutex root_lock;
std::string root_override;
bool root_overridden = false;
std::atomic<int> durable{1};

int fail(char* msg, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fail(char* msg, const char* format, ...) {
  if (msg != nullptr) {
    va_list args;
    va_start(args, format);
    vsnprintf(msg, REG_MSG_SIZE, format, args);
    va_end(args);
  }
  return -1;
}

constexpr std::string_view kHomeRoot = "/.local/share/tqv";

// Hands the root as it stands now to f, in two pieces (the second empty
// unless the root is made from $HOME), so that a caller comparing with a
// root it keeps builds no text.
template <class F>
auto with_root(F&& f) {
  {
    std::lock_guard<std::mutex> hold(root_lock);
    if (root_overridden) return f(std::string_view(root_override), std::string_view());
  }
  const char* env = getenv("TQV_ROOT");
  if (env != nullptr && *env != '\0') return f(std::string_view(env), std::string_view());
  const char* home = getenv("HOME");
  return f(std::string_view(home != nullptr ? home : "."), kHomeRoot);
}

std::string install_root() {
  return with_root([](std::string_view head, std::string_view tail) {
    std::string root(head);
    root += tail;
    return root;
  });
}

// Whether install_root() would answer this text now, without making it.
bool is_install_root(const std::string& known) {
  return with_root([&](std::string_view head, std::string_view tail) {
    const std::string_view k = known;
    return k.size() == head.size() + tail.size() && k.substr(0, head.size()) == head && k.substr(head.size()) == tail;
  });
}

const char* hive_name(int hive) { return hive == REG_HKCU ? "HKCU" : "HKLM"; }

bool valid_hive(int hive) { return hive == REG_HKLM || hive == REG_HKCU; }

// Makes the folder and its missing parents, private to the user.
bool make_folders(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  for (size_t cut = path.find('/', 1);; cut = path.find('/', cut + 1)) {
    std::string part = cut == std::string::npos ? path : path.substr(0, cut);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (cut == std::string::npos) return true;
  }
}

// Reads the whole hive file; a missing file is an empty text. -1 with a
// message on a read failure.
// Reads an open hive file to its end; -1 with a message on a failure.
int read_fd(char* msg, int fd, const std::string& path, std::string* out) {
  out->clear();
  char chunk[16384];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(msg, "cannot read registry hive '%s' (%s)", path.c_str(), strerror(errno));
    if (n == 0) break;
    out->append(chunk, static_cast<size_t>(n));
  }
  return 0;
}

int read_file(char* msg, const std::string& path, std::string* out) {
  out->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    return fail(msg, "cannot open registry hive '%s' (%s)", path.c_str(), strerror(errno));
  }
  int r = read_fd(msg, fd, path, out);
  close(fd);
  return r;
}

int parse_hive(char* msg, const std::string& path, const std::string& text, RegHive* out) {
  std::string fault;
  if (!reg_hive_parse(text, out, &fault)) {
    return fail(msg, "registry hive '%s' is damaged, %s", path.c_str(), fault.c_str());
  }
  return 0;
}

std::string folder_in(const std::string& root) { return root + "/registry"; }

std::string hive_path_in(const std::string& root, int hive) {
  return folder_in(root) + "/" + hive_name(hive) + ".reg";
}

std::string hive_path(int hive) { return hive_path_in(install_root(), hive); }

// The hive's path as hive_path makes it, kept for the calling thread while
// the root is the same: a reader (one for every page a server answers)
// then builds no text. The reference holds until the thread's next call.
const std::string& reader_hive_path(int hive) {
  thread_local std::string root;
  thread_local std::string paths[2];
  thread_local bool made = false;
  if (!made || !is_install_root(root)) {
    root = install_root();
    paths[0] = hive_path_in(root, REG_HKLM);
    paths[1] = hive_path_in(root, REG_HKCU);
    made = true;
  }
  return paths[hive == REG_HKCU ? 1 : 0];
}

int load_hive(char* msg, int hive, RegHive* out) {
  std::string path = hive_path(hive);
  std::string text;
  if (read_file(msg, path, &text) < 0) return -1;
  return parse_hive(msg, path, text, out);
}

// The last hive each reader parsed, with what names the file it came from.
// A reader stats the file (one call, no read) and takes the parsed hive
// again while the file is the same: same device, inode, size, modification
// and change time. The change time is the one a writer cannot set: a
// rewrite that puts the old modification time back (a copy keeping times,
// touch -d) still moves it. That is only sure when the file was old enough
// at the parse, on any file system's clock granularity: a file written or
// changed as late as kHiveSettledNs before the parse could be replaced by
// one of the same size, time stamps and (reused) inode, so it is parsed
// again at every read until it has settled. Every later replacement or
// rewrite happens after the parse and so carries a later change time.
constexpr int64_t kHiveSettledNs = 2'000'000'000;

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  int64_t modified = 0;  // ns
  int64_t changed = 0;   // ns, the inode's change time
  bool operator==(const FileIdentity&) const = default;
};

int64_t ns_of(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileIdentity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

// The later of the file's two times: a modification time set ahead of the
// change time must settle too.
int64_t latest_time(const FileIdentity& f) { return std::max(f.modified, f.changed); }

struct CachedHive {
  std::string path;
  FileIdentity file;
  std::shared_ptr<const RegHive> hive;
};

std::mutex cache_lock;
CachedHive cached[2];

// The hive as readers see it: from the cache while its file is unchanged,
// else read and parsed (and kept when settled). A missing file is an empty
// hive. Null with -1 in *r and a message on failure.
std::shared_ptr<const RegHive> read_hive(char* msg, int hive, int* r) {
  *r = 0;
  const std::string& path = reader_hive_path(hive);
  CachedHive& slot = cached[hive == REG_HKCU ? 1 : 0];
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    std::lock_guard<std::mutex> hold(cache_lock);
    if (slot.hive != nullptr && slot.path == path && slot.file == identity_of(st)) return slot.hive;
  }
  // What is parsed is what was opened: its identity comes from the open
  // file, never from the stat above (the file may have been replaced since).
  auto parsed = std::make_shared<RegHive>();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return parsed;
    *r = fail(msg, "cannot open registry hive '%s' (%s)", path.c_str(), strerror(errno));
    return nullptr;
  }
  struct stat opened;
  std::string text;
  bool known = fstat(fd, &opened) == 0;
  int read_result = read_fd(msg, fd, path, &text);
  close(fd);
  if (read_result < 0 || parse_hive(msg, path, text, parsed.get()) < 0) {
    *r = -1;
    return nullptr;
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (known && latest_time(identity_of(opened)) < ns_of(now) - kHiveSettledNs) {
    std::lock_guard<std::mutex> hold(cache_lock);
    slot = CachedHive{path, identity_of(opened), parsed};
  }
  return parsed;
}

// Replaces the hive file with the text: temporary file, sync, rename, sync
// of the folder. The caller holds the hive's lock.
int replace_hive(char* msg, const std::string& folder, int hive, const std::string& text) {
  std::string path = folder + "/" + hive_name(hive) + ".reg";
  std::string temp = folder + "/." + hive_name(hive) + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return fail(msg, "cannot create a file in '%s' (%s)", folder.c_str(), strerror(errno));
  bool ok = fsWriteAll(fd, text) && (durable.load(std::memory_order_relaxed) == 0 || fsync(fd) == 0);
  int e = errno;
  close(fd);
  if (!ok) {
    unlink(name.data());
    return fail(msg, "cannot write registry hive '%s' (%s)", path.c_str(), strerror(e));
  }
  if (rename(name.data(), path.c_str()) != 0) {
    e = errno;
    unlink(name.data());
    return fail(msg, "cannot replace registry hive '%s' (%s)", path.c_str(), strerror(e));
  }
  if (durable.load(std::memory_order_relaxed) != 0) {
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return 0;
}

// Runs one change under the hive's exclusive lock. change answers 0 with
// *changed set when the hive is to be written, or its own result.
int change_hive(char* msg, int hive, const std::function<int(RegHive*, bool*)>& change) {
  if (!valid_hive(hive)) return fail(msg, "unknown registry hive %d", hive);
  std::string folder = reg_folder();
  if (!make_folders(folder)) {
    return fail(msg, "cannot create the registry folder '%s' (%s)", folder.c_str(), strerror(errno));
  }
  std::string lock_path = folder + "/" + hive_name(hive) + ".lock";
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return fail(msg, "cannot open '%s' (%s)", lock_path.c_str(), strerror(errno));
  int r;
  while ((r = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    int e = errno;
    close(lock);
    return fail(msg, "cannot lock '%s' (%s)", lock_path.c_str(), strerror(e));
  }
  RegHive h;
  bool changed = false;
  r = load_hive(msg, hive, &h);
  if (r == 0) r = change(&h, &changed);
  if (r == 0 && changed) r = replace_hive(msg, folder, hive, reg_hive_format(h));
  flock(lock, LOCK_UN);
  close(lock);
  return r;
}

bool clean_key(char* msg, const char* key, std::string* path) {
  if (!reg_clean_key_path(key, path)) {
    fail(msg, "invalid registry key '%s'", key != nullptr ? key : "(null)");
    return false;
  }
  return true;
}

std::string text_data(uint32_t type, const void* data, uint32_t size) {
  std::string bytes(static_cast<const char*>(data), data != nullptr ? size : 0);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    size_t nul = bytes.find('\0');
    if (nul != std::string::npos) bytes.resize(nul);
    bytes += '\0';
  }
  return bytes;
}

// The key of a read: 0 with the key, 1 when it does not exist, -1. The
// key lives in *h, which the caller holds for as long as it reads it.
int load_key(char* msg, int hive, const char* key, std::shared_ptr<const RegHive>* h, const RegKey** k) {
  std::string path;
  if (!valid_hive(hive)) return fail(msg, "unknown registry hive %d", hive);
  if (!clean_key(msg, key, &path)) return -1;
  int r = 0;
  *h = read_hive(msg, hive, &r);
  if (*h == nullptr) return -1;
  *k = reg_hive_find_key(h->get(), path);
  return *k == nullptr ? 1 : 0;
}

}  // namespace

void reg_set_root(const char* root) {
  std::lock_guard<std::mutex> hold(root_lock);
  root_overridden = root != nullptr;
  root_override = root != nullptr ? root : "";
}

std::string reg_folder(void) { return folder_in(install_root()); }

void reg_set_durable(int on) { durable.store(on != 0 ? 1 : 0, std::memory_order_relaxed); }

int reg_key_exists(int hive, const char* key) {
  std::shared_ptr<const RegHive> h;
  const RegKey* k = nullptr;
  return load_key(nullptr, hive, key, &h, &k) == 0 ? 1 : 0;
}

int reg_get_value(char* msg, int hive, const char* key, const char* name, uint32_t* type,
                  void* data, uint32_t* size) {
  std::shared_ptr<const RegHive> h;
  const RegKey* k = nullptr;
  int r = load_key(msg, hive, key, &h, &k);
  if (r != 0) return r;
  const RegValue* v = reg_key_find_value(k, name != nullptr ? name : "");
  if (v == nullptr) return 1;
  if (type != nullptr) *type = v->type;
  uint32_t capacity = size != nullptr ? *size : 0;
  uint32_t need = static_cast<uint32_t>(v->data.size());
  if (size != nullptr) *size = need;
  if (data == nullptr) return 0;  // the caller asked for the size only
  if (need > capacity) return -2;
  memcpy(data, v->data.data(), need);
  return 0;
}

int reg_set_value(char* msg, int hive, const char* key, const char* name, uint32_t type,
                  const void* data, uint32_t size) {
  std::string path;
  if (!clean_key(msg, key, &path)) return -1;
  std::string bytes = text_data(type, data, size);
  std::string value_name = name != nullptr ? name : "";
  if (!reg_valid_value_name(value_name)) return fail(msg, "invalid registry value name in key '%s'", path.c_str());
  return change_hive(msg, hive, [&](RegHive* h, bool* changed) {
    reg_key_set_value(reg_hive_add_key(h, path), value_name, type, bytes);
    *changed = true;
    return 0;
  });
}

int reg_create_key(char* msg, int hive, const char* key) {
  std::string path;
  if (!clean_key(msg, key, &path)) return -1;
  return change_hive(msg, hive, [&](RegHive* h, bool* changed) {
    *changed = reg_hive_find_key(h, path) == nullptr;
    reg_hive_add_key(h, path);
    return 0;
  });
}

int reg_delete_value(char* msg, int hive, const char* key, const char* name) {
  std::string path;
  if (!clean_key(msg, key, &path)) return -1;
  std::string value_name = name != nullptr ? name : "";
  return change_hive(msg, hive, [&](RegHive* h, bool* changed) {
    RegKey* k = reg_hive_find_key(h, path);
    if (k == nullptr || !reg_key_delete_value(k, value_name)) return 1;
    *changed = true;
    return 0;
  });
}

int reg_list_values(char* msg, int hive, const char* key, std::vector<RegValue>* out) {
  out->clear();
  std::shared_ptr<const RegHive> h;
  const RegKey* k = nullptr;
  int r = load_key(msg, hive, key, &h, &k);
  if (r != 0) return r;
  *out = k->values;
  return 0;
}

int reg_list_subkeys(char* msg, int hive, const char* key, std::vector<std::string>* out) {
  out->clear();
  std::shared_ptr<const RegHive> h;
  const RegKey* k = nullptr;
  int r = load_key(msg, hive, key, &h, &k);
  if (r != 0) return r;
  // Every ancestor of a key is a key, so the direct subkeys are exactly the
  // keys one part below this one.
  const std::string parent = k->path + "\\";
  for (const RegKey& child : h->keys) {
    if (child.path.size() <= parent.size() || !reg_same_name(child.path.substr(0, parent.size()), parent)) continue;
    std::string rest = child.path.substr(parent.size());
    if (rest.find('\\') == std::string::npos) out->push_back(rest);
  }
  return 0;
}
