// The indexing engine's utilities: the log and its rotation, timed mutexes,
// child programs, path tests, the bounded base64 decoder and tokenizer, and
// the packet fields and socket wrappers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "indexer/iz-log.h"
#include "indexer/iz-mutex.h"
#include "indexer/iz-packet.h"
#include "indexer/iz-path.h"
#include "indexer/iz-process.h"
#include "indexer/iz-text.h"
#include "sys/sy-clock.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/iz-util-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setProgramFolder(root_);
    useLog = true;
  }
  void TearDown() override {
    setProgramFolder("");
    useLog = true;
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string log() const { return root_ + "/temp/hwz.log"; }
  std::string backup() const { return root_ + "/temp/hwz1.log"; }
  std::string root_;
};

TEST_F(ProgramFolder, LogOffCreatesNothing) {
  useLog = false;
  writeLog("x", true, true);
  EXPECT_FALSE(fileExists(root_ + "/temp"));
  useLog = true;
  writeLog("first", false, false);
  writeLog(" line", false, true);
  EXPECT_EQ(readFile(log()), "first line\n");
}

TEST_F(ProgramFolder, LogRotatesPastLimitReplacingOldBackup) {
  writeLog("start", false, true);
  std::ofstream(backup()) << "old backup";
  ASSERT_EQ(truncate(log().c_str(), 10485760), 0);
  writeLog("over", false, true);
  EXPECT_FALSE(fileExists(log()));
  struct stat st;
  ASSERT_EQ(stat(backup().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10485760 + 5);
  writeLog("fresh", false, true);
  EXPECT_EQ(readFile(log()), "fresh\n");
}

TEST_F(ProgramFolder, ConcurrentWritersRotateOnceAndLoseNoEntry) {
  // Two threads crossing the limit together: without one lock around append
  // and rotation the second rotation replaces the first one's fresh backup.
  writeLog("", false, false);
  ASSERT_EQ(truncate(log().c_str(), 10485760 - 64), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) writeLog("0123456789", false, true);
    });
  for (auto& th : threads) th.join();
  struct stat st;
  ASSERT_EQ(stat(backup().c_str(), &st), 0);
  std::string fresh = readFile(log());
  EXPECT_EQ(static_cast<int64_t>(st.st_size) - (10485760 - 64) + static_cast<int64_t>(fresh.size()), 200 * 11);
}

TEST(LogStamp, FormatsDateAndTime) {
  struct tm t = {};
  t.tm_year = 108;
  t.tm_mon = 1;
  t.tm_mday = 14;
  t.tm_hour = 4;
  t.tm_min = 29;
  t.tm_sec = 5;
  EXPECT_EQ(formatLogStamp(t), "20080214:042905 ");
}

TEST_F(ProgramFolder, MutexTimeOutIsLoggedAndSettingsLockReenters) {
  std::timed_mutex m;
  std::thread holder([&] { m.lock(); });
  holder.join();  // m stays locked by a thread that ended: a plain timeout.
  EXPECT_EQ(lockMutex(m, 0), 1);
  EXPECT_NE(readFile(log()).find("mtx time out"), std::string::npos);
  m.unlock();
  EXPECT_EQ(lockMutex(m, 0), 0);
  m.unlock();

  std::recursive_timed_mutex r;
  ASSERT_EQ(lockMutex(r, kMutexInfinite), 0);
  EXPECT_EQ(lockMutex(r, 0), 0);
  r.unlock();
  r.unlock();
}

TEST(ChildProcess, ArgumentsStayWholeAndExitCodeComesBack) {
  char err[256] = "";
  const std::string tricky = "a b\"c' $(x)";
  int code = 99;
  ASSERT_EQ(createChildProcess(err, {"sh", "-c", "[ \"$1\" = \"$2\" ] && exit 7; exit 3", "sh", tricky, tricky},
                               &code),
            0)
      << err;
  EXPECT_EQ(code, 7);
}

TEST(ChildProcess, InheritsNoDescriptorOfTheEngine) {
  int fd = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(fd, 3);
  char err[256] = "";
  int code = 99;
  std::string probe = "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && exit 1; exit 0";
  ASSERT_EQ(createChildProcess(err, {"sh", "-c", probe}, &code), 0) << err;
  close(fd);
  EXPECT_EQ(code, 0);
}

TEST(ChildProcess, RunawayIsKilledAtTheLimitAndMissingProgramFails) {
  SyClockSpeedScope fast(1000);
  char err[256] = "";
  int code = 99;
  int64_t start = sy_clock_ms();
  ASSERT_EQ(createChildProcess(err, {"sleep", "100000"}, &code), 0) << err;
  EXPECT_EQ(code, -1);
  EXPECT_GE(sy_clock_ms() - start, kChildLimitMs);
  EXPECT_EQ(createChildProcess(err, {"/nonexistent/tqv-no-such-program"}, &code), 1);
  EXPECT_NE(std::string(err).find("cannot create a child process, error code is"), std::string::npos);
}

TEST(PathTests, FolderRelations) {
  struct Case {
    const char* folder;
    const char* path;
    bool contains, under, underPrefix;
  } cases[] = {
      {"/doc/", "/doc/a.txt", true, true, false},  // the prefix keeps its '/'
      {"/doc/", "/Doc", false, false, false},   // case matters on Linux
      {"/doc/", "/doc/", false, true, true},
      {"/doc/", "/doc", false, true, false},
      {"/doc/", "/docs", false, false, false},
      {"/doc", "/doc/", false, true, true},
      {"/doc", "/docs/a", false, false, false},
      {"/", "/a", false, false, false},  // one-byte folders never match the first two
      {"/", "/", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " | " + c.path);
    EXPECT_EQ(folderContainsPath(c.folder, c.path), c.contains);
    EXPECT_EQ(isPathUnderFolder(c.folder, c.path), c.under);
    EXPECT_EQ(isPathUnderFolderPrefix(c.folder, c.path), c.underPrefix);
  }
  EXPECT_TRUE(urlHasPrefix("http://a.kr/", "http://a.kr/x"));
  EXPECT_FALSE(urlHasPrefix("http://a.kr/x", "http://a.kr/xy"));
  EXPECT_TRUE(isInAnyFolder({"/x", "/doc"}, "/doc/a"));
}

TEST(PathTests, NamePieces) {
  struct Case {
    const char* path;
    const char* ext;
    const char* name;
    const char* parent;
  } cases[] = {
      {"/a.b/file", "", "file", "/a.b"},
      {"x.tar.gz", "GZ", "x.tar.gz", "x.tar.gz"},
      {"/d/c:x.txt", "TXT", "c:x.txt", "/d"},  // ':' is an ordinary byte
      {"/d/.hidden", "HIDDEN", ".hidden", "/d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(getUpperExtension(c.path), c.ext);
    EXPECT_EQ(getFileName(c.path), c.name);
    EXPECT_EQ(getParentDir(c.path), c.parent);
  }
  EXPECT_TRUE(isHiddenFile("/d/.hidden"));
  EXPECT_FALSE(isHiddenFile("/.d/visible"));
  EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(joinPath("/a", "b"), "/a/b");
  EXPECT_EQ(getFileModifiedTime("/nonexistent/tqv"), -1);
}

TEST(Base64, DecodesAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* in;
    int outSize;
    int rc;
    const char* out;
    const char* err;
  } cases[] = {
      {"TWFu", 3, 0, "Man", ""},
      {"TWE=", 3, 0, "Ma", ""},
      {"TW\r\nFu", 6, 0, "Man", ""},
      {"TWE", 3, -1, "", "base64 encoding incomplete: at least 6 bits truncated (C1011)"},
      {"T===", 3, -1, "", "base64 encoding incomplete: at least 2 bits missing (C1012)"},
      // Eight input bytes decode to six: a five-byte area must be refused.
      {"TWFuTWFu", 5, -1, "", "buffer overflow (C0012)"},
      {"TWFuTWFu", 6, 0, "ManMan", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<char> area(static_cast<size_t>(c.outSize) + 8, 'Z');
    char err[128] = "";
    char* p = nullptr;
    unsigned n = 0;
    int len = static_cast<int>(strlen(c.in));
    EXPECT_EQ(base64Decode(err, area.data(), reinterpret_cast<const unsigned char*>(c.in), len, &p, c.outSize, &n),
              c.rc);
    EXPECT_STREQ(err, c.err);
    if (c.rc == 0) {
      EXPECT_EQ(std::string(area.data(), n), c.out);
    }
    for (size_t i = static_cast<size_t>(c.outSize); i < area.size(); ++i) ASSERT_EQ(area[i], 'Z');
  }
}

TEST(StaticTokenizerTest, SplitsAndStopsAtItsBounds) {
  static StaticTokenizer t;
  char out[64];
  EXPECT_EQ(t.Tokenize(" ", "  a  bb c "), 0);
  EXPECT_EQ(t.Count(), 3);
  ASSERT_EQ(t.First(out), 0);
  EXPECT_STREQ(out, "a");
  ASSERT_EQ(t.Next(out), 0);
  EXPECT_STREQ(out, "bb");
  ASSERT_EQ(t.Next(out), 0);
  EXPECT_STREQ(out, "c");
  EXPECT_EQ(t.Next(out), 1);
  EXPECT_EQ(t.Tokenize(" ", "   "), 0);
  EXPECT_EQ(t.First(out), 1);

  std::string many;
  for (int i = 0; i < StaticTokenizer::kMaxTokens + 5; ++i) many += "x ";
  EXPECT_EQ(t.Tokenize(" ", many.c_str()), 1);
  EXPECT_EQ(t.Count(), StaticTokenizer::kMaxTokens);

  std::string delims(StaticTokenizer::kMaxDelimiters, ',');
  delims += ';';
  EXPECT_EQ(t.Tokenize(delims.c_str(), "a;b"), 1);
  EXPECT_EQ(t.Count(), 1);  // the delimiter past the bound is not used
}

TEST(PacketBufferTest, FieldsAndBounds) {
  char area[4];
  PacketBuffer p;
  p.Attach(area, 4);
  EXPECT_EQ(p.PutInt32(1), 0);
  EXPECT_EQ(std::string(area, 4), std::string("\0\0\0\1", 4));
  EXPECT_EQ(p.PutInt32(2), 1);
  EXPECT_STREQ(p.GetErrorText(), "check packet buffer length!");
  EXPECT_EQ(p.Position(), 4);

  char in[] = {'\xFF', '\xFF', '\xFF', '\xFE', 'a', 'b', 'c', '\0'};
  int32_t v = 0;
  std::string s;
  p.Attach(in, 8);
  EXPECT_EQ(p.GetInt32(&v), 0);
  EXPECT_EQ(v, -2);
  EXPECT_EQ(p.GetString(3, s), 0);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(p.Position(), 8);
  p.Attach(in + 4, 3);
  EXPECT_EQ(p.GetString(3, s), 1);
  EXPECT_EQ(p.Position(), 0);
}

TEST(PacketBufferTest, RawTextEndsWithItsOwnZeroNotTheNextByte) {
  const char blob[] = {'a', 'b', 'c', 'X'};
  char area[16];
  memset(area, '?', sizeof area);
  PacketBuffer p;
  p.Attach(area, 16);
  ASSERT_EQ(p.PutInt32(3), 0);
  ASSERT_EQ(p.PutRaw(blob, 3), 0);
  ASSERT_EQ(p.PutString(""), 0);
  EXPECT_EQ(std::string(area, 9), std::string("\0\0\0\3abc\0\0", 9));
  EXPECT_EQ(p.Position(), 9);
}

TEST(SocketWrappers, ReceiveAllStopsAtCloseAndTimesOut) {
  SyClockSpeedScope fast(1000);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  char buf[16];
  ASSERT_EQ(sockSendAll(sv[1], "0123456789", 10, 0), 10);
  close(sv[1]);
  EXPECT_EQ(sockRecvAll(sv[0], buf, 16, 0, 5), 10);
  close(sv[0]);

  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(sockRecvAll(sv[0], buf, 16, 0, 5), -1);
  EXPECT_STREQ(socketErrorText(), "time out(5 secs)");
  // Another connection thread's failure leaves this thread's text alone.
  std::thread other([] { EXPECT_LT(sockBind(-1, "not an address", 1), 0); });
  other.join();
  EXPECT_STREQ(socketErrorText(), "time out(5 secs)");
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
