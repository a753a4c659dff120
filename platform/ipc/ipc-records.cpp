/*
 * Translates between record bytes and IpcRecord. ipcDecode gets the layout from ipcRecordKind,
 * which depends on the receiver as well as the code, and reads fields only once the size fits that
 * layout. The encoders fill the same layouts into a zeroed string. No state is kept between calls.
 */
#include "platform/ipc/ipc-records.h"

#include <string.h>

#include "sys/sy-bytes.h"

namespace {

// Each receiver has its own table because a code's layout depends on who gets it: IPC_QUIT is Any
// here but Unknown to the indexer.
IpcRecordKind launcherKind(uint32_t code) {
  switch (code) {
    case IPC_SETTINGS_CHANGED:
    case IPC_RESET_INDEX:
    case IPC_UNLOCKED:
      return IpcRecordKind::Notice;
    case 2:
    case 3:
    case IPC_QUIT:
    case IPC_RUN_MAO:
    case IPC_RUN_MAO_2:
      return IpcRecordKind::Any;
    case IPC_PONG:
    case IPC_INDEXING_STATE:
    case IPC_CHILD_FAILED:
      return IpcRecordKind::Int;
    case IPC_ECHO_REPLY:
    case 5008:
    case IPC_CONFIGURE_FAILED:
      return IpcRecordKind::Text;
    default:
      return IpcRecordKind::Unknown;
  }
}

IpcRecordKind indexerKind(uint32_t code) {
  switch (code) {
    case IPC_PING:
    case IPC_ENGINE_BIND_FAILED:
    case IPC_WEB_BIND_FAILED:
    case IPC_SERVER_START_FAILED:
      return IpcRecordKind::Int;
    case IPC_EXIT:
    case IPC_QUERY_INDEXING:
    case IPC_ECHO:
    case 5007:
    case IPC_CONFIGURE:
    case IPC_RECREATE_VOLUME:
    case IPC_FORCE_INDEXING:
    case IPC_STOP_INDEXING:
    case IPC_REFRESH_INDEXING:
      return IpcRecordKind::Text;
    default:
      return IpcRecordKind::Unknown;
  }
}

IpcRecordKind webServerKind(uint32_t code) {
  switch (code) {
    case IPC_OPEN_ITEM_BY_ID:
    case IPC_OPEN_FOLDER_BY_ID:
    case IPC_ATTACH_TO_MAIL_BY_ID:
      return IpcRecordKind::Item;
    case IPC_OPEN_ITEM_BY_KEY:
      return IpcRecordKind::ItemKey;
    case IPC_PING:
    case IPC_EXIT:
      return IpcRecordKind::Int;
    default:
      return IpcRecordKind::Unknown;
  }
}

// One 256-byte text field; its last byte counts as NUL whatever was sent.
std::string textField(const unsigned char* p) {
  // A field without a NUL yields its first 255 characters, and the scan never enters the next
  // field.
  return std::string((const char*)p, strnlen((const char*)p, IPC_TEXT_FIELD - 1));
}

// Relies on the record being zeroed beforehand: at most 255 bytes are copied, so the field's last
// byte stays NUL. A null text leaves the field empty.
void putText(std::string* record, size_t at, const char* text) {
  if (text) memcpy(&(*record)[at], text, strnlen(text, IPC_TEXT_FIELD - 1));
}

// The caller must have checked for 769 bytes: one flag byte and three 256-byte fields, which start
// at 1, 257 and 513.
void decodeText(const unsigned char* p, IpcRecord* out) {
  out->flag = p[0] != 0;
  out->message = textField(p + 1);
  out->arg1 = textField(p + 1 + IPC_TEXT_FIELD);
  out->arg2 = textField(p + 1 + 2 * IPC_TEXT_FIELD);
}

}  // namespace

IpcRecordKind ipcRecordKind(IpcReceiver receiver, uint32_t code) {
  switch (receiver) {
    case IpcReceiver::Launcher:
      return launcherKind(code);
    case IpcReceiver::Indexer:
      return indexerKind(code);
    case IpcReceiver::WebServer:
      return webServerKind(code);
  }
  return IpcRecordKind::Unknown;
}

int ipcDecode(IpcReceiver receiver, uint32_t code, const void* data, size_t size, IpcRecord* out) {
  *out = IpcRecord();
  const unsigned char* p = (const unsigned char*)data;
  IpcRecordKind kind = ipcRecordKind(receiver, code);
  out->kind = kind;
  switch (kind) {
    // Accepted at whatever size it has; the data is not looked at.
    case IpcRecordKind::Any:
      return 0;
    case IpcRecordKind::Unknown:
      // The indexer host answers any code it does not know from its text
      // record; for the others an unknown code carries nothing they read.
      if (receiver == IpcReceiver::Indexer && size == IPC_TEXT_BYTES) decodeText(p, out);
      return 0;
    case IpcRecordKind::Int:
      if (size != IPC_INT_BYTES) return -1;
      out->value = (int32_t)sy_get_le32(p);
      return 0;
    case IpcRecordKind::Text:
      if (size != IPC_TEXT_BYTES) return -1;
      decodeText(p, out);
      return 0;
    case IpcRecordKind::Notice:
      return size == IPC_NOTICE_BYTES ? 0 : -1;
    case IpcRecordKind::Item:
      if (size != IPC_ITEM_BYTES) return -1;
      // Both item kinds leave the switch to share the reads below, since their first 12 bytes have
      // the same layout.
      break;
    case IpcRecordKind::ItemKey: {
      // At least one byte must follow the 12 fixed ones, so sizes 13 to 4108 pass.
      if (size <= IPC_ITEM_BYTES || size > IPC_ITEM_BYTES + IPC_ITEM_KEY_MAX) return -1;
      // The NUL must lie inside the received bytes. The key ends at the first one, whatever
      // follows it, and may be empty.
      const void* end = memchr(p + IPC_ITEM_BYTES, 0, size - IPC_ITEM_BYTES);
      if (!end) return -1;
      out->key.assign((const char*)p + IPC_ITEM_BYTES, (const char*)end);
      break;
    }
  }
  out->volume = (int32_t)sy_get_le32(p);
  out->table = (int32_t)sy_get_le32(p + 4);
  // For a keyed record the field keeps its 0.
  if (kind == IpcRecordKind::Item) out->record = (int32_t)sy_get_le32(p + 8);
  return 0;
}

std::string ipcEncodeInt(int32_t value) {
  std::string r(IPC_INT_BYTES, '\0');
  sy_put_le32(&r[0], (uint32_t)value);
  return r;
}

std::string ipcEncodeText(const char* arg1, const char* arg2, const char* message) {
  std::string r(IPC_TEXT_BYTES, '\0');
  if (message) {
    // Set for an empty message too, which tells it apart from a null one.
    r[0] = 1;
    putText(&r, 1, message);
  }
  putText(&r, 1 + IPC_TEXT_FIELD, arg1);
  putText(&r, 1 + 2 * IPC_TEXT_FIELD, arg2);
  return r;
}

std::string ipcEncodeNotice() { return std::string(IPC_NOTICE_BYTES, '\0'); }

std::string ipcEncodeItem(int32_t volume, int32_t table, int32_t record) {
  std::string r(IPC_ITEM_BYTES, '\0');
  sy_put_le32(&r[0], (uint32_t)volume);
  sy_put_le32(&r[4], (uint32_t)table);
  sy_put_le32(&r[8], (uint32_t)record);
  return r;
}

std::string ipcEncodeItemKey(int32_t volume, int32_t table, const char* key) {
  // The record id slot is still written, as 0, so that the key starts at byte 12.
  std::string r = ipcEncodeItem(volume, table, 0);
  // 4095 key bytes and the NUL make 4096, the most ipcDecode accepts.
  r.append(key, strnlen(key, IPC_ITEM_KEY_MAX - 1));
  r.push_back('\0');
  return r;
}
