// The socket server inside a real engine's process, reached from other
// processes and stopped under load.
//
// The host here starts the engine with HWZI_Initialize on a fixture
// installation, the server on a free port that it writes to I30 first, as
// set-up does; the server makes its own pass phrase. A client program
// linking libhwzs.so (and one with kept connections off) learns both from
// the same user's settings and runs a results page, whose transcript must
// equal the same page run in process.
//
// Stopping: HWZI_Finalize with every worker inside the engine and a kept
// connection idle must return well within its stop wait, end the server's
// threads and leave no connection or handle behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "indexer-client/hwzs-frame.h"
#include "indexer-client/hwzs.h"
#include "indexer/hs-bind.h"
#include "indexer/hs-handlers.h"
#include "indexer/hs-handles.h"
#include "indexer/hs-server.h"
#include "indexer/hs-wire.h"
#include "platform/registry/reg-store.h"
#include "sys/sy-clock.h"
#include "tests/hwzs-engine/hwzs-page.h"
#include "tests/indexer/hz-install.h"
#include "tests/tqv-test-spawn.h"

namespace {

struct InProcess {
  using Handle = HwziHandle;
  static char** out(const char** v) { return const_cast<char**>(v); }
  static int CreateHandle(char* e, Handle** h) { return HWZI_CreateHandle(e, h); }
  static int DestroyHandle(char* e, Handle* h) { return HWZI_DestroyHandle(e, h); }
  static int UnsetHighlightScheme(char* e, Handle* h, int v, int t) { return HWZI_UnsetHighlightScheme(e, h, v, t); }
  static int SetHighlightSchemeKeyword(char* e, Handle* h, int v, int t, const char* w, const char* s,
                                       const char* x) {
    return HWZI_SetHighlightSchemeKeyword(e, h, v, t, w, s, x);
  }
  static int SetHighlightSchemeField(char* e, Handle* h, int v, int t, const char* f, int* sizes) {
    return HWZI_SetHighlightSchemeField(e, h, v, t, f, sizes);
  }
  static int SubmitQuery2(char* e, Handle* h, int* ids, unsigned* ranks, int* filled, int* total, char* terms,
                          int capacity, const char* words) {
    return HWZI_SubmitQuery2(e, h, 0, 0, ids, ranks, filled, total, terms, capacity, 0, 20, 0, 0, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, words, nullptr);
  }
  static int GetByID(char* e, Handle* h, int id, const char* f, const char** v, int* l) {
    return HWZI_GetByID(e, h, 0, 0, id, f, out(v), l);
  }
  static int GetByKey(char* e, Handle* h, const char* k, const char* f, const char** v, int* l) {
    return HWZI_GetByKey(e, h, 0, 0, k, f, out(v), l);
  }
  static int GetFieldColumnByIDs(char* e, Handle* h, int n, const int* ids, const char* f, const char** v) {
    return HWZI_GetFieldColumnByIDs(e, h, 0, 0, n, ids, f, out(v));
  }
  static int GetItemCount(char* e, Handle* h, int* n) { return HWZI_GetItemCount(e, h, 0, 0, n); }
  static int GetLabelList(char* e, Handle* h, int* n, const char*** a, const char*** b, const char*** c) {
    char **la = nullptr, **lb = nullptr, **lc = nullptr;
    int r = HWZI_GetLabelList(e, h, n, &la, &lb, &lc);
    *a = const_cast<const char**>(la);
    *b = const_cast<const char**>(lb);
    *c = const_cast<const char**>(lc);
    return r;
  }
  static int GetLabelByLabelNO(char* e, Handle* h, int no, const char** a, const char** b, const char** c) {
    return HWZI_GetLabelByLabelNO(e, h, no, out(a), out(b), out(c));
  }
  static int LabelItemByID(char* e, Handle* h, int id, const char* label, int flag) {
    return HWZI_LabelItemByID(e, h, 0, 0, id, label, flag);
  }
};

bool portOpen(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return open;
}


class HwzsProcess : public Installed {
 protected:
  static void SetUpTestSuite() {
    HzPipeline p = hzEngineOnlyPipeline();
    // The engine's start reads the port the installation holds.
    p.daemonPort = [] {
      reg_set_root(dir_.c_str());
      uint32_t port = static_cast<uint32_t>(tqvFreePort());
      reg_set_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PORT_VALUE, REG_DWORD, &port, sizeof port);
      return hsReadIndexSetting(HS_PORT_VALUE, -1);
    };
    p.startDaemon = [](char* err, int port) {
      hsBindInterface();
      char room[HS_ERROR_SIZE];
      int r = DM_StartDaemon(room, port);
      if (r) snprintf(err, HWZI_ERRBUF_SIZE, "%s", room);
      return r;
    };
    p.killDaemon = [](char*) { return DM_KillDaemon(); };
    install(std::move(p));
  }
  static void TearDownTestSuite() {
    Installed::TearDownTestSuite();
    hsSetOps(nullptr);
    reg_set_root(nullptr);
  }
  void SetUp() override {
    Installed::SetUp();
    if (HasFatalFailure()) return;
    for (const hwzspage::Doc& d : hwzspage::kDocs) store(0, 0, d.key, "TITLE BODY EXT", {d.title, d.body, "DOC"});
    ASSERT_EQ(HWZI_SetLabel(err_, handle_, "work", "for work"), 0) << err_;
    ASSERT_EQ(HWZI_SetLabel(err_, handle_, "home", ""), 0) << err_;
  }
  static int port() { return hsReadIndexSetting(HS_PORT_VALUE, -1); }
  // Everything a program run on this installation wrote to its standard
  // output, and its exit status.
  static std::string runClient(const char* program, int* status);
};

std::string HwzsProcess::runClient(const char* program, int* status) {
  setenv("TQV_ROOT", dir_.c_str(), 1);
  std::string out;
  FILE* f = popen(("'" + std::string(program) + "'").c_str(), "r");
  if (f == nullptr) return "<not started>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  *status = pclose(f);
  return out;
}

TEST_F(HwzsProcess, AnotherProcessGetsTheInProcessAnswersOnKeptAndOneShotConnections) {
  ASSERT_TRUE(portOpen(port()));
  char pass[HS_PASS_LENGTH + 1];
  ASSERT_EQ(hsReadPassPhrase(pass), 1) << "the server stores its phrase for the user's clients";
  EXPECT_STRNE(pass, HS_PASS_DEFAULT);

  const std::string expected = hwzspage::transcript<InProcess>();
  ASSERT_NE(expected.find("SubmitQuery2 0\n3 of 3 "), std::string::npos) << expected;
  ASSERT_NE(expected.find("GetByKey 1 doesnot exist"), std::string::npos) << expected;
  for (const char* program : {HWZS_PAGE_CLIENT, HWZS_PAGE_CLIENT_ONE_SHOT}) {
    SCOPED_TRACE(program);
    int status = -1;
    EXPECT_EQ(runClient(program, &status), expected);
    EXPECT_EQ(status, 0);
  }
  // The clients' handles were given back.
  EXPECT_EQ(hsHandleCount(), 0);
}

// The gate the bound GetByID waits at, so that requests stay inside the
// engine while it stops.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  bool closed = false;
  int inside = 0;
  HsIndexOps real{};
};
Gate gate;

int heldGetByID(char* err, void* h, int vol, int table, int id, const char* fields, const char** values,
                int* lengths) {
  {
    std::unique_lock<std::mutex> g(gate.lock);
    gate.inside++;
    gate.cv.notify_all();
    gate.cv.wait(g, [] { return !gate.closed; });
    gate.inside--;
  }
  return gate.real.GetByID(err, h, vol, table, id, fields, values, lengths);
}

void openGate() {
  std::lock_guard<std::mutex> g(gate.lock);
  gate.closed = false;
  gate.cv.notify_all();
}

class HwzsStop : public HwzsProcess {
 protected:
  void TearDown() override {
    HwzsProcess::TearDown();
    // The next suite's server makes a phrase of its own.
    hwzs::rereadPassPhrase();
    hwzs::setDaemonPort(0);
  }
};

TEST_F(HwzsStop, FinalizeWithEveryWorkerBusyAndAKeptConnectionReturnsSoon) {
  char err[HWZ_ERRBUF_SIZE];
  ASSERT_EQ(HWZS_Initialize(err, ""), 0) << err;
  gate.real = hsInterfaceOps();
  HsIndexOps held = gate.real;
  held.GetByID = heldGetByID;
  hsSetOps(&held);

  HwzsHandle* idle = nullptr;
  ASSERT_EQ(HWZS_CreateHandle(err, &idle), 0) << err;
  {
    std::lock_guard<std::mutex> g(gate.lock);
    gate.closed = true;
  }
  std::vector<HwzsHandle*> handles(HS_MAX_WORKERS, nullptr);
  for (HwzsHandle*& h : handles) ASSERT_EQ(HWZS_CreateHandle(err, &h), 0) << err;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (HwzsHandle* h : handles)
    clients.emplace_back([h, &answered] {
      char e[HWZ_ERRBUF_SIZE];
      const char* v[1];
      int l[1];
      HWZS_GetByID(e, h, 0, 0, 1, "TITLE", v, l);
      answered++;
    });
  {
    std::unique_lock<std::mutex> g(gate.lock);
    ASSERT_TRUE(gate.cv.wait_for(g, std::chrono::seconds(20), [] { return gate.inside == HS_MAX_WORKERS; }))
        << gate.inside;
  }
  EXPECT_EQ(hsServerStats().serving, HS_MAX_WORKERS);

  // The engine's calls end a little after the stop began.
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    openGate();
  });
  ASSERT_EQ(HWZI_DestroyHandle(err_, handle_), 0) << err_;
  handle_ = nullptr;
  int64_t start = sy_clock_ms();
  EXPECT_EQ(HWZI_Finalize(err), 0) << err;
  EXPECT_LT(sy_clock_ms() - start, HS_STOP_WAIT_SECONDS * 1000LL);
  release.join();
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered.load(), HS_MAX_WORKERS);

  HsServerStats after = hsServerStats();
  EXPECT_EQ(after.workers, 0);
  EXPECT_EQ(after.serving, 0);
  EXPECT_EQ(after.pending, 0);
  EXPECT_EQ(hsHandleCount(), 0);
  EXPECT_FALSE(portOpen(port()));
  // The idle handle's next call finds no server and says so.
  int count = -1;
  EXPECT_EQ(HWZS_GetItemCount(err, idle, 0, 0, &count), 1);
  for (HwzsHandle* h : handles) HWZS_DestroyHandle(err, h);
  HWZS_DestroyHandle(err, idle);
  HWZS_Finalize(err);
}

}  // namespace
