// Any bytes as a record a peer sends to a window: the first four bytes pick
// the code, the rest is the record, decoded for every receiving window, and
// also fed whole through a socket to the window's record reader. Checked:
// only the size a layout has is taken, every text decoded fits its field,
// and a key holds no NUL and fits its bound.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/ipc/ipc-records.h"
#include "platform/window/win-socket.h"

// The build defines NDEBUG, so the checks do not use assert.
#define CHECK(c) \
  do {           \
    if (!(c)) abort(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t code;
  memcpy(&code, data, 4);
  // Half the inputs use a code the receivers know, so that layouts are hit.
  static const uint32_t known[] = {0,    1,    100,  300,  301,   2000,  2001,  2002,
                                   2003, 2004, 5005, 5006, 5010,  6000,  51236, 78431};
  if (code & 0x80000000u) code = known[code % (sizeof known / sizeof known[0])];
  const uint8_t* rec = data + 4;
  size_t n = size - 4;
  for (IpcReceiver to : {IpcReceiver::Launcher, IpcReceiver::Indexer, IpcReceiver::WebServer}) {
    IpcRecord r;
    if (ipcDecode(to, code, rec, n, &r) != 0) continue;
    switch (r.kind) {
      case IpcRecordKind::Int:
        CHECK(n == IPC_INT_BYTES);
        break;
      case IpcRecordKind::Text:
        CHECK(n == IPC_TEXT_BYTES);
        break;
      case IpcRecordKind::Notice:
        CHECK(n == IPC_NOTICE_BYTES);
        break;
      case IpcRecordKind::Item:
        CHECK(n == IPC_ITEM_BYTES);
        break;
      case IpcRecordKind::ItemKey:
        CHECK(n > IPC_ITEM_BYTES && r.key.size() < IPC_ITEM_KEY_MAX);
        CHECK(r.key.find('\0') == std::string::npos);
        break;
      default:
        break;
    }
    for (const std::string* t : {&r.message, &r.arg1, &r.arg2}) {
      CHECK(t->size() < IPC_TEXT_FIELD);
      CHECK(t->find('\0') == std::string::npos);
    }
  }
  int sv[2];
  if (n > 0 && n <= 65536 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) == 0) {
    ssize_t w = send(sv[0], rec, n, MSG_NOSIGNAL);
    shutdown(sv[0], SHUT_WR);
    uint32_t message = 0, c = 0;
    std::string body;
    if (w > 0 && win_read_message(sv[1], 1000, &message, &c, &body) == 0)
      CHECK(body.size() <= WIN_MAX_COPYDATA && body.size() + WIN_RECORD_HEADER <= (size_t)w);
    close(sv[0]);
    close(sv[1]);
  }
  return 0;
}
