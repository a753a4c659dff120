// The full scan's batches against a real engine: many documents in one
// transaction (the engine's own count of its forces), what a batch holds
// and waits for, what a reader sees of it, the order of a batch's calls, a
// batch that fails, a disk that fills (and a file system really full), the
// one handle a batch is held on, and the bound on the converted records
// waiting for the writer.
#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "indexer/hwzi.h"
#include "indexer/ix-scan-pipeline.h"
#include "indexer/ix-scan-progress.h"
#include "indexer/ts-engine.h"
#include "tests/indexer-pipeline/ix-engine-fixture.h"

namespace {

// Waits for cond, looking every few milliseconds: the scans here take what
// the machine gives them, so the bound only keeps a fault from hanging.
bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 60000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

EngineForces kernelForces() {
  char err[VRXC_ERROR_BUFFER_SIZE] = "", text[256] = "";
  EngineForces f{-1, -1, -1};
  if (_VRXC_GetSysInfo(err, engineLinkHandle(), "FORCE COUNT", text) != 0) return f;
  f.total = atoll(text);
  long long commit = -1, writeBack = -1;
  if (_VRXC_GetSysInfo(err, engineLinkHandle(), "FORCE CAUSES", text) == 0)
    sscanf(text, "%lld %lld", &commit, &writeBack);
  f.commit = commit;
  f.writeBack = writeBack;
  return f;
}

// A conversion held until the test lets it go.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int held = 0;
  void hold() {
    std::unique_lock<std::mutex> l(m);
    held++;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  bool holding() {
    std::lock_guard<std::mutex> l(m);
    return held > 0;
  }
  void release() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
};

// The engine's calls with faults: message buffers by session, sessions by
// volume and table (as the table layer binds them), so a failure leaves
// its text where the layer reads it; and the volume opens by thread.
struct FaultEngine {
  std::mutex m;
  std::map<const void*, const void*> ownerOf;
  std::map<const void*, char*> messageOf;
  std::map<std::thread::id, int> fileOpensOf;
  std::set<std::thread::id> inserters;
  std::atomic<int> inserts{0};
  std::atomic<int> failAt{-1};    // this insert (counted from 1) fails once
  std::atomic<int> fullFrom{-1};  // every insert from this one on: the disk is full
  // Inside a batch, by the thread that began it: 'S' a select, 'I' an
  // insert; then each batch's calls once it ended.
  std::map<std::thread::id, std::string> inBatch;
  std::vector<std::string> batchCalls;
  void note(char call) {
    std::lock_guard<std::mutex> l(m);
    auto it = inBatch.find(std::this_thread::get_id());
    if (it != inBatch.end()) it->second += call;
  }
  char* bufferOf(const void* table) {
    std::lock_guard<std::mutex> l(m);
    return messageOf[ownerOf[ownerOf[table]]];
  }
};
FaultEngine* faults = nullptr;

TsEngineCalls faultCalls() {
  TsEngineCalls c = tsEngine();
  c.bindMessage = [](T_VRXC_SESSION* s, char* b) {
    {
      std::lock_guard<std::mutex> l(faults->m);
      faults->messageOf[s] = b;
    }
    return VRXC_BindMessage(s, b);
  };
  c.openVolume = [](T_VRXC_SESSION* s, const char* n, int mode, T_VRXC_VOLUME** v) {
    int r = VRXC_OpenVolume(s, n, mode, v);
    std::lock_guard<std::mutex> l(faults->m);
    if (r >= 0) faults->ownerOf[*v] = s;
    if (r >= 0 && strcmp(n, "file") == 0) faults->fileOpensOf[std::this_thread::get_id()]++;
    return r;
  };
  c.openTable = [](T_VRXC_VOLUME* v, const char* n, T_VRXC_TABLE** t) {
    int r = VRXC_OpenTable(v, n, t);
    std::lock_guard<std::mutex> l(faults->m);
    if (r >= 0) faults->ownerOf[*t] = v;
    return r;
  };
  c.insert = [](T_VRXC_TABLE* t, char** v, int* n, int language, int charset) {
    int k = ++faults->inserts;
    {
      std::lock_guard<std::mutex> l(faults->m);
      faults->inserters.insert(std::this_thread::get_id());
    }
    faults->note('I');
    int full = faults->fullFrom.load();
    if (k == faults->failAt.load() || (full > 0 && k >= full)) {
      strcpy(faults->bufferOf(t), k == faults->failAt.load() ? "record store trouble." : "disk full.");
      return -1;
    }
    return VRXC_Insert(t, v, n, language, charset);
  };
  c.select = [](T_VRXC_TABLE* t, int* ids, int* filled, int* total, int start, int count, const char* where,
                const char* order, int language, int charset) {
    faults->note('S');
    return VRXC_Select(t, ids, filled, total, start, count, where, order, language, charset);
  };
  c.beginTransaction = [](T_VRXC_VOLUME* v, int write) {
    int r = VRXC_BeginTransaction(v, write);
    std::lock_guard<std::mutex> l(faults->m);
    if (r >= 0) faults->inBatch[std::this_thread::get_id()] = "";
    return r;
  };
  c.endTransaction = [](T_VRXC_VOLUME* v) {
    {
      std::lock_guard<std::mutex> l(faults->m);
      auto it = faults->inBatch.find(std::this_thread::get_id());
      if (it != faults->inBatch.end()) {
        faults->batchCalls.push_back(it->second);
        faults->inBatch.erase(it);
      }
    }
    return VRXC_EndTransaction(v);
  };
  return c;
}

// The nice values of this process's threads of a name, less the calling
// thread's.
std::vector<int> nicerBy(const char* name) {
  errno = 0;
  int mine = getpriority(PRIO_PROCESS, 0);
  std::vector<int> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm = ixtest::readWhole(e.path().string() + "/comm");
    if (comm != std::string(name) + "\n") continue;
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(atoi(e.path().filename().c_str())));
    if (errno == 0) out.push_back(nice - mine);
  }
  return out;
}

// How much nicer than the calling thread a background thread comes out:
// ten, or less where nineteen, the nicest value, stops it (a run already
// started nice).
int backgroundNicer() {
  constexpr int kBackground = 10;
  constexpr int kNicest = 19;
  errno = 0;
  int mine = getpriority(PRIO_PROCESS, 0);
  return std::min(mine + kBackground, kNicest) - mine;
}

class ScanBatch : public ixtest::EngineTree {
 public:
  void SetUp() override {
    ixtest::EngineTree::SetUp();
    setScanForceCounter(kernelForces);
  }
  void TearDown() override {
    // The gate opens first: the end of indexing joins the file pass, which
    // waits for a held conversion, so a case that failed while the gate
    // held would otherwise never end.
    gate_.release();
    char err[2048] = "";
    finalizeIndexing(err);
    setScanForceCounter(nullptr);
    tsSetEngineCalls(nullptr);
    set_.CloseAll();
    ixtest::EngineTree::TearDown();
    delete faults;
    faults = nullptr;
  }

  // Files of their own words in data()/folder: name<i>.ext.
  std::set<std::string> files(const std::string& folder, int count, const char* ext) {
    ixtest::makeDirs(data() + "/" + folder);
    std::set<std::string> paths;
    for (int i = 0; i < count; i++) {
      std::string p = data() + "/" + folder + "/f" + std::to_string(i) + "." + ext;
      ixtest::writeWhole(p, "word" + std::to_string(i) + " text");
      paths.insert(p);
    }
    return paths;
  }

  // The settings of a scan of folder in batches of `documents` (or the
  // records of `ms`), with `workers` converters.
  void settings(const std::string& folder, int documents, int ms, int workers) {
    setNumber("I1", 1);
    setText("I5", data() + "/" + folder);
    setText("I9", "TXT");
    setText("I10", "JPG");
    setText("I13", "ZIP");
    setNumber("SCAN_BATCH_DOCUMENTS", documents);
    setNumber("SCAN_BATCH_MS", ms);
    setNumber("FILTER_WORKERS", workers);
  }

  // Starts the threads and a scan; waits until a pass ran to its end.
  void scan() {
    clearLog();
    int64_t before = scanProgress().completed;
    startScan();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return scanProgress().completed > before && !scanProgress().running; })) << log();
    char err[2048] = "";
    finalizeIndexing(err);
  }

  // Media information through the gate for the files the predicate names.
  void gateMedia(std::function<bool(const std::string&)> held) {
    FileIndexerHooks h = fileIndexerHooks();
    h.mediaInfo = [this, held](const std::string& path, const std::string&, std::string& text, int* w, int* hgt,
                               int*, std::string&) {
      if (held(path)) {
        gate_.hold();
        return -1;  // as a conversion that timed out
      }
      text = "IMAGE";
      *w = 4;
      *hgt = 3;
      return 1;
    };
    setFileIndexerHooks(h);
  }

  // The engine's calls with the faults of a fresh FaultEngine, set up by
  // arrange before they are put in place.
  void useFaults(const std::function<void(FaultEngine&)>& arrange) {
    faults = new FaultEngine;
    arrange(*faults);
    static TsEngineCalls calls;
    calls = faultCalls();
    tsSetEngineCalls(&calls);
  }

  // Starts the threads and a scan without waiting for it.
  void startScan() {
    char err[2048] = "";
    ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0) << err;
    ASSERT_EQ(initializeIndexing(err), 0) << err;
    startIndexing();
    resumeFullScan();
  }

  int records(int tableId) {
    TS_Manager* t = set_.GetTable(HWZI_VOLUME_FILE, tableId);
    int n = -1;
    if (t == nullptr || t->GetRecordCount(&n) != 0) return -1;
    return n;
  }

  Gate gate_;
};

// Each record its own transaction forces the engine's files for every
// document; batches of 200 force them once a batch.
struct ForcesCase {
  int batch;
  double least, most;  // forces a document
};

class ScanBatchForces : public ScanBatch, public ::testing::WithParamInterface<ForcesCase> {};

TEST_P(ScanBatchForces, OneTransactionHoldsManyDocuments) {
  const ForcesCase& c = GetParam();
  std::set<std::string> paths = files("forces", 400, "txt");
  settings("forces", c.batch, 60000, 2);
  scan();
  if (HasFatalFailure()) return;
  ScanProgress p = scanProgress();
  ASSERT_EQ(p.indexed, 400) << log();
  double perDocument = static_cast<double>(p.forces) / static_cast<double>(p.indexed);
  EXPECT_GE(perDocument, c.least);
  EXPECT_LE(perDocument, c.most);
  // Nearly all of them the commits': a force at least for each.
  EXPECT_LE(p.commitForces + p.writeBackForces, p.forces);
  EXPECT_GE(p.commitForces, c.batch == 1 ? p.indexed : 400 / c.batch);
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC, ""), paths);
  if (c.batch > 1) {
    EXPECT_NE(log().find("\tBatch committed: 200 records"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, ScanBatchForces,
                         ::testing::Values(ForcesCase{1, 1.0, 100.0}, ForcesCase{200, 0.0, 0.05}));

// A conversion that hangs holds no transaction: while it waits, the
// records of the other files are committed, a write of another session
// and searches get through, and the batch goes without the hung file,
// whose record comes when its conversion gives up, as not converted.
TEST_F(ScanBatch, AHungConversionHoldsNoBatch) {
  constexpr int kTexts = 30;
  std::set<std::string> texts = files("hang", kTexts, "txt");
  ixtest::writeWhole(data() + "/hang/stuck.jpg", "not really a picture");
  settings("hang", 256, 0, 2);
  gateMedia([](const std::string& p) { return p.find("stuck.jpg") != std::string::npos; });
  std::atomic<bool> scanning{true};
  std::atomic<int> searches{0}, failedSearches{0};
  std::atomic<int> probe{-1};
  std::atomic<bool> probed{false};
  std::thread searcher, writer;
  // A case that fails while the conversion is held ends here: the gate
  // opens before the threads that may wait on the scan are joined.
  struct EndOfCase {
    std::function<void()> run;
    ~EndOfCase() { run(); }
  } end{[&] {
    gate_.release();
    scanning = false;
    if (searcher.joinable()) searcher.join();
    if (writer.joinable()) writer.join();
  }};
  searcher = std::thread([&] {
    TS_TableSet reader;
    while (scanning) {
      TS_Manager* t = reader.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
      std::vector<int> ids;
      int filled = 0, total = 0;
      if (t == nullptr || t->SelectAll(ids, &filled, &total, 0, 0, "BODY = 'text'", "") != 0) failedSearches++;
      searches++;
    }
    reader.CloseAll();
  });
  startScan();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return gate_.holding(); })) << log();
  // Every text is settled, written or not, while the picture is held, or
  // the scan stopped for a full disk (its files left unsettled): a text not
  // written ends the case here with the scan's log, instead of waiting out
  // the bound for keys that cannot come.
  ASSERT_TRUE(eventually([&] {
    ScanProgress p = scanProgress();
    return p.indexed + p.failed >= kTexts || p.stoppedFull;
  })) << scanProgress().indexed << " written, " << scanProgress().failed << " failed\n"
      << log();
  ASSERT_EQ(scanProgress().indexed, kTexts) << log();
  ASSERT_EQ(keysOf(HWZI_TABLE_DOC, "BODY = 'text'"), texts) << log();
  // The writer and the held converter (the other may have ended with the
  // walk) give way to the searches.
  EXPECT_EQ(nicerBy(kWriterName), std::vector<int>{backgroundNicer()});
  std::vector<int> converters = nicerBy(kConverterName);
  EXPECT_FALSE(converters.empty());
  EXPECT_EQ(std::count(converters.begin(), converters.end(), backgroundNicer()),
            static_cast<long>(converters.size()));
  // Another session's write gets the volume's lock; its result, whatever
  // it is, ends the wait.
  writer = std::thread([&] {
    TS_TableSet other;
    TS_Manager* t = other.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_ETC);
    char key[] = "/probe", body[] = "probe";
    char* v[2] = {key, body};
    int n[2] = {6, 5};
    probe = t != nullptr && t->BindField("KEY BODY") == 0 ? t->Insert(v, n) : 1;
    other.CloseAll();
    probed = true;
  });
  ASSERT_TRUE(eventually([&] { return probed.load(); })) << "the other session's write is still waiting";
  ASSERT_EQ(probe.load(), 0) << log();
  gate_.release();
  writer.join();
  ASSERT_TRUE(eventually([&] { return scanProgress().completed >= 1 && !scanProgress().running; })) << log();
  scanning = false;
  searcher.join();
  EXPECT_GT(searches.load(), 0);
  EXPECT_EQ(failedSearches.load(), 0);
  EXPECT_EQ(keysOf(HWZI_TABLE_MUL, ""), std::set<std::string>{data() + "/hang/stuck.jpg"});
  EXPECT_EQ(scanProgress().failed, 1);
  EXPECT_EQ(scanProgress().indexed, kTexts);
}

// A batch asks the engine all it must before its first insert: every call
// but an insert first writes back the text posts the transaction's inserts
// gathered, so a look-up between inserts would have them written a record
// at a time instead of once a keyword at the batch's end.
TEST_F(ScanBatch, ABatchLooksUpItsKeysBeforeItsFirstInsert) {
  std::set<std::string> paths = files("asks", 120, "txt");
  settings("asks", 50, 60000, 2);
  useFaults([](FaultEngine&) {});
  scan();
  if (HasFatalFailure()) return;
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC, ""), paths);
  std::vector<std::string> batches = faults->batchCalls;
  ASSERT_EQ(batches.size(), 3u) << log();
  for (const std::string& calls : batches) {
    EXPECT_EQ(calls.find("IS"), std::string::npos) << calls;
    EXPECT_GE(std::count(calls.begin(), calls.end(), 'I'), 20) << calls;
  }
}

// A reader sees a batch once it is committed, all of it: with the 41st
// conversion held, the two batches of 20 before it are there in full.
TEST_F(ScanBatch, AReaderSeesACommittedBatchWhole) {
  ixtest::makeDirs(data() + "/whole");
  for (int i = 0; i < 60; i++) ixtest::writeWhole(data() + "/whole/p" + std::to_string(i) + ".jpg", "x");
  settings("whole", 20, 60000, 1);
  std::atomic<int> conversions{0};
  gateMedia([&](const std::string&) { return ++conversions == 41; });
  startScan();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return gate_.holding(); })) << log();
  ASSERT_TRUE(eventually([&] { return scanProgress().indexed == 40; })) << scanProgress().indexed;
  EXPECT_EQ(records(HWZI_TABLE_MUL), 40);
  gate_.release();
  ASSERT_TRUE(eventually([&] { return scanProgress().completed >= 1 && !scanProgress().running; })) << log();
  EXPECT_EQ(records(HWZI_TABLE_MUL), 60);
}

// A batch whose write fails is taken back whole and written again one
// record a transaction: every file once, the failed one too.
TEST_F(ScanBatch, AFailedBatchIsWrittenAgainRecordByRecord) {
  std::set<std::string> paths = files("again", 50, "txt");
  settings("again", 25, 60000, 1);
  useFaults([](FaultEngine& f) { f.failAt = 30; });
  scan();
  if (HasFatalFailure()) return;
  tsSetEngineCalls(nullptr);
  EXPECT_NE(log().find("\tError: batch of 25 records rolled back\n\t\trecord store trouble."), std::string::npos)
      << log();
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC, ""), paths);
  for (const std::string& p : paths) EXPECT_EQ(keysOf(HWZI_TABLE_DOC, keyExpression(p.c_str())).size(), 1u) << p;
  EXPECT_EQ(scanProgress().indexed, 50);
}

// A disk that fills during a batch: the batch is taken back, the engine's
// text is logged, the scan stops and says so, and the batch committed
// before keeps every record.
TEST_F(ScanBatch, AFullDiskStopsTheScanAndKeepsWhatWasCommitted) {
  std::set<std::string> paths = files("full", 60, "txt");
  settings("full", 20, 60000, 1);
  useFaults([](FaultEngine& f) { f.fullFrom = 31; });
  int64_t completed = scanProgress().completed;
  startScan();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return scanProgress().stoppedFull && !scanProgress().running; })) << log();
  char err[2048] = "";
  finalizeIndexing(err);
  tsSetEngineCalls(nullptr);
  EXPECT_NE(log().find("\tError: the disk is full; the full scan stops\n\t\tdisk full."), std::string::npos) << log();
  EXPECT_NE(scanProgressText().find("FULL_SCAN_STOPPED"), std::string::npos) << scanProgressText();
  std::set<std::string> kept = keysOf(HWZI_TABLE_DOC, "");
  EXPECT_EQ(kept.size(), 20u);
  for (const std::string& k : kept) EXPECT_EQ(paths.count(k), 1u) << k;
  EXPECT_EQ(scanProgress().completed, completed);
  EXPECT_EQ(scanProgress().indexed, 20);
}

// ---- a file system that is really full ----------------------------------
//
// The file volume and its logs on a small file system of their own: a
// tmpfs mounted in the mount namespace of an unprivileged user namespace,
// which util-linux's unshare makes, the test running itself again inside
// it. Where no such namespace can be made (a container may forbid them),
// the test says so and is skipped: it never passes without the full disk.

constexpr const char* kInsideFullDisk = "TQV_TEST_INSIDE_FULL_DISK";
constexpr const char* kFullDiskNote = "TQV_TEST_FULL_DISK_NOTE";

class ScanOnFullDisk : public ScanBatch {
 public:
  void SetUp() override {
    inside_ = getenv(kInsideFullDisk) != nullptr;
    if (inside_) ScanBatch::SetUp();
  }
  void TearDown() override {
    if (inside_) ScanBatch::TearDown();
  }
  // The mounts go before the scratch tree they are in.
  void afterEngine() override {
    setVolumePathForTests(HWZI_VOLUME_FILE, "");
    if (disk_.empty()) return;
    for (const char* part : {"/file-v", "/file-l"}) umount2((engine_ + part).c_str(), MNT_DETACH);
    umount2(disk_.c_str(), MNT_DETACH);
  }

  // One tmpfs for the file volume and its log, as they would share a disk.
  void beforeEngine(const std::string& engine) override {
    std::string disk = engine + "/disk";
    ixtest::makeDirs(disk);
    if (mount("tqv-test-disk", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128m,mode=0700") != 0) {
      note(std::string("skip: no tmpfs can be mounted here (") + strerror(errno) + ")");
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    disk_ = disk;
    engine_ = engine;
    for (const char* part : {"v", "l"}) {
      std::string from = disk + "/" + part, to = engine + "/file-" + part;
      ixtest::makeDirs(from);
      ASSERT_EQ(mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    }
    // Where the scan looks for the room left when a write fails.
    setVolumePathForTests(HWZI_VOLUME_FILE, engine + "/file-v");
    note("inside");
  }

  // Fills the disk but for about `left` bytes.
  void fill(int64_t left) {
    struct statvfs fs {};
    ASSERT_EQ(statvfs(disk_.c_str(), &fs), 0);
    int64_t room = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize) - left;
    FILE* f = fopen((disk_ + "/ballast").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<char> chunk(1 << 20, 'b');
    for (int64_t done = 0; done < room;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(room - done, static_cast<int64_t>(chunk.size())));
      if (fwrite(chunk.data(), 1, n, f) != n) break;
      done += static_cast<int64_t>(n);
    }
    fclose(f);
  }
  void makeRoom() { ASSERT_EQ(unlink((disk_ + "/ballast").c_str()), 0); }

  // Files of many words of their own: their index needs more room than a
  // few pages.
  std::set<std::string> wordyFiles(const std::string& prefix, int count) {
    std::set<std::string> paths;
    for (int i = 0; i < count; i++) {
      std::string p = data() + "/disk/" + prefix + std::to_string(i) + ".txt", text;
      for (int k = 0; k < 800; k++) text += prefix + std::to_string(i * 1000 + k) + " ";
      ixtest::writeWhole(p, text);
      paths.insert(p);
    }
    return paths;
  }

  // The test again, inside the namespace; what became of it.
  void runInside() {
    char self[PATH_MAX] = "";
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    char notes[] = "/tmp/ix-full-disk-XXXXXX";
    int fd = mkstemp(notes);
    ASSERT_GE(fd, 0);
    close(fd);
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv(kInsideFullDisk, "1", 1);
      setenv(kFullDiskNote, notes, 1);
      execlp("unshare", "unshare", "--user", "--map-root-user", "--mount", self, filter.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string said = ixtest::readWhole(notes);
    unlink(notes);
    if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << "no full file system can be made here: " << said.substr(6);
    if (said.empty())
      GTEST_SKIP() << "no full file system can be made here: unshare could not make a user and mount namespace "
                      "(exit status "
                   << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test inside the namespace failed";
  }

  bool inside_ = false;
  std::string disk_, engine_;

 private:
  static void note(const std::string& text) {
    if (const char* path = getenv(kFullDiskNote)) ixtest::writeWhole(path, text);
  }
};

// A disk that fills during a batch: the batch is rolled back, the scan
// stops with the engine's own text in the log and says so, every record
// committed before stays as it was, and once there is room again the next
// scan writes exactly the files whose records are missing. (While the disk
// is full the rollback may not be able to write its own log; the volume
// then answers no reader until there is room and the rollback is done.)
TEST_F(ScanOnFullDisk, ARealFullDiskStopsTheScanAndKeepsWhatWasCommitted) {
  if (!inside_) return runInside();
  ixtest::makeDirs(data() + "/disk");
  std::set<std::string> first = wordyFiles("a", 40);
  settings("disk", 20, 60000, 2);
  scan();
  if (HasFatalFailure()) return;
  ASSERT_EQ(keysOf(HWZI_TABLE_DOC, ""), first) << log();
  fill(256 << 10);
  if (HasFatalFailure()) return;
  std::set<std::string> all = first, more = wordyFiles("b", 400);
  all.insert(more.begin(), more.end());
  clearLog();
  startScan();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return scanProgress().stoppedFull && !scanProgress().running; })) << log();
  char err[2048] = "";
  finalizeIndexing(err);
  std::string logged = log();
  size_t stop = logged.find("\tError: the disk is full; the full scan stops\n\t\t");
  ASSERT_NE(stop, std::string::npos) << logged;
  EXPECT_NE(logged.find("\tError: batch of ", 0), std::string::npos) << logged;
  EXPECT_NE(scanProgressText().find("FULL_SCAN_STOPPED"), std::string::npos) << scanProgressText();
  // Once there is room, the rollback the full disk kept from writing its
  // undo is done, and what was committed stays, readable and found by its
  // words.
  makeRoom();
  if (HasFatalFailure()) return;
  std::set<std::string> kept = keysOf(HWZI_TABLE_DOC, "");
  for (const std::string& k : first) EXPECT_EQ(kept.count(k), 1u) << k;
  EXPECT_LT(kept.size(), all.size());
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC, "BODY = 'a7'"), std::set<std::string>{data() + "/disk/a0.txt"});
  EXPECT_EQ(records(HWZI_TABLE_DOC), static_cast<int>(kept.size()));
  scan();
  if (HasFatalFailure()) return;
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC, ""), all) << log();
  EXPECT_EQ(records(HWZI_TABLE_DOC), static_cast<int>(all.size()));
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC, "BODY = 'b399007'"), std::set<std::string>{data() + "/disk/b399.txt"});
}

// One handle of the volume holds each batch: the writer opens the volume
// once for its DOC, ETC and MUL records, which share its batches.
TEST_F(ScanBatch, OneHandleOfTheVolumeHoldsTheBatch) {
  std::set<std::string> docs = files("mixed", 10, "txt");
  for (int i = 0; i < 10; i++) ixtest::writeWhole(data() + "/mixed/p" + std::to_string(i) + ".jpg", "x");
  for (int i = 0; i < 10; i++) ixtest::writeWhole(data() + "/mixed/a" + std::to_string(i) + ".zip", "PK");
  settings("mixed", 256, 60000, 2);
  gateMedia([](const std::string&) { return false; });
  useFaults([](FaultEngine&) {});
  scan();
  if (HasFatalFailure()) return;
  tsSetEngineCalls(nullptr);
  ASSERT_EQ(faults->inserters.size(), 1u);
  EXPECT_EQ(faults->fileOpensOf[*faults->inserters.begin()], 1);
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC, ""), docs);
  EXPECT_EQ(records(HWZI_TABLE_ETC), 10);
  EXPECT_EQ(records(HWZI_TABLE_MUL), 10);
  EXPECT_NE(log().find("\tBatch committed: 30 records"), std::string::npos) << log();
}

// The converted records waiting for the writer hold at most the queue's
// bytes (one record past it when it is alone): a writer that gathers a
// large batch writes it once it holds half of them.
TEST_F(ScanBatch, TheConvertedRecordsHoldAtMostTheQueuesBytes) {
  setNumber("I1", 1);
  setText("I9", "TXT");
  char err[2048] = "";
  ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0) << err;
  const size_t kBytes = 200000, kText = 20000;
  ScanPipelineSettings s;
  s.converters = 3;
  s.batchDocuments = 1000;
  s.batchMs = 60000;
  s.queueBytes = kBytes;
  std::set<std::string> paths;
  {
    ScanPipeline pipeline(s);
    for (int i = 0; i < 60; i++) {
      FileWork w;
      w.path = data() + "/big" + std::to_string(i) + ".txt";
      ixtest::writeWhole(w.path, std::string(kText, 'a' + i % 26));
      paths.insert(w.path);
      w.ext = "TXT";
      w.code = "0";
      w.tableId = HWZI_TABLE_DOC;
      ASSERT_EQ(stat(w.path.c_str(), &w.st), 0);
      w.time = timeText(w.st.st_mtime);
      ASSERT_TRUE(pipeline.submit(w));
    }
    pipeline.finish(false);
    EXPECT_GT(pipeline.peakBytes(), kBytes / 2);
    EXPECT_LE(pipeline.peakBytes(), kBytes + 2 * kText);
    EXPECT_GE(pipeline.batchesCommitted(), 6);
  }
  EXPECT_EQ(keysOf(HWZI_TABLE_DOC, ""), paths);
}

}  // namespace
