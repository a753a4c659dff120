// copy_volume_remote_vs_curl: COPY VOLUME of a volume tqv-engined serves
// against curl fetching the same files from lighttpd, both on loopback
// into folders of one disk.
//
// The volume: DOCS, TQV_COPY_BENCH_MB (256) MiB and more of records (a
// STRING key and a 64 KiB BLOB of the Korean GIMP manual's text each),
// made in this process, then served by tqv-engined (SEND_VOLUME_BIT_RATE
// 0).
//
//   our side: "copy volume //127.0.0.1:<port>/DOCS to R buffer_size =
//     1048576 recv_rate = 0 ;" through a local link of this process, timed
//     from the statement's start to its end (the files received and put in
//     place of R's); R's files must equal DOCS's byte for byte;
//   curl's: lighttpd (sendfile, keep-alive, its defaults) serving DOCS's
//     volume and log folders; one curl process fetching every file over one
//     connection into a folder of the same disk, timed as a whole; each file
//     must equal its source.
//
// Neither side syncs what it wrote; both read sources the page cache holds,
// written out before either starts, and what curl wrote is removed before
// the copy starts.
// Figures: MB/s (MiB of files over seconds) of each, our share of curl's
// rate (the goal: at least 0.7), and this process's peak resident memory
// during the copy above what it held before (the goal: at most 64 MiB).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/engined_side.h"
#include "bench/gimp_corpus.h"
#include "bench/process_figures.h"
#include "bench/redis_side.h"
#include "client/hwzm.h"
#include "src-ts/hwzl.h"
#include "sys/sy-spawn.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBodyBytes = 65536;

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The regular files of a folder, by name.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

double folder_bytes(const std::string& dir) {
  double sum = 0;
  for (const std::string& n : names_in(dir)) sum += static_cast<double>(fs::file_size(dir + "/" + n));
  return sum;
}

std::string volume_conf(const std::string& dir, const std::string& name) {
  mkdir((dir + "/" + name + "-v").c_str(), 0700);
  mkdir((dir + "/" + name + "-l").c_str(), 0700);
  std::ofstream(dir + "/" + name + ".rc") << "VOLUME_DEVICE = \"" << dir << "/" << name << "-v\"\nLOG_DEVICE = \""
                                          << dir << "/" << name << "-l\"\n";
  return "VOLUME = " + name + ", \"" + dir + "/" + name + ".rc\"\n";
}

// The files a whole copy of a volume moves, as the kernel lists them: the
// segment files in use and the age files (paths, sizes).
struct VolumeFiles {
  std::vector<std::string> segments, ages;
  double bytes = 0;
};

VolumeFiles list_files(const char* name) {
  VolumeFiles out;
  char m[1024] = "";
  int session = 0, volume = 0, n = 0, g = 0;
  if (ts_session_connect(m, &session) != 0 || ts_volume_open(m, session, (char*)name, 0, &volume) != 0 ||
      ts_volume_get_used_volume_file_count(m, volume, &n) != 0 || ts_volume_get_age_file_count(m, volume, &g) != 0)
    bench_fail("files", m);
  for (int i = 0; i < n + g; i++) {
    char* path = nullptr;
    int bytes = 0;
    int rc = i < n ? ts_volume_get_volume_file_path(m, volume, i, &path, &bytes)
                   : ts_volume_get_age_file_path(m, volume, i - n, &path, &bytes);
    if (rc != 0) bench_fail("files", m);
    (i < n ? out.segments : out.ages).push_back(path);
    out.bytes += bytes;
  }
  ts_volume_close(m, volume);
  ts_session_disconnect(m, session);
  return out;
}

// Fills DOCS in this process until its files hold megabytes MiB; the files
// a copy of it moves.
VolumeFiles fill(const std::string& conf, const std::string& dir, int megabytes) {
  std::vector<std::string> texts = gimp_corpus_texts();
  std::string corpus;
  for (const std::string& t : texts) corpus += t;
  char err[VRXC_ERROR_BUFFER_SIZE] = "", msg[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link = nullptr;
  if (VRXC_Initialize(err, "bench", conf.c_str(), &link) != 0) bench_fail("fill, start", err);
  char volume[64] = "";
  if (VRXC_Query(err, link, "", volume,
                 "create volume by force DOCS ;use volume DOCS ;create table T(KEY\tstring primary,BODY\tblob) ;",
                 nullptr, nullptr) != 0)
    bench_fail("fill, schema", err);
  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  T_VRXC_TABLE* t = nullptr;
  if (VRXC_Connect(err, link, &s) != 0) bench_fail("fill, connect", err);
  VRXC_BindMessage(s, msg);
  if (VRXC_OpenVolume(s, "DOCS", 3, &v) != 0 || VRXC_OpenTable(v, "T", &t) != 0 || VRXC_BindField(t, "KEY BODY") != 0)
    bench_fail("fill, open", msg);
  const double goal = static_cast<double>(megabytes) * 1048576;
  for (int i = 0; folder_bytes(dir + "/DOCS-v") < goal; i++) {
    for (int k = 0; k < 100; k++, i++) {
      std::string key = "/home/user/manual" + std::to_string(i);
      size_t at = (static_cast<size_t>(i) * 7919) % (corpus.size() - kBodyBytes);
      std::string body = corpus.substr(at, kBodyBytes);
      char* values[] = {key.data(), body.data()};
      int lengths[] = {static_cast<int>(key.size()), static_cast<int>(body.size())};
      if (VRXC_Insert(t, values, lengths, 0, 0) != 0) bench_fail("fill, insert", msg);
    }
  }
  VRXC_CloseTable(t);
  VRXC_CloseVolume(v);
  VRXC_Disconnect(s);
  VolumeFiles files = list_files("DOCS");
  VRXC_Finalize(err, link);
  return files;
}

// Writes the files' pages out, so that neither side starts behind the
// other's backlog of dirty pages.
void sync_files(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
}

pid_t spawn_quiet(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return -1;
  const T_SPAWN_FD files[] = {{1, log}, {2, log}};
  T_SPAWN_PLAN plan = {};
  plan.fds = files;
  plan.n_fds = 2;
  plan.close_from = SY_SPAWN_KEEP_ALL;
  plan.search_path = true;
  pid_t pid = -1;
  int rc = sy_spawn(&pid, argv[0], argv.data(), nullptr, &plan);
  close(log);
  return rc == 0 ? pid : -1;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* env = getenv("TQV_COPY_BENCH_MB");
  const int megabytes = env ? std::max(16, atoi(env)) : 256;
  std::string dir = bench_temp_folder("copy-volume-bench");
  const int port = bench_free_port();
  std::string source_conf = dir + "/source.rc";
  std::ofstream(source_conf) << "SYS_LOG = \"" << dir << "/source.log\"\nDATA_LOCATION = \"" << TQV_DATA_DIR
                             << "\"\nCREATE_MANAGING_THREADS = NO\n" << volume_conf(dir, "DOCS");
  VolumeFiles files = fill(source_conf, dir, megabytes);
  std::ofstream(dir + "/daemon.rc") << "SYS_LOG = \"" << dir << "/daemon.log\"\nDATA_LOCATION = \"" << TQV_DATA_DIR
                                    << "\"\nSEND_VOLUME_BIT_RATE = 0\n" << volume_conf(dir, "DOCS")
                                    << "LISTENER = 127.0.0.1, " << port << "\n";
  const double total = files.bytes;
  sync_files(files.segments);
  sync_files(files.ages);

  // curl's side: lighttpd over the source's folders.
  const int http_port = bench_free_port();
  mkdir((dir + "/www").c_str(), 0700);
  symlink((dir + "/DOCS-v").c_str(), (dir + "/www/v").c_str());
  symlink((dir + "/DOCS-l").c_str(), (dir + "/www/l").c_str());
  std::ofstream(dir + "/lighttpd.conf") << "server.document-root = \"" << dir << "/www\"\nserver.port = " << http_port
                                        << "\nserver.bind = \"127.0.0.1\"\nserver.follow-symlink = \"enable\"\n"
                                        << "server.errorlog = \"" << dir << "/lighttpd.err\"\n";
  pid_t lighttpd = spawn_quiet({"lighttpd", "-D", "-f", dir + "/lighttpd.conf"}, dir + "/lighttpd.out");
  if (lighttpd <= 0) bench_fail("lighttpd", "cannot start");
  for (int i = 0; i < 200 && !bench_port_answers(http_port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  mkdir((dir + "/curl").c_str(), 0700);
  std::vector<std::string> curl = {"curl", "--silent", "--show-error", "--fail"};
  for (const std::string& path : files.segments) {
    std::string n = fs::path(path).filename().string();
    curl.insert(curl.end(), {"http://127.0.0.1:" + std::to_string(http_port) + "/v/" + n, "-o", dir + "/curl/" + n});
  }
  for (const std::string& path : files.ages) {
    std::string n = fs::path(path).filename().string();
    curl.insert(curl.end(), {"http://127.0.0.1:" + std::to_string(http_port) + "/l/" + n, "-o", dir + "/curl/" + n});
  }
  auto curl_start = Clock::now();
  if (wait_exit(spawn_quiet(curl, dir + "/curl.out")) != 0) bench_fail("curl", bytes_of(dir + "/curl.out").c_str());
  double curl_seconds = std::chrono::duration<double>(Clock::now() - curl_start).count();
  kill(lighttpd, SIGTERM);
  wait_exit(lighttpd);
  for (const auto* kind : {&files.segments, &files.ages})
    for (const std::string& path : *kind)
      if (bytes_of(dir + "/curl/" + fs::path(path).filename().string()) != bytes_of(path))
        bench_fail("curl", "a file differs");
  fs::remove_all(dir + "/curl");

  // Our side: the daemon serves DOCS, this process copies it into R.
  EnginedSide daemon;
  if (!daemon.start(dir + "/daemon.rc", port, dir + "/engined.out")) bench_fail("tqv-engined", "did not start");
  std::ofstream(dir + "/target.rc") << "SYS_LOG = \"" << dir << "/target.log\"\nDATA_LOCATION = \"" << TQV_DATA_DIR
                                    << "\"\nCREATE_MANAGING_THREADS = NO\n" << volume_conf(dir, "R");
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link = nullptr;
  if (VRXC_Initialize(err, "bench", (dir + "/target.rc").c_str(), &link) != 0) bench_fail("target, start", err);
  // The peak from here on.
  std::ofstream("/proc/self/clear_refs") << "5";
  int64_t rss_before = status_kb("VmRSS:");
  std::string copy = "copy volume //127.0.0.1:" + std::to_string(port) + "/DOCS to R buffer_size = 1048576 recv_rate = 0 ;";
  char volume[64] = "";
  auto copy_start = Clock::now();
  if (VRXC_Query(err, link, "", volume, copy.c_str(), nullptr, nullptr) != 0) bench_fail("copy", err);
  double copy_seconds = std::chrono::duration<double>(Clock::now() - copy_start).count();
  int64_t peak = status_kb("VmHWM:");
  VRXC_Finalize(err, link);
  daemon.stop();
  // The target's files as the kernel lists them, byte for byte the
  // source's.
  if (VRXC_Initialize(err, "bench", (dir + "/target.rc").c_str(), &link) != 0) bench_fail("target, again", err);
  VolumeFiles copied = list_files("R");
  if (copied.segments.size() != files.segments.size() || copied.ages.size() != files.ages.size())
    bench_fail("copy", "the target's files are not the source's");
  for (size_t i = 0; i < files.segments.size(); i++)
    if (bytes_of(copied.segments[i]) != bytes_of(files.segments[i])) bench_fail("copy", "a volume file differs");
  for (size_t i = 0; i < files.ages.size(); i++)
    if (bytes_of(copied.ages[i]) != bytes_of(files.ages[i])) bench_fail("copy", "an age file differs");
  VRXC_Finalize(err, link);
  std::error_code ec;
  fs::remove_all(dir, ec);

  const double mib = total / 1048576;
  printf("%zu volume files and %zu age files, %.1f MiB: COPY VOLUME %.2f s, curl from lighttpd %.2f s\n",
         files.segments.size(), files.ages.size(), mib, copy_seconds, curl_seconds);
  printf("copy_volume_remote_mb_per_s %.1f\n", mib / copy_seconds);
  printf("curl_from_lighttpd_mb_per_s %.1f\n", mib / curl_seconds);
  printf("copy_volume_remote_vs_curl %.2f\n", curl_seconds / copy_seconds);
  printf("copy_volume_remote_peak_rss_mib %.1f\n", static_cast<double>(peak - rss_before) / 1024.0);
  return 0;
}
