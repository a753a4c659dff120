// TQV-S's item commands (300, 301, 302, 304) carried out by its worker
// through hwzs and the real indexing socket server, whose item operations
// read fixture records and start the stub desktop programs: each program
// gets the indexed path as one argument, and a command the index refuses
// starts nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/tqvs-hwzs.h"
#include "server/tqvs-items.h"
#include "sys/sy-bytes.h"
#include "tests/indexer-socket/hs-items-fake.h"

namespace {

using namespace hsfake;

std::string record(int32_t volume, int32_t table, int32_t id, const std::string& key = "") {
  std::string r(12, '\0');
  sy_put_le32(r.data(), static_cast<uint32_t>(volume));
  sy_put_le32(r.data() + 4, static_cast<uint32_t>(table));
  sy_put_le32(r.data() + 8, static_cast<uint32_t>(id));
  return key.empty() ? r : r + key + std::string(1, '\0');
}

TEST(TqvsItems, CommandsReachTheDesktopProgramsThroughTheIndexingServer) {
  StubDesktop desk;
  ServerScope server;
  ASSERT_TRUE(server.ok) << server.error;
  bindItemRecords();
  uint32_t port = static_cast<uint32_t>(server.port);
  ASSERT_EQ(reg_set_value(nullptr, REG_HKLM, HS_INDEX_KEY, HS_PORT_VALUE, REG_DWORD, &port, sizeof port), 0);
  HwzsIndex& index = hwzsIndex();
  char err[INDEX_ERRBUF_SIZE] = "";
  ASSERT_EQ(index.initialize(err, "ABCDEFGHIJK"), 0) << err;

  const std::string open = "xdg-open\n" + desk.file + "\n--\n";
  struct {
    const char* name;
    uint32_t code;
    std::string record;
    std::string received;
  } cases[] = {
      {"open by id", IPC_OPEN_ITEM_BY_ID, record(0, 1, 5), open},
      {"open by key", IPC_OPEN_ITEM_BY_KEY, record(0, 1, 0, desk.file), open},
      {"folder by id", IPC_OPEN_FOLDER_BY_ID, record(0, 1, 5), "xdg-open\n" + desk.root + "/docs/my folder\n--\n"},
      {"attach by id", IPC_ATTACH_TO_MAIL_BY_ID, record(0, 1, 5), "xdg-email\n--attach\n" + desk.file + "\n--\n"},
      {"web address", IPC_OPEN_ITEM_BY_ID, record(2, 4, 8), "xdg-open\nhttps://example.com/a b\n--\n"},
      // Refused by the index: nothing starts, and the worker goes on to
      // the next command (whose program alone is recorded).
      {"key not in the index", IPC_OPEN_ITEM_BY_KEY, record(0, 1, 0, "/etc/passwd"), ""},
      {"history file URL", IPC_OPEN_ITEM_BY_ID, record(2, 4, 7), ""},
      {"stored mail", IPC_OPEN_ITEM_BY_ID, record(1, 3, 10), ""},
  };
  // A marker command behind each case shows when the worker has done it.
  itemRows()[{2, 4, 9}] = {"https://marker.example/", {}};
  const std::string done = "xdg-open\nhttps://marker.example/\n--\n";
  ItemCommand marker;
  ASSERT_EQ(parseItemCommand(IPC_OPEN_ITEM_BY_ID, record(2, 4, 9), &marker), 0);
  ItemWorker worker(index);
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    desk.forget();
    ItemCommand c;
    ASSERT_EQ(parseItemCommand(k.code, k.record, &c), 0);
    worker.queue(c);
    worker.queue(marker);
    std::string seen;
    for (int i = 0; i < 1000; i++) {
      seen = desk.recorded();
      if (seen.size() >= done.size() && seen.compare(seen.size() - done.size(), done.size(), done) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, k.received + done);
  }
  worker.stop();
  index.finalize(err);
}

}  // namespace
