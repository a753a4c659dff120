// The installed product beside Recoll (Debian recollcmd and python3-recoll)
// on one folder of Korean documents, for the benchmarks that compare the
// two as a person meets them: the corpus both sides index, the product
// installed from this build into a scratch root and started as
// tools/run.sh FOLDER starts it, recollindex over the same folder, and
// what the benchmarks read of either side (peak memory, index sizes).
//
// Invariants:
// - Nothing of the user's own installation, desktop or Recoll
//   configuration is touched or seen: HOME, the XDG folders, TQV_ROOT and
//   each Recoll configuration lie in the scratch folder.
// - Every program of either side is started pinned to BENCH_SIDE_CPU when
//   it is set (taskset, which execs the program under the same pid), so
//   both sides of a comparison run on the same processor while the
//   benchmark's own clocks, samplers and clients run where it was started.
// - A side's processes are the descendants of the process the benchmark
//   started (the launcher, or recollindex), told apart by their
//   executable, never found by a name alone.
// - The corpus files keep their bytes; a file the product files by its
//   name alone (a Mallard ".page") is given to both sides under a name
//   both read as text, so both index the same text. The generated office
//   documents are made here, by the tests' own writers, never fetched.
#ifndef BENCH_RECOLL_BESIDE_H
#define BENCH_RECOLL_BESIDE_H

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/gimp_corpus.h"
#include "indexer-client/hwzs.h"
#include "sys/sy-spawn.h"
#include "tests/doc-fixtures/doc-fixtures.h"

namespace beside {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file's bytes; what could be read of it (a /proc file of a process
// that ends while it is read gives what came before).
inline std::string readFile(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// The processor both sides run on ("" when the benchmark was not asked to
// pin them).
inline std::string sideCpu() {
  const char* c = getenv("BENCH_SIDE_CPU");
  return c != nullptr ? c : "";
}

inline std::vector<std::string> pinned(const std::vector<std::string>& args) {
  if (sideCpu().empty()) return args;
  std::vector<std::string> a = {"taskset", "-c", sideCpu()};
  a.insert(a.end(), args.begin(), args.end());
  return a;
}

// Starts a program (PATH searched), its input from in (a pipe's read
// end) or /dev/null, its output to out (a pipe's write end) or nowhere,
// its errors nowhere unless BENCH_SHOW_ERRORS is set; its pid.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& cwd = "", int out = -1, int in = -1) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const T_SPAWN_FD fds[] = {{0, in >= 0 ? in : SY_SPAWN_DEVNULL},
                            {1, out >= 0 ? out : SY_SPAWN_DEVNULL},
                            {2, SY_SPAWN_DEVNULL}};
  T_SPAWN_PLAN plan = {};
  plan.fds = fds;
  plan.n_fds = getenv("BENCH_SHOW_ERRORS") == nullptr ? 3 : 2;
  plan.close_from = SY_SPAWN_KEEP_ALL;
  plan.cwd = cwd.empty() ? nullptr : cwd.c_str();
  plan.search_path = true;
  pid_t pid = -1;
  int started = sy_spawn(&pid, argv[0], argv.data(), nullptr, &plan);
  if (started != 0) bench_fail(args[0].c_str(), "cannot start it");
  return pid;
}

// Waits for a child; its exit status (128 and the signal when killed);
// its resource use.
inline int reap(pid_t pid, rusage* use = nullptr) {
  int status = 0;
  rusage u{};
  while (wait4(pid, &status, 0, &u) < 0) {
  }
  if (use != nullptr) *use = u;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a program to its end; its exit status. out: its standard output.
inline int run(const std::vector<std::string>& args, const std::string& cwd = "", std::string* out = nullptr) {
  int fd[2] = {-1, -1};
  if (out != nullptr && pipe2(fd, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn(args, cwd, fd[1]);
  if (out != nullptr) {
    close(fd[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    close(fd[0]);
  }
  return reap(pid);
}

inline void must(const std::vector<std::string>& args, const std::string& cwd = "") {
  if (run(args, cwd) != 0) bench_fail(args[0].c_str(), ("failed: " + args.back()).c_str());
}

inline int freePort() {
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

// ---- processes --------------------------------------------------------

// The process and its descendants, from the parent links of /proc.
inline std::vector<pid_t> processTree(pid_t top) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      pid_t pid = atoi(e->d_name);
      if (pid <= 0) continue;
      std::string stat = readFile(std::string("/proc/") + e->d_name + "/stat");
      size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 4 >= stat.size()) continue;
      pid_t parent = atoi(stat.c_str() + close + 4);  // after ") S "
      children.emplace(parent, pid);
    }
    closedir(d);
  }
  std::vector<pid_t> tree = {top};
  for (size_t i = 0; i < tree.size(); i++) {
    auto range = children.equal_range(tree[i]);
    for (auto it = range.first; it != range.second; ++it) tree.push_back(it->second);
  }
  return tree;
}

inline std::string exeName(pid_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? "" : exe.filename().string();
}

// A /proc/<pid>/status value in kB, 0 when the process is gone.
inline long statusKb(pid_t pid, const char* name) {
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
  size_t n = strlen(name);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return atol(line.c_str() + n + 1);
  return 0;
}

// Peak resident memory of a side: every 20 ms, the peak resident sizes
// (VmHWM) of the side's live processes with one of the executables (any,
// when none is named), summed;
// the largest sum. The same rule for both sides: a long-lived process
// counts with its own peak however long ago it was, a short-lived one
// (a conversion worker) while it lives.
class PeakSampler {
 public:
  PeakSampler(pid_t top, std::set<std::string> executables)
      : top_(top), executables_(std::move(executables)), thread_([this] { loop(); }) {}
  ~PeakSampler() { stop(); }
  long stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
    }
    return peakKb_;
  }

 private:
  void loop() {
    while (!done_) {
      sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sample();
  }
  void sample() {
    long sum = 0;
    for (pid_t p : processTree(top_))
      if (executables_.empty() || executables_.count(exeName(p))) sum += statusKb(p, "VmHWM");
    peakKb_ = std::max(peakKb_.load(), sum);
  }
  pid_t top_;
  std::set<std::string> executables_;
  std::atomic<bool> done_{false};
  std::atomic<long> peakKb_{0};
  std::thread thread_;
};

// Bytes a folder's files take (allocated blocks), recursively.
inline uint64_t folderBytes(const std::string& folder) {
  uint64_t bytes = 0;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += static_cast<uint64_t>(st.st_blocks) * 512;
  }
  return bytes;
}

// ---- the corpus -------------------------------------------------------

struct CorpusPart {
  const char* package;
  const char* folder;
  const char* extension;  // the files taken
  const char* given;      // the extension both sides are given them under
};

// The Korean GNOME user help is Mallard XML in ".page" files, which the
// product's shipped settings do not list as documents (it files them by
// name alone, their text unread); both sides get them as ".xml", which
// both read as plain text, markup included.
inline const CorpusPart kCorpusParts[] = {
    {"gnome-user-docs", "/usr/share/help/ko", ".page", ".xml"},
    {"gnome-user-docs", "/usr/share/help/ko", ".xml", ".xml"},
    {"debian-faq-ko", "/usr/share/doc/debian/FAQ/ko", ".html", ".html"},
    {"libreoffice-help-ko", "/usr/share/libreoffice/help/ko", ".html", ".html"},
};

// A text with its markup (tags, entities) left out: what a reader reads.
inline std::string textOf(const std::string& page) {
  std::string text;
  text.reserve(page.size());
  bool tag = false;
  for (size_t i = 0; i < page.size(); i++) {
    char c = page[i];
    if (tag) {
      if (c == '>') {
        tag = false;
        text += ' ';
      }
    } else if (c == '<') {
      tag = true;
    } else if (c == '&') {
      size_t end = page.find(';', i);
      if (end != std::string::npos && end - i < 10) {
        i = end;
        text += ' ';
      } else {
        text += c;
      }
    } else {
      text += c;
    }
  }
  return text;
}

// Hangul syllables (U+AC00 to U+D7A3) and ASCII letters of a UTF-8 text.
inline void countScripts(const std::string& text, size_t* hangul, size_t* ascii) {
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) (*ascii)++;
    if (c == 0xEA || c == 0xEB || c == 0xEC ||
        (c == 0xED && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x9E))
      (*hangul)++;
  }
}

struct Corpus {
  std::string tree;
  std::vector<std::string> files;            // paths in the tree
  std::vector<std::string> texts;            // each file's text outside markup
  std::map<std::string, size_t> byPackage;   // file counts
  double hangulShare = 0;                    // of the text outside markup
  std::string description() const {
    std::string s = std::to_string(files.size()) + " files (";
    bool first = true;
    for (const auto& [p, n] : byPackage) {
      s += (first ? "" : ", ") + p + " " + std::to_string(n);
      first = false;
    }
    char share[128];
    snprintf(share, sizeof share,
             "), Hangul share %.1f%% (Hangul syllables over Hangul syllables plus ASCII letters, outside markup)",
             hangulShare * 100);
    return s + share +
           "; Mallard .page files given to both sides as .xml; the generated office documents hold the text of "
           "every " + std::to_string(kOfficeEvery) + "th LibreOffice help page, Recoll reads all but HWPX and HWP 5 "
           "(by their names only)";
  }
  static constexpr size_t kOfficeEvery = 12;
};

// A text's blanks run together and its length cut to at most limit bytes,
// on a character's first byte.
inline std::string bodyOf(const std::string& text, size_t limit) {
  std::string body;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (blank && (body.empty() || body.back() == ' ')) continue;
    body += blank ? ' ' : c;
  }
  if (body.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) cut--;
    body.resize(cut);
  }
  return body;
}

// The office documents of the corpus: the text (its first 3,000 bytes) of
// every kOfficeEvery-th LibreOffice help page, in name order, written by
// the tests' document writers as DOCX, XLSX, PPTX, ODT, HWPX, HWP 5 and
// PDF in turn, into <tree>/office.
inline void addOfficeDocuments(Corpus* c, const std::vector<std::pair<std::string, std::string>>& pages) {
  const char* const kinds[] = {".docx", ".xlsx", ".pptx", ".odt", ".hwpx", ".hwp", ".pdf"};
  fs::path folder = fs::path(c->tree) / "office";
  fs::create_directories(folder);
  size_t n = 0;
  for (size_t i = 0; i < pages.size(); i += Corpus::kOfficeEvery, n++) {
    std::string body = bodyOf(pages[i].second, 3000), title = fs::path(pages[i].first).stem().string();
    const std::string author = "\xEA\xB9\x80\xEC\x98\x81\xED\x9D\xAC";  // 김영희
    std::string kind = kinds[n % std::size(kinds)], bytes;
    if (kind == ".docx") bytes = fixtures::docx(body, title, author);
    if (kind == ".xlsx") bytes = fixtures::xlsx(body, "Sheet1", title, author);
    if (kind == ".pptx") bytes = fixtures::pptx({body}, title, author);
    if (kind == ".odt") bytes = fixtures::odt(body, title, author);
    if (kind == ".hwpx") bytes = fixtures::hwpx(body, title, author);
    if (kind == ".hwp") bytes = fixtures::hwp5(body, title, author, true);
    if (kind == ".pdf") bytes = fixtures::pdf(body);
    std::string path = (folder / ("doc-" + std::to_string(n) + kind)).string();
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    if (bytes.empty() || !out.good()) bench_fail(path.c_str(), "cannot write it");
    c->files.push_back(path);
    c->texts.push_back(body);
    c->byPackage["generated office documents"]++;
  }
}

inline Corpus copyCorpus(const std::string& tree) {
  Corpus c;
  c.tree = tree;
  std::vector<std::pair<std::string, std::string>> help;  // the LibreOffice pages' names and texts
  for (const CorpusPart& p : kCorpusParts) {
    if (access(p.folder, R_OK) != 0)
      bench_fail(p.folder, (std::string("no such folder (install ") + p.package + ")").c_str());
    for (const auto& e : fs::recursive_directory_iterator(p.folder)) {
      if (!e.is_regular_file() || e.is_symlink() || e.path().extension() != p.extension) continue;
      fs::path to = fs::path(tree) / p.package / fs::relative(e.path(), p.folder);
      to.replace_extension(p.given);
      fs::create_directories(to.parent_path());
      fs::copy_file(e.path(), to);
      c.files.push_back(to.string());
      c.texts.push_back(textOf(readFile(e.path())));
      c.byPackage[p.package]++;
      if (strcmp(p.package, "libreoffice-help-ko") == 0) help.emplace_back(e.path().string(), c.texts.back());
    }
  }
  std::sort(help.begin(), help.end());
  addOfficeDocuments(&c, help);
  size_t hangul = 0, ascii = 0;
  for (const std::string& t : c.texts) countScripts(t, &hangul, &ascii);
  c.hangulShare = hangul + ascii > 0 ? static_cast<double>(hangul) / static_cast<double>(hangul + ascii) : 0;
  return c;
}

inline std::string toCp949(const std::string& utf8) { return gimp_convert(utf8, "CP949", "UTF-8", 1); }

// ---- the product ------------------------------------------------------

// The product as tools/run.sh installs it, in <scratch>/<name>: this
// build installed with its shipped settings (ports of its own), iconprep
// and setupwait, the tree as the one folder to index.
class Product {
 public:
  std::string base, root, bin, home, runtime;
  int webPort = 0;
  pid_t launcher = -1;

  Product(const std::string& scratch, const std::string& name, const std::string& tree) {
    base = scratch + "/" + name;
    root = base + "/root";
    bin = root + "/bin";
    home = base + "/home";
    runtime = base + "/run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::create_directories(root);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    enter();
    must({"cmake", "--install", TQV_BUILD_DIR, "--prefix", root});
    auto reg = [&](const char* key, const char* n, const std::string& value) {
      must({bin + "/tqv-reg", "set", key, n, "sz", value});
    };
    reg("SOFTWARE\\TQV", "app_path", bin);
    const passwd* me = getpwuid(getuid());
    if (me == nullptr) bench_fail("install_user", "this user has no name");
    reg("SOFTWARE\\TQV", "install_user", me->pw_name);
    reg("SOFTWARE\\TQV", "version", "1.0.0");
    reg("SOFTWARE\\TQV", "pline", "TQV");
    std::string settings = readFile(root + "/ins/TQV.data.rc.in");
    replaceAll(settings, "@ROOT@", root);
    webPort = freePort();
    int daemonPort = freePort();
    while (daemonPort == webPort) daemonPort = freePort();
    replaceAll(settings, "WEBSERVER_PORT-DWORD-7179", "WEBSERVER_PORT-DWORD-" + std::to_string(webPort));
    replaceAll(settings, "DAEMON_PORT-DWORD-31098", "DAEMON_PORT-DWORD-" + std::to_string(daemonPort));
    std::string path = root + "/ins/TQV.data.rc";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0 || write(fd, settings.data(), settings.size()) != static_cast<ssize_t>(settings.size()))
      bench_fail(path.c_str(), "cannot write it");
    close(fd);
    must({bin + "/iconprep"}, bin);
    must({bin + "/setupwait"}, bin);
    // PAGE_CHECKSUM=NO: the volumes without their page checksums (read at
    // each attach from the volumes' own configuration files), to show
    // what checking costs.
    if (const char* sums = getenv("PAGE_CHECKSUM"); sums != nullptr && sums[0] != 0)
      for (const char* volume : {"file.rc", "mail.rc", "hist.rc"}) {
        if (!fs::exists(bin + "/" + volume)) bench_fail(volume, "the installation has no such volume file");
        std::ofstream rc(bin + "/" + volume, std::ios::app);
        rc << "\nPAGE_CHECKSUM = " << sums << "\n";
        if (!rc) bench_fail(volume, "cannot add PAGE_CHECKSUM to it");
      }
    reg("SOFTWARE\\TQV\\Config\\Index", "I5", tree + "/;");
    // BENCH_SCAN_BATCH: the scan's batch size in place of the shipped one,
    // to see what batches cost and save.
    if (const char* batch = getenv("BENCH_SCAN_BATCH"))
      must({bin + "/tqv-reg", "set", "SOFTWARE\\TQV\\Config\\Index", "SCAN_BATCH_DOCUMENTS", "dword", batch});
  }

  // This installation's environment for the programs started from now on
  // and for this process's own hwzs calls.
  void enter() const {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TQV_ROOT", root.c_str(), 1);
    setenv("TQV_OPENER", "true", 1);  // no browser page at the start
    unsetenv("DISPLAY");
    unsetenv("TQV_CLOCK_SPEED");
  }

  // The launcher started (pinned) and asked for the first scan at once.
  // A benchmark that fails on the way quits it as it exits.
  void start() {
    enter();
    launcher = spawn(pinned({bin + "/TQV"}), bin);
    running() = this;
    static bool once = (atexit([] {
                          if (running() != nullptr) running()->quit();
                        }),
                        true);
    (void)once;
    must({"bash", "-c", ". \"$0/tools/scan-now.sh\" && tqv_scan_now \"$1\"", TQV_SOURCE_DIR, bin});
  }

  // Waits for the end of the first full scan, asked over the indexing
  // socket every 20 ms; seconds from t0; *indexed: the DOC table's
  // records then. The file pass is under way from the host's start (held
  // while paused), and the scan asked for restarts it after a pause of a
  // second in which no scan is under way: the end is the last turn to no
  // scan under way once every file has its record, or after which none
  // came for 5 s.
  double waitFirstScan(Clock::time_point t0, size_t files, int* indexed) {
    char err[HWZ_ERRBUF_SIZE] = "";
    HwzsHandle* h = nullptr;
    if (HWZS_Initialize(err, "") != 0 || HWZS_CreateHandle(err, &h) != 0) bench_fail("hwzs", err);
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
    HWZS_DestroyHandle(err, h);
    HWZS_Finalize(err);
    return std::chrono::duration<double>(end - t0).count();
  }

  // The volumes and their logs (every folder a volume configuration of
  // the engine names: volume_device, log_device, temp_device, once each)
  // and the programs' own logs (bin/temp).
  uint64_t indexBytes() const {
    std::set<std::string> folders = {bin + "/temp"};
    for (const auto& e : fs::directory_iterator(bin)) {
      if (e.path().extension() != ".rc") continue;
      std::istringstream in(readFile(e.path()));
      for (std::string line; std::getline(in, line);) {
        std::string key = line.substr(0, line.find('='));
        for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (key.find("_device") == std::string::npos) continue;
        size_t a = line.find('"'), b = line.rfind('"');
        if (a != std::string::npos && b > a) folders.insert(line.substr(a + 1, b - a - 1));
      }
    }
    if (folders.size() < 2) bench_fail(bin.c_str(), "no volume configuration names a folder");
    uint64_t bytes = 0;
    for (const std::string& f : folders) bytes += folderBytes(f);
    return bytes;
  }

  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;
  ~Product() { quit(); }

  void quit() {
    if (launcher <= 0) return;
    enter();
    run({bin + "/tqvctl", "quit"});
    reap(launcher);
    launcher = -1;
    if (running() == this) running() = nullptr;
  }

 private:
  static Product*& running() {
    static Product* p = nullptr;
    return p;
  }
};

// ---- Recoll -----------------------------------------------------------

// A Recoll configuration of one line, topdirs = the tree; everything else
// Recoll's defaults.
inline std::string recollConfig(const std::string& folder, const std::string& tree) {
  fs::create_directories(folder);
  std::ofstream(folder + "/recoll.conf") << "topdirs = " << tree << "\n";
  return folder;
}

// Recoll's environment for the programs started from now on: a HOME and
// runtime folder (its pid file) of its own in the scratch folder.
inline void enterRecoll(const std::string& scratch) {
  std::string home = scratch + "/recoll-home", runtime = scratch + "/recoll-run";
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// The database folder recollindex writes beside its configuration.
inline uint64_t recollIndexBytes(const std::string& config) { return folderBytes(config + "/xapiandb"); }

// ---- figures and pages ------------------------------------------------

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  size_t at = static_cast<size_t>(p * static_cast<double>(v.size()) + 0.999999);
  return v[std::min(v.size(), std::max<size_t>(at, 1)) - 1];
}

inline void printFigure(const char* name, const std::vector<double>& v, const char* format = "%.2f") {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  std::string f = std::string("%s ") + format + " (" + format + "-" + format + ")\n";
  printf(f.c_str(), name, median(v), s.front(), s.back());
  fflush(stdout);
}

inline std::string percentEncoded(const std::string& bytes) {
  std::string s;
  char hex[4];
  for (unsigned char c : bytes) {
    if (isalnum(c)) {
      s += static_cast<char>(c);
    } else {
      snprintf(hex, sizeof hex, "%%%02X", c);
      s += hex;
    }
  }
  return s;
}

// The whole answer (head and body) to GET path on 127.0.0.1:port with the
// given header lines (each ended by CR LF), and in *ms the time from
// connecting to its last byte. Fails the benchmark when it cannot connect.
inline std::string fetchLocal(int port, const std::string& path, const std::string& headers, double* ms) {
  auto t0 = Clock::now();
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{30, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) bench_fail(path.c_str(), "cannot connect");
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers +
                        "Connection: close\r\n\r\n";
  if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    bench_fail(path.c_str(), "cannot send");
  std::string answer;
  char buf[65536];
  size_t want = std::string::npos;
  for (;;) {
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
    if (want == std::string::npos) {
      size_t head = answer.find("\r\n\r\n");
      if (head != std::string::npos) {
        std::string lower = answer.substr(0, head);
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t cl = lower.find("\r\ncontent-length:");
        if (cl != std::string::npos) want = head + 4 + strtoull(lower.c_str() + cl + 17, nullptr, 10);
      }
    }
    if (answer.size() >= want) break;
  }
  close(s);
  *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return answer;
}

// Milliseconds from connecting to the last byte of the answer to GET
// path; fails the benchmark unless the answer is a 200 page.
inline double fetchPage(int port, const std::string& path) {
  double ms = 0;
  std::string answer = fetchLocal(port, path,
                                  "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36\r\n"
                                  "Accept: text/html\r\n",
                                  &ms);
  if (answer.compare(0, 12, "HTTP/1.1 200") != 0 && answer.compare(0, 12, "HTTP/1.0 200") != 0)
    bench_fail("results page", ("not a 200 answer: " + answer.substr(0, 200)).c_str());
  return ms;
}

// Clock ticks of processor time (user and system) of a process tree's
// live processes, with waited the children they have waited for too (the
// conversion workers).
inline double treeCpuTicks(pid_t top, bool waited) {
  double ticks = 0;
  for (pid_t pid : processTree(top)) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    // After ") ": the state is field 3; utime, stime, cutime, cstime 14-17.
    for (int i = 3; i <= 17 && in >> field; i++)
      if (i == 14 || i == 15 || (waited && i >= 16)) ticks += atof(field.c_str());
  }
  return ticks;
}

// The processor time (user and system, ms) of the product's processes.
inline double productCpuMs(pid_t launcher) {
  return treeCpuTicks(launcher, false) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}


// Every processor of the machine.
inline cpu_set_t everyProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  for (long i = 0; i < n && i < CPU_SETSIZE; i++) CPU_SET(static_cast<int>(i), &set);
  return set;
}

}  // namespace beside

#endif
