// The item commands; see tqvs-items.h.
#include "server/tqvs-items.h"

#include <string.h>

#include "sys/sy-bytes.h"
#include "websupport/qc-log.h"

// SearchServer::handle uses this to send a record to the item thread instead of answering it on
// the loop. ItemWorker::carryOut has no case for IPC_ATTACH_TO_MAIL_BY_ID but takes it as the
// default, so a code added here also needs a case there.
bool isItemCommand(uint32_t code) {
  return code == IPC_OPEN_ITEM_BY_ID || code == IPC_OPEN_ITEM_BY_KEY ||
         code == IPC_OPEN_FOLDER_BY_ID || code == IPC_ATTACH_TO_MAIL_BY_ID;
}

// Fills out only after the decoder has accepted the record; on -1 the caller's command is
// unchanged.
int parseItemCommand(uint32_t code, const std::string& record, ItemCommand* out) {
  IpcRecord r;
  if (!isItemCommand(code) ||
      ipcDecode(IpcReceiver::WebServer, code, record.data(), record.size(), &r) != 0)
    return -1;
  out->code = code;
  out->volume = r.volume;
  out->table = r.table;
  out->id = r.record;
  out->key = r.key;
  return 0;
}

// The thread starts inside the initialiser list. thread_ is declared last in the class, so the
// lock, the queue and the flag that run() reads already exist by then.
ItemWorker::ItemWorker(ShellIndex& index) : index_(index), thread_([this] { run(); }) {}

ItemWorker::~ItemWorker() { stop(); }

void ItemWorker::queue(const ItemCommand& command) {
  std::lock_guard<std::mutex> g(lock_);
  pending_.push_back(command);
  wake_.notify_one();
}

// May be called again, as the destructor does after an explicit stop: the second call finds
// nothing to join.
void ItemWorker::stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void ItemWorker::run() {
  for (;;) {
    ItemCommand command;
    {
      std::unique_lock<std::mutex> g(lock_);
      wake_.wait(g, [this] { return stopping_ || !pending_.empty(); });
      // Tested before the queue, so commands still pending at stop are dropped.
      if (stopping_) return;
      command = pending_.front();
      pending_.pop_front();
    }
    // Runs with the lock released; otherwise queue() would block the loop thread for as long as
    // the index call takes.
    carryOut(command);
  }
}

void ItemWorker::carryOut(const ItemCommand& c) {
  char errbuf[INDEX_ERRBUF_SIZE] = "";
  IndexHandle handle = INDEX_NO_HANDLE;
  if (index_.createHandle(errbuf, &handle) != 0) {
    qc_log_print(0, "--- %s\n", errbuf);
    return;
  }
  int rc;
  switch (c.code) {
    case IPC_OPEN_ITEM_BY_ID:
      rc = index_.openItemByID(errbuf, handle, c.volume, c.table, c.id);
      break;
    case IPC_OPEN_ITEM_BY_KEY:
      rc = index_.openItemByKey(errbuf, handle, c.volume, c.table, c.key);
      break;
    case IPC_OPEN_FOLDER_BY_ID:
      rc = index_.openUpperFolderByID(errbuf, handle, c.volume, c.table, c.id);
      break;
    default:
      rc = index_.attachFileToMailByID(errbuf, handle, c.volume, c.table, c.id);
      break;
  }
  // A buffer of its own, so a failing destroyHandle cannot overwrite the command's error before it
  // is logged.
  char destroyErr[INDEX_ERRBUF_SIZE] = "";
  int drc = index_.destroyHandle(destroyErr, handle);
  if (rc != 0) qc_log_print(0, "--- %s\n", errbuf);
  if (drc != 0) qc_log_print(0, "--- %s\n", destroyErr);
}
