// TQV-S as a program: started with a scratch installation (registry,
// runtime folder, a recording stub opener), it opens the search page, serves
// HTTP, answers IPC_PING to a test "TQV" window, ends on IPC_EXIT, lets no
// second copy run, reports failed start-ups to a test "TQV-I" window, and
// refuses malformed item records without stopping.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "platform/window/win-socket.h"
#include "server/tqvs-items.h"
#include "server/tqvs-shell.h"
#include "sys/sy-bytes.h"
#include "sys/sy-spawn.h"
#include "tests/indexer-socket/hs-fake.h"
#include "tests/tqv-test-scratch.h"
#include "tests/tqv-test-spawn.h"
#include "tests/tqv-test-unix.h"
#include "websupport/ws-reg.h"

extern char** environ;

namespace {

// A window of the test: listens at "<runtime>/<title>.sock" and keeps every
// record it receives.
class TestWindow {
 public:
  // The socket file is made and listening before the constructor returns, so a test creates its
  // window before it starts the program; a report sent early then waits in the backlog of 8 until
  // receive accepts it.
  TestWindow(const std::string& runtime, const char* title) {
    path_ = runtime + "/" + title + ".sock";
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a;
    EXPECT_TRUE(tqvUnixAddress(path_, &a)) << "socket path too long: " << path_;
    EXPECT_EQ(bind(fd_, (sockaddr*)&a, sizeof a), 0);
    listen(fd_, 8);
  }
  ~TestWindow() {
    // bind fails on a path that already exists, so the file is removed here. The loop over engine
    // failures needs this, since each pass binds the same TQV-I path again.
    close(fd_);
    unlink(path_.c_str());
  }
  // The next record within the time; false when none came.
  bool receive(uint32_t* code, int32_t* value, int ms = 10000) {
    // The wait for a connection is bounded by ms, and reading the record by a further 2000 ms, so
    // a program that reports nothing fails the test instead of hanging it.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    int c = accept(fd_, nullptr, nullptr);
    std::string data;
    bool ok = win_read_copydata(c, 2000, code, &data) == 0;
    // The sender gets its answer even when the record could not be read; only the return value
    // tells the test of that failure.
    win_write_answer(c, 0, 2000);
    close(c);
    *value = data.size() >= 4 ? (int32_t)sy_get_le32(data.data()) : -1;
    return ok;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Each test gets its own scratch installation from SetUp. start runs the program on it, send and
// httpGet talk to that program, and waitExit collects it. A test that starts a program must end
// and collect it before TearDown removes the folder.
class SearchServerProgram : public ::testing::Test {
 public:
  TqvScratchDir scratch;
  std::string root, runtime;
  int port = 0;

  void SetUp() override {
    ASSERT_TRUE(scratch.make("tqvs"));
    root = scratch.path();
    // The member ends up as "<root>/run/tqv", the folder of the sockets, while XDG_RUNTIME_DIR
    // names its parent "<root>/run". Tests that set the variable use root + "/run", not this
    // member.
    runtime = root + "/run";
    std::filesystem::create_directories(runtime + "/tqv");
    // create_directories leaves the mode to the umask, so both levels are set to owner-only
    // explicitly.
    chmod(runtime.c_str(), 0700);
    chmod((runtime + "/tqv").c_str(), 0700);
    runtime += "/tqv";
    std::filesystem::create_directories(root + "/html");
    std::ofstream(root + "/html/index.html") << "<html></html>";
    // The stub appends each argument it is given as a line of "<root>/opened". A second start
    // would therefore show as extra lines, and a start with no address as an empty line.
    std::ofstream(root + "/opener") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << root
                                    << "/opened\"\n";
    chmod((root + "/opener").c_str(), 0700);
    // This sets the registry root of the test process only; the started program gets the same
    // folder through TQV_ROOT in start.
    reg_set_root(root.c_str());
    reg_set_durable(0);
    int indexPort = 0;
    tqvFreePortPair(&port, &indexPort);
    setText("SOFTWARE\\TQV", "app_path", root);
    setText("SOFTWARE\\TQV\\Config\\WebServer", "W1", root + "/html");
    setText("SOFTWARE\\TQV\\Config\\WebServer", "W3", "index.html");
    setInt("SOFTWARE\\TQV\\Config\\WebServer", "W2", port);
    // With E1 at 0 the program opens the search page at its start; the logon test sets it to 1 and
    // expects no opening.
    setInt("SOFTWARE\\TQV\\Config\\Etc", "E1", 0);
    // The indexing server's port: a free one other than the web server's,
    // so the item commands meet no server and no other program's.
    setInt("SOFTWARE\\TQV\\Config\\Index", "I30", indexPort);
  }
  void TearDown() override {
    reg_set_root(nullptr);
    scratch.remove();
  }
  // The size counts the ending zero, so an empty text is stored as one byte. A failed assertion
  // here leaves only this helper, but gtest then skips the test body if the call came from SetUp.
  void setText(const char* key, const char* name, const std::string& v) {
    ASSERT_EQ(SetRegValue(key, name, REG_SZ, v.c_str(), (uint32_t)v.size() + 1, 0), 0);
  }
  void setInt(const char* key, const char* name, int32_t v) {
    ASSERT_EQ(SetRegValue(key, name, REG_DWORD, &v, sizeof v, 0), 0);
  }

  // The program sees just the five variables listed, nothing of the test's own environment. envp
  // holds pointers into the strings of env, so env must stay alive and unchanged until sy_spawn
  // returns.
  pid_t start() {
    std::vector<std::string> env = {"TQV_ROOT=" + root, "XDG_RUNTIME_DIR=" + root + "/run",
                                    "TQV_OPENER=" + root + "/opener", "PATH=/usr/bin:/bin",
                                    "HOME=" + root};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Started from the program folder app_path names, as installed.
    std::string prog = root + "/TQV-S";
    // The program is placed once per scratch folder; a second start in the same test runs the same
    // file, as a second copy of an installed program would.
    if (!std::filesystem::exists(prog)) {
      EXPECT_TRUE(tqvPlaceProgram(TQVS_PROGRAM, prog));
    }
    char token[] = "ABCDEFGHIJK";
    char* argv[] = {prog.data(), token, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(sy_spawn(&pid, prog.c_str(), argv, envp.data(), nullptr), 0);
    return pid;
  }
  // The exit status within the time, or -1 (the program is then killed).
  static int waitExit(pid_t pid, int ms = 20000) {
    // With the default of 20000 ms this polls up to 2000 times, 10 ms apart. A program ended by a
    // signal gives 128, which differs from the 0 and 1 the tests expect.
    for (int waited = 0; waited < ms; waited += 10) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // The killed child is still waited for, so no zombie is left behind.
    waitpid(pid, nullptr, 0);
    return -1;
  }
  // Sends to TQV-S, retrying while it is starting.
  int send(uint32_t code, const std::string& data) {
    int32_t answer = 0;
    int rc = 1;
    // Only result 1 is tried again, up to 1000 times with 10 ms between; any other result is
    // returned at once. The window's answer value is dropped, so a 0 from here does not say what
    // the program answered.
    for (int i = 0; i < 1000 && rc == 1; i++) {
      rc = win_send_copydata("TQV-S", code, data.data(), (uint32_t)data.size(), 5000, &answer);
      if (rc == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return rc;
  }
  // Four little-endian bytes, the form TestWindow::receive turns back into a number.
  static std::string intRecord(int32_t v) {
    std::string s(4, '\0');
    sy_put_le32(s.data(), (uint32_t)v);
    return s;
  }
  // A file that does not exist reads as an empty text, which is how a test sees that the opener
  // was never started.
  std::string opened() {
    std::ifstream f(root + "/opened");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Returns the whole reply, headers included, or an empty text when the connection fails. The
  // request does not ask for the connection to be closed, yet reading goes on until the server
  // closes it, so a server that kept it open would block the test here.
  std::string httpGet(const char* path) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (connect(s, (sockaddr*)&a, sizeof a) == 0) {
      std::string req = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(port) +
                        "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n\r\n";
      write(s, req.data(), req.size());
      char buf[4096];
      ssize_t n;
      while ((n = read(s, buf, sizeof buf)) > 0) out.append(buf, n);
    }
    close(s);
    return out;
  }
};

TEST_F(SearchServerProgram, RunsAnswersAndEndsOnExit) {
  // The program's environment names the same runtime folder.
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  TestWindow tqv(runtime, "TQV");
  pid_t pid = start();
  // The ping's number comes back in a separate record sent to the "TQV" window, not as the answer
  // to this send. Sending also waits for the start-up, since send retries.
  ASSERT_EQ(send(IPC_PING, intRecord(12345)), 0);
  uint32_t code = 0;
  int32_t value = 0;
  ASSERT_TRUE(tqv.receive(&code, &value));
  EXPECT_EQ(code, (uint32_t)IPC_PONG);
  EXPECT_EQ(value, 12345);
  // The whole file is compared, so the page must have been opened exactly once by the time the
  // pong arrived.
  EXPECT_EQ(opened(), "http://127.0.0.1:" + std::to_string(port) + "\n");
  EXPECT_EQ(httpGet("/").rfind("HTTP/1.1 ", 0), 0u);
  // A second copy ends at once and leaves the first running.
  EXPECT_EQ(waitExit(start()), 0);
  // Malformed item records are refused; the program goes on answering.
  EXPECT_EQ(send(IPC_OPEN_ITEM_BY_ID, std::string(8, '\0')), 0);
  // The twelve id bytes are complete, but the key after them has no ending zero.
  EXPECT_EQ(send(IPC_OPEN_ITEM_BY_KEY, std::string(12, '\0') + "no end"), 0);
  // This record is well formed, with volume, table and id all 0. It gets as far as the index,
  // where the port set in SetUp has no server, and that failure must not stop the program either.
  EXPECT_EQ(send(IPC_OPEN_ITEM_BY_ID, std::string(12, '\0')), 0);
  ASSERT_EQ(send(IPC_PING, intRecord(7)), 0);
  ASSERT_TRUE(tqv.receive(&code, &value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(send(IPC_EXIT, intRecord(0)), 0);
  EXPECT_EQ(waitExit(pid), 0);
  // The program has to remove its own socket file when it ends.
  EXPECT_FALSE(std::filesystem::exists(runtime + "/TQV-S.sock"));
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(SearchServerProgram, PagesReachTheIndexingServerOverTheSocket) {
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  // The indexing engine's server, in this process, with the fake interface.
  hsfake::ServerScope engine;
  ASSERT_TRUE(engine.ok) << engine.error;
  // The root is set again after the engine's scope has started, so that the port below is written
  // to the registry the program will read.
  reg_set_root(root.c_str());
  setInt("SOFTWARE\\TQV\\Config\\Index", "I30", engine.port);
  // The fake's state belongs to the whole test process and may hold counts from earlier tests, so
  // only differences from these values are checked.
  int created = hsfake::state().created, destroyed = hsfake::state().destroyed;
  TestWindow tqv(runtime, "TQV");
  pid_t pid = start();
  ASSERT_EQ(send(IPC_PING, intRecord(1)), 0);
  uint32_t code = 0;
  int32_t value = 0;
  ASSERT_TRUE(tqv.receive(&code, &value));
  // A thumbnail of a row the index does not hold: the worker's handle and
  // read went to the engine, whose answer comes back as the 503 text.
  std::string reply = httpGet("/run.img*?rowid=99&type=0&mode=0");
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
  EXPECT_NE(reply.find("text/plain"), std::string::npos) << reply;
  EXPECT_NE(reply.find("doesnot exist"), std::string::npos) << reply;
  EXPECT_EQ(hsfake::state().created, created + 1);
  // The handle is kept for the next request until the program ends.
  EXPECT_EQ(send(IPC_EXIT, intRecord(0)), 0);
  // The exit is awaited before the destroyed count is read, because the kept handle is given up
  // only as the program ends.
  EXPECT_EQ(waitExit(pid), 0);
  EXPECT_EQ(hsfake::state().destroyed, destroyed + 1);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(SearchServerProgram, StartedAtLogonOpensNoBrowser) {
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setInt("SOFTWARE\\TQV\\Config\\Etc", "E1", 1);
  pid_t pid = start();
  // No ping is needed first: send retries until the program listens, so the exit reaches it once
  // it is up.
  ASSERT_EQ(send(IPC_EXIT, intRecord(0)), 0);
  EXPECT_EQ(waitExit(pid), 0);
  EXPECT_EQ(opened(), "");
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(SearchServerProgram, FailedStartUpsAreReportedToTheIndexer) {
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  struct {
    const char* name;
    // Changes the scratch registry before the start; null stands for the case where the test
    // itself occupies the web port.
    std::function<void(SearchServerProgram*)> arrange;
    uint32_t code;
  } cases[] = {
      {"W1 missing", [](SearchServerProgram* t) { t->setText("SOFTWARE\\TQV\\Config\\WebServer", "W1", ""); }, IPC_SERVER_START_FAILED},
      {"W3 missing", [](SearchServerProgram* t) { t->setText("SOFTWARE\\TQV\\Config\\WebServer", "W3", ""); }, IPC_SERVER_START_FAILED},
      {"port taken", nullptr, IPC_WEB_BIND_FAILED},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    TestWindow indexer(runtime, "TQV-I");
    int taken = -1;
    if (k.arrange) {
      k.arrange(this);
    } else {
      // Binding and listening on the loopback address holds the web port, so the program's own
      // bind fails.
      taken = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons((uint16_t)port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(taken, (sockaddr*)&a, sizeof a), 0);
      listen(taken, 1);
    }
    pid_t pid = start();
    uint32_t code = 0;
    int32_t value = -1;
    ASSERT_TRUE(indexer.receive(&code, &value));
    EXPECT_EQ(code, k.code);
    // receive gives -1 for a record shorter than four bytes, so 0 also shows that a full number
    // was sent.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(waitExit(pid), 1);
    if (taken >= 0) close(taken);
    // A fresh installation for the next case: without it the emptied W1 would still be there when
    // W3 is tested. After the last case it leaves a valid folder for gtest's own TearDown.
    TearDown();
    SetUp();
  }
  unsetenv("XDG_RUNTIME_DIR");
}

// An index client whose start fails with a given text.
class FailingStart : public ShellIndex {
 public:
  // Keeps the pointer, not a copy, so the text must outlive the object; the test passes string
  // literals.
  explicit FailingStart(const char* text) : text_(text) {}
  // The text goes into the caller's buffer, cut to INDEX_ERRBUF_SIZE if longer, and the 1 returned
  // marks the failure.
  int initialize(char* errbuf, const char*) override {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", text_);
    return 1;
  }
  int finalize(char*) override { return 0; }
  int createHandle(char*, IndexHandle*) override { return 1; }
  int destroyHandle(char*, IndexHandle) override { return 0; }
  int openItemByID(char*, IndexHandle, int, int, int32_t) override { return 1; }
  int openItemByKey(char*, IndexHandle, int, int, const std::string&) override { return 1; }
  int openUpperFolderByID(char*, IndexHandle, int, int, int32_t) override { return 1; }
  int attachFileToMailByID(char*, IndexHandle, int, int, int32_t) override { return 1; }

 private:
  const char* text_;
};

TEST_F(SearchServerProgram, AFailedEngineStartIsReportedByItsKind) {
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  char cwd[4096];
  // The server runs inside the test process here, so a change of working directory would stay for
  // later tests; the folder is noted now and restored at the end.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The kind of failure is told from the text alone: "Bind" and "BIND" both give the bind code
  // whatever the case of the letters, and a text without the word gives the general one.
  struct {
    const char* text;
    uint32_t code;
  } cases[] = {
      {"Bind error - address already in use", IPC_ENGINE_BIND_FAILED},
      {"cannot BIND the engine's port", IPC_ENGINE_BIND_FAILED},
      {"cannot read the engine settings", IPC_SERVER_START_FAILED},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.text);
    TestWindow indexer(runtime, "TQV-I");
    FailingStart engine(k.text);
    int rc = -1;
    // runSearchServer needs its own thread because this one has to accept the report and answer it
    // while the server is still running.
    std::thread program([&] { rc = runSearchServer("ABCDEFGHIJK", engine, unavailableIndexClient()); });
    uint32_t code = 0;
    int32_t value = -1;
    bool told = indexer.receive(&code, &value);
    // Joined before any assertion that can return, since destroying a thread that is still
    // joinable ends the whole test process. The join also makes rc ready to read.
    program.join();
    ASSERT_TRUE(told);
    EXPECT_EQ(code, k.code);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(rc, 1);
    // The web server never started: its port is still free.
    EXPECT_EQ(httpGet("/"), "");
  }
  ASSERT_EQ(chdir(cwd), 0);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(ItemRecords, ShortOrUnterminatedRecordsAreRefused) {
  std::string ids(12, '\0');
  // Volume 1, table 2 and id 77 take four little-endian bytes each, at offsets 0, 4 and 8. The
  // folder case cuts this to 11 bytes, one short of the smallest valid record.
  sy_put_le32(ids.data(), 1), sy_put_le32(ids.data() + 4, 2), sy_put_le32(ids.data() + 8, 77);
  // A key record needs the twelve bytes, a key and its ending zero, so the ids alone are refused
  // for that code though they suffice for opening by id. Code 303 is refused even with a complete
  // record.
  struct {
    uint32_t code;
    std::string record;
    int rc;
    const char* key;
  } cases[] = {
      {IPC_OPEN_ITEM_BY_ID, ids, 0, ""},
      {IPC_OPEN_FOLDER_BY_ID, ids.substr(0, 11), -1, ""},
      {IPC_ATTACH_TO_MAIL_BY_ID, "", -1, ""},
      {IPC_OPEN_ITEM_BY_KEY, ids + "/home/u/a b.txt" + std::string(1, '\0'), 0, "/home/u/a b.txt"},
      {IPC_OPEN_ITEM_BY_KEY, ids + "/home/u/no end", -1, ""},
      {IPC_OPEN_ITEM_BY_KEY, ids, -1, ""},
      {303, ids, -1, ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.code) + " of " + std::to_string(k.record.size()));
    ItemCommand c;
    ASSERT_EQ(parseItemCommand(k.code, k.record, &c), k.rc);
    // The fields are looked at only after a successful parse; a refused record promises nothing
    // about them.
    if (k.rc == 0) {
      EXPECT_EQ(c.volume, 1);
      EXPECT_EQ(c.table, 2);
      if (k.code != IPC_OPEN_ITEM_BY_KEY) {  // a key record has no id
        EXPECT_EQ(c.id, 77);
      }
      // For the id commands this checks that the key stays empty; for the key command, that the
      // ending zero is not part of it.
      EXPECT_EQ(c.key, k.key);
    }
  }
}

}  // namespace
