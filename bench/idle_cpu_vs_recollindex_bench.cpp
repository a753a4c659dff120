// idle_cpu_vs_recollindex: what a product that watches a folder costs while
// nothing happens. The product (TQV, TQV-I, TQV-S and the filter daemon
// TQV-F), installed from this build into a scratch root with its own HOME,
// runtime folder and ports, has indexed a copy of the Korean GIMP manual
// (gimp-help-ko) at once and then waits in the idle-only mode the launcher
// starts in (real-time indexing on, the idle check once a second). Beside
// it, Debian's recollindex (recollcmd) has indexed the same folder with its
// default configuration and watches it in real time (-m, in the
// foreground). Each side is measured only once it has been quiet for
// QUIET_SECONDS (its index is up to date), then both over the same
// IDLE_SECONDS (120 by default) side by side: the CPU time (user and
// system, of each process and its reaped children) spent in that time.
// Both index the whole folder: for a Korean word, the pages that the
// product's first results page lists must be among those recoll finds.
//
// Prints each program's CPU milliseconds, the Hangul share of the pages,
// and last the ratio, the product's idle CPU over recollindex's:
//   idle_cpu_vs_recollindex <ratio>
#include <ctype.h>
#include <iconv.h>
#include <pwd.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc/proc-pidfile.h"
#include "platform/proc/proc-spawn.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const std::string& text) {
  fprintf(stderr, "idle_cpu_vs_recollindex: %s: %s\n", what.c_str(), text.c_str());
  exit(1);
}

// Runs a program to its end (PATH searched; its output to the file out
// when given, else nowhere); its exit status, or -1.
int run(const std::vector<std::string>& argv, const std::string& cwd = "", const std::string& out = "") {
  std::vector<std::string> a = argv;
  if (!out.empty()) {
    a = {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\" 2>&1", "sh", out};
    a.insert(a.end(), argv.begin(), argv.end());
  }
  char err[256];
  pid_t pid = 0;
  ProcSpawnOptions o;
  o.cwd = cwd.empty() ? nullptr : cwd.c_str();
  o.searchPath = true;
  if (procSpawn(err, sizeof err, a, o, &pid) != 0) fail(argv[0], err);
  int status = 0;
  if (procWaitExit(pid, 24LL * 3600 * 1000, &status) != 1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t start(const std::vector<std::string>& argv, const std::string& cwd) {
  char err[256];
  pid_t pid = 0;
  ProcSpawnOptions o;
  o.cwd = cwd.empty() ? nullptr : cwd.c_str();
  o.searchPath = true;
  if (procSpawn(err, sizeof err, argv, o, &pid) != 0) fail(argv[0], err);
  return pid;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// CPU milliseconds of a process: user and system time of itself and of
// its children that it reaped; -1 when it is gone.
int64_t cpuMs(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(in)), std::istream_iterator<std::string>());
  // Fields 14-17 of the line are the 12th-15th after the name.
  if (f.size() < 15) return -1;
  int64_t ticks = 0;
  for (int i = 11; i <= 14; i++) ticks += strtoll(f[(size_t)i].c_str(), nullptr, 10);
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

int64_t cpuMs(const std::vector<pid_t>& pids) {
  int64_t sum = 0;
  for (pid_t p : pids) {
    int64_t ms = p > 0 ? cpuMs(p) : 0;
    if (ms < 0) fail("pid " + std::to_string(p), "the process ended during the benchmark");
    sum += ms;
  }
  return sum;
}

// The running programs of a side, in a fixed order.
using Side = std::function<std::vector<pid_t>()>;

// Waits until the side's processes (the same ones throughout) have spent
// less than 1% CPU over the last quiet seconds, at most limit seconds.
void waitQuiet(const char* who, const Side& side, int quiet, int limit) {
  auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<pid_t> pids = side();
    int64_t before = cpuMs(pids);
    std::this_thread::sleep_for(std::chrono::seconds(quiet));
    if (side() == pids && cpuMs(pids) - before < quiet * 10) return;
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(limit))
      fail(who, "still busy after " + std::to_string(limit) + " s");
  }
}

const char* const kPrograms[] = {"TQV", "TQV-I", "TQV-S", "TQV-F"};

// The product's programs that run, found by the installed executable they
// run (TQV-F is the engine's child and has no pid file of its own).
std::vector<pid_t> productPids(const std::string& bin) {
  std::vector<pid_t> pids(4, 0);
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (ec || exe.parent_path() != fs::path(bin)) continue;
    for (int i = 0; i < 4; i++)
      if (exe.filename() == kPrograms[i]) pids[(size_t)i] = atoi(e.path().filename().c_str());
  }
  return pids;
}

int freePort() {
  std::string out = fs::temp_directory_path() / ("idle-bench-port-" + std::to_string(getpid()));
  run({"python3", "-c", "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"},
      "", out);
  int port = atoi(readFile(out).c_str());
  unlink(out.c_str());
  if (port <= 0) fail("free port", "python3 found none");
  return port;
}

std::string toCp949(const std::string& utf8) {
  iconv_t cd = iconv_open("CP949", "UTF-8");
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* o = out.data();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

std::string percentEncoded(const std::string& bytes) {
  std::string s;
  char hex[4];
  for (unsigned char c : bytes) {
    snprintf(hex, sizeof hex, "%%%02X", c);
    s += hex;
  }
  return s;
}

// The names of the tree's pages (a path's last part) that a text holds,
// in whatever form it writes their folders.
std::set<std::string> pagesNamed(const std::string& text, const std::set<std::string>& pages) {
  std::set<std::string> names;
  for (size_t end = text.find(".html"); end != std::string::npos; end = text.find(".html", end + 1)) {
    size_t begin = end;
    while (begin > 0 && (isalnum((unsigned char)text[begin - 1]) || strchr("._-", text[begin - 1]))) begin--;
    std::string name = text.substr(begin, end + 5 - begin);
    if (pages.count(name)) names.insert(name);
  }
  return names;
}

double hangulShare(const std::string& tree) {
  size_t hangul = 0, characters = 0;
  for (const auto& e : fs::recursive_directory_iterator(tree)) {
    if (!e.is_regular_file() || e.path().extension() != ".html") continue;
    std::string text = readFile(e.path());
    for (size_t i = 0; i < text.size(); i++) {
      unsigned char c = (unsigned char)text[i];
      if ((c & 0xC0) == 0x80) continue;
      characters++;
      if (c == 0xEA || c == 0xEB || c == 0xEC || (c == 0xED && i + 1 < text.size() && (unsigned char)text[i + 1] < 0x9E))
        hangul++;
    }
  }
  return characters ? (double)hangul / characters : 0;
}

struct Scratch {
  std::string base;
  pid_t launcher = 0, recoll = 0;
  std::string bin;
  ~Scratch() {
    if (recoll > 0) kill(recoll, SIGTERM);
    if (launcher > 0 && !bin.empty()) run({bin + "/tqvctl", "quit"});
    std::error_code ec;
    if (!base.empty()) fs::remove_all(base, ec);
  }
};

}  // namespace

int main() {
  const char* idleEnv = getenv("IDLE_SECONDS");
  const char* quietEnv = getenv("QUIET_SECONDS");
  int idleSeconds = idleEnv ? atoi(idleEnv) : 120;
  int quietSeconds = quietEnv ? atoi(quietEnv) : 10;
  const char* source = getenv("GIMP_HELP_DIR");
  std::string from = source ? source : "/usr/share/gimp/2.0/help/ko";
  if (access(from.c_str(), R_OK) != 0) fail(from, "no such folder (install gimp-help-ko)");
  if (run({"sh", "-c", "command -v recollindex recollq >/dev/null"}) != 0)
    fail("recollindex", "not found (install recollcmd)");

  static Scratch s;
  char made[] = "/tmp/idle-bench-XXXXXX";
  if (!mkdtemp(made)) fail("scratch folder", strerror(errno));
  s.base = made;
  // The set-up skips the folders beside the home as other users' homes,
  // so the home lies one level down and the tree beside its parent.
  std::string home = s.base + "/user/home", runtime = s.base + "/run", root = s.base + "/root";
  std::string tree = s.base + "/tree";
  fs::create_directories(home);
  mkdir(runtime.c_str(), 0700);
  mkdir(root.c_str(), 0700);
  fs::copy(from, tree, fs::copy_options::recursive);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("TQV_ROOT", root.c_str(), 1);
  unsetenv("TQV_CLOCK_SPEED");

  // The product, installed and set up as tools/run.sh does.
  if (run({"cmake", "--install", TQV_BUILD_DIR, "--prefix", root}, "", s.base + "/install.log") != 0)
    fail("cmake --install", readFile(s.base + "/install.log"));
  s.bin = root + "/bin";
  const std::string& bin = s.bin;
  auto reg = [&](const char* key, const char* name, const char* type, const std::string& value) {
    if (run({bin + "/tqv-reg", "set", key, name, type, value}) != 0) fail("tqv-reg", name);
  };
  reg("SOFTWARE\\TQV", "app_path", "sz", bin);
  struct passwd* pw = getpwuid(getuid());
  reg("SOFTWARE\\TQV", "install_user", "sz", pw && pw->pw_name ? pw->pw_name : "");
  reg("SOFTWARE\\TQV", "version", "sz", "1.0.0");
  reg("SOFTWARE\\TQV", "pline", "sz", "TQV");
  int webPort = freePort(), daemonPort = freePort();
  while (daemonPort == webPort) daemonPort = freePort();
  std::string rc = readFile(root + "/ins/TQV.data.rc.in");
  auto replaceAll = [&](const std::string& what, const std::string& with) {
    for (size_t at = rc.find(what); at != std::string::npos; at = rc.find(what, at + with.size()))
      rc.replace(at, what.size(), with);
  };
  replaceAll("@ROOT@", root);
  auto setPort = [&](const std::string& name, int port) {
    size_t at = rc.find(name + "-DWORD-");
    if (at == std::string::npos) fail("TQV.data.rc.in", name + " missing");
    size_t value = at + name.size() + 7, end = rc.find_first_of("\r\n", value);
    rc.replace(value, end - value, std::to_string(port));
  };
  setPort("WEBSERVER_PORT", webPort);
  setPort("DAEMON_PORT", daemonPort);
  {
    std::string path = root + "/ins/TQV.data.rc";
    std::ofstream(path) << rc;
    chmod(path.c_str(), 0600);
  }
  start({bin + "/iconprep"}, bin);
  if (run({bin + "/setupwait"}, bin, s.base + "/setup.log") != 0) fail("setupwait", readFile(s.base + "/setup.log"));
  reg("SOFTWARE\\TQV\\Config\\Index", "I5", "sz", tree + "/;");
  s.launcher = start({bin + "/TQV"}, bin);

  Side product = [&] { return productPids(bin); };
  for (int i = 0; i < 60; i++) {
    std::vector<pid_t> p = product();
    if (p[0] > 0 && p[1] > 0 && p[2] > 0) break;
    if (i == 59) fail("product", "TQV, TQV-I and TQV-S did not all start");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // At once, to its end; then the idle-only mode, as the launcher starts.
  for (int i = 0; i < 20 && run({bin + "/tqvctl", "index-always"}) != 0; i++)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  std::this_thread::sleep_for(std::chrono::seconds(quietSeconds));
  waitQuiet("the product's full scan", product, quietSeconds, 1800);
  if (run({bin + "/tqvctl", "index-idle"}) != 0) fail("tqvctl index-idle", "no answer");
  waitQuiet("the product in the idle-only mode", product, quietSeconds, 600);

  // recollindex with its defaults, over the same folder: a full index,
  // then the real-time watch in the foreground.
  std::string conf = s.base + "/recoll";
  fs::create_directories(conf);
  std::ofstream(conf + "/recoll.conf") << "topdirs = " << tree << "\n";
  if (run({"recollindex", "-c", conf}, "", s.base + "/recollindex.log") != 0)
    fail("recollindex", readFile(s.base + "/recollindex.log"));
  // -w 0: the watch's first pass (which checks every file against the
  // index) runs now, not after its default wait, so it is over before the
  // quiet time is measured.
  s.recoll = start({"recollindex", "-c", conf, "-m", "-D", "-x", "-w", "0"}, "");
  std::this_thread::sleep_for(std::chrono::seconds(quietSeconds));
  waitQuiet("recollindex -m", [&] { return std::vector<pid_t>{s.recoll}; }, quietSeconds, 600);

  // Side by side over the same time.
  std::vector<pid_t> pids = product();
  std::vector<int64_t> before;
  for (pid_t p : pids) before.push_back(p > 0 ? cpuMs(p) : 0);
  int64_t recollBefore = cpuMs(s.recoll);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  if (product() != pids) fail("product", "a program ended or was started again while idle");
  std::vector<int64_t> spent;
  int64_t ours = 0;
  for (size_t i = 0; i < pids.size(); i++) {
    spent.push_back(pids[i] > 0 ? cpuMs(pids[i]) - before[i] : 0);
    ours += spent.back();
  }
  int64_t recollNow = cpuMs(s.recoll);
  if (recollNow < 0) fail("recollindex -m", "it ended while idle");
  int64_t theirs = recollNow - recollBefore;

  // The same answers: the pages the product's first results page lists
  // for a Korean word are among those recoll finds for it.
  const std::string word = "레이어";
  std::string found = s.base + "/recollq.out";
  run({"recollq", "-c", conf, "-b", word}, "", found);
  std::set<std::string> pages;
  for (const auto& e : fs::recursive_directory_iterator(tree))
    if (e.path().extension() == ".html") pages.insert(e.path().filename());
  std::set<std::string> theirPages = pagesNamed(readFile(found), pages);
  std::string page = s.base + "/page.html";
  std::string url = "http://127.0.0.1:" + std::to_string(webPort) +
                    "/run.run*?cgi_mode=0&cgi_target=1&ui_category=1&ui_query=" + percentEncoded(toCp949(word));
  run({"curl", "-sf", "-A", "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36", "-o", page, url});
  std::set<std::string> ourPages = pagesNamed(readFile(page), pages);
  size_t shared = 0;
  for (const std::string& p : ourPages) shared += theirPages.count(p);
  if (theirPages.empty() || ourPages.empty() || shared != ourPages.size())
    fail("answers", "recoll found " + std::to_string(theirPages.size()) + " pages for the word, the product listed " +
                        std::to_string(ourPages.size()) + ", " + std::to_string(shared) + " in common");

  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(tree)) files += e.is_regular_file();
  printf("files %zu (%s), Hangul share of the pages' characters %.1f%%\n", files, from.c_str(),
         hangulShare(tree) * 100);
  printf("pages found for %s: recoll %zu; the product's first results page lists %zu, each among recoll's\n",
         word.c_str(), theirPages.size(), ourPages.size());
  for (size_t i = 0; i < spent.size(); i++)
    printf("idle_cpu_ms_%s %lld%s\n", kPrograms[i], (long long)spent[i], pids[i] > 0 ? "" : " (not running)");
  printf("idle_cpu_ms_product %lld\nidle_cpu_ms_recollindex %lld (over %d s)\n", (long long)ours,
         (long long)theirs, idleSeconds);
  // A side that spent nothing is counted as one clock tick (10 ms).
  printf("idle_cpu_vs_recollindex %.2f\n", (double)std::max<int64_t>(ours, 10) / std::max<int64_t>(theirs, 10));
  return 0;
}
