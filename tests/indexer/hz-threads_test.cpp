// Connection threads on handles of their own, on a real local engine:
// labels made and attached at once get unique numbers and none is lost,
// and one new key written at once is inserted once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "indexer/hz-locks.h"
#include "tests/indexer/hz-install.h"

namespace {

// It is also the count of labels the first test expects: t0 to t7 share the numbers 0 to 7, in
// whatever order the threads come.
constexpr int kThreads = 8;

class Threads : public Installed {};

TEST_F(Threads, LabelsGetUniqueNumbersAndNoneIsLost) {
  store(0, 0, "/home/u/shared.txt", "TITLE", {"shared"});
  int item = rowOf(0, 0, "/home/u/shared.txt");
  ASSERT_GE(item, 0) << err_;
  std::vector<std::thread> threads;
  // Failures are counted here and asserted after the join, because an ASSERT inside a thread would
  // only leave its lambda and the test would go on.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      char err[HWZI_ERRBUF_SIZE];
      HwziHandle* h = nullptr;
      if (HWZI_CreateHandle(err, &h) != 0) {
        ++failures;
        return;
      }
      std::string name = "t" + std::to_string(t);
      if (HWZI_SetLabel(err, h, name.c_str(), "") != 0 || HWZI_LabelItemByID(err, h, 0, 0, item, name.c_str(), 0) != 0)
        ++failures;
      HWZI_DestroyHandle(err, h);
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(failures.load(), 0);
  std::set<std::string> names;
  // Numbers must run from 0 without a gap: a lost label fails the lookup of its number, and one
  // label under two numbers leaves the set below short.
  for (int number = 0; number < kThreads; ++number) {
    char* name = nullptr;
    ASSERT_EQ(HWZI_GetLabelByLabelNO(err_, handle_, number, &name, nullptr, nullptr), 0) << number << ": " << err_;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads));
  char* values[1] = {};
  int lengths[1] = {};
  ASSERT_EQ(HWZI_GetByID(err_, handle_, 0, 0, item, "LABEL", values, lengths), 0) << err_;
  std::set<std::string> attached;
  std::string list = values[0];
  // Names are split at single spaces. For "t3 t0" the first pass takes 0 to 2 and moves to 3, the
  // second finds no space, takes the rest and ends the loop.
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    attached.insert(list.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(attached.size(), static_cast<size_t>(kThreads)) << list;
}

TEST_F(Threads, OneNewKeyWrittenAtOnceIsInsertedOnce) {
  // The test and the write wait for the indexers' write lock.
  std::atomic<bool> done{false};
  // Declared outside the block so that it is joined after the lock is released; a join under the
  // lock would wait forever for a writer that needs it.
  std::thread writer;
  {
    std::lock_guard<std::timed_mutex> held(indexWriteMutex);
    writer = std::thread([&] {
      char err[HWZI_ERRBUF_SIZE];
      HwziHandle* h = nullptr;
      HWZI_CreateHandle(err, &h);
      std::string title = "w";
      char* v[] = {title.data()};
      int l[] = {1};
      HWZI_SetItemByKey(err, h, 0, 0, "/home/u/held.txt", "TITLE", v, l);
      HWZI_DestroyHandle(err, h);
      done = true;
    });
    // Gives the writer time to reach the lock. A thread that starts late also leaves done false,
    // so a slow machine cannot fail this check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load()) << "the key was tested and written without the write lock";
  }
  writer.join();
  EXPECT_TRUE(done.load());

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      char err[HWZI_ERRBUF_SIZE];
      HwziHandle* h = nullptr;
      HWZI_CreateHandle(err, &h);
      std::string title = "v" + std::to_string(t);
      char* v[] = {title.data()};
      int l[] = {static_cast<int>(title.size())};
      HWZI_SetItemByKey(err, h, 0, 0, "/home/u/new.txt", "TITLE", v, l);
      HWZI_DestroyHandle(err, h);
    });
  for (auto& th : threads) th.join();
  int ids[4], filled = 0, total = 0;
  unsigned int ranks[4];
  ASSERT_EQ(HWZI_SubmitQuery(err_, handle_, 0, 0, ids, ranks, &filled, &total, nullptr, 0, 0, 4,
                             "KEY = '/home/u/new.txt'", ""),
            0)
      << err_;
  // Whichever title won is left open; eight writes to one key must leave one row.
  EXPECT_EQ(total, 1);
}

}  // namespace
