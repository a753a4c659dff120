// Threads on one Outlook Express store, as the engine runs them: the bulk
// pass and the real-time thread synchronise the same store, each with its
// own table set, while a socket thread writes its messages out for opening;
// every message is recorded once and every written copy is whole. Run under
// ThreadSanitizer too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/mail/ml-writers.h"
#include "tests/indexer-mail/oe-fixture.h"

namespace {

class OeThreads : public oetest::OeIndex {};

TEST_F(OeThreads, BulkAndRealTimeSyncOneStoreWhileItsMailIsOpened) {
  folders({{2, 0, "Inbox", "Inbox.dbx"}});
  const int kMessages = 40;
  std::vector<dbxw::Message> messages;
  for (int i = 1; i <= kMessages; i++)
    messages.push_back({i, oetest::mime("s" + std::to_string(i), "body " + std::to_string(i)), 1073901600, "", true});
  std::vector<int32_t> offsets;
  std::string inbox = store("Inbox.dbx", messages, &offsets);
  std::atomic<int> results{0};
  std::atomic<bool> done{false};
  std::thread bulk([&] { results += sync({inbox}, kIndexModeBulk); });
  std::thread realTime([&] { results += sync({inbox}, kIndexModeRealTime); });
  int opened = 0, whole = 0;
  std::thread socket([&] {
    while (!done) {
      int k = opened % kMessages;
      std::string path = dir_ + "/open-" + std::to_string(opened++);
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      char err[HWZI_ERRBUF_SIZE] = "";
      if (saveEmlToFile(err, "Inbox.dbx", offsets[static_cast<size_t>(k)], k + 1, fd) == 0) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        whole += s.str() == messages[static_cast<size_t>(k)].text;
      }
      close(fd);
      unlink(path.c_str());
    }
  });
  bulk.join();
  realTime.join();
  done = true;
  socket.join();
  EXPECT_EQ(results.load(), 0);
  auto r = box("Inbox.dbx");
  EXPECT_EQ(r.size(), static_cast<size_t>(kMessages)) << log();
  std::set<std::string> ids;
  for (auto& e : r) ids.insert(e.second["M_ID"]);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kMessages));
  EXPECT_GT(opened, 0);
  EXPECT_EQ(whole, opened);
}

}  // namespace
