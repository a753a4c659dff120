// Documents per second of the installed product's first full scan against
// recollindex (Debian recollcmd) on the same folder, both from an empty
// index and at their default settings, one after the other on this machine.
//
// The folder: the HTML pages of the Korean GIMP manual (gimp-help-ko), the
// Korean LibreOffice help (libreoffice-help-ko) and the Korean Debian FAQ
// (debian-faq-ko), copied into one tree.
//
// Our side is the product as tools/run.sh installs it: this build
// installed into a scratch root with a HOME, runtime folder and ports of
// its own, the installation values and settings as shipped (the ports
// aside), iconprep and setupwait, the folder as the one to index, the
// launcher started and asked for the first scan at once (tools/scan-now.sh,
// as tools/run.sh FOLDER asks). The clock runs from the launcher's start
// (its children TQV-I, TQV-F and TQV-S start, the volumes open) until the
// indexer host reports no full scan under way, asked over the indexing
// socket every 20 ms. TQV-I reads each page through the filter daemon
// TQV-F: HTML to text in the Korean code page (the <title> and the body),
// Korean words split by the dictionaries' morphological analysis, one
// record per file in the file volume's DOC table with its text indexed,
// the file's MD5 taken, a log line per file (the shipped settings log).
//
// Their side: recollindex -c <config> with a configuration of one line,
// topdirs = the folder; everything else recoll's defaults (its threads
// sized to the CPUs, the internal HTML handler: text, title and meta
// fields; East Asian text indexed as 2-grams; the Xapian index flushed at
// its end). The clock runs from its start to its exit.
//
// Both indexes lie under TMPDIR (/dev/shm when it is writable), so the disk
// is not what is measured. Then both are asked for the same Korean words:
// each must find some files for each word, and some of the same files, so
// that both built the same kind of index.
//
// Prints the file count by package, the Hangul share of the pages'
// characters, both rates, the words' hit counts and last the ratio, ours
// over recollindex's:
//   index_docs_per_s_vs_recollindex <ratio>
#include <fcntl.h>
#include <iconv.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/gimp_corpus.h"
#include "indexer-client/hwzs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Package {
  const char* name;
  const char* folder;
};
const Package kPackages[] = {
    {"gimp-help-ko", "/usr/share/gimp/2.0/help/ko"},
    {"libreoffice-help-ko", "/usr/share/libreoffice/help/ko"},
    {"debian-faq-ko", "/usr/share/doc/debian/FAQ/ko"},
};

// 레이어 (layer), 데비안 (Debian), 서식 (format), 패키지 (package), 이미지 (image)
const char* const kWords[] = {"\xEB\xA0\x88\xEC\x9D\xB4\xEC\x96\xB4", "\xEB\x8D\xB0\xEB\xB9\x84\xEC\x95\x88",
                              "\xEC\x84\x9C\xEC\x8B\x9D", "\xED\x8C\xA8\xED\x82\xA4\xEC\xA7\x80",
                              "\xEC\x9D\xB4\xEB\xAF\xB8\xEC\xA7\x80"};

// Runs a program to its end; its exit status, -1 when it could not start.
// out: its standard output when asked for.
int run(const std::vector<std::string>& args, const std::string& cwd = "", std::string* out = nullptr) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fd[2] = {-1, -1};
  if (out != nullptr && pipe(fd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, fd[1], 1);
    posix_spawn_file_actions_addclose(&actions, fd[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out != nullptr) {
    close(fd[1]);
    if (started == 0) {
      char buf[65536];
      ssize_t n;
      while ((n = read(fd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    }
    close(fd[0]);
  }
  if (started != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void must(const std::vector<std::string>& args, const std::string& cwd = "") {
  if (run(args, cwd) != 0) bench_fail(args[0].c_str(), ("failed: " + args.back()).c_str());
}

int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    bench_fail("port", "no free port");
  close(s);
  return ntohs(a.sin_port);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// The tree: each package's pages below a folder of its name; the count by
// package, the Hangul share of the pages' characters.
std::vector<size_t> copyCorpus(const std::string& tree, double* hangulShare) {
  std::vector<size_t> counts;
  size_t hangul = 0, characters = 0;
  for (const Package& p : kPackages) {
    if (access(p.folder, R_OK) != 0)
      bench_fail(p.folder, (std::string("no such folder (install ") + p.name + ")").c_str());
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(p.folder)) {
      if (!e.is_regular_file() || e.path().extension() != ".html") continue;
      fs::path to = fs::path(tree) / p.name / fs::relative(e.path(), p.folder);
      fs::create_directories(to.parent_path());
      fs::copy_file(e.path(), to);
      n++;
      bench_count_hangul(readFile(e.path()), &hangul, &characters);
    }
    counts.push_back(n);
  }
  *hangulShare = characters > 0 ? static_cast<double>(hangul) / characters : 0;
  return counts;
}

std::string toCp949(const std::string& utf8) { return gimp_convert(utf8, "CP949", "UTF-8", 1); }

// The product installed and set up in root, the tree as its folder to
// index; the launcher not yet started.
void installProduct(const std::string& root, const std::string& tree) {
  std::string bin = root + "/bin";
  must({"cmake", "--install", TQV_BUILD_DIR, "--prefix", root});
  auto reg = [&](const char* key, const char* name, const std::string& value) {
    must({bin + "/tqv-reg", "set", key, name, "sz", value});
  };
  reg("SOFTWARE\\TQV", "app_path", bin);
  const passwd* me = getpwuid(getuid());
  if (me == nullptr) bench_fail("install_user", "this user has no name");
  reg("SOFTWARE\\TQV", "install_user", me->pw_name);
  reg("SOFTWARE\\TQV", "version", "1.0.0");
  reg("SOFTWARE\\TQV", "pline", "TQV");
  // The shipped settings, with ports of this run's own.
  std::string settings = readFile(root + "/ins/TQV.data.rc.in");
  replaceAll(settings, "@ROOT@", root);
  replaceAll(settings, "WEBSERVER_PORT-DWORD-7179", "WEBSERVER_PORT-DWORD-" + std::to_string(freePort()));
  replaceAll(settings, "DAEMON_PORT-DWORD-31098", "DAEMON_PORT-DWORD-" + std::to_string(freePort()));
  std::string path = root + "/ins/TQV.data.rc";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0 || write(fd, settings.data(), settings.size()) != static_cast<ssize_t>(settings.size()))
    bench_fail(path.c_str(), "cannot write it");
  close(fd);
  must({bin + "/iconprep"}, bin);
  must({bin + "/setupwait"}, bin);
  reg("SOFTWARE\\TQV\\Config\\Index", "I5", tree + "/;");
}

// Seconds from the launcher's start to the end of the first full scan of
// the tree's files; *indexed: the records of its DOC table then.
double firstScan(const std::string& root, size_t files, int* indexed) {
  std::string bin = root + "/bin";
  std::vector<std::string> args = {bin + "/TQV"};
  std::vector<char*> argv = {args[0].data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addchdir_np(&quiet, bin.c_str());
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t launcher = -1;
  if (posix_spawn(&launcher, argv[0], &quiet, nullptr, argv.data(), environ) != 0)
    bench_fail("TQV", "cannot start it");
  posix_spawn_file_actions_destroy(&quiet);
  must({"bash", "-c", ". \"$0/tools/scan-now.sh\" && tqv_scan_now \"$1\"", TQV_SOURCE_DIR, bin});
  char err[HWZ_ERRBUF_SIZE] = "";
  HwzsHandle* h = nullptr;
  if (HWZS_Initialize(err, "") != 0 || HWZS_CreateHandle(err, &h) != 0) bench_fail("hwzs", err);
  // The file pass is under way from the host's start (held while paused),
  // and the scan asked for restarts it after a pause of a second, in which
  // no scan is under way. The end is the last turn to no scan under way
  // once every file has its record, or after which none came for 5 s.
  bool seen = false;
  Clock::time_point end{};
  for (;;) {
    char value[HWZ_STATUS_VALUE_SIZE] = "";
    if (HWZS_GetStatus(err, h, "IS_FULL_SCAN_STATE", value) != 0) bench_fail("hwzs, status", err);
    Clock::time_point now = Clock::now();
    if (strcmp(value, "YES") == 0) {
      seen = true;
      end = Clock::time_point{};
    } else if (seen) {
      if (end == Clock::time_point{}) end = now;
      if (HWZS_GetItemCount(err, h, 0, 0, indexed) != 0) bench_fail("hwzs, count", err);
      if (static_cast<size_t>(*indexed) >= files || now - end > std::chrono::seconds(5)) break;
    }
    if (now - t0 > std::chrono::minutes(30)) bench_fail("TQV", "the first scan did not end in 30 minutes");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  double seconds = std::chrono::duration<double>(end - t0).count();
  HWZS_DestroyHandle(err, h);
  HWZS_Finalize(err);
  (void)launcher;
  return seconds;
}

// The files of the product's DOC table that a word finds, by key.
std::set<std::string> productFinds(const char* utf8Word) {
  char err[HWZ_ERRBUF_SIZE] = "";
  HwzsHandle* h = nullptr;
  if (HWZS_Initialize(err, "") != 0 || HWZS_CreateHandle(err, &h) != 0) bench_fail("hwzs", err);
  std::string word = toCp949(utf8Word);
  constexpr int kMax = 10000;  // the most the pages ask for
  std::vector<int> ids(kMax + 1);
  std::vector<unsigned> ranks(kMax + 1);
  int filled = 0, total = 0;
  char highlight[1024] = "";
  if (HWZS_SubmitQuery2(err, h, 0, 0, ids.data(), ranks.data(), &filled, &total, highlight, sizeof highlight, 0, kMax,
                        0, 0, "", "", "", "", "", nullptr, "", 0, "", word.c_str(), "") != 0)
    bench_fail("hwzs, search", err);
  std::set<std::string> keys;
  for (int i = 0; i < filled && i < kMax; i++) {
    const char* values[1] = {nullptr};
    int lengths[1] = {0};
    if (HWZS_GetByID(err, h, 0, 0, ids[i], "KEY", values, lengths) == 0 && values[0] != nullptr)
      keys.insert(std::string(values[0], static_cast<size_t>(lengths[0])));
  }
  HWZS_DestroyHandle(err, h);
  HWZS_Finalize(err);
  return keys;
}

// The files recoll's index finds for a word, by path.
std::set<std::string> recollFinds(const std::string& config, const char* utf8Word) {
  std::string out;
  if (run({"recollq", "-c", config, "-b", "-n", "0-100000", utf8Word}, "", &out) != 0)
    bench_fail("recollq", "it failed");
  std::set<std::string> paths;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 7, "file://") == 0) paths.insert(line.substr(7));
  return paths;
}

}  // namespace

int main() {
  if (getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  std::string scratch = bench_temp_folder("index-vs-recoll");
  std::string tree = scratch + "/docs", root = scratch + "/root", config = scratch + "/recoll";
  double share = 0;
  std::vector<size_t> counts = copyCorpus(tree, &share);
  size_t files = 0;
  for (size_t n : counts) files += n;

  // Nothing of the user's own installation or desktop is touched or seen.
  std::string home = scratch + "/home", runtime = scratch + "/run";
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::create_directories(root);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("TQV_ROOT", root.c_str(), 1);
  setenv("TQV_OPENER", "true", 1);  // no browser page at the start
  unsetenv("DISPLAY");

  installProduct(root, tree);
  int indexed = 0;
  double ours = firstScan(root, files, &indexed);
  std::vector<std::set<std::string>> productHits;
  for (const char* w : kWords) productHits.push_back(productFinds(w));
  run({root + "/bin/tqvctl", "quit"});
  int status = 0;
  while (waitpid(-1, &status, 0) > 0) {
  }

  fs::create_directories(config);
  std::ofstream(config + "/recoll.conf") << "topdirs = " << tree << "\n";
  auto t0 = Clock::now();
  if (run({"recollindex", "-c", config}) != 0) bench_fail("recollindex", "it failed (install recollcmd)");
  double theirs = std::chrono::duration<double>(Clock::now() - t0).count();

  printf("files %zu (gimp-help-ko %zu, libreoffice-help-ko %zu, debian-faq-ko %zu HTML pages), "
         "Hangul share of the pages' characters %.1f%%\n",
         files, counts[0], counts[1], counts[2], share * 100);
  printf("tqv_first_scan_s %.2f (%d records)\nrecollindex_s %.2f\n", ours, indexed, theirs);
  printf("tqv_first_scan_docs_per_s %.1f\nrecollindex_docs_per_s %.1f\n", files / ours, files / theirs);
  bool same = true;
  for (size_t i = 0; i < std::size(kWords); i++) {
    std::set<std::string> theirsFound = recollFinds(config, kWords[i]);
    size_t both = 0;
    for (const std::string& k : productHits[i]) both += theirsFound.count(k);
    printf("word %s: tqv %zu files, recoll %zu files, %zu found by both\n", kWords[i], productHits[i].size(),
           theirsFound.size(), both);
    if (productHits[i].empty() || theirsFound.empty() || both == 0) same = false;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (!same) bench_fail("answers", "the two indexes do not find the same kind of files");
  printf("index_docs_per_s_vs_recollindex %.2f\n", theirs / ours);
  return 0;
}
