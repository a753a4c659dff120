// The Outlook Express store file (.dbx) reader: opens a message store (one
// mail folder) or the folder store Folders.dbx, walks its index tree once,
// and reads one entry's information record or a message's text. It never
// writes a store. Every integer is little-endian; offsets count from the
// start of the file.
//
//   file header (only these bytes are read)
//   +0x00  16  signature: four 32-bit words (below)
//   +0xC4   4  number of index entries (signed, 0 .. 1,000,000)
//   +0xE4   4  offset of the index tree's root node
//
//   signature                                  kind
//   FE12ADCF 6F74FDC5 11D1E366 C0004E9A        0 message store
//   FE12ADCF 6F74FDC6 11D1E366 C0004E9A        2 folder store
//   36464D4A 00010003 (first two words)        "oe4 dbx", refused
//
//   index node: 24-byte header, then its entries of 12 bytes
//   +8   4  offset of the first child (walked before the entries)
//   +17  1  number of entries (signed byte, not negative)
//   +20  4  values under the first child (0 .. 1,000,000; 0: no child)
//   +24+12k  4  entry k: offset of its information record (not negative)
//   +28+12k  4  entry k: offset of the child that follows it
//   +32+12k  4  entry k: values under that child (0: no child)
//
//   information record: 12-byte header, then the body
//   +4   4  body size (0 .. 0x100000)
//   +10  1  number of items (at most 128)
//   +12     item table (4 bytes an item), then the data area
//   item: byte 0 id, bytes 1-3 a 24-bit value; id bit 7 set: the value
//   itself, else the offset of its datum in the data area (which starts
//   at body offset 4 x items)
//
//   message text block, chained from the record's text offset
//   +8   2  data length (0 .. 512)
//   +12  4  offset of the next block (0 ends the chain)
//   +16     data
//
// Invariants:
// - Every read goes through a byte source (a file read with pread, or
//   memory for fuzzing) and is checked against the source's size before it
//   is made; a read past the end or a short one fails with that step's
//   "cannot read ..." text. The file is opened O_RDONLY | O_CLOEXEC |
//   O_NONBLOCK and must be a regular file.
// - The index is walked without recursion, each node at most once: a node
//   met again (a node naming itself, a child of two parents, a loop) is
//   "wrong table index count", so no tree shape can exhaust the stack or
//   take longer than its size.
// - A record's item table must fit in its body ("wrong email-info table
//   item count"), and every datum must lie whole in the data area ("wrong
//   email-info table item value").
// - A text block chain that comes back to an offset, or holds more blocks
//   than the file has room for (size / 16), is "email block chain loops".
// - The last error is kept per thread; success leaves it unchanged.
// A handle and its items belong to one thread at a time.
#ifndef INDEXER_MAIL_ML_DBX_FILE_H
#define INDEXER_MAIL_ML_DBX_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

// Where a store's bytes come from.
class DbxSource {
 public:
  virtual ~DbxSource() = default;
  virtual int64_t size() const = 0;
  // Exactly n bytes at offset into out; false past the end or short.
  virtual bool read(int64_t offset, void* out, size_t n) = 0;
};

enum DbxKind { kDbxMessageStore = 0, kDbxFolderStore = 2 };

// An open store.
struct DbxFile {
  std::unique_ptr<DbxSource> source;
  int count = 0;
  // One information-record offset per entry; entry 0 is the one the walk
  // met last.
  std::vector<int32_t> offsets;
  int kind = -1;
};

// A FILETIME: 100-nanosecond intervals since 1601-01-01 UTC.
struct DbxFileTime {
  uint32_t low = 0, high = 0;
};

// An entry read whole: a DbxMessageItem (kind 0) or a DbxFolderItem (2).
struct DbxItem {
  virtual ~DbxItem() = default;
  int index = 0;
  uint8_t kind = 0;
};

struct DbxMessageItem : DbxItem {
  std::unique_ptr<std::string> text;  // the message, when asked for
  std::unique_ptr<std::string> item05, item08, item07, item0A, item0D, item0E, item13, item14;
  DbxFileTime time12;
  int32_t messageId = 0;
  int32_t textOffset = -1;
  int32_t flags = 0;
  std::unique_ptr<std::string> item1A, item1B, item0C;
};

struct DbxFolderItem : DbxItem {
  std::string name;       // item 0x02
  std::string storeFile;  // item 0x03
  int32_t folderId = 0;   // item 0x80
  int32_t parentId = 0;   // item 0x81
};

// The limit of a whole read's message text.
constexpr int kDbxWholeTextLimit = 0x1000000;
// Flags of dbx_get: bit 0 asks for the message text.
constexpr int kDbxWithText = 1;

// The store at path, or null with the last error set.
DbxFile* dbx_open_path(const char* path);
// The store held in memory (copied), or null: for fuzzing and tests.
DbxFile* dbx_open_memory(const void* data, size_t size);
// 0, closing the store; -1 with "close null pointer" for no handle.
int dbx_close_file(DbxFile* file);
// Entry index read whole (the message text too with kDbxWithText), or null.
DbxItem* dbx_get(DbxFile* file, int index, int flags);
// 0; 1 for null; 1 with "close wrong dbx type" for an item of no known kind.
int dbx_free_item(DbxItem* item);
// Reads the record at recordOffset of a message store: its message id, and
// each of the optional outputs asked for (the text up to textLimit bytes,
// which may pass it by less than a block; the item 0x08 text; the item
// 0x12 time). 1 on success, 0 on failure.
int dbx_read_message_info(DbxFile* file, int32_t recordOffset, int32_t* messageId, std::string* text,
                          int textLimit, std::string* item08, DbxFileTime* time12);
// The calling thread's last error ("" when none).
const char* dbx_error_text();
// Seconds since 1970-01-01 UTC, rounded toward minus infinity, in 64 bits
// (so a time past 2038 never wraps); the remaining 100-ns intervals into
// remainder when asked.
int64_t dbx_filetime_to_time(DbxFileTime time, int32_t* remainder);

#endif
