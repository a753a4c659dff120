// Threads sharing one remote link to tqv-engined: eight with kept-open
// sessions and four with one-shot sessions insert, select and fail at
// once. Every write arrives, every failure reaches the daemon's trace from
// the call's own buffer, and (under ThreadSanitizer) nothing races.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/hwzm.h"
#include "tests/hwzm-rpc/rpc_fixture.h"

namespace {

// One worker lambda runs in twelve threads at once, each with its own session, volume, table and
// error buffers; they share just the link and an atomic failure counter. The main thread creates
// the volume and table first, joins the workers, then counts the records over a fresh session and
// looks for the failure lines in the trace.
constexpr int kKept = 8;
constexpr int kOneShot = 4;
constexpr int kRecords = 15;

class Threads : public rpcfix::RemoteLink {};

TEST_F(Threads, SessionsOnOneLinkWriteReadAndFailTogether) {
  ASSERT_EQ(query("create volume by force DOCS ;use volume DOCS ;create table DOC(KEY\tstring primary,N\tint32) ;"
                  "create index DOC_N on DOC (N) ;"),
            0)
      << err_;
  std::atomic<int> failures{0};
  // Trouble is counted rather than asserted, because a fatal assertion would only leave this
  // lambda. Later steps test their pointers for null, so a failed open still reaches the
  // disconnect.
  auto work = [&](int id, bool keep) {
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    char msg[VRXC_ERROR_BUFFER_SIZE] = "";
    T_VRXC_SESSION* s = nullptr;
    T_VRXC_VOLUME* v = nullptr;
    T_VRXC_TABLE* t = nullptr;
    if ((keep ? _VRXC_Connect(err, link_, &s) : VRXC_Connect(err, link_, &s)) != 0) {
      failures++;
      return;
    }
    VRXC_BindMessage(s, msg);
    if (VRXC_OpenVolume(s, "DOCS", 3, &v) != 0 || VRXC_OpenTable(v, "DOC", &t) != 0) failures++;
    T_VRXC_TABLE* none = nullptr;
    // The failing call: its line goes to the daemon's trace.
    if (v != nullptr && VRXC_OpenTable(v, "NOPE", &none) != -1) failures++;
    for (int i = 0; t != nullptr && i < kRecords; i++) {
      std::string key = "t" + std::to_string(id) + "-" + std::to_string(i);
      std::string n = std::to_string(id);
      char* values[] = {key.data(), n.data()};
      int lengths[] = {(int)key.size(), (int)n.size()};
      if (VRXC_Insert(t, values, lengths, 1, 1) != 0) failures++;
      int ids[kRecords], got = -1, total = -1;
      std::string where = "N = " + n;
      // The condition picks out this thread's own records, so the expected number holds whatever
      // the others insert meanwhile: thread 3 must see exactly 3 matches right after its third
      // insert, when i is 2.
      if (VRXC_Select(t, ids, &got, &total, 0, kRecords, where.c_str(), nullptr, 1, 1) != 0 || got != i + 1) {
        failures++;
      }
    }
    if (t != nullptr) VRXC_CloseTable(t);
    if (v != nullptr) VRXC_CloseVolume(v);
    VRXC_Disconnect(s);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kKept + kOneShot; i++) threads.emplace_back(work, i, i < kKept);
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  T_VRXC_TABLE* t = nullptr;
  char msg[VRXC_ERROR_BUFFER_SIZE] = "";
  ASSERT_EQ(VRXC_Connect(err_, link_, &s), 0) << err_;
  VRXC_BindMessage(s, msg);
  ASSERT_EQ(VRXC_OpenVolume(s, "DOCS", 3, &v), 0) << msg;
  ASSERT_EQ(VRXC_OpenTable(v, "DOC", &t), 0) << msg;
  int count = -1;
  EXPECT_EQ(VRXC_GetRecordCount(t, &count), 0) << msg;
  // 12 threads with 15 records each: 180.
  EXPECT_EQ(count, (kKept + kOneShot) * kRecords);
  VRXC_CloseTable(t);
  VRXC_CloseVolume(v);
  VRXC_Disconnect(s);
  // One failure line a thread, each whole.
  std::string line = "VRXC_OpenTable() " + prefix() + "'NOPE' not exists.";
  ASSERT_TRUE(root_.trace_has(line));
  size_t lines = 0;
  std::string trace;
  // Finding one line does not mean all twelve have been written, so the trace is read again every
  // 50 ms for up to 10 seconds. Matching the whole text leaves out a line broken up by another
  // thread's output.
  for (int waited = 0; waited < 10000 && lines < kKept + kOneShot; waited += 50) {
    trace = root_.trace();
    lines = 0;
    for (size_t at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1)) lines++;
    if (lines < kKept + kOneShot) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(lines, static_cast<size_t>(kKept + kOneShot)) << trace;
}

}  // namespace
