/*
 * Checks the byte layouts that the launcher, indexer and web server exchange, with no socket
 * involved. Records are built by the ipcEncode functions or by hand as raw strings, then passed to
 * ipcDecode, which picks a layout from the receiver and the code and returns 0 or -1. The decoded
 * fields land in an IpcRecord, which several tests reuse, so a later check also shows that old
 * values were overwritten.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <string>

#include "platform/ipc/ipc-records.h"

namespace {

TEST(IpcRecords, LaunchTokenIsElevenPrintableCharactersWithoutBlanks) {
  ASSERT_EQ(strlen(kLaunchToken), 11u);
  // The cast matters because isgraph is undefined for negative values, which a plain char may
  // hold. isgraph also rejects the space, which isprint would let through.
  for (const char* p = kLaunchToken; *p; p++) EXPECT_TRUE(isgraph((unsigned char)*p)) << *p;
}

// Each code's layout is taken only at its own size: a record one byte
// short or long is refused, so no receiver reads past what was sent.
TEST(IpcRecords, DecoderTakesOnlyTheSizeOfEachCodesLayout) {
  struct Case {
    // The receiver is part of the key: IPC_EXIT is a 769-byte text record for the indexer but a
    // 4-byte integer for the web server. IPC_QUIT to the launcher is the exception to the size
    // rule, taken at 0 and at 9000 bytes.
    IpcReceiver to;
    uint32_t code;
    size_t size;
    bool taken;
  } cases[] = {
      {IpcReceiver::Launcher, IPC_PONG, 4, true},
      {IpcReceiver::Launcher, IPC_PONG, 3, false},
      {IpcReceiver::Launcher, IPC_CHILD_FAILED, 5, false},
      {IpcReceiver::Launcher, IPC_CHILD_FAILED, 0, false},
      {IpcReceiver::Launcher, IPC_SETTINGS_CHANGED, 260, true},
      {IpcReceiver::Launcher, IPC_RESET_INDEX, 259, false},
      {IpcReceiver::Launcher, IPC_ECHO_REPLY, 769, true},
      {IpcReceiver::Launcher, IPC_CONFIGURE_FAILED, 768, false},
      {IpcReceiver::Launcher, IPC_QUIT, 0, true},
      {IpcReceiver::Launcher, IPC_QUIT, 9000, true},
      {IpcReceiver::Indexer, IPC_EXIT, 769, true},
      {IpcReceiver::Indexer, IPC_EXIT, 4, false},
      {IpcReceiver::Indexer, IPC_PING, 4, true},
      {IpcReceiver::Indexer, IPC_SERVER_START_FAILED, 769, false},
      {IpcReceiver::Indexer, IPC_CONFIGURE, 770, false},
      {IpcReceiver::WebServer, IPC_EXIT, 4, true},
      {IpcReceiver::WebServer, IPC_EXIT, 769, false},
      {IpcReceiver::WebServer, IPC_OPEN_ITEM_BY_ID, 12, true},
      {IpcReceiver::WebServer, IPC_OPEN_FOLDER_BY_ID, 11, false},
      {IpcReceiver::WebServer, IPC_ATTACH_TO_MAIL_BY_ID, 13, false},
  };
  for (const Case& c : cases) {
    // Zero bytes are valid content for these fixed layouts, so the size alone decides each case.
    std::string data(c.size, '\0');
    IpcRecord r;
    EXPECT_EQ(ipcDecode(c.to, c.code, data.data(), data.size(), &r), c.taken ? 0 : -1)
        << "code " << c.code << " size " << c.size;
  }
}

TEST(IpcRecords, TextsAreCutOnTheWayOutAndTerminatedOnTheWayIn) {
  std::string longArg(300, 'x');
  std::string rec = ipcEncodeText(longArg.c_str(), "b", "msg");
  ASSERT_EQ(rec.size(), IPC_TEXT_BYTES);
  IpcRecord r;
  ASSERT_EQ(ipcDecode(IpcReceiver::Launcher, IPC_ECHO_REPLY, rec.data(), rec.size(), &r), 0);
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.message, "msg");
  // 300 characters are cut to 255, which leaves the last of the field's 256 bytes for the
  // terminator.
  EXPECT_EQ(r.arg1, std::string(255, 'x'));
  EXPECT_EQ(r.arg2, "b");

  // A peer that fills every byte: each field still ends inside its 256.
  std::string hostile(IPC_TEXT_BYTES, 'A');
  ASSERT_EQ(ipcDecode(IpcReceiver::Indexer, IPC_ECHO, hostile.data(), hostile.size(), &r), 0);
  EXPECT_EQ(r.message.size(), 255u);
  EXPECT_EQ(r.arg1.size(), 255u);
  EXPECT_EQ(r.arg2.size(), 255u);
  EXPECT_EQ(r.arg2, std::string(255, 'A'));

  // No sender sets the flag unless it has a message.
  rec = ipcEncodeText("", "");
  ASSERT_EQ(ipcDecode(IpcReceiver::Indexer, IPC_STOP_INDEXING, rec.data(), rec.size(), &r), 0);
  EXPECT_FALSE(r.flag);
  // Comparing the whole record shows that the unused bytes of each field are zero too, not just
  // the first.
  EXPECT_EQ(rec, std::string(IPC_TEXT_BYTES, '\0'));
}

TEST(IpcRecords, IntAndItemRecordsRoundTrip) {
  std::string rec = ipcEncodeInt(-78432);
  IpcRecord r;
  ASSERT_EQ(ipcDecode(IpcReceiver::Launcher, IPC_CHILD_FAILED, rec.data(), rec.size(), &r), 0);
  EXPECT_EQ(r.value, -78432);
  // -78432 is 0xFFFECDA0, so its lowest byte, 0xa0, comes first. Without the cast a signed char
  // would compare as -96.
  EXPECT_EQ((unsigned char)rec[0], 0xa0);  // little-endian on the wire

  rec = ipcEncodeItem(3, 7, 123456);
  ASSERT_EQ(ipcDecode(IpcReceiver::WebServer, IPC_OPEN_ITEM_BY_ID, rec.data(), rec.size(), &r), 0);
  EXPECT_EQ(r.volume, 3);
  EXPECT_EQ(r.table, 7);
  EXPECT_EQ(r.record, 123456);

  rec = ipcEncodeItemKey(1, 2, "/home/u/문서.txt");
  ASSERT_EQ(ipcDecode(IpcReceiver::WebServer, IPC_OPEN_ITEM_BY_KEY, rec.data(), rec.size(), &r), 0);
  EXPECT_EQ(r.key, "/home/u/문서.txt");
  // r still held 123456 from the decode above, so 0 shows that a key record resets the number.
  EXPECT_EQ(r.record, 0);
}

TEST(IpcRecords, KeyRecordsMustBeTerminatedAndBounded) {
  IpcRecord r;
  // Appending "abc" to a std::string leaves out its terminator, so the key runs to the record's
  // last byte.
  std::string unterminated = ipcEncodeItem(1, 2, 0) + "abc";
  EXPECT_EQ(ipcDecode(IpcReceiver::WebServer, IPC_OPEN_ITEM_BY_KEY, unterminated.data(),
                      unterminated.size(), &r),
            -1);
  // The 12-byte head alone has no key, not even an empty one with its terminator.
  std::string bare = ipcEncodeItem(1, 2, 0);
  EXPECT_EQ(ipcDecode(IpcReceiver::WebServer, IPC_OPEN_ITEM_BY_KEY, bare.data(), bare.size(), &r),
            -1);
  // The limit counts the terminator: IPC_ITEM_KEY_MAX characters plus the zero byte are one byte
  // too many.
  std::string huge = ipcEncodeItem(1, 2, 0) + std::string(IPC_ITEM_KEY_MAX, 'k') + '\0';
  EXPECT_EQ(ipcDecode(IpcReceiver::WebServer, IPC_OPEN_ITEM_BY_KEY, huge.data(), huge.size(), &r),
            -1);
  // The encoder cuts a key that long, so what it sends is always taken.
  std::string cut = ipcEncodeItemKey(1, 2, std::string(IPC_ITEM_KEY_MAX + 10, 'k').c_str());
  ASSERT_EQ(ipcDecode(IpcReceiver::WebServer, IPC_OPEN_ITEM_BY_KEY, cut.data(), cut.size(), &r), 0);
  EXPECT_EQ(r.key.size(), IPC_ITEM_KEY_MAX - 1);
}

TEST(IpcRecords, UnknownCodesToTheIndexerStillCarryTheirArguments) {
  std::string rec = ipcEncodeText("a1", "a2");
  IpcRecord r;
  ASSERT_EQ(ipcDecode(IpcReceiver::Indexer, 4242, rec.data(), rec.size(), &r), 0);
  EXPECT_EQ(r.kind, IpcRecordKind::Unknown);
  EXPECT_EQ(r.arg1, "a1");
  // Two bytes fit no text layout, yet an unknown code is still accepted. The "a1" of the previous
  // decode must be gone from r.
  ASSERT_EQ(ipcDecode(IpcReceiver::Indexer, 4242, "xy", 2, &r), 0);
  EXPECT_EQ(r.arg1, "");
}

}  // namespace
