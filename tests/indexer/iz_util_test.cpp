// The indexing engine's utilities: the log and its rotation, timed mutexes,
// child programs and stopping programs, the fault translator, path tests and
// whole files, the bounded base64 decoder and tokenizer, number texts, and
// the packet fields and socket wrappers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/iz-fault.h"
#include "indexer/iz-log.h"
#include "indexer/iz-mutex.h"
#include "indexer/iz-packet.h"
#include "indexer/iz-path.h"
#include "indexer/iz-process.h"
#include "indexer/iz-text.h"
#include "platform/proc/proc-pidfile.h"
#include "sys/sy-clock.h"
#include "tests/tqv-test-runtime-dir.h"
#include "tests/tqv-test-scratch.h"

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
    ASSERT_TRUE(scratch_.make("iz-util"));
    root_ = scratch_.path();
    setProgramFolder(root_);
    useLog = true;
  }
  void TearDown() override {
    setProgramFolder("");
    useLog = true;
    scratch_.remove();
  }
  std::string log() const { return root_ + "/temp/hwz.log"; }
  std::string backup() const { return root_ + "/temp/hwz1.log"; }
  TqvScratchDir scratch_;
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

// The writer keeps its log open between entries: an entry after the log
// (or its folder) was removed must still land in a log of that name.
TEST_F(ProgramFolder, AnEntryAfterTheLogWasRemovedMakesItAnew) {
  writeLog("first", false, true);
  ASSERT_EQ(unlink(log().c_str()), 0);
  writeLog("second", false, true);
  EXPECT_EQ(readFile(log()), "second\n");
  std::string cmd = "rm -rf '" + root_ + "/temp'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  writeLog("third", false, true);
  EXPECT_EQ(readFile(log()), "third\n");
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

// The mutex trio: only the owner releases, a held mutex is not freed, a
// wait that runs out is logged.
TEST_F(ProgramFolder, MutexTrioOwnsReleasesAndCloses) {
  IzMutex* m = nullptr;
  ASSERT_EQ(createMutex(&m), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(unlockMutex(m), 1);  // not held
  ASSERT_EQ(lockMutex(m, kMutexInfinite), 0);
  int other = -1, otherUnlock = -1;
  std::thread([&] {
    other = lockMutex(m, 0);
    otherUnlock = unlockMutex(m);
  }).join();
  EXPECT_EQ(other, 1);
  EXPECT_EQ(otherUnlock, 1);  // another thread cannot release it
  EXPECT_NE(readFile(log()).find("mtx time out"), std::string::npos);
  EXPECT_EQ(closeMutex(&m), 1);  // held: kept
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(unlockMutex(m), 0);
  EXPECT_EQ(unlockMutex(m), 1);
  EXPECT_EQ(lockMutex(m, 0), 0);
  EXPECT_EQ(unlockMutex(m), 0);
  EXPECT_EQ(closeMutex(&m), 0);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(closeMutex(&m), 0);
  EXPECT_EQ(lockMutex(static_cast<IzMutex*>(nullptr), 0), 1);
  EXPECT_EQ(unlockMutex(nullptr), 1);
}

// A program of the product is stopped only through its pid file, when the
// file names a process that runs the program given; never by a name.
TEST(ChildProcess, StoppedOnlyThroughAPidFileNeverByName) {
  TqvRuntimeDir runtime;
  ASSERT_TRUE(runtime.make("iz-kill", TqvScratchPlace::kSystemTmp, "run"));
  char err[HWZI_ERRBUF_SIZE] = "";
  pid_t pid = -1;
  ASSERT_EQ(spawnChild(err, {"sleep", "1000"}, &pid), 0) << err;
  char exe[4096] = "";
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 200 && std::string(exe).find("sleep") == std::string::npos; i++) {
    ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    if (std::string(exe).find("sleep") == std::string::npos) usleep(10000);
  }
  ASSERT_NE(std::string(exe).find("sleep"), std::string::npos) << exe;
  ASSERT_EQ(procWritePidFile(err, sizeof err, "iz-kill-test", pid), 0) << err;
  // The pid file names it, but not as this program: left alone.
  EXPECT_EQ(killProcess(err, "iz-kill-test", "/usr/bin/true", 100), 0);
  EXPECT_EQ(kill(pid, 0), 0);
  EXPECT_EQ(killProcessByName(err, "/usr/bin", "sleep"), -1);
  EXPECT_NE(std::string(err).find("not stopped by name"), std::string::npos) << err;
  EXPECT_EQ(kill(pid, 0), 0);
  EXPECT_EQ(killProcess(err, "iz-kill-test", exe, 100), 0) << err;
  int code = 0;
  ASSERT_EQ(waitChild(err, pid, 10000, &code), 0) << err;
  EXPECT_EQ(code, -1);  // ended by a signal
  EXPECT_EQ(killProcess(err, "iz-kill-test", exe, 100), 0);  // none runs: nothing to do
  EXPECT_EQ(runMaoHelper(err, "#/x/a.txt"), 1);
  EXPECT_NE(std::string(err).find("mao.tqv does not exist on this platform"), std::string::npos) << err;
}

// The death test's child: the translator installed, a fault in a thread.
void faultInAThread(const std::string& root) {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);  // no core file of the signal
  setProgramFolder(root);
  mkdir((root + "/temp").c_str(), 0700);
  installFaultTranslator();
  std::thread([] { raise(SIGILL); }).join();
  _exit(0);
}

// A processor fault is logged by the stand-in translator, which then lets
// the process end by the signal as it would have without it.
TEST(FaultTranslator, LogsTheFaultAndEndsTheProcessByItsSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs this body again in the child: the folder
  // made here reaches it through the environment.
  const char* given = getenv("IZ_FAULT_TEST_ROOT");
  std::string root = given != nullptr ? given : "";
  if (root.empty()) {
    // Not a TqvScratchDir: the folder must outlive this body, which the child runs again.
    char tmpl[] = "/tmp/iz-fault-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("IZ_FAULT_TEST_ROOT", root.c_str(), 1);
  }
  EXPECT_EXIT(faultInAThread(root), ::testing::KilledBySignal(SIGILL), "");
  std::string logged = readFile(root + "/temp/hwz.log");
  EXPECT_NE(logged.find("processor fault (signal " + std::to_string(SIGILL) + ", address"), std::string::npos)
      << logged;
  EXPECT_EQ(lastFault(), nullptr);  // this process had none
  unsetenv("IZ_FAULT_TEST_ROOT");
  ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST(ChildProcess, ArgumentsStayWholeAndExitCodeComesBack) {
  char err[HWZI_ERRBUF_SIZE] = "";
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
  char err[HWZI_ERRBUF_SIZE] = "";
  int code = 99;
  std::string probe = "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && exit 1; exit 0";
  ASSERT_EQ(createChildProcess(err, {"sh", "-c", probe}, &code), 0) << err;
  close(fd);
  EXPECT_EQ(code, 0);
}

TEST(ChildProcess, RunawayIsKilledAtTheLimitAndMissingProgramFails) {
  SyClockSpeedScope fast(1000);
  char err[HWZI_ERRBUF_SIZE] = "";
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
    const char* folderPart;
  } cases[] = {
      {"/a.b/file", "", "file", "/a.b", "/a.b"},
      {"x.tar.gz", "GZ", "x.tar.gz", "x.tar.gz", ""},  // no '/': the parent is the path, the folder part empty
      {"/d/c:x.txt", "TXT", "c:x.txt", "/d", "/d"},  // ':' is an ordinary byte
      {"/d/.hidden", "HIDDEN", ".hidden", "/d", "/d"},
      {"/top", "", "top", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(getUpperExtension(c.path), c.ext);
    EXPECT_EQ(getFileName(c.path), c.name);
    EXPECT_EQ(getParentDir(c.path), c.parent);
    EXPECT_EQ(getFolderPart(c.path), c.folderPart);
  }
  const struct {
    const char* text;
    bool root;
  } kRoots[] = {{"/", true}, {"//", false}, {"/home", false}, {"C:\\", false}, {"", false}};
  for (const auto& r : kRoots) EXPECT_EQ(isDriveRoot(r.text), r.root) << r.text;
  // The in-place helpers: each trailing form removed once, nothing else.
  const struct {
    const char* in;
    void (*edit)(char*);
    const char* out;
  } kEdits[] = {
      {"/a/b/", stripTrailingSlash, "/a/b"},     {"/a/b//", stripTrailingSlash, "/a/b/"},
      {"/a/b", stripTrailingSlash, "/a/b"},      {"", stripTrailingSlash, ""},
      {"a\\b\\", stripTrailingBackslash, "a\\b"}, {"a/", stripTrailingBackslash, "a/"},
      {"a\\b\\c", [](char* b) { replaceChar(b, '\\', '/'); }, "a/b/c"},
  };
  for (const auto& e : kEdits) {
    std::string buffer = e.in;
    e.edit(buffer.data());
    EXPECT_STREQ(buffer.c_str(), e.out) << e.in;
  }
  stripTrailingSlash(nullptr);
  replaceChar(nullptr, 'a', 'b');
  EXPECT_TRUE(isHiddenFile("/d/.hidden"));
  EXPECT_FALSE(isHiddenFile("/.d/visible"));
  EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(joinPath("/a", "b"), "/a/b");
  EXPECT_EQ(getFileModifiedTime("/nonexistent/tqv"), -1);
}

TEST_F(ProgramFolder, WholeFilesFolderSizesAndTheCurrentFolder) {
  std::string dir = root_ + "/d";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::ofstream(dir + "/three") << "abc";
  std::ofstream(dir + "/five") << "12345";
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  std::ofstream(dir + "/sub/big") << std::string(1000, 'x');  // not counted: not recursive
  ASSERT_EQ(symlink((dir + "/sub/big").c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    int max;
    const char* bytes;  // null: no block
  } kReads[] = {
      {dir + "/three", 0, "abc"}, {dir + "/five", 2, "12"}, {dir + "/five", 9, "12345"},
      {dir + "/link", 0, nullptr},   // a link is not followed
      {dir + "/fifo", 0, nullptr},   // nor a pipe read, which could block
      {dir + "/sub", 0, nullptr},    {dir + "/missing", 0, nullptr},
  };
  for (const auto& r : kReads) {
    int length = -1;
    char* block = readWholeFile(&length, r.path, r.max);
    if (r.bytes == nullptr) {
      EXPECT_EQ(block, nullptr) << r.path;
    } else {
      ASSERT_NE(block, nullptr) << r.path;
      EXPECT_EQ(length, static_cast<int>(strlen(r.bytes))) << r.path;
      EXPECT_STREQ(block, r.bytes) << r.path;  // a NUL after the bytes
    }
    free(block);
  }
  // Files and the link's own size count; the folder's content does not.
  struct stat link;
  ASSERT_EQ(lstat((dir + "/link").c_str(), &link), 0);
  EXPECT_EQ(folderSize(dir), static_cast<float>(8 + link.st_size));
  EXPECT_EQ(folderSize(dir + "/missing"), -1.0f);
  bool isDir = false;
  EXPECT_EQ(isDirectory(dir + "/sub", &isDir), 0);
  EXPECT_TRUE(isDir);
  EXPECT_EQ(isDirectory(dir + "/three", &isDir), 0);
  EXPECT_FALSE(isDir);
  EXPECT_EQ(isDirectory(dir + "/missing", &isDir), 1);
  char err[HWZI_ERRBUF_SIZE] = "";
  std::string here;
  ASSERT_EQ(getCurrentDir(err, here), 0) << err;
  char buffer[4096];
  EXPECT_EQ(here, getcwd(buffer, sizeof buffer));
}

TEST(TextConversions, NumbersCharactersAndLengths) {
  const struct {
    std::string got, want;
  } kTexts[] = {
      {intToString(0), "0"},           {intToString(-2147483647 - 1), "-2147483648"},
      {floatToString(1.5f), "1.500000"}, {floatToString(-0.25f), "-0.250000"},
      {charToString('x'), "x"},        {charToString('\0'), std::string(1, '\0')},
  };
  for (const auto& t : kTexts) EXPECT_EQ(t.got, t.want);
  EXPECT_EQ(safeStrlen(nullptr), 0);
  EXPECT_EQ(safeStrlen(""), 0);
  EXPECT_EQ(safeStrlen("abc"), 3);
  EXPECT_TRUE(isNonZero(-1));
  EXPECT_FALSE(isNonZero(0));
  EXPECT_EQ(minInt(3, -4), -4);
  EXPECT_EQ(minInt(-4, 3), -4);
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
    char err[HWZI_ERRBUF_SIZE] = "";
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
