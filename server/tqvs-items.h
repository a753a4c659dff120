// The item commands of TQV-S's window (open an item by id or by key, open
// its folder, attach it to a new mail): checked on the loop thread, then
// carried out one after another on a thread of their own, so that the
// loop answers IPC_PING and IPC_EXIT while an index call is under way.
//
// Records: IpcItemMessage (platform/ipc/ipc-records.h), read by its one
// checking decoder; a record of the wrong size, or a 301 record without a
// zero byte after offset 12, is refused and never queued.
#ifndef SERVER_TQVS_ITEMS_H
#define SERVER_TQVS_ITEMS_H

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ipc/ipc-records.h"
#include "server/tqvs-index.h"

bool isItemCommand(uint32_t code);

struct ItemCommand {
  uint32_t code = 0;
  int32_t volume = 0, table = 0, id = 0;
  std::string key;
};

// 0 with the command read from the record, -1 when it is refused.
int parseItemCommand(uint32_t code, const std::string& record, ItemCommand* out);

// Not copyable; stop() (or the destructor) waits for the command under way.
class ItemWorker {
 public:
  explicit ItemWorker(ShellIndex& index);
  ~ItemWorker();
  ItemWorker(const ItemWorker&) = delete;
  ItemWorker& operator=(const ItemWorker&) = delete;
  void queue(const ItemCommand& command);
  void stop();

 private:
  void run();
  void carryOut(const ItemCommand& command);

  ShellIndex& index_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<ItemCommand> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

#endif
