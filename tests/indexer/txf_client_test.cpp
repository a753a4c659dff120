// The filter client end to end, through its TXF_ exports alone, with no
// daemon running at the start: it starts TQV-F itself, converts documents
// the test makes, and owns that daemon's life (only its own, by pid).
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "indexer/txf-client.h"
#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/tqv-test-runtime-dir.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-sck.h"
#include "websupport/sd-txf.h"
#include "websupport/sd-unix.h"

namespace {

using fixtures::cp949;

const std::string kKorean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEA\xB2\x80\xEC\x83\x89";  // 한국어 검색
const std::string kTitle = "\xEC\xA0\x9C\xEB\xAA\xA9";                                      // 제목
const std::string kAuthor = "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99";                          // 홍길동

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  f.close();
  chmod(path.c_str(), mode);
}

// A handle on a private runtime folder, its daemon the built TQV-F (or a
// wrapper that starts it with test options).
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.make("txf"));
    dir_ = runtime_.path();
    ASSERT_EQ(TXF_CreateHandle(err_, &h_), 0) << err_;
    // At normal priority: an idle-class daemon on a busy test machine may
    // wait longer than any time-out for a processor. The idle flag itself
    // is shown by DaemonRunsIdleWithOutputNowhereAndItsLifelineHeld.
    normal_ = wrapper("");
    TXF_SetModuleName(err_, h_, normal_.c_str());
    TXF_SetModulePort(err_, h_, 4200);
    TXF_SetDaemonIdleTime(err_, h_, 60);
  }
  void TearDown() override {
    if (h_ != nullptr) {
      EXPECT_EQ(TXF_DestroyHandle(err_, h_), 0) << err_;
    }
  }

  // A daemon program that runs TQV-F at normal priority with extra
  // arguments; timeout replaces the client's time-out on its command line
  // when not empty.
  std::string wrapper(const std::string& extra, const std::string& timeout = "") {
    std::string path = dir_ + "/wrapped-" + std::to_string(wrappers_++);
    write_file(path,
               "#!/bin/sh\nexec '" + std::string(TQVF_PROGRAM) + "' \"$1\" 0 \"$3\" " +
                   (timeout.empty() ? "\"$4\"" : timeout) + " " + extra + "\n",
               0755);
    return path;
  }

  // The pid of the daemon answering on port, asked directly.
  int daemon_pid(int port) {
    char e[WS_ERRBUF_SIZE];
    char socket_path[512];
    txf_socket_path(e, port, socket_path, sizeof socket_path);
    sd_client* c = nullptr;
    sd_client_create(e, &c);
    int status = -1, n = 0;
    char* reply = nullptr;
    int pid = -1;
    if (sd_client_request_unix(e, c, socket_path, TXF_PID, "", 0, &status, &reply, &n, 2000) == 0) pid = atoi(reply);
    sd_client_destroy(e, c);
    return pid;
  }

  std::string body_of_file(const std::string& path) {
    char* text = nullptr;
    int n = 0;
    if (TXF_GetBodyFromFile(err_, h_, &text, &n, path.c_str(), 0, 0) != 0) return "error: " + std::string(err_);
    return std::string(text, static_cast<size_t>(n));
  }

  TqvRuntimeDir runtime_;
  std::string dir_;
  std::string normal_;
  char err_[TXF_ERRBUF_SIZE] = "";
  TxfHandle* h_ = nullptr;
  int wrappers_ = 0;
};

char process_state(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

struct Summary {
  char* v[7];
  int n[7];
  int get(char* err, TxfHandle* h, const std::string& path) {
    return TXF_GetSummaryFromFile(err, h, &v[0], &n[0], &v[1], &n[1], &v[2], &n[2], &v[3], &n[3], &v[4], &n[4],
                                  &v[5], &n[5], &v[6], &n[6], path.c_str());
  }
  std::string format() const { return std::string(v[0], static_cast<size_t>(n[0])); }
  std::string title() const { return std::string(v[2], static_cast<size_t>(n[2])); }
  std::string author() const { return std::string(v[4], static_cast<size_t>(n[4])); }
};

std::string rtf_cp949(const std::string& utf8) {
  std::string out;
  for (unsigned char c : cp949(utf8)) {
    char b[8];
    snprintf(b, sizeof b, "\\'%02x", c);
    out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(b);
  }
  return out;
}

TEST_F(Client, DocumentsGiveTheirKoreanTextTitleAndAuthor) {
  // properties: the summary is asked too; memory: the bytes are sent too.
  struct Doc {
    const char* name;
    std::string bytes;
    bool properties;
    bool memory = false;
  } docs[] = {
      {"a.docx", fixtures::docx(kKorean, kTitle, kAuthor), true, true},
      {"a.xlsx", fixtures::xlsx(kKorean, "Sheet", kTitle, kAuthor), true},
      {"a.pptx", fixtures::pptx({"one", kKorean}, kTitle, kAuthor), true},
      {"a.hwpx", fixtures::hwpx(kKorean, kTitle, kAuthor), true},
      {"a.odt", fixtures::odt(kKorean, kTitle, kAuthor), true},
      {"a.hwp", fixtures::hwp5(kKorean, kTitle, kAuthor, true), true, true},
      {"a3.hwp", fixtures::hwp3(kKorean, kTitle, kAuthor, true), true, true},
      // A file named for another program is still read by what it holds.
      {"a.hwd", fixtures::hwp3(kKorean, kTitle, kAuthor, false), true},
      {"a.dwf", fixtures::dwf(kKorean, kTitle, kAuthor), true},
      {"a.dwfx", fixtures::dwfx(kKorean, kTitle, kAuthor), true, true},
      {"k.chm", fixtures::chm({{"/a.htm", "<html><body>" + cp949(kKorean) + "</body></html>"}}, 0x0412), false, true},
      {"a.doc", fixtures::doc("Word ", kKorean, kTitle, kAuthor), true},
      {"a.xls", fixtures::xls("Sheet", kKorean, kTitle, kAuthor), true},
      {"a.ppt", fixtures::ppt(kKorean, kTitle, kAuthor), true},
      {"k.dxf", "  0\nSECTION\n  2\nHEADER\n  9\n$DWGCODEPAGE\n  3\nANSI_949\n  0\nENDSEC\n  0\nSECTION\n"
                "  2\nENTITIES\n  0\nTEXT\n  1\n" + cp949(kKorean) + "\n  0\nENDSEC\n  0\nEOF\n",
       false},
      {"u.mht",
       "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
       "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>" + kKorean + "</body></html>\r\n--b--\r\n",
       false},
      {"k.mht",
       "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
       "Content-Type: text/html; charset=euc-kr\r\n\r\n<html><body>" + cp949(kKorean) + "</body></html>\r\n--b--\r\n",
       false},
      {"u.dxf", "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1021\n  0\nENDSEC\n  0\nSECTION\n"
                "  2\nENTITIES\n  0\nMTEXT\n  1\n" + kKorean + "\n  0\nENDSEC\n  0\nEOF\n",
       false},
      {"a.rtf",
       "{\\rtf1\\ansi\\ansicpg949{\\info{\\title " + rtf_cp949(kTitle) + "}{\\author " + rtf_cp949(kAuthor) + "}}" +
           rtf_cp949(kKorean) + "}",
       true, true},
      {"u.rtf", "{\\rtf1\\ansi\\uc0\\u54620\\u44397\\u50612  \\u44160\\u49353}", false},
      {"u.html", "<html><head><title>" + kTitle + "</title></head><body>" + kKorean + "</body></html>", false},
      {"k.html",
       "<html><head><meta charset=\"euc-kr\"><title>" + cp949(kTitle) + "</title></head><body>" + cp949(kKorean) +
           "</body></html>",
       false},
      {"a.zip", fixtures::zip_archive({{"in.txt", kKorean}}), false, true},
      {"a.tar", fixtures::tar_archive({{"in.txt", kKorean}}), false},
      {"a.gz", fixtures::gzip(kKorean, "in.txt"), false},
      {"faq.txt.gz", fixtures::read_file("/usr/share/doc/debian/FAQ/debian-faq.ko.txt.gz"), false},
  };
  for (const Doc& d : docs) {
    std::string path = dir_ + "/" + d.name;
    write_file(path, d.bytes);
    std::string want = std::string(d.name) == "faq.txt.gz" ? cp949("\xEC\x9E\x90\xEC\xA3\xBC \xEB\xAC\xBB\xEB\x8A\x94 "
                                                                   "\xEC\xA7\x88\xEB\xAC\xB8")  // 자주 묻는 질문
                                                           : cp949(kKorean);
    EXPECT_NE(body_of_file(path).find(want), std::string::npos) << d.name << ": " << err_;
    if (d.memory) {
      char* text = nullptr;
      int n = 0;
      ASSERT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, d.bytes.data(), static_cast<int>(d.bytes.size()), 0, 0),
                0)
          << d.name << ": " << err_;
      EXPECT_NE(std::string(text, static_cast<size_t>(n)).find(want), std::string::npos) << d.name;
    }
    if (!d.properties) continue;
    Summary s;
    ASSERT_EQ(s.get(err_, h_, path), 0) << d.name << ": " << err_;
    EXPECT_EQ(s.title(), cp949(kTitle)) << d.name;
    EXPECT_EQ(s.author(), cp949(kAuthor)) << d.name;
  }
}

TEST_F(Client, PdfArchivesAndCuts) {
  std::string pdf = dir_ + "/faq.pdf";
  write_file(pdf, fixtures::gunzip(fixtures::read_file("/usr/share/doc/debian/FAQ/debian-faq.ko.pdf.gz")));
  EXPECT_NE(body_of_file(pdf).find("debian-faq"), std::string::npos);
  Summary s;
  ASSERT_EQ(s.get(err_, h_, pdf), 0) << err_;
  EXPECT_EQ(s.format(), "PDF");
  EXPECT_EQ(s.title(), "");
  EXPECT_EQ(s.n[2], 0);

  char** names = nullptr;
  int count = -1;
  EXPECT_EQ(TXF_GetArchiveListFromFile(err_, h_, &names, &count, pdf.c_str()), -1);
  EXPECT_STREQ(err_, "not archive file");
  EXPECT_EQ(count, 0);

  std::string zip = fixtures::zip_archive({{"one.txt", "1"}, {cp949(kTitle) + ".txt", "2"}, {"d/three", "3"}});
  write_file(dir_ + "/a.zip", zip);
  ASSERT_EQ(TXF_GetArchiveListFromFile(err_, h_, &names, &count, (dir_ + "/a.zip").c_str()), 0) << err_;
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(names[0], "one.txt");
  EXPECT_EQ(std::string(names[1]), cp949(kTitle) + ".txt");
  EXPECT_STREQ(names[2], "d/three");
  std::string empty_zip("PK\x05\x06", 4);
  empty_zip += std::string(18, '\0');
  ASSERT_EQ(TXF_GetArchiveListFromMemory(err_, h_, &names, &count, empty_zip.data(),
                                         static_cast<int>(empty_zip.size())),
            0)
      << err_;
  EXPECT_EQ(count, 0);
  EXPECT_EQ(names, nullptr);

  write_file(dir_ + "/twelve.txt", "twelve bytes");
  char* text = nullptr;
  int n = 0;
  ASSERT_EQ(TXF_GetBodyFromFile(err_, h_, &text, &n, (dir_ + "/twelve.txt").c_str(), 5, 0), 0);
  EXPECT_EQ(n, 5);
  EXPECT_STREQ(text, "twelv");
  EXPECT_EQ(TXF_GetBodyFromFile(err_, h_, &text, &n, (dir_ + "/missing").c_str(), 0, 0), -1);
  EXPECT_STREQ(err_, "No such file or directory");
}

TEST_F(Client, HandleChecksAndCallsWithoutARequest) {
  char err[TXF_ERRBUF_SIZE];
  TxfHandle* bogus = reinterpret_cast<TxfHandle*>(err);
  memset(err, 0, sizeof err);
  char* text = nullptr;
  int n = 0;
  EXPECT_EQ(TXF_GetBodyFromFile(err, bogus, &text, &n, "/x", 0, 0), -1);
  EXPECT_STREQ(err, "invalid handle (C3921)");
  EXPECT_EQ(TXF_GetMediaType(err, bogus, nullptr, nullptr), -1);
  EXPECT_EQ(TXF_DestroyHandle(err, bogus), -1);
  // No daemon is contacted, so none is started.
  EXPECT_EQ(TXF_GetMediaType(err_, h_, nullptr, nullptr), 0);
  EXPECT_EQ(TXF_GetAudioInfoFromFile(err_, h_, nullptr, nullptr), 0);
  struct stat st;
  EXPECT_NE(stat((dir_ + "/tqv/TQV-F-4200.sock").c_str(), &st), 0);
}

TEST_F(Client, AMissingProgramCannotBeStarted) {
  TXF_SetModuleName(err_, h_, "no-such-filter-program");
  char* text = nullptr;
  int n = 0;
  EXPECT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, "x", 1, 0, 0), -1);
  EXPECT_STREQ(err_, "cannot create a child process");
}

// The daemon the client starts runs at idle priority, its standard
// streams are /dev/null, not a pipe nobody reads, and descriptor 3 is its
// lifeline.
TEST_F(Client, DaemonRunsIdleWithOutputNowhereAndItsLifelineHeld) {
  TXF_SetModuleName(err_, h_, TQVF_PROGRAM);
  char* text = nullptr;
  int n = 0;
  ASSERT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, "x", 1, 0, 0), 0) << err_;
  int pid = daemon_pid(4200);
  ASSERT_GT(pid, 0);
  for (int fd : {0, 1, 2}) {
    char target[256] = "";
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    ASSERT_GT(len, 0);
    EXPECT_STREQ(target, "/dev/null") << fd;
  }
  char target[256] = "";
  readlink(("/proc/" + std::to_string(pid) + "/fd/3").c_str(), target, sizeof target - 1);
  EXPECT_EQ(strncmp(target, "pipe:", 5), 0) << target;
  EXPECT_EQ(sched_getscheduler(pid), SCHED_IDLE);
  errno = 0;
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), 19);
}

// A slow document is answered as a failure before the client's time-out,
// by the same daemon, which goes on serving.
TEST_F(Client, SlowDocumentIsAFailureNotAKill) {
  TXF_SetModuleName(err_, h_, wrapper("--test-worker test-loop").c_str());
  TXF_SetTimeout(err_, h_, 3);
  char* text = nullptr;
  int n = 0;
  int64_t start = now_ms();
  EXPECT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, "x", 1, 0, 0), -1);
  EXPECT_STREQ(err_, "Cannot filter (time limit)");
  EXPECT_LT(now_ms() - start, 3000);
  int pid = daemon_pid(4200);
  EXPECT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, "x", 1, 0, 0), -1);
  EXPECT_EQ(daemon_pid(4200), pid);
}

// A daemon that does not answer in time is killed, by its pid only.
TEST_F(Client, AHangingDaemonTimesOutAndOnlyItIsKilled) {
  TxfHandle* other = nullptr;
  ASSERT_EQ(TXF_CreateHandle(err_, &other), 0);
  TXF_SetModuleName(err_, other, normal_.c_str());
  TXF_SetModulePort(err_, other, 4201);
  char* text = nullptr;
  int n = 0;
  ASSERT_EQ(TXF_GetBodyFromMemory(err_, other, &text, &n, "x", 1, 0, 0), 0) << err_;
  int other_pid = daemon_pid(4201);

  // This daemon's conversions outlast the client's time-out.
  TXF_SetModuleName(err_, h_, wrapper("--test-worker test-loop", "60000").c_str());
  TXF_SetTimeout(err_, h_, 1);
  EXPECT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, "x", 1, 0, 0), -1);
  EXPECT_STREQ(err_, "filter time out (1000 ms)");
  EXPECT_EQ(daemon_pid(4200), -1) << "the hanging daemon was killed";
  EXPECT_EQ(daemon_pid(4201), other_pid) << "another handle's daemon lives on";

  // A stopped daemon does not answer PING: the next call starts another.
  TXF_SetModuleName(err_, h_, normal_.c_str());
  TXF_SetTimeout(err_, h_, 10);
  ASSERT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, "x", 1, 0, 0), 0) << err_;
  int first = daemon_pid(4200);
  kill(first, SIGSTOP);
  // Long enough that the new daemon's deadline lets a worker start.
  TXF_SetTimeout(err_, h_, 3);
  ASSERT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, "x", 1, 0, 0), 0) << err_;
  EXPECT_NE(daemon_pid(4200), first);
  EXPECT_NE(kill(first, 0), 0) << "the stopped daemon was killed and reaped";
  EXPECT_EQ(daemon_pid(4201), other_pid);
  EXPECT_EQ(TXF_DestroyHandle(err_, other), 0);
  EXPECT_EQ(daemon_pid(4201), -1) << "destroying a handle stops its daemon";
}

// A daemon that ended on its idle time is reaped before the next PING.
TEST_F(Client, AnIdleDaemonThatEndedLeavesNoZombie) {
  TXF_SetModuleName(err_, h_, wrapper("--test-clock-speed 5").c_str());
  TXF_SetDaemonIdleTime(err_, h_, 1);
  char* text = nullptr;
  int n = 0;
  ASSERT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, "x", 1, 0, 0), 0) << err_;
  int first = daemon_pid(4200);
  // Watched from outside, so that no connection resets its idle time.
  for (int i = 0; i < 400 && process_state(first) != 'Z'; i++) usleep(10000);
  ASSERT_EQ(process_state(first), 'Z') << "the daemon ended on its idle time";
  ASSERT_EQ(TXF_GetBodyFromMemory(err_, h_, &text, &n, "x", 1, 0, 0), 0) << err_;
  EXPECT_NE(daemon_pid(4200), first);
  EXPECT_NE(kill(first, 0), 0) << "no zombie of the first daemon";
}

// A stand-in for TQV-F on this handle's socket, in a thread of the test:
// the client finds it answering PING and so starts no daemon. It answers
// the requests TQV-F does not serve with fixed replies holding what each
// request carried, and ends on STOP (sent when the handle goes).
class FakeDaemon {
 public:
  explicit FakeDaemon(int port) {
    char e[WS_ERRBUF_SIZE];
    char path[512];
    txf_socket_path(e, port, path, sizeof path);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    EXPECT_LT(strlen(path), sizeof a.sun_path);
    memcpy(a.sun_path, path, std::min(strlen(path), sizeof a.sun_path - 1));
    unlink(path);
    bool ok = bind(fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 10) == 0;
    EXPECT_TRUE(ok) << path;
    if (ok) thread_ = std::thread([this] { serve(); });
  }
  ~FakeDaemon() {
    if (thread_.joinable()) {
      shutdown(fd_, SHUT_RDWR);
      thread_.join();
    }
    close(fd_);
  }

 private:
  static std::string reply_for(int code, const std::string& body) {
    if (code == 14 || code == 15) return "got " + body;
    if (code == 16 || code == 17) return ":_:_:Title\ntitle of " + body + "\n:_:_:Body\nthe body\n";
    if (code == 10)
      return ":_:_:Format\n2\n:_:_:Title\nsong\n:_:_:Width\n640\n:_:_:Height\n480\n:_:_:Length\n61\n"
             ":_:_:Artist\nsinger\n:_:_:Genre\npop\n";
    if (code == 22)
      return ":_:_:UrlHtml\n<p>" + body + "</p>\n:_:_:ResCode\n200\n:_:_:ContentType\n1\n:_:_:Routed\n1\n"
             ":_:_:FinalUrl\nhttp://final/\n";
    if (code == 23)
      return ":_:_:bEXIF\n1\n:_:_:CameraMake\nmaker\n:_:_:Width\n4000\n:_:_:FocalLength\n4.5\n"
             ":_:_:ISOequivalent\n200\n:_:_:Comments\nsunset\n";
    if (code == 18 || code == 19) {
      // "many" asks for 600 attachments, each the bytes "many"; otherwise
      // two, the first's counted bytes holding a tag and a NUL.
      if (body == "many") {
        std::string r = ":_:_:AttachCount\n600\n";
        for (int i = 0; i < 600; i++)
          r += ":_:_:AttachFile\nf" + std::to_string(i) + "\n:_:_:AttachLength\n4\n:_:_:AttachBinary\nmany\n";
        return r;
      }
      return ":_:_:Subject\nhello\n:_:_:Rcvtime\n1700000000\n:_:_:FromName\nKim\n:_:_:FromEmail\nkim@x\n"
             ":_:_:ToCount\n2\n:_:_:ToName\nLee\n:_:_:ToEmail\nlee@x\n:_:_:ToName\nPark\n:_:_:ToEmail\npark@x\n"
             ":_:_:Body\nbody of " + body + "\n:_:_:BodyLength\n9\n:_:_:AttachCount\n2\n"
             ":_:_:AttachFile\na.bin\n:_:_:AttachLength\n8\n:_:_:AttachBinary\n:_:_:X" + std::string(1, '\0') +
             "y\n:_:_:AttachFile\nb.txt\n:_:_:AttachLength\n2\n:_:_:AttachBinary\nhi\n";
    }
    if (code == 20 || code == 21) return ":_:_:AttachFile\n" + body + "\n:_:_:AttachLength\n3\n:_:_:AttachBinary\nA" + std::string(1, '\0') + "B\n";
    return "";
  }
  static bool read_all(int fd, char* p, size_t n) {
    while (n > 0) {
      ssize_t r = read(fd, p, n);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  void serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      unsigned char head[16];
      int code = 0;
      if (read_all(c, reinterpret_cast<char*>(head), 16)) {
        uint32_t total = (head[0] << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        code = head[11];
        std::string body(total >= 16 ? total - 16 : 0, '\0');
        read_all(c, body.data(), body.size());
        std::string reply = code == 1 ? "PING" : code == 2 ? "STOP" : reply_for(code, body);
        uint32_t size = 16 + static_cast<uint32_t>(reply.size());
        std::string out(16, '\0');
        for (int i = 0; i < 4; i++) {
          out[i] = static_cast<char>(size >> (24 - 8 * i));
          out[4 + i] = static_cast<char>((size ^ SD_FRAME_CHECK) >> (24 - 8 * i));
        }
        out += reply;
        (void)!write(c, out.data(), out.size());
      }
      close(c);
      if (code == 2) return;
    }
  }
  int fd_ = -1;
  std::thread thread_;
};

// The exports whose requests TQV-F does not serve, against the stand-in: their bodies as composed, their replies read
// by the tagged-field rule.
TEST_F(Client, RequestsTqvfDoesNotServeAreComposedAndRead) {
  FakeDaemon fake(4200);
  char* text = nullptr;
  int n = 0;
  ASSERT_EQ(TXF_GetText2TextEuckrFromMemory(err_, h_, &text, &n, "abc\0hidden", 10, 5), 0) << err_;
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "got abc<_LIMIT_>5");
  ASSERT_EQ(TXF_GetText2TextEuckrFromFile(err_, h_, &text, &n, "/a/b", 7), 0) << err_;
  EXPECT_STREQ(text, "got /a/b<_LIMIT_>7");
  char *title = nullptr, *body = nullptr;
  ASSERT_EQ(TXF_GetHtml2TextFromMemory(err_, h_, &title, &body, "<p>", 3), 0) << err_;
  EXPECT_STREQ(title, "title of <p>");
  // The last value loses its final byte, the line end.
  EXPECT_STREQ(body, "the body");
  ASSERT_EQ(TXF_GetHtml2TextFromFile(err_, h_, &title, &body, "/p.html"), 0) << err_;
  EXPECT_STREQ(title, "title of /p.html");

  int f1 = -1, f2 = -1, f3 = -1, w = -1, hgt = -1, len = -1;
  char *song, *artist, *album, *date, *genre, *comments;
  ASSERT_EQ(TXF_GetMediaInfoFromFile(err_, h_, &f1, &f2, &f3, &song, &w, &hgt, &len, &artist, &album, &date, &genre,
                                     &comments, "/m.mp3"),
            0)
      << err_;
  EXPECT_EQ(f1, 0);
  EXPECT_EQ(f2, 1);
  EXPECT_EQ(f3, 0);
  EXPECT_STREQ(song, "song");
  EXPECT_EQ(w, 640);
  EXPECT_EQ(hgt, 480);
  EXPECT_EQ(len, 61);
  EXPECT_STREQ(artist, "singer");
  EXPECT_STREQ(album, "");
  EXPECT_STREQ(genre, "pop");

  char *page, *final_url;
  int page_length = 0, code = 0, type = 0, routed = 0;
  ASSERT_EQ(TXF_GetUrl(err_, h_, &page, &page_length, &code, &type, &routed, &final_url, "http://x/", 100, 1), 0)
      << err_;
  EXPECT_STREQ(page, "<p>http://x/<_MAX_SIZE_>100<_OPT_DOWNLOAD_>1</p>");
  EXPECT_EQ(page_length, static_cast<int>(strlen(page)));
  EXPECT_EQ(code, 200);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(routed, 1);
  EXPECT_STREQ(final_url, "http://final/");

  TxfImageInfo* info = nullptr;
  ASSERT_EQ(TXF_GetImageInfoFromFile(err_, h_, &info, "/i.jpg"), 0) << err_;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->has_exif, 1);
  EXPECT_STREQ(info->camera_make, "maker");
  EXPECT_STREQ(info->camera_model, "");
  EXPECT_EQ(info->width, 4000);
  EXPECT_FLOAT_EQ(info->focal_length, 4.5f);
  EXPECT_EQ(info->iso_equivalent, 200);
  EXPECT_STREQ(info->comments, "sunset");
}

// Message records: counted attachment bytes of any value copied into the
// handle, a nested parse of an attachment keeping the outer records, the
// attachment registry stopping at its bound.
TEST_F(Client, MessageRecordsAndTheirAttachments) {
  FakeDaemon fake(4200);
  TxfEmail* e = nullptr;
  ASSERT_EQ(TXF_GetEmailFromFile(err_, h_, &e, "/m.eml"), 0) << err_;
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->subject, "hello");
  EXPECT_EQ(e->received_time, 1700000000);
  EXPECT_STREQ(e->from->name, "Kim");
  EXPECT_STREQ(e->from->email, "kim@x");
  ASSERT_EQ(e->to_count, 2);
  EXPECT_STREQ(e->to[1]->name, "Park");
  EXPECT_STREQ(e->to[1]->email, "park@x");
  EXPECT_EQ(e->cc_count, 0);
  EXPECT_STREQ(e->body, "body of /m.eml");
  EXPECT_EQ(e->body_length, 9);
  ASSERT_EQ(e->attachment_count, 2);
  EXPECT_STREQ(e->attachments[0]->file_name, "a.bin");
  ASSERT_EQ(e->attachments[0]->length, 8);
  EXPECT_EQ(std::string(e->attachments[0]->data, 9), std::string(":_:_:X\0y\0", 9));
  EXPECT_STREQ(e->attachments[1]->file_name, "b.txt");
  EXPECT_STREQ(e->attachments[1]->data, "hi");

  // The nested message is parsed from the first attachment's bytes; the
  // outer message's records stay as they were.
  TxfEmail* inner = nullptr;
  ASSERT_EQ(TXF_GetEmailFromMemory(err_, h_, &inner, e->attachments[0]->data, e->attachments[0]->length), 0) << err_;
  EXPECT_STREQ(inner->subject, "hello");
  EXPECT_STREQ(e->attachments[1]->file_name, "b.txt");
  EXPECT_STREQ(e->attachments[1]->data, "hi");

  // 600 attachments and 600 more: the registry keeps 1024 and no more.
  ASSERT_EQ(TXF_GetEmailFromMemory(err_, h_, &e, "many", 4), 0) << err_;
  ASSERT_EQ(e->attachment_count, 600);
  ASSERT_EQ(TXF_GetEmailFromMemory(err_, h_, &inner, e->attachments[0]->data, 4), 0) << err_;
  EXPECT_EQ(inner->attachment_count, 600);
  EXPECT_STREQ(e->attachments[599]->file_name, "f599") << "the outer records are kept";
  ASSERT_EQ(TXF_GetEmailFromMemory(err_, h_, &inner, inner->attachments[599]->data, 4), 0) << err_;
  EXPECT_EQ(inner->attachment_count, 600);

  TxfAttachment* a = nullptr;
  ASSERT_EQ(TXF_GetEmailAttachFromFile(err_, h_, &a, "/m.eml", "a.bin"), 0) << err_;
  EXPECT_STREQ(a->file_name, "/m.eml<_ATTACH_NAME_>a.bin");
  ASSERT_EQ(a->length, 3);
  EXPECT_EQ(std::string(a->data, 3), std::string("A\0B", 3));
  ASSERT_EQ(TXF_GetEmailAttachFromMemory(err_, h_, &a, "msg\0rest", 8, "b"), 0) << err_;
  EXPECT_STREQ(a->file_name, "msg<_ATTACH_NAME_>b");
}

// TQV-F itself answers them as unknown requests.
TEST_F(Client, TqvfAnswersTheRequestsItDoesNotServeAsUnknown) {
  char *title = nullptr, *body = nullptr;
  EXPECT_EQ(TXF_GetHtml2TextFromMemory(err_, h_, &title, &body, "<p>x</p>", 8), -1);
  EXPECT_STREQ(err_, "unknown client request 16 (C5831)");
  EXPECT_STREQ(title, "");
}

TEST_F(Client, DestroyWithoutADaemonSucceeds) {
  EXPECT_EQ(TXF_DestroyHandle(err_, h_), 0);
  h_ = nullptr;
}

// When the process that holds the handle dies, its daemon follows.
TEST_F(Client, DaemonEndsWhenItsClientDies) {
  // The daemon, orphaned, comes back to this process to be reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t client = fork();
  if (client == 0) {
    char err[TXF_ERRBUF_SIZE];
    TxfHandle* h = nullptr;
    TXF_CreateHandle(err, &h);
    TXF_SetModuleName(err, h, normal_.c_str());
    TXF_SetModulePort(err, h, 4300);
    TXF_SetDaemonIdleTime(err, h, 600);
    char* text = nullptr;
    int n = 0;
    int ok = TXF_GetBodyFromMemory(err, h, &text, &n, "x", 1, 0, 0);
    (void)!write(report[1], &ok, sizeof ok);
    pause();
    _exit(0);
  }
  close(report[1]);
  int ok = -1;
  ssize_t got = read(report[0], &ok, sizeof ok);
  if (got != static_cast<ssize_t>(sizeof ok) || ok != 0) {
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    FAIL() << "the client could not start its daemon";
  }
  // Found through the daemon's own answer.
  pid_t daemon = daemon_pid(4300);
  kill(client, SIGKILL);
  waitpid(client, nullptr, 0);
  ASSERT_GT(daemon, 0);
  int64_t start = now_ms();
  int st = 0;
  pid_t r = 0;
  // The daemon polls its lifeline, so it ends at once; the bound is only
  // there so that a loaded machine cannot fail the test, and it stays far
  // below the ten minutes of idle time that would also end it.
  while ((r = waitpid(daemon, &st, WNOHANG)) == 0 && now_ms() - start < 30000) usleep(5000);
  EXPECT_EQ(r, daemon) << "TQV-F still running 30 s after its client died";
  if (r != daemon) {
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
