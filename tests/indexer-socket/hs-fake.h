// A fake indexing interface for the socket server's tests, a raw client
// that writes and reads exact bytes, and a fixture that runs the server on
// a free port with the fake behind it.
//
// The fake holds three records of volume 0, table 1 (row ids 1 to 3) with
// the fields TITLE, KEY and BODY; record 2's TITLE is 10 bytes with a zero
// byte at position 3. Its query answers rows 3, 1 (ranks 900, 500) and the
// highlight terms "alpha beta". A read of a row id from kLargeRowIds up
// answers a record of its own whose BODY holds (id - kLargeRowIds) KiB, for
// replies near their size limit (past kLargestRowKiB it is no record); it
// does not wait at the gate. Setting a label logs "label set: " and its
// name. Tests can hold operations at a gate (blocking) and see how often
// handles were made and destroyed and highlight schemes unset. A handle
// keeps the words of its highlight scheme until it is unset; its status
// "SCHEME" answers them. The run mark before each request (whether a
// search waits whole behind it) is recorded in searchNext.
#ifndef TESTS_INDEXER_SOCKET_HS_FAKE_H
#define TESTS_INDEXER_SOCKET_HS_FAKE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "indexer/hs-handlers.h"
#include "indexer/hs-ops.h"
#include "indexer/hs-server.h"
#include "indexer/hs-wire.h"
#include "indexer/iz-log.h"
#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"

namespace hsfake {

struct Record {
  int id;
  std::string title, key, body;
};

// Row ids from here up read as large records (see above), up to a BODY of
// kLargestRowKiB: past the reply's limit, yet no id a fuzz input makes
// asks this process for more.
constexpr int kLargeRowIds = 1000000;
constexpr int kLargestRowKiB = 8 * 1024;
// A count of this table writes two log entries with the gate between them.
constexpr int kLoggingTable = 9;

struct Handle {
  int id;
  std::vector<std::string> column;
  std::vector<int> counts;
  std::vector<const char*> groupValues;
  std::vector<const char*> labels[3];
  // The groups of each field of the last count of several fields.
  std::vector<std::vector<std::string>> fieldColumns;
  std::vector<std::vector<int>> fieldCounts;
  std::vector<std::vector<const char*>> fieldValues;
  Record large;  // the last large record read
  std::string scheme;  // the highlight scheme's words
};

struct State {
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> inGate{0};
  std::atomic<int> scriptsDone{0};
  std::atomic<int> schemesUnset{0};
  std::atomic<int> itemsLookedUp{0};  // item actions' look-ups of a key by id
  std::mutex lock;
  std::condition_variable cv;
  bool gateClosed = false;
  std::string lastFields;
  std::vector<std::string> lastValues;
  std::string lastConditions;
  bool lastFlag = false;
  std::string failText;  // when not empty, GetItemCount fails with it
  std::string destroyFailText;  // when not empty, DestroyHandle fails with it
  std::string unsetFailText;  // when not empty, UnsetHighlightScheme fails with it
  std::vector<bool> searchNext;  // each request's run mark: a search waits whole behind it
};

inline State& state() {
  static State s;
  return s;
}

// Reads and writes of the fake's records from a test, under its lock (the
// server's threads touch them too).
template <typename F>
inline auto locked(F f) {
  std::lock_guard<std::mutex> g(state().lock);
  return f(state());
}

inline void gate() {
  State& s = state();
  std::unique_lock<std::mutex> g(s.lock);
  s.inGate++;
  s.cv.wait(g, [&] { return !s.gateClosed; });
  s.inGate--;
}

inline void closeGate() {
  std::lock_guard<std::mutex> g(state().lock);
  state().gateClosed = true;
}

inline void openGate() {
  {
    std::lock_guard<std::mutex> g(state().lock);
    state().gateClosed = false;
  }
  state().cv.notify_all();
}

inline const std::vector<Record>& records() {
  static const std::vector<Record> r = {{1, "first", "/doc/one.txt", "alpha text"},
                                         {2, std::string("ten\0bytes!", 10), "/doc/two.txt", "beta"},
                                         {3, "third", "/doc/three.txt", "alpha beta"}};
  return r;
}

inline std::vector<std::string> splitFields(const char* fields) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = fields;; p++) {
    if (*p == ' ' || *p == '\t' || *p == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (!*p) break;
    } else {
      cur += *p;
    }
  }
  return out;
}

inline int fail(char* err, const char* text) {
  snprintf(err, HS_ERROR_SIZE, "%s", text);
  return 1;
}

inline int answer(char* err, const Record* r, const char* fields, const char** values, int* lengths) {
  if (!r) return fail(err, "doesnot exist");
  int i = 0;
  for (const std::string& f : splitFields(fields)) {
    const std::string& v = f == "TITLE" ? r->title : f == "KEY" ? r->key : r->body;
    values[i] = v.data();
    lengths[i++] = static_cast<int>(v.size());
  }
  return 0;
}

inline const Record* byId(int id) {
  for (const Record& r : records())
    if (r.id == id) return &r;
  return nullptr;
}

struct NoItems : ItemRecords {
  int keyByID(char* err, int, int, int32_t, std::string*) override {
    state().itemsLookedUp++;
    return fail(err, "doesnot exist");
  }
  int findKey(char* err, int, int, const std::string&) override { return fail(err, "doesnot exist"); }
  int fieldsByKey(char* err, int, int, const std::string&, const char*, std::vector<std::string>*) override {
    return fail(err, "doesnot exist");
  }
};

inline HsIndexOps ops() {
  HsIndexOps o{};
  o.CreateHandle = [](char*, void** h) {
    *h = new Handle{state().created++, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    return 0;
  };
  o.DestroyHandle = [](char* err, void* h) {
    std::string text = locked([](State& s) { return s.destroyFailText; });
    if (!text.empty()) return fail(err, text.c_str());
    delete static_cast<Handle*>(h);
    state().destroyed++;
    return 0;
  };
  o.GetStatus = [](char*, void* h, const char* name, char* value) {
    if (h && strcmp(name, "SCHEME") == 0) snprintf(value, HS_STATUS_VALUE_SIZE, "%s", static_cast<Handle*>(h)->scheme.c_str());
    else snprintf(value, HS_STATUS_VALUE_SIZE, "status of %s", name);
    return 0;
  };
  auto update = [](char*, void*, int, int, const char*, const char* fields, const char** values, const int* lengths) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.lastFields = fields;
    s.lastValues.clear();
    for (size_t i = 0; i < splitFields(fields).size(); i++) s.lastValues.emplace_back(values[i], lengths[i]);
    return 0;
  };
  o.UpdateItemByKey = update;
  o.SetItemByKey = update;
  o.UpdateItemByID = [](char* e, void* h, int v, int t, int, const char* f, const char** vals, const int* l) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    (void)e, (void)h, (void)v, (void)t;
    s.lastFields = f;
    s.lastValues.clear();
    for (size_t i = 0; i < splitFields(f).size(); i++) s.lastValues.emplace_back(vals[i], l[i]);
    return 0;
  };
  o.GetByKey = [](char* err, void*, int, int, const char* key, const char* fields, const char** values,
                  int* lengths) {
    gate();
    for (const Record& r : records())
      if (r.key == key) return answer(err, &r, fields, values, lengths);
    return answer(err, nullptr, fields, values, lengths);
  };
  o.GetByID = [](char* err, void* h, int, int, int id, const char* fields, const char** values, int* lengths) {
    if (id >= kLargeRowIds && id - kLargeRowIds <= kLargestRowKiB) {
      Handle* fh = static_cast<Handle*>(h);
      fh->large = Record{id, "large", "/doc/large.txt", std::string(static_cast<size_t>(id - kLargeRowIds) * 1024, 'b')};
      return answer(err, &fh->large, fields, values, lengths);
    }
    gate();
    return answer(err, byId(id), fields, values, lengths);
  };
  o.SubmitQuery = [](char* err, void*, int, int, int* ids, unsigned* ranks, int* filled, int* total, char* hl,
                     int cap, int start, int count, const char*, const char*) {
    if (start < 0) return fail(err, "wrong start");
    int all[2] = {3, 1};
    unsigned rk[2] = {900, 500};
    int n = 0;
    for (int i = start; i < 2 && n < count; i++, n++) {
      ids[n] = all[i];
      ranks[n] = rk[i];
    }
    *filled = n;
    *total = 2;
    if (cap > 0) snprintf(hl, static_cast<size_t>(cap), "alpha beta");
    return 0;
  };
  o.SubmitQuery2 = [](char* err, void* h, int vol, int table, int* ids, unsigned* ranks, int* filled, int* total,
                      char* hl, int cap, int start, int count, int, bool titleOnly, const char*, const char*,
                      const char*, const char*, const char*, const char* const* cond, int condCount, const char*,
                      bool, const char*, const char*, const char*) {
    {
      State& s = state();
      std::lock_guard<std::mutex> g(s.lock);
      s.lastConditions = cond ? std::to_string(condCount) : "none";
      for (int i = 0; cond && i < condCount; i++) s.lastConditions += std::string("|") + cond[i];
      s.lastFlag = titleOnly;
    }
    return ops().SubmitQuery(err, h, vol, table, ids, ranks, filled, total, hl, cap, start, count, "", "");
  };
  o.SetHighlightSchemeKeyword = [](char*, void* h, int, int, const char* words, const char*, const char*) {
    static_cast<Handle*>(h)->scheme = words ? words : "";
    return 0;
  };
  o.SetHighlightSchemeField = [](char*, void*, int, int, const char*, const int*) { return 0; };
  o.UnsetHighlightScheme = [](char* err, void* h, int, int) {
    std::string text = locked([](State& s) { return s.unsetFailText; });
    if (!text.empty()) return fail(err, text.c_str());
    static_cast<Handle*>(h)->scheme.clear();
    state().schemesUnset++;
    return 0;
  };
  o.ConfigureEnvironment = [](char*, void*) { return 0; };
  o.GetFieldColumnByIDs = [](char*, void* h, int, int, int count, const int* ids, const char* field,
                             const char** values) {
    Handle* fh = static_cast<Handle*>(h);
    fh->column.clear();
    for (int i = 0; i < count; i++) {
      const Record* r = byId(ids[i]);
      fh->column.push_back(!r ? "" : std::string(field) == "TITLE" ? r->title : r->key);
    }
    for (int i = 0; i < count; i++) values[i] = fh->column[static_cast<size_t>(i)].c_str();
    return 0;
  };
  // Groups every record by its KEY cut to the prefix (all records match);
  // the words and conditions are kept for the tests.
  o.CountFieldValues = [](char* err, void* h, int, int, bool titleOnly, const char*, const char*, const char*,
                          const char*, const char*, const char* const* cond, int condCount, const char* words,
                          const char*, const char* field, int prefix, int* groups, const char*** values,
                          const int** counts, int* total) {
    {
      State& s = state();
      std::lock_guard<std::mutex> g(s.lock);
      if (!s.failText.empty()) return fail(err, s.failText.c_str());
      s.lastConditions = cond ? std::to_string(condCount) : "none";
      for (int i = 0; cond && i < condCount; i++) s.lastConditions += std::string("|") + cond[i];
      s.lastConditions += std::string("|") + words + "|" + field;
      s.lastFlag = titleOnly;
    }
    Handle* fh = static_cast<Handle*>(h);
    std::map<std::string, int> byValue;
    for (const Record& r : records()) byValue[r.key.substr(0, prefix > 0 ? (size_t)prefix : std::string::npos)]++;
    fh->column.clear();
    fh->counts.clear();
    for (const auto& [v, n] : byValue) {
      fh->column.push_back(v);
      fh->counts.push_back(n);
    }
    fh->groupValues.clear();
    for (const std::string& v : fh->column) fh->groupValues.push_back(v.c_str());
    *groups = (int)byValue.size();
    *values = fh->groupValues.data();
    *counts = fh->counts.data();
    *total = (int)records().size();
    return 0;
  };
  // Each field grouped as CountFieldValues groups, KEY for TITLE's sake
  // too (all records match); the fields and prefixes are kept for the
  // tests.
  o.CountFieldGroups = [](char* err, void* h, int, int, bool, const char*, const char*, const char*, const char*,
                          const char*, const char* const*, int, const char* words, const char*, int fieldCount,
                          const char* const* fields, const int* prefixes, int* groups, const char*** values,
                          const int** counts, int* total) {
    {
      State& s = state();
      std::lock_guard<std::mutex> g(s.lock);
      if (!s.failText.empty()) return fail(err, s.failText.c_str());
      s.lastConditions = words;
      for (int f = 0; f < fieldCount; f++) s.lastConditions += "|" + std::string(fields[f]) + ":" + std::to_string(prefixes[f]);
    }
    Handle* fh = static_cast<Handle*>(h);
    fh->fieldColumns.assign((size_t)fieldCount, {});
    fh->fieldCounts.assign((size_t)fieldCount, {});
    fh->fieldValues.assign((size_t)fieldCount, {});
    for (int f = 0; f < fieldCount; f++) {
      std::map<std::string, int> byValue;
      for (const Record& r : records())
        byValue[r.key.substr(0, prefixes[f] > 0 ? (size_t)prefixes[f] : std::string::npos)]++;
      for (const auto& [v, n] : byValue) {
        fh->fieldColumns[(size_t)f].push_back(v);
        fh->fieldCounts[(size_t)f].push_back(n);
      }
      for (const std::string& v : fh->fieldColumns[(size_t)f]) fh->fieldValues[(size_t)f].push_back(v.c_str());
      groups[f] = (int)byValue.size();
      values[f] = fh->fieldValues[(size_t)f].data();
      counts[f] = fh->fieldCounts[(size_t)f].data();
    }
    *total = (int)records().size();
    return 0;
  };
  o.GetItemCount = [](char* err, void*, int, int table, int* count) {
    if (table == kLoggingTable) {
      writeLog("count of the logging table: start", true, true);
      gate();
      writeLog("count of the logging table: end", true, true);
    }
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.failText.empty()) return fail(err, s.failText.c_str());
    *count = 3;
    return 0;
  };
  o.RequestStarts = [](bool nextIsSearch) { locked([&](State& s) {
                                              s.searchNext.push_back(nextIsSearch);
                                              return 0;
                                            }); };
  o.RunScript = [](char*, char* answer, const char* script) {
    gate();
    if (answer) snprintf(answer, HS_SCRIPT_ANSWER_SIZE, "ran %s", script);
    state().scriptsDone++;
    return 0;
  };
  o.LabelItemByID = [](char*, void*, int, int, int, const char*, bool on) {
    std::lock_guard<std::mutex> g(state().lock);
    state().lastFlag = on;
    return 0;
  };
  o.LabelItemByKey = [](char*, void*, int, int, const char*, const char*, bool on) {
    std::lock_guard<std::mutex> g(state().lock);
    state().lastFlag = on;
    return 0;
  };
  o.GetLabelList = [](char*, void* h, int* count, const char*** a, const char*** b, const char*** c) {
    static const char* names[] = {"work", "home", "later"};
    static const char* descriptions[] = {"for work", "", "read later"};
    static const char* numbers[] = {"1", "2", "3"};
    (void)h;
    *count = 3;
    *a = names;
    *b = descriptions;
    *c = numbers;
    return 0;
  };
  o.GetLabelByLabelNO = [](char* err, void*, int number, const char** a, const char** b, const char** c) {
    if (number != 2) return fail(err, "doesnot exist");
    *a = "home";
    *b = "";
    *c = "2";
    return 0;
  };
  o.SetLabel = [](char*, void*, const char* name, const char*) {
    writeLog(std::string("label set: ") + name, true, true);
    return 0;
  };
  o.DeleteLabel = [](char*, void*, const char*) { return 0; };
  // The item requests read an index that holds no item, so that no
  // desktop program is ever started (hs-items-fake.h binds one that does).
  o.ItemRecordsFor = [](char*, void*) -> std::unique_ptr<ItemRecords> { return std::make_unique<NoItems>(); };
  return o;
}

// The server on a free port in a scratch registry whose pass phrase setting
// is pass (none when null), with the fake behind it.
struct ServerScope {
  TqvScratchDir scratch;  // fresh, so no earlier run's settings reach the server
  int port = 0;
  std::string error, root;  // root: the program folder (its log in temp/hwz.log)
  bool ok = false;
  explicit ServerScope(bool allowScript = false, const char* pass = HS_PASS_DEFAULT) {
    if (!scratch.make("hs")) return;
    root = scratch.path();
    if (mkdir((root + "/temp").c_str(), 0755) != 0) return;
    reg_set_root(root.c_str());
    reg_set_durable(0);
    setProgramFolder(root);
    uint32_t on = allowScript ? 1 : 0;
    reg_set_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_SCRIPT_VALUE, REG_DWORD, &on, sizeof on);
    if (pass) reg_set_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PASS_VALUE, REG_SZ, pass, strlen(pass) + 1);
    HsIndexOps o = ops();
    hsSetOps(&o);
    char err[HS_ERROR_SIZE];
    ok = DM_StartDaemon(err, 0) == 0;
    if (!ok) error = err;
    port = hsServerStats().port;
  }
  ~ServerScope() {
    openGate();
    if (ok) DM_KillDaemon();
    hsSetOps(nullptr);
    // Nothing may write into the folder once it is removed.
    setProgramFolder("");
    reg_set_root(nullptr);
  }
};

// --- raw bytes -----------------------------------------------------------

inline std::string be32(int32_t v) {
  uint32_t n = htonl(static_cast<uint32_t>(v));
  return std::string(reinterpret_cast<const char*>(&n), 4);
}

inline std::string str(const std::string& s) { return be32(static_cast<int32_t>(s.size())) + s + std::string(1, '\0'); }

inline std::string pass(const char* phrase = HS_PASS_DEFAULT) { return std::string(phrase, 12) + std::string(1, '\0'); }

// A whole request: length, pass phrase, code, arguments.
inline std::string request(int32_t code, const std::string& args = "", const char* phrase = HS_PASS_DEFAULT) {
  std::string body = pass(phrase) + be32(code) + args;
  return be32(static_cast<int32_t>(body.size())) + body;
}

inline int connectTo(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

inline bool sendBytes(int s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer closes or wait_ms of real time pass without data.
inline std::string readAll(int s, int wait_ms = 5000) {
  std::string out;
  char buf[65536];
  for (;;) {
    struct pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Reads exactly n bytes (or what came before the close).
inline std::string readN(int s, size_t n, int wait_ms = 5000) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    struct pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    ssize_t r = recv(s, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

// One request on a new connection: everything the server wrote.
inline std::string roundTrip(int port, const std::string& bytes) {
  int s = connectTo(port);
  if (s < 0) return "<no connection>";
  sendBytes(s, bytes);
  std::string out = readAll(s);
  close(s);
  return out;
}

inline std::string failure(const std::string& text) {
  return be32(static_cast<int32_t>(text.size() + 9)) + be32(1) + str(text);
}

inline int32_t intAt(const std::string& s, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= s.size()) memcpy(&v, s.data() + at, 4);
  return static_cast<int32_t>(ntohl(v));
}

// A handle value made over a new connection, or -1.
inline int32_t createHandle(int port) {
  std::string r = roundTrip(port, request(HS_CREATE_HANDLE));
  return r.size() == 15 && intAt(r, 4) == 0 ? intAt(r, 8) : -1;
}

}  // namespace hsfake

#endif
