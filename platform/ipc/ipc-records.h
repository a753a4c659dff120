// The records that the product's programs send to each other's windows
// (platform/window/win-socket.h carries them), their command codes, the
// plain messages and the launch token.
//
// Record layouts (the data part of a WM_COPYDATA; all little-endian):
//   IpcIntMessage     4 bytes   int32 value (0 when the sender has none)
//   IpcTextMessage  769 bytes   byte 0 flag (non-zero: the message text
//                               holds a text); 1-256 message text; 257-512
//                               argument 1; 513-768 argument 2; each text
//                               NUL-terminated, at most 255 characters
//   IpcNoticeMessage 260 bytes  all zero; the receiver ignores them
//   IpcItemMessage   12 bytes   int32 volume id, table id, record id; for
//                               IPC_OPEN_ITEM_BY_KEY a NUL-terminated key
//                               follows from byte 12 (the record id is not
//                               read)
//
// Invariants: every record comes from a peer and is hostile until decoded.
// The decoder takes only the size its code expects for the receiving
// window (a record of another size is ignored, never read past its end),
// and every text it hands out ends with a NUL inside its 256 bytes, whatever
// the peer sent. Encoders clear the whole record first and cut each text to
// 255 characters, so no stale byte is ever sent.
#ifndef PLATFORM_IPC_IPC_RECORDS_H
#define PLATFORM_IPC_IPC_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The launch token: the whole argument text with which the launcher starts
// the indexer host and its children. It is not a secret and authenticates
// nothing (it is visible in /proc/<pid>/cmdline); the window sockets' owner
// check does that. It only keeps a program started by hand from running as
// a child of the product.
constexpr char kLaunchToken[] = "TQVhost-k7Q";
static_assert(sizeof kLaunchToken - 1 == 11, "the launch token is 11 characters");

// Window titles (a window is the socket "<runtime>/<title>.sock").
constexpr char kLauncherWindow[] = "TQV";
constexpr char kIndexerWindow[] = "TQV-I";
constexpr char kWebServerWindow[] = "TQV-S";
constexpr char kFileManagerWindow[] = "TQV-FU";

// Single-instance names (an flock on "<runtime>/<name>.lock").
constexpr char kLauncherMutex[] = "MUTEX_TQV";
constexpr char kIndexerMutex[] = "TQV-I";
constexpr char kWebServerMutex[] = "TQV-S";
constexpr char kUpdaterMutex[] = "TQV-U";
constexpr char kLauncherStartMutex[] = "MUTEX_TQV-S";

// Command codes (the record's dwData).
enum : uint32_t {
  IPC_SETTINGS_CHANGED = 0,
  IPC_RESET_INDEX = 1,
  IPC_QUIT = 100,
  IPC_OPEN_ITEM_BY_ID = 300,
  IPC_OPEN_ITEM_BY_KEY = 301,
  IPC_OPEN_FOLDER_BY_ID = 302,
  IPC_ATTACH_TO_MAIL_BY_ID = 304,
  IPC_UNLOCKED = 999,
  IPC_PING = 2000,
  IPC_PONG = 2001,
  IPC_EXIT = 2002,
  IPC_QUERY_INDEXING = 2003,
  IPC_INDEXING_STATE = 2004,
  IPC_ECHO = 5005,
  IPC_ECHO_REPLY = 5006,
  IPC_CONFIGURE_FAILED = 5009,
  IPC_CONFIGURE = 5010,
  IPC_RECREATE_VOLUME = 5011,
  IPC_FORCE_INDEXING = 6000,
  IPC_STOP_INDEXING = 6001,
  IPC_REFRESH_INDEXING = 6002,
  IPC_RUN_MAO = 6405,
  IPC_RUN_MAO_2 = 9600,
  IPC_CHILD_FAILED = 51236,
  IPC_ENGINE_BIND_FAILED = 78431,
  IPC_INDEXER_BIND_FAILED = 78432,
  IPC_SERVER_START_FAILED = 93827,
  IPC_WEB_BIND_FAILED = 93830,
};

// Plain messages (no data; the record's message field, win-socket.h).
enum : uint32_t {
  WM_CLOSE_MSG = 0x0010,
  WM_ENDSESSION_MSG = 0x0016,
  WM_APP_QUIT = 0xB062,
  WM_APP_FU_RELOAD = 33772,
  WM_APP_FU_QUIT = 33773,
};

// Record sizes.
constexpr size_t IPC_INT_BYTES = 4;
constexpr size_t IPC_TEXT_BYTES = 769;
constexpr size_t IPC_TEXT_FIELD = 256;
constexpr size_t IPC_NOTICE_BYTES = 260;
constexpr size_t IPC_ITEM_BYTES = 12;
// The longest key an item record may carry.
constexpr size_t IPC_ITEM_KEY_MAX = 4096;

// The receiving windows whose codes the decoder knows.
enum class IpcReceiver { Launcher, Indexer, WebServer };

// The layout a code carries to a receiver.
enum class IpcRecordKind { Any, Int, Text, Notice, Item, ItemKey, Unknown };

// The layout of code to receiver; Unknown for a code the receiver does not
// handle (the indexer host still reads such a record as text, to answer it
// with its error text).
IpcRecordKind ipcRecordKind(IpcReceiver receiver, uint32_t code);

// A decoded record: the fields its kind carries, the rest zero or empty.
struct IpcRecord {
  IpcRecordKind kind = IpcRecordKind::Any;
  int32_t value = 0;
  bool flag = false;
  std::string message, arg1, arg2;  // text records
  int32_t volume = 0, table = 0, record = 0;
  std::string key;  // IPC_OPEN_ITEM_BY_KEY
};

// Decodes the data of code sent to receiver: 0 with *out, or -1 when its
// size is not the size the code's layout has (the record is to be ignored).
int ipcDecode(IpcReceiver receiver, uint32_t code, const void* data, size_t size, IpcRecord* out);

// Encoders: the record bytes, ready for win_send_copydata.
std::string ipcEncodeInt(int32_t value);
// A text record with the two arguments; with a message, the flag is set and
// the message text holds it.
std::string ipcEncodeText(const char* arg1, const char* arg2, const char* message = nullptr);
std::string ipcEncodeNotice();
std::string ipcEncodeItem(int32_t volume, int32_t table, int32_t record);
// The key is cut to IPC_ITEM_KEY_MAX - 1 bytes.
std::string ipcEncodeItemKey(int32_t volume, int32_t table, const char* key);

#endif
