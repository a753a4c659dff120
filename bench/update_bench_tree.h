// The update both update benchmarks install: 200 files of 64 MiB in all
// (programs in bin/, data files in ten folders of data/, pages in html/),
// of pseudo-random bytes so that nothing compresses, with sizes spread
// around their mean; signed as version 2.1.0 with a key pair made for the
// run; and the scratch installation it goes into (update_fixture's
// layout: bin, data, html, icon, bin/html the link to ../html, the
// registry in the root, the public key as bin/update.pub, a stub
// launcher).
#ifndef BENCH_UPDATE_BENCH_TREE_H
#define BENCH_UPDATE_BENCH_TREE_H

#include <fcntl.h>
#include <pwd.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_fail.h"
#include "platform/registry/reg-store.h"
#include "update/up-sign.h"
#include "update/up-tree.h"
#include "websupport/ws-reg.h"

constexpr int kUpdateBenchFiles = 200;
constexpr int64_t kUpdateBenchBytes = 64LL << 20;
constexpr char kUpdateBenchVersion[] = "2.1.0";
constexpr char kUpdateBenchOldVersion[] = "1.0.5";

struct BenchFile {
  std::string path;  // "bin/prog007"
  mode_t mode;
  std::string bytes;
};

// The files of the update; seed gives other bytes (the installed files
// the update replaces) at the same paths and sizes.
inline std::vector<BenchFile> updateBenchFiles(uint64_t seed) {
  std::vector<BenchFile> files;
  uint64_t x = 0x9e3779b97f4a7c15ULL ^ seed;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  const int64_t mean = kUpdateBenchBytes / kUpdateBenchFiles;
  int64_t delta = 0;
  for (int i = 0; i < kUpdateBenchFiles; i++) {
    char name[64];
    if (i < 20)
      snprintf(name, sizeof name, "bin/prog%03d", i);
    else if (i < 170)
      snprintf(name, sizeof name, "data/d%02d/f%03d", i % 10, i);
    else
      snprintf(name, sizeof name, "html/p%03d.html", i);
    // Sizes from half to one and a half of the mean, in pairs that make
    // up two means, so the whole is exact; from a generator of their own,
    // the same for every seed.
    if (i % 2 == 0) {
      uint64_t s = 0x2545f4914f6cdd1dULL * (uint64_t)(i + 1);
      s ^= s >> 29;
      delta = (int64_t)(s % (uint64_t)mean) - mean / 2;
    }
    int64_t size = i % 2 == 0 ? mean + delta : mean - delta;
    if (i == kUpdateBenchFiles - 1) size += kUpdateBenchBytes - mean * kUpdateBenchFiles;
    BenchFile f{name, i < 20 ? (mode_t)0755 : (mode_t)0644, std::string((size_t)size, '\0')};
    for (size_t k = 0; k + 8 <= f.bytes.size(); k += 8) {
      uint64_t v = next();
      memcpy(&f.bytes[k], &v, 8);
    }
    files.push_back(std::move(f));
  }
  return files;
}

inline void writeBenchFile(const std::string& path, const std::string& bytes, mode_t mode, bool sync) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size() || fchmod(fd, mode) != 0 ||
      (sync && fsync(fd) != 0))
    bench_fail(path.c_str(), "cannot write it");
  close(fd);
}

inline std::string readBenchFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files of the list whose bytes differ below dir, or, with modes,
// their modes (a download has none yet).
inline int benchFilesDiffering(const std::string& dir, const std::vector<BenchFile>& files, bool modes) {
  int differing = 0;
  for (const BenchFile& f : files) {
    struct stat st;
    std::string p = dir + "/" + f.path;
    if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (modes && (st.st_mode & 07777) != f.mode) ||
        readBenchFile(p) != f.bytes)
      differing++;
  }
  return differing;
}

// The signed update tree in dir (made anew), signed with secret.
inline void writeSignedBenchTree(const std::string& dir, const std::vector<BenchFile>& files,
                                 const std::string& secret) {
  std::filesystem::remove_all(dir);
  for (const BenchFile& f : files) writeBenchFile(dir + "/" + f.path, f.bytes, f.mode, false);
  std::string why;
  if (!signTree(dir, secret, "TQV", kUpdateBenchVersion, &why)) bench_fail("sign-update", why.c_str());
}

struct BenchInstallation {
  std::string scratch;  // the run's folder below the current one
  std::string runtime;  // the programs' private runtime folder
  std::string root;     // ending in "/"
  std::string bin;      // root + "bin"
  std::string secret;
};

// The scratch folder name made anew below the current folder (the build
// folder's disk), and in it the installation: its folders, registry values
// and key pair, and stub programs (name -> text) in bin/.
inline BenchInstallation makeBenchInstallation(const std::string& name,
                                               const std::vector<std::pair<std::string, std::string>>& stubs) {
  namespace fs = std::filesystem;
  BenchInstallation in;
  const std::string scratch = fs::current_path().string() + "/" + name;
  fs::remove_all(scratch);
  in.scratch = scratch;
  in.runtime = scratch + "/run";
  fs::create_directories(in.runtime);
  chmod(in.runtime.c_str(), 0700);
  in.root = scratch + "/robin/";
  in.bin = in.root + "bin";
  for (const char* d : {"bin", "data", "html", "icon"}) fs::create_directories(in.root + d);
  fs::create_symlink("../html", in.bin + "/html");
  in.secret = scratch + "/publisher.key";
  std::string why;
  if (!writeNewKeyPair(in.secret, in.bin + "/update.pub", &why)) bench_fail("key pair", why.c_str());
  reg_set_root(in.root.c_str());
  reg_set_durable(0);
  struct passwd* pw = getpwuid(getuid());
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"app_path", in.bin}, {"version", kUpdateBenchOldVersion}, {"pline", "TQV"},
           {"install_user", pw != nullptr ? pw->pw_name : "root"}})
    if (SetRegValue("SOFTWARE\\TQV", name.c_str(), 1, value.c_str(), (uint32_t)value.size(), 0) != 0)
      bench_fail("registry", name.c_str());
  for (const auto& [name, text] : stubs) writeBenchFile(in.bin + "/" + name, text, 0755, false);
  chmod(scratch.c_str(), 0700);
  return in;
}

inline double benchMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

#endif
