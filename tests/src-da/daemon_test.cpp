// TQV-F as a client meets it: the program started with its lifeline, its
// Unix socket in a private runtime folder, requests over the framing, and
// the peers, documents and workers that try to break it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "src-da/da-worker.h"
#include "sys/sy-spawn.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/tqv-test-runtime-dir.h"
#include "tests/tqv-test-unix.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-sck.h"
#include "websupport/sd-txf.h"
#include "websupport/sd-unix.h"

namespace {

using fixtures::cp949;

const std::string kKorean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEA\xB2\x80\xEC\x83\x89";  // 한국어 검색

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// The idle time the tests' daemons end after, and the longest wait for one
// whose lifeline closed: shorter, so that the idle time cannot end it first.
constexpr int kDaemonIdleSeconds = 60;
constexpr int kLifelineEndGuardMs = 30000;

struct Reply {
  int result = -99;
  int status = -99;
  std::string text;
};

// One TQV-F on its own runtime folder and port, started as the client
// starts it, with the write end of its lifeline kept here.
class Daemon {
 public:
  explicit Daemon(std::vector<std::string> extra = {}, int timeout_ms = 2500, int port = 4100,
                  bool with_lifeline = true)
      : port_(port), with_lifeline_(with_lifeline) {
    EXPECT_TRUE(runtime_.make("tqvf"));
    dir_ = runtime_.path();
    pid_ = start(extra, timeout_ms);
    ready_ = wait_ping();
  }
  ~Daemon() {
    if (lifeline_ >= 0) close(lifeline_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Another daemon on the same folder and port.
  pid_t start(const std::vector<std::string>& extra, int timeout_ms) {
    int pipe_fds[2];
    EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    // Standard descriptors on /dev/null; the lifeline's read end as 3, or
    // (without one) nothing from 3 up, so the daemon sees its lifeline gone.
    const T_SPAWN_FD fds[] = {{0, SY_SPAWN_DEVNULL}, {1, SY_SPAWN_DEVNULL}, {2, SY_SPAWN_DEVNULL}, {3, pipe_fds[0]}};
    T_SPAWN_PLAN plan = {};
    plan.fds = fds;
    plan.n_fds = with_lifeline_ ? 4 : 3;
    plan.close_from = with_lifeline_ ? SY_SPAWN_KEEP_ALL : 3;
    std::vector<std::string> args = {TQVF_PROGRAM, std::to_string(port_), "0", std::to_string(kDaemonIdleSeconds),
                                     std::to_string(timeout_ms)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string env = "XDG_RUNTIME_DIR=" + dir_;
    char* envp[] = {env.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(sy_spawn(&pid, TQVF_PROGRAM, argv.data(), envp, &plan), 0);
    close(pipe_fds[0]);
    if (lifeline_ < 0) {
      lifeline_ = pipe_fds[1];
    } else {
      extra_lifelines_.push_back(pipe_fds[1]);
    }
    return pid;
  }

  bool wait_ping() {
    for (int i = 0; i < 500; i++) {
      Reply r = request(TXF_PING, "");
      if (r.result == 0 && r.text == "PING") return true;
      usleep(10000);
    }
    return false;
  }

  Reply request(int code, const std::string& body, int timeout_ms = 10000) {
    char errbuf[WS_ERRBUF_SIZE] = "";
    sd_client* client = nullptr;
    sd_client_create(errbuf, &client);
    Reply r;
    char* data = nullptr;
    int length = 0;
    r.result = sd_client_request_unix(errbuf, client, socket_path().c_str(), code, body.data(),
                                      static_cast<int>(body.size()), &r.status, &data, &length, timeout_ms);
    if (r.result == 0) r.text.assign(data, static_cast<size_t>(length));
    sd_client_destroy(errbuf, client);
    return r;
  }

  std::string socket_path() const { return dir_ + "/tqv/TQV-F-" + std::to_string(port_) + ".sock"; }

  // A raw connection for frames the library would never send.
  int raw() const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a;
    EXPECT_TRUE(tqvUnixAddress(socket_path(), &a)) << "socket path too long: " << socket_path();
    EXPECT_EQ(connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
    return fd;
  }

  // Waits up to ms for the daemon to end: its exit status, or -1000.
  int wait_exit(pid_t pid, int ms) {
    for (int64_t end = now_ms() + ms; now_ms() <= end;) {
      int st = 0;
      pid_t r = waitpid(pid, &st, WNOHANG);
      if (r == pid) {
        if (pid == pid_) pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
      }
      usleep(5000);
    }
    return -1000;
  }

  // Counted while the daemon waits for its next connection, when the last
  // one is closed.
  int descriptors() const {
    for (int i = 0; i < 200; i++) {
      std::ifstream w("/proc/" + std::to_string(pid_) + "/wchan");
      std::string wchan;
      w >> wchan;
      if (wchan.find("poll") != std::string::npos) break;
      usleep(5000);
    }
    int n = 0;
    DIR* d = opendir(("/proc/" + std::to_string(pid_) + "/fd").c_str());
    if (d == nullptr) return -1;
    while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
  }

  // The daemon's children still in the process table (zombies included).
  int children() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    int n = 0;
    std::string pid;
    while (f >> pid) n++;
    return n;
  }

  pid_t pid_ = -1;
  int port_;
  TqvRuntimeDir runtime_;
  std::string dir_;
  int lifeline_ = -1;
  std::vector<int> extra_lifelines_;
  bool with_lifeline_ = true;
  bool ready_ = false;
};

TEST(FilterDaemon, AnswersLivenessPidUnknownCodesAndStop) {
  Daemon d;
  ASSERT_TRUE(d.ready_);
  Reply pid = d.request(TXF_PID, "");
  EXPECT_EQ(pid.status, 0);
  EXPECT_EQ(pid.text, std::to_string(d.pid_));
  for (int code : {10, 11, 14, 22, 99}) {
    Reply r = d.request(code, "x");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.text, "unknown client request " + std::to_string(code) + " (C5831)");
  }
  Reply stop = d.request(TXF_STOP, "");
  EXPECT_EQ(stop.status, 0);
  EXPECT_EQ(stop.text, "STOP");
  EXPECT_EQ(d.wait_exit(d.pid_, 5000), 0);
  struct stat st;
  EXPECT_NE(stat(d.socket_path().c_str(), &st), 0) << "the socket file is removed at the end";
}

TEST(FilterDaemon, ConvertsByPathAndByBytes) {
  // A deadline no loaded test machine reaches: this test is about answers.
  Daemon d({}, 10000);
  ASSERT_TRUE(d.ready_);
  std::string docx = fixtures::docx(kKorean, "T", "A");
  std::string zip = fixtures::zip_archive({{"a.txt", "x"}, {"b.txt", "y"}});
  std::string pdf = fixtures::gunzip(fixtures::read_file("/usr/share/doc/debian/FAQ/debian-faq.ko.pdf.gz"));
  std::string chm = fixtures::chm({{"/a.htm", "<html><body>" + cp949(kKorean) + "</body></html>"}}, 0x0412);
  write_file(d.dir_ + "/help.chm", chm);
  std::string spaced = d.dir_ + "/with blank.docx";
  write_file(spaced, docx);
  write_file(d.dir_ + "/a.zip", zip);
  write_file(d.dir_ + "/a.pdf", pdf);
  mkfifo((d.dir_ + "/fifo").c_str(), 0600);
  mkfifo((d.dir_ + "/fifo.eml").c_str(), 0600);
  write_file(d.dir_ + "/m.eml", "From: a@b.c\nTo: d@e.f\nContent-Type: text/plain\n\nfile body\n");
  truncate((d.dir_ + "/big.eml").c_str(), 0);
  write_file(d.dir_ + "/big.eml", "");
  truncate((d.dir_ + "/big.eml").c_str(), 20971521);
  std::string encoded = spaced;
  for (char& c : encoded) {
    if (c == ' ') c = '\x01';
  }
  struct Case {
    int code;
    std::string body;
    int status;
    std::string text;  // a part of the reply
  } cases[] = {
      {TXF_AUTO, spaced, 0, cp949(kKorean)},
      {TXF_AUTO, encoded, 0, cp949(kKorean)},
      {TXF_AUTO_M, docx, 0, cp949(kKorean)},
      {TXF_SUMMARY, spaced, 0, "Title    : [T]\r\nAuthor   : [A]\r\n"},
      {TXF_SUMMARY_M, docx, 0, "Format   : [Word Document (OOXML)]\r\n"},
      {TXF_ARCHIVE, d.dir_ + "/a.zip", 0, "a.txt\nb.txt\n"},
      {TXF_ARCHIVE_M, zip, 0, "a.txt\nb.txt\n"},
      {TXF_AUTO, d.dir_ + "/a.zip", 0, "x\n"},
      // chmlib opens the worker's input again by path, a file or memory.
      {TXF_AUTO, d.dir_ + "/help.chm", 0, cp949(kKorean)},
      {TXF_AUTO_M, chm, 0, cp949(kKorean)},
      {TXF_ARCHIVE, d.dir_ + "/a.pdf", -1, "not archive file"},
      {TXF_ARCHIVE_M, docx, -1, "not archive data"},
      {TXF_AUTO, d.dir_ + "/missing", 2, "No such file or directory"},
      {TXF_AUTO, "(nil)", 2, "No such file or directory"},
      {TXF_AUTO, d.dir_ + "/fifo", 10, "Bad File Format"},
      {TXF_AUTO, d.dir_, 10, "Bad File Format"},
      {TXF_AUTO, "/dev/zero", 10, "Bad File Format"},
      {TXF_AUTO_M, "", 10, "Bad File Format"},
      {TXF_AUTO_M, "AC1018 drawing", 14, "No Format Filter"},
      {TXF_EML, d.dir_ + "/m.eml", 0, ":_:_:Email\n1\n:_:_:From\na@b.c\n"},
      {TXF_EML_M, "From: a@b.c\nTo: d@e.f\nMIME-Version: 1.0\nContent-Type: text/plain\n\nmemory body\n", 0,
       ":_:_:Body\nmemory body\n"},
      {TXF_EML_M, "From: a@b.c\nTo: d@e.f\n\nx\n", -1, "no email data"},
      {TXF_EML, d.dir_ + "/a.zip", -1, "no email file"},
      {TXF_EML, d.dir_ + "/missing.eml", -1, "cannot stat a file '" + d.dir_ + "/missing.eml' (C0026)"},
      {TXF_EML, d.dir_ + "/fifo.eml", -1, "cannot open file '" + d.dir_ + "/fifo.eml'"},
      {TXF_EML, d.dir_ + "/big.eml", -1, "cannot read 20971521 bytes"},
  };
  for (const Case& c : cases) {
    Reply r = d.request(c.code, c.body);
    ASSERT_EQ(r.result, 0) << c.code << " " << c.body.substr(0, 60);
    EXPECT_EQ(r.status, c.status) << c.code << " " << c.body.substr(0, 60) << ": " << r.text;
    EXPECT_NE(r.text.find(c.text), std::string::npos) << c.code << " " << c.body.substr(0, 60) << ": " << r.text;
  }
}

// A peer that breaks the framing or goes quiet loses its own connection
// and nothing else.
TEST(FilterDaemon, HostilePeersLoseOnlyTheirConnection) {
  // The daemon waits for a quiet peer on a clock ten times faster.
  Daemon d({"--test-clock-speed", "10"}, 2500);
  ASSERT_TRUE(d.ready_);
  auto frame = [](uint32_t total, uint32_t check) {
    std::string h(16, '\0');
    for (int i = 0; i < 4; i++) {
      h[i] = static_cast<char>(total >> (24 - 8 * i));
      h[4 + i] = static_cast<char>((total ^ check) >> (24 - 8 * i));
    }
    return h;
  };
  std::vector<std::string> attacks = {
      frame(20, 0x12345678),                        // wrong check word
      frame(8, SD_FRAME_CHECK),                     // shorter than its header
      frame(0x7FFFFFF0u, SD_FRAME_CHECK),           // a length past the cap
      frame(1000, SD_FRAME_CHECK) + "short body",   // then silence
      "\x01\x02",                                   // half a header, then silence
  };
  for (const std::string& a : attacks) {
    int fd = d.raw();
    ASSERT_EQ(write(fd, a.data(), a.size()), static_cast<ssize_t>(a.size()));
    // The daemon closes the connection without a reply, at the latest after
    // the client's time-out.
    struct pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char b[16];
    EXPECT_LE(read(fd, b, sizeof b), 0) << "no reply";
    close(fd);
    Reply ping = d.request(TXF_PING, "");
    EXPECT_EQ(ping.text, "PING");
  }
  // A peer that connects and leaves at once.
  close(d.raw());
  EXPECT_EQ(d.request(TXF_PING, "").text, "PING");
}

TEST(FilterDaemon, RefusesAConnectionOfAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Daemon d;
  ASSERT_TRUE(d.ready_);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  if (child == 0) {
    // The effective user is nobody; the file-system user stays root so
    // that the private folder can be reached at all.
    signal(SIGPIPE, SIG_IGN);
    if (setresuid(0, 65534, 0) != 0) _exit(2);
    setfsuid(0);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a;
    if (!tqvUnixAddress(d.socket_path(), &a)) _exit(4);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) _exit(3);
    std::string ping(16, '\0');
    uint32_t total = 16;
    for (int i = 0; i < 4; i++) {
      ping[i] = static_cast<char>(total >> (24 - 8 * i));
      ping[4 + i] = static_cast<char>((total ^ SD_FRAME_CHECK) >> (24 - 8 * i));
    }
    ping[11] = TXF_PING;
    ssize_t n = write(fd, ping.data(), ping.size());
    char b[64];
    if (n > 0) n = read(fd, b, sizeof b);
    (void)!write(report[1], &n, sizeof n);
    _exit(0);
  }
  close(report[1]);
  ssize_t n = -5;
  ssize_t got = read(report[0], &n, sizeof n);
  int st = 0;
  waitpid(child, &st, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof n)) << "child status " << st;
  EXPECT_LE(n, 0) << "another user's peer gets no reply";
  EXPECT_EQ(d.request(TXF_PING, "").text, "PING");
}

// The daemon's idle time lies past the wait, so an end within it is the
// lifeline's doing, however long a loaded machine takes to let it exit.
TEST(FilterDaemon, EndsWhenItsLifelineCloses) {
  static_assert(kLifelineEndGuardMs < kDaemonIdleSeconds * 1000);
  Daemon d;
  ASSERT_TRUE(d.ready_);
  close(d.lifeline_);
  d.lifeline_ = -1;
  EXPECT_EQ(d.wait_exit(d.pid_, kLifelineEndGuardMs), 0);
}

// Started by hand, with no descriptor 3: the lock file it opens takes that
// number, and must not be watched as a lifeline that reads end-of-file.
TEST(FilterDaemon, WithoutALifelineServesUntilStop) {
  Daemon d({}, 2500, 4100, false);
  ASSERT_TRUE(d.ready_);
  usleep(200000);
  EXPECT_EQ(d.request(TXF_PING, "").text, "PING");
  EXPECT_EQ(d.request(TXF_STOP, "").text, "STOP");
  EXPECT_EQ(d.wait_exit(d.pid_, 5000), 0);
}

TEST(FilterDaemon, OneDaemonAPortAndASecondGivesUp) {
  Daemon d;
  ASSERT_TRUE(d.ready_);
  // Ten tries a second apart, on a clock a hundred times faster.
  pid_t second = d.start({"--test-clock-speed", "100"}, 2500);
  EXPECT_EQ(d.wait_exit(second, 10000), 255);
  EXPECT_EQ(d.request(TXF_PING, "").text, "PING");
}

TEST(FilterDaemon, WithoutArgumentsPrintsItsBanner) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const T_SPAWN_FD fds[] = {{1, out[1]}};
  T_SPAWN_PLAN plan = {};
  plan.fds = fds;
  plan.n_fds = 1;
  plan.close_from = SY_SPAWN_KEEP_ALL;
  char* argv[] = {const_cast<char*>(TQVF_PROGRAM), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  ASSERT_EQ(sy_spawn(&pid, TQVF_PROGRAM, argv, envp, &plan), 0);
  close(out[1]);
  std::string b;
  char chunk[512];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) b.append(chunk, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  // The labelled lines between two empty ones, the build's date and
  // compiler as the build has them.
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = b.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(b.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 10u) << b;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Copyright : (c) the TQV developers");
  EXPECT_EQ(lines[2], "Name      : FLTD");
  EXPECT_EQ(lines[3], "Version   : 1.1.0");
  EXPECT_EQ(lines[4].rfind("Build     : ", 0), 0u);
  EXPECT_EQ(lines[5].rfind("Compiler  : ", 0), 0u);
  EXPECT_EQ(lines[6], "Summary   : Document Filter Daemon Program");
  EXPECT_EQ(lines[7], "Author    : the TQV developers");
  EXPECT_EQ(lines[8], std::string("Usage     : ") + TQVF_PROGRAM + " port");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(WEXITSTATUS(st), 255);
}

// Workers that hang, overeat or crash each give a failure status within
// the deadline and a second, and leave the daemon as it was.
TEST(FilterWorkers, MisbehavingWorkersAreAnsweredAndReaped) {
  struct Case {
    const char* mode;
    int status;
    const char* text;
  } cases[] = {
      {"test-loop", 20, "Cannot filter (time limit)"},
      {"test-alloc", 12, "Not enough memory"},
      {"test-crash", 22, "Cannot filter (crashed, signal 11)"},
  };
  const int timeout = 2500;
  const int deadline = txf_deadline_ms(timeout);
  for (const Case& c : cases) {
    Daemon d({"--test-worker", c.mode}, timeout);
    ASSERT_TRUE(d.ready_) << c.mode;
    int fds = d.descriptors();
    int64_t start = now_ms();
    Reply r = d.request(TXF_AUTO_M, "some bytes");
    EXPECT_LE(now_ms() - start, deadline + 1000) << c.mode;
    EXPECT_EQ(r.status, c.status) << c.mode;
    EXPECT_EQ(r.text, c.text) << c.mode;
    // A fault in an e-mail parse is the e-mail requests' own status.
    r = d.request(TXF_EML_M, "From: a\nTo: b\nMIME-Version: 1.0\n\nx\n");
    EXPECT_EQ(r.status, strcmp(c.mode, "test-crash") == 0 ? 99998 : c.status) << c.mode;
    EXPECT_EQ(d.request(TXF_PING, "").text, "PING") << c.mode;
    EXPECT_EQ(d.children(), 0) << c.mode;
    EXPECT_EQ(d.descriptors(), fds) << c.mode;
  }
}

// Damaged copies of every fixture: each is answered by the deadline and a
// second at the latest, none stops the daemon.
TEST(FilterWorkers, TruncatedAndFlippedDocumentsAreAnswered) {
  const int timeout = 10000;
  Daemon d({}, timeout);
  ASSERT_TRUE(d.ready_);
  int fds = d.descriptors();
  std::vector<std::string> docs = {
      fixtures::docx(kKorean, "T", "A"),
      fixtures::xlsx(kKorean, "S", "T", "A"),
      fixtures::pptx({kKorean}, "T", "A"),
      fixtures::odt(kKorean, "T", "A"),
      fixtures::hwpx(kKorean, "T", "A"),
      fixtures::hwp5(kKorean, "T", "A", true),
      fixtures::hwp3(kKorean, "T", "A", true),
      fixtures::hwp3(kKorean, "T", "A", false),
      fixtures::dwf(kKorean, "T", "A"),
      fixtures::dwfx(kKorean, "T", "A"),
      fixtures::ole_summary("T", "A"),
      fixtures::chm({{"/a.htm", "<html><title>T</title><body>" + kKorean + "</body></html>"}}, 0x0412),
      fixtures::doc("Word ", kKorean, "T", "A"),
      fixtures::xls("S", kKorean, "T", "A"),
      fixtures::ppt(kKorean, "T", "A"),
      fixtures::zip_archive({{"a.txt", kKorean}}),
      fixtures::tar_archive({{"a.txt", kKorean}}),
      fixtures::gzip(kKorean, "a.txt"),
      "{\\rtf1\\ansi{\\info{\\title T}}" + kKorean + "}",
      "<html><title>T</title><body>" + kKorean + "</body></html>",
      fixtures::gunzip(fixtures::read_file("/usr/share/doc/debian/FAQ/debian-faq.ko.pdf.gz")),
  };
  for (const std::string& doc : docs) {
    std::string truncated = doc.substr(0, doc.size() / 2);
    std::string flipped = doc;
    for (size_t i = 7; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(~flipped[i]);
    for (const std::string& bad : {truncated, flipped}) {
      int64_t start = now_ms();
      Reply r = d.request(TXF_AUTO_M, bad);
      EXPECT_EQ(r.result, 0) << doc.substr(0, 20);
      EXPECT_LE(now_ms() - start, txf_deadline_ms(timeout) + 1000) << doc.substr(0, 20);
    }
  }
  EXPECT_EQ(d.request(TXF_PING, "").text, "PING");
  EXPECT_EQ(d.children(), 0);
  EXPECT_EQ(d.descriptors(), fds);
}

// The pids of a process's children.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  pid_t p = 0;
  while (f >> p) out.push_back(p);
  return out;
}

bool processGone(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  size_t close = line.rfind(')');
  // Gone, or a zombie its parent has not waited for yet.
  return !f.good() || line.empty() || (close != std::string::npos && line.compare(close + 2, 1, "Z") == 0);
}

bool waitUntil(int ms, const std::function<bool()>& done) {
  for (int64_t end = now_ms() + ms; now_ms() <= end; usleep(5000))
    if (done()) return true;
  return done();
}

// With several serving processes the daemon converts as many documents at
// once: three that hang are three conversion workers at the same time,
// each answered at its deadline; PID still names the daemon.
TEST(FilterDaemon, SeveralServingProcessesConvertAtOnce) {
  Daemon d({"--workers", "3", "--test-worker", "test-loop"}, 2500);
  ASSERT_TRUE(d.ready_);
  EXPECT_EQ(d.request(TXF_PID, "").text, std::to_string(d.pid_));
  // The first serving process may answer before the last is started.
  ASSERT_TRUE(waitUntil(20000, [&] { return childrenOf(d.pid_).size() == 3; }));
  std::vector<pid_t> serving = childrenOf(d.pid_);
  std::vector<Reply> replies(3);
  std::vector<std::thread> clients;
  for (int i = 0; i < 3; i++) clients.emplace_back([&, i] { replies[i] = d.request(TXF_AUTO_M, "some bytes"); });
  auto converting = [&] {
    int n = 0;
    for (pid_t p : childrenOf(d.pid_)) n += static_cast<int>(childrenOf(p).size());
    return n;
  };
  EXPECT_TRUE(waitUntil(20000, [&] { return converting() == 3; })) << converting();
  for (std::thread& t : clients) t.join();
  for (const Reply& r : replies) EXPECT_EQ(r.text, "Cannot filter (time limit)");
  EXPECT_EQ(childrenOf(d.pid_), serving);
  EXPECT_EQ(d.request(TXF_STOP, "").text, "STOP");
  EXPECT_EQ(d.wait_exit(d.pid_, 5000), 0);
  for (pid_t p : serving) EXPECT_TRUE(waitUntil(5000, [&] { return processGone(p); })) << p;
}

// A daemon killed by its pid takes its serving processes and their
// conversions along, however busy they are: none keeps serving the port,
// and the next daemon takes the port's lock at once.
TEST(FilterDaemon, KilledByItsPidLeavesNoServingProcess) {
  Daemon d({"--workers", "2", "--test-worker", "test-loop"}, 60000);
  ASSERT_TRUE(d.ready_);
  ASSERT_TRUE(waitUntil(20000, [&] { return childrenOf(d.pid_).size() == 2; }));
  std::vector<pid_t> serving = childrenOf(d.pid_);
  std::thread hung([&] { d.request(TXF_AUTO_M, "some bytes", 2000); });
  ASSERT_TRUE(waitUntil(20000, [&] { return !childrenOf(serving[0]).empty() || !childrenOf(serving[1]).empty(); }));
  std::vector<pid_t> workers = childrenOf(serving[0]), more = childrenOf(serving[1]);
  workers.insert(workers.end(), more.begin(), more.end());
  kill(d.pid_, SIGKILL);
  EXPECT_EQ(d.wait_exit(d.pid_, 5000), 1000 + SIGKILL);
  for (pid_t p : serving) EXPECT_TRUE(waitUntil(5000, [&] { return processGone(p); })) << "serving " << p;
  for (pid_t p : workers) EXPECT_TRUE(waitUntil(5000, [&] { return processGone(p); })) << "worker " << p;
  hung.join();
  d.pid_ = d.start({"--workers", "2"}, 2500);
  EXPECT_TRUE(d.wait_ping());
  EXPECT_EQ(d.request(TXF_PID, "").text, std::to_string(d.pid_));
}

// The limits a worker sets itself before it reads its input.
TEST(FilterWorkers, WorkerLimitsItselfBeforeReading) {
  pid_t child = fork();
  if (child == 0) {
    da_worker_limit();
    struct rlimit r;
    getrlimit(RLIMIT_CPU, &r);
    if (r.rlim_cur != 30 || r.rlim_max != 31) _exit(10);
    getrlimit(RLIMIT_FSIZE, &r);
    if (r.rlim_cur != 0) _exit(11);
    getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_cur != 32) _exit(12);
    getrlimit(RLIMIT_CORE, &r);
    if (r.rlim_cur != 0) _exit(13);
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1) _exit(14);
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(15);
    // With the system-call filter, a socket ends the worker.
    socket(AF_UNIX, SOCK_STREAM, 0);
    _exit(0);
  }
  int st = 0;
  waitpid(child, &st, 0);
  if (WIFEXITED(st)) {
    EXPECT_EQ(WEXITSTATUS(st), 0) << "a limit is missing";
  } else {
    EXPECT_EQ(WTERMSIG(st), SIGSYS);
  }
}

}  // namespace
