// Threads on Outlook's stores, as the engine runs them: the bulk pass and
// the real-time thread synchronise one store, each with its own table set
// and reader, while a socket thread reads its messages as an opening
// does; every message is recorded once. Two Outlook readers walk one PST
// on two threads, each through its own pstread, and read the same. Run
// under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/indexer-mail/oo-fixture.h"
#include "tests/indexer-mail/pst-fixture.h"

namespace {

using ootest::entryHex;
using ootest::FakeOutlookSource;
using ootest::mailOf;

class OoThreads : public ootest::OoIndex {};

TEST_F(OoThreads, BulkAndRealTimeSyncOneStoreWhileItsMailIsRead) {
  const int kMessages = 40;
  ootest::FakeStore& s = store("Personal", '\x55');
  ootest::FakeFolder& inbox = folder(s, "Inbox", 0x8042);
  for (uint32_t i = 1; i <= kMessages; i++)
    add(inbox, 0x200004 + (i << 5), mailOf("s" + std::to_string(i), 1073901600));
  std::atomic<int> results{0};
  std::atomic<bool> done{false};
  std::thread bulk([&] { results += syncOo({"Personal"}, kIndexModeBulk); });
  std::thread realTime([&] { results += syncOo({"Personal"}, kIndexModeRealTime); });
  int read = 0, right = 0;
  std::thread socket([&] {
    FakeOutlookSource source(world_);
    source.BeginStores();
    std::string name, id, path, folderId, parent;
    if (source.NextStore(&name, &id) != 0 || source.BeginFolders() != 0 ||
        source.NextFolder(&name, &path, &folderId, &parent) != 0)
      return;
    while (!done) {
      uint32_t i = static_cast<uint32_t>(read % kMessages) + 1;
      OutlookMail m;
      read++;
      if (source.ReadMailById(entryHex(world_->stores[0].key, 0x200004 + (i << 5)), &m, 5) == 0)
        right += m.subject == "s" + std::to_string(i);
    }
  });
  bulk.join();
  realTime.join();
  done = true;
  socket.join();
  EXPECT_EQ(results.load(), 0);
  auto r = ooBox(world_->stores[0], 0x8042);
  EXPECT_EQ(r.size(), static_cast<size_t>(kMessages)) << log();
  std::set<std::string> ids;
  for (auto& e : r) ids.insert(e.second["M_ID"]);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kMessages));
  EXPECT_GT(read, 0);
  EXPECT_EQ(right, read);
}

class PstThreads : public PstFiles {};

// One reader reads ahead (several children of its own at once on a long
// folder), the other one message at a time.
TEST_F(PstThreads, TwoReadersWalkOnePstOnTwoThreads) {
  PstStore s = referencePst();
  s.folders.push_back(pstOfSize(1, 40).folders.front());
  setPstFiles(pst("ref.pst", s));
  std::map<std::string, size_t> expected = readerFolders();
  ASSERT_EQ(expected.size(), 8u);
  std::map<std::string, size_t> seen[2];
  std::vector<std::string> subjects[2];
  std::vector<std::thread> walkers;
  for (int t = 0; t < 2; t++)
    walkers.emplace_back([&, t] {
      for (int round = 0; round < 3; round++) {
        OutlookReader r;
        r.BeginStores();
        std::string store, storeId, name, path, id, parent, m;
        if (r.NextStore(&store, &storeId) != 0 || r.BeginFolders() != 0) return;
        seen[t].clear();
        subjects[t].clear();
        while (r.NextFolder(&name, &path, &id, &parent) == 0) {
          std::vector<std::string> ids;
          if (r.BeginMessages() == 0) {
            while (r.NextMessage(&m) == 0) ids.push_back(m);
            r.EndMessages();
          }
          seen[t][path] = ids.size();
          if (t == 1) r.PrefetchMails(ids, 5);
          for (const std::string& mid : ids) {
            OutlookMail mail;
            if (r.ReadMailById(mid, &mail, 5) == 0) subjects[t].push_back(mail.subject);
          }
        }
        r.EndFolders();
        r.EndStores();
      }
    });
  for (std::thread& w : walkers) w.join();
  EXPECT_EQ(seen[0], expected);
  EXPECT_EQ(seen[1], expected);
  EXPECT_EQ(subjects[0], subjects[1]);
  EXPECT_EQ(subjects[0].size(), 51u);
  EXPECT_EQ(pstChildCount(), 0);
}

}  // namespace
