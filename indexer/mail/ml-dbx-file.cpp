// The Outlook Express store file reader (see indexer/mail/ml-dbx-file.h).
#include "indexer/mail/ml-dbx-file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "sys/sy-bytes.h"

namespace {

// Reads a mail store in two stages. Opening checks the signature, takes the entry count and root
// offset from the header, and walks the index tree once to fill a table of record offsets. After
// that, each request reads one record, copies its items into a message or folder structure and, if
// asked, follows the chain of text blocks. A caller that already knows a record's offset can
// bypass the table. Failures pass through one helper that keeps the error text per thread, and
// handles and items go out as raw pointers that the caller gives back to the matching close or
// free function.
constexpr int32_t kMaxEntries = 1000000;
constexpr int64_t kHeaderRoot = 0xE4;
constexpr int64_t kHeaderCount = 0xC4;
constexpr size_t kSignatureSize = 16;
constexpr size_t kNodeHeader = 24;
constexpr size_t kNodeEntry = 12;
constexpr size_t kRecordHeader = 12;
constexpr int32_t kMaxBody = 0x100000;
constexpr int kMaxItems = 128;
constexpr size_t kBlockHeader = 16;
// Also sizes the block buffer in readText(), so the length check there must keep using this same
// limit.
constexpr int kMaxBlockData = 512;

constexpr uint32_t kSignatureCommon = 0xFE12ADCF;
constexpr uint32_t kSignatureMessages = 0x6F74FDC5;
constexpr uint32_t kSignatureFolders = 0x6F74FDC6;
constexpr uint32_t kSignatureTail1 = 0x11D1E366;
constexpr uint32_t kSignatureTail2 = 0xC0004E9A;
constexpr uint32_t kSignatureOe4First = 0x36464D4A;
constexpr uint32_t kSignatureOe4Second = 0x00010003;

// Item fields: the id without bit 7, which marks a value held in the item.
enum Field {
  kFieldId = 0x00,
  kFieldFlags = 0x01,
  kFieldFolderName = 0x02,
  kFieldStoreFile = 0x03,
  kFieldTextOffset = 0x04,
  kField05 = 0x05,
  kField07 = 0x07,
  kField08 = 0x08,
  kField0A = 0x0A,
  kField0C = 0x0C,
  kField0D = 0x0D,
  kField0E = 0x0E,
  kFieldTime = 0x12,
  kField13 = 0x13,
  kField14 = 0x14,
  kField1A = 0x1A,
  kField1B = 0x1B,
};
// Masking it off gives the field: id 0x84 is field 0x04 with its value in the item, id 0x04 the
// same field with its value in the data area.
constexpr uint8_t kDirect = 0x80;

thread_local std::string lastError;

// Records the text and hands back the result, so an error path is a single return. T follows the
// argument: -1 gives an int, and nullptr converts to whichever pointer type the caller returns.
template <class T>
T fail(const char* text, T result) {
  lastError = text;
  return result;
}

// Owns the descriptor from construction on and closes it when destroyed. The size is the one taken
// at open; if the file shrinks later, pread returns 0 and the read fails.
class FileSource : public DbxSource {
 public:
  FileSource(int fd, int64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { close(fd_); }
  int64_t size() const override { return size_; }
  bool read(int64_t offset, void* out, size_t n) override {
    // Comparing n with size_ - offset, after offset is known to lie within the file, avoids the
    // overflow that offset + n could cause.
    if (offset < 0 || offset > size_ || static_cast<int64_t>(n) > size_ - offset) return false;
    char* p = static_cast<char*>(out);
    while (n > 0) {
      ssize_t r = pread(fd_, p, n, offset);
      // A call interrupted by a signal has read nothing and is simply repeated; a short read
      // continues with the rest.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      offset += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }

 private:
  int fd_;
  int64_t size_;
};

class MemorySource : public DbxSource {
 public:
  MemorySource(const void* data, size_t size)
      : bytes_(static_cast<const char*>(data), static_cast<const char*>(data) + size) {}
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
  bool read(int64_t offset, void* out, size_t n) override {
    if (offset < 0 || offset > size() || static_cast<int64_t>(n) > size() - offset) return false;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) memcpy(out, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::vector<char> bytes_;
};

// Signed on purpose: a stored FFFFFFFF becomes -1, so the callers' tests for negative values catch
// oversized counts, sizes and pointers.
int32_t le32(const uint8_t* p) { return static_cast<int32_t>(sy_get_le32(p)); }

bool readInt(DbxSource& s, int64_t offset, int32_t* v) {
  uint8_t b[4];
  if (!s.read(offset, b, sizeof b)) return false;
  *v = le32(b);
  return true;
}

// Returns the store kind, or -1 with the error set. The older format is recognised by its first
// two words alone, so that it gets its own error text.
int storeKind(DbxSource& s) {
  uint8_t sig[kSignatureSize];
  if (!s.read(0, sig, sizeof sig)) return fail("unknown oe", -1);
  uint32_t w[4];
  for (int i = 0; i < 4; i++) w[i] = sy_get_le32(sig + 4 * i);
  if (w[0] == kSignatureOe4First && w[1] == kSignatureOe4Second) return fail("oe4 dbx", -1);
  if (w[0] == kSignatureCommon && w[2] == kSignatureTail1 && w[3] == kSignatureTail2) {
    if (w[1] == kSignatureMessages) return kDbxMessageStore;
    if (w[1] == kSignatureFolders) return kDbxFolderStore;
  }
  return fail("unknown oe", -1);
}

// The index walk, without recursion: a frame per node on the way down.
struct Frame {
  int64_t node;
  int entries;
  // Index of the next entry to visit; the frame is popped when it reaches entries.
  int next;
  std::vector<uint8_t> bytes;  // the entries that lie in the file
};

// Fills f.offsets from the back, with free_ as the number of slots still empty. With a count of 3,
// a first child holding one entry and a root holding two, the child's entry goes to slot 2 and the
// root's entries to slots 1 and 0. An entry's own child is walked before the next entry of the
// same node.
class IndexWalk {
 public:
  IndexWalk(DbxSource& s, DbxFile& f) : s_(s), f_(f), free_(f.count) {}

  bool run(int32_t root) {
    if (!enter(root)) return false;
    while (!stack_.empty()) {
      // This reference dies when enter() pushes a frame, since the vector may move. That is why
      // next is advanced and the entry's three values are copied out before the call, and top
      // isn't used after it.
      Frame& top = stack_.back();
      if (top.next >= top.entries) {
        stack_.pop_back();
        continue;
      }
      size_t at = static_cast<size_t>(top.next++) * kNodeEntry;
      if (at + kNodeEntry > top.bytes.size()) return fail("cannot read index structure", false);
      const uint8_t* e = top.bytes.data() + at;
      int32_t record = le32(e), child = le32(e + 4), values = le32(e + 8);
      // Must come before the write below, where --free_ would otherwise give index -1 once the
      // table is full.
      if (free_ == 0) return fail("read too many indexes", false);
      if (values < 0 || values > kMaxEntries) return fail("wrong index count", false);
      if (record < 0) return fail("wrong index pointer", false);
      f_.offsets[static_cast<size_t>(--free_)] = record;
      if (values > 0 && !enter(child)) return false;
    }
    // Slots left over would still hold offset 0, so a tree with fewer entries than the header's
    // count is refused.
    if (free_ != 0) return fail("index count doesnot match", false);
    return true;
  }

 private:
  // Reads a node's header and entries onto the stack, then its first
  // child's, and so on down: a first child is walked before its parent's
  // entries.
  bool enter(int64_t node) {
    // Each turn reads one node and moves to its first child, which replaces recursion; the walk
    // later resumes from the deepest frame.
    for (;;) {
      // A node met again would be walked again (and a loop for ever).
      if (!seen_.insert(node).second) return fail("wrong table index count", false);
      uint8_t h[kNodeHeader];
      if (!s_.read(node, h, sizeof h)) return fail("cannot read table index structure", false);
      int32_t firstValues = le32(h + 20);
      if (firstValues < 0 || firstValues > kMaxEntries) return fail("wrong table index count", false);
      // Read as a signed byte, so 0x80 and above turn negative and are refused. A node thus has at
      // most 127 entries, or 1524 bytes.
      int8_t entries = static_cast<int8_t>(h[17]);
      if (entries < 0) return fail("wrong table pointer count", false);
      Frame f{node, entries, 0, {}};
      // The entries that lie in the file, in one read; one beyond its end
      // fails when the walk reaches it.
      int64_t start = node + static_cast<int64_t>(kNodeHeader);
      int64_t room = s_.size() - start;
      size_t want = static_cast<size_t>(entries) * kNodeEntry;
      size_t have = room <= 0 ? 0 : static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(want)));
      f.bytes.resize(have);
      if (have > 0 && !s_.read(start, f.bytes.data(), have)) return fail("cannot read index structure", false);
      // Pushed before the child is read, so the child's frame lies above this one and is finished
      // first.
      stack_.push_back(std::move(f));
      // With no values below, the child pointer isn't looked at and may hold anything.
      if (firstValues == 0) return true;
      node = le32(h + 8);
    }
  }

  DbxSource& s_;
  DbxFile& f_;
  int free_;
  std::vector<Frame> stack_;
  std::unordered_set<int64_t> seen_;
};

// Owns the source until the store is complete. Each early return destroys it, which closes the
// file of a FileSource.
DbxFile* openSource(std::unique_ptr<DbxSource> source) {
  auto f = std::make_unique<DbxFile>();
  f->kind = storeKind(*source);
  if (f->kind < 0) return nullptr;
  int32_t root = 0, count = 0;
  if (!readInt(*source, kHeaderRoot, &root)) return fail("cannot get first table of indexs", nullptr);
  if (!readInt(*source, kHeaderCount, &count)) return fail("cannot get item count", nullptr);
  if (count < 0 || count > kMaxEntries) return fail("wrong item count", nullptr);
  // Count and table must be in place before the walk, which takes its number of free slots from
  // count and writes into offsets by index.
  f->count = count;
  f->offsets.assign(static_cast<size_t>(count), 0);
  // An empty store is valid, and its root offset is not followed.
  if (count > 0) {
    IndexWalk walk(*source, *f);
    if (!walk.run(root)) return nullptr;
  }
  // Moved only now, because the walk above reads through the local pointer.
  f->source = std::move(source);
  return f.release();
}

// One information record: its body and item table.
struct Record {
  std::string body;  // NUL-terminated in memory
  int items = 0;
  size_t dataStart() const { return static_cast<size_t>(items) * 4; }
  // Can't wrap below zero once readRecord() has succeeded, as it has checked that the item table
  // fits in the body.
  size_t dataSize() const { return body.size() - dataStart(); }
  uint8_t id(int i) const { return static_cast<uint8_t>(body[static_cast<size_t>(i) * 4]); }
  // Little-endian: the item bytes 84 10 02 00 give id 0x84 and value 0x000210, or 528. Twenty-four
  // bits always fit an int32_t as a non-negative number.
  uint32_t value(int i) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(body.data()) + static_cast<size_t>(i) * 4;
    return static_cast<uint32_t>(p[1]) | (static_cast<uint32_t>(p[2]) << 8) | (static_cast<uint32_t>(p[3]) << 16);
  }
  // The datum of item i, n bytes whole in the data area; null after the
  // error text when it is not.
  const uint8_t* datum(int i, size_t n) const {
    uint32_t off = value(i);
    // The first test keeps the subtraction from wrapping. With 2 items and a 20-byte body the data
    // area has 12 bytes, so a 4-byte datum at offset 9 fails because only 3 bytes are left.
    if (off >= dataSize() || n > dataSize() - off) return fail("wrong email-info table item value", nullptr);
    return reinterpret_cast<const uint8_t*>(body.data()) + dataStart() + off;
  }
  // A text datum: up to its NUL, or to the end of the data area.
  bool text(int i, std::string* out) const {
    uint32_t off = value(i);
    if (off >= dataSize()) return fail("wrong email-info table item value", false);
    const char* p = body.data() + dataStart() + off;
    // strnlen stops at the end of the data area, so a text without a NUL is taken up to there.
    out->assign(p, strnlen(p, dataSize() - off));
    return true;
  }
  // A 32-bit field held in the item or in its datum.
  bool integer(int i, int32_t* v) const {
    if (id(i) & kDirect) {
      *v = static_cast<int32_t>(value(i));
      return true;
    }
    const uint8_t* d = datum(i, 4);
    if (d == nullptr) return false;
    *v = le32(d);
    return true;
  }
  // Held in the item, the value is taken with all its 24 bits; in the data area only a single byte
  // is read.
  bool byte(int i, int32_t* v) const {
    if (id(i) & kDirect) {
      *v = static_cast<int32_t>(value(i));
      return true;
    }
    const uint8_t* d = datum(i, 1);
    if (d == nullptr) return false;
    *v = d[0];
    return true;
  }
  // For a value held in the item this succeeds without touching *t, which keeps its earlier
  // contents.
  bool filetime(int i, DbxFileTime* t) const {
    if (id(i) & kDirect) return true;  // no time held in an item
    const uint8_t* d = datum(i, 8);
    if (d == nullptr) return false;
    t->low = sy_get_le32(d);
    t->high = sy_get_le32(d + 4);
    return true;
  }
};

// Fills r and establishes what its accessors rely on: the body is fully read and holds the whole
// item table. The size is checked before the allocation, so a damaged header can't request more
// than kMaxBody bytes.
bool readRecord(DbxSource& s, int64_t offset, Record* r) {
  uint8_t h[kRecordHeader];
  if (offset < 0 || !s.read(offset, h, sizeof h)) return fail("cannot read email-info header", false);
  int32_t size = le32(h + 4);
  if (size < 0 || size > kMaxBody) return fail("wrong email-info block size", false);
  r->body.assign(static_cast<size_t>(size), '\0');
  if (size > 0 && !s.read(offset + static_cast<int64_t>(kRecordHeader), &r->body[0], static_cast<size_t>(size)))
    return fail("cannot read email-info block", false);
  r->items = h[10];
  if (r->items > kMaxItems) return fail("wrong email-info table item count", false);
  // The item table must lie in the body it is read from.
  if (static_cast<size_t>(r->items) * 4 > r->body.size()) return fail("wrong email-info table item count", false);
  return true;
}

// The message text from offset, up to limit (passed by less than a block).
bool readText(DbxSource& s, int64_t offset, int limit, std::string* out) {
  out->clear();
  std::unordered_set<int64_t> seen;
  // The set of offsets only catches an exact repeat. Blocks that overlap at different offsets pass
  // it, and this count bounds such a chain: a 1600-byte file allows 100 blocks.
  const int64_t maxBlocks = s.size() / static_cast<int64_t>(kBlockHeader);
  int64_t blocks = 0;
  uint8_t block[kBlockHeader + kMaxBlockData];
  // A starting offset of 0 means no blocks, which gives an empty text and success.
  while (offset != 0) {
    if (!seen.insert(offset).second || ++blocks > maxBlocks) return fail("email block chain loops", false);
    // Header and data in one read where the file holds them.
    int64_t room = s.size() - offset;
    if (offset < 0 || room < static_cast<int64_t>(kBlockHeader)) return fail("cannot read email block header", false);
    // Reads the largest possible block at once, or less near the end of the file, so the stored
    // length still has to be compared with what was read.
    size_t got = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(sizeof block)));
    if (!s.read(offset, block, got)) return fail("cannot read email block header", false);
    int16_t length = static_cast<int16_t>(sy_get_le16(block + 8));
    if (length < 0 || length > kMaxBlockData) return fail("wrong email block size", false);
    // With 100 bytes left in the file and a length of 90, 16 + 90 = 106 exceeds the 100 read, and
    // the block is refused.
    if (kBlockHeader + static_cast<size_t>(length) > got) return fail("cannot read email block", false);
    out->append(reinterpret_cast<const char*>(block) + kBlockHeader, static_cast<size_t>(length));
    // Going through uint32_t keeps offsets from 2 GB to 4 GB positive instead of sign-extending
    // them.
    offset = static_cast<uint32_t>(le32(block + 12));
    // Tested after the append, so whole blocks are kept: with a limit of 1000 and blocks of 512
    // bytes, reading stops at 1024.
    if (static_cast<int64_t>(out->size()) >= limit) break;
  }
  return true;
}

// Number fields are stored at once and continue with the next item; text fields only select a
// destination and share the code after the switch. Unknown ids are skipped, and a repeated id
// replaces the earlier value. On failure the item is partly filled, and dbx_get() discards it.
bool fillMessage(const Record& r, DbxMessageItem* m) {
  for (int i = 0; i < r.items; i++) {
    uint8_t id = r.id(i);
    int field = id & ~kDirect;
    bool direct = (id & kDirect) != 0;
    std::unique_ptr<std::string>* text = nullptr;
    switch (field) {
      case kFieldId:
        if (!r.integer(i, &m->messageId)) return false;
        continue;
      case kFieldFlags:
        if (!r.byte(i, &m->flags)) return false;
        continue;
      case kFieldTextOffset:
        if (!r.integer(i, &m->textOffset)) return false;
        continue;
      case kFieldTime:
        if (!r.filetime(i, &m->time12)) return false;
        continue;
      case kField05: text = &m->item05; break;
      case kField07: text = &m->item07; break;
      case kField08: text = &m->item08; break;
      case kField0A: text = &m->item0A; break;
      case kField0C: text = &m->item0C; break;
      case kField0D: text = &m->item0D; break;
      case kField0E: text = &m->item0E; break;
      case kField13: text = &m->item13; break;
      case kField14: text = &m->item14; break;
      case kField1A: text = &m->item1A; break;
      case kField1B: text = &m->item1B; break;
      default: continue;
    }
    // The pointer then stays null, which lets a caller tell an absent text from an empty one.
    if (direct) continue;  // a text is never held in the item
    auto t = std::make_unique<std::string>();
    if (!r.text(i, t.get())) return false;
    *text = std::move(t);
  }
  return true;
}

// Works like fillMessage(), but the names are plain strings, so a missing name and an empty one
// look the same.
bool fillFolder(const Record& r, DbxFolderItem* f) {
  for (int i = 0; i < r.items; i++) {
    uint8_t id = r.id(i);
    int field = id & ~kDirect;
    bool direct = (id & kDirect) != 0;
    switch (field) {
      case kFieldId:
        if (!r.integer(i, &f->folderId)) return false;
        break;
      case kFieldFlags:  // the parent folder's id in the folder store
        if (!r.integer(i, &f->parentId)) return false;
        break;
      case kFieldFolderName:
        if (!direct && !r.text(i, &f->name)) return false;
        break;
      case kFieldStoreFile:
        if (!direct && !r.text(i, &f->storeFile)) return false;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace

DbxFile* dbx_open_path(const char* path) {
  if (path == nullptr) return fail("cannot open", nullptr);
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular-file test below
  // then refuses it.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("cannot open", nullptr);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("cannot open", nullptr);
  }
  // From here the FileSource owns fd, so no path after this closes it by hand.
  return openSource(std::make_unique<FileSource>(fd, static_cast<int64_t>(st.st_size)));
}

DbxFile* dbx_open_memory(const void* data, size_t size) {
  return openSource(std::make_unique<MemorySource>(data, size));
}

// Deleting the handle destroys its source too. Items read earlier remain usable, since they own
// their strings and don't refer to the handle.
int dbx_close_file(DbxFile* file) {
  if (file == nullptr || !file->source) return fail("close null pointer", -1);
  delete file;
  return 0;
}

// Builds the item in a unique_ptr and releases it only on success, so a failure at any step frees
// what was read so far. The caller passes the result to dbx_free_item().
DbxItem* dbx_get(DbxFile* file, int index, int flags) {
  if (file == nullptr || !file->source) return fail("null pointer", nullptr);
  if (index < 0 || index >= file->count) return fail("wrong index count", nullptr);
  if (file->kind != kDbxMessageStore && file->kind != kDbxFolderStore) return fail("wrong dbx type", nullptr);
  Record r;
  if (!readRecord(*file->source, file->offsets[static_cast<size_t>(index)], &r)) return nullptr;
  if (file->kind == kDbxFolderStore) {
    auto f = std::make_unique<DbxFolderItem>();
    f->index = index;
    f->kind = kDbxFolderStore;
    if (!fillFolder(r, f.get())) return nullptr;
    return f.release();
  }
  auto m = std::make_unique<DbxMessageItem>();
  m->index = index;
  m->kind = kDbxMessageStore;
  if (!fillMessage(r, m.get())) return nullptr;
  if ((flags & kDbxWithText) == 0) return m.release();
  // -1 is the field's starting value, so it normally means that the record had no text offset
  // item.
  if (m->textOffset == -1) return fail("cannot read email data offset", nullptr);
  auto text = std::make_unique<std::string>();
  // The cast to unsigned lets a text start beyond 2 GB, as in the block chain itself.
  if (!readText(*file->source, static_cast<uint32_t>(m->textOffset), kDbxWholeTextLimit, text.get())) return nullptr;
  m->text = std::move(text);
  return m.release();
}

int dbx_free_item(DbxItem* item) {
  if (item == nullptr) return 1;
  if (item->kind != kDbxMessageStore && item->kind != kDbxFolderStore) return fail("close wrong dbx type", 1);
  // The virtual destructor makes this delete the full message or folder item through the base
  // pointer.
  delete item;
  return 0;
}

// Takes a record's file offset, not an entry index, so the offsets table isn't consulted. Outputs
// are written as they are found, so on a return of 0 some may already have changed.
int dbx_read_message_info(DbxFile* file, int32_t recordOffset, int32_t* messageId, std::string* text,
                          int textLimit, std::string* item08, DbxFileTime* time12) {
  if (file == nullptr || !file->source) return fail("null pointer", 0);
  if (file->kind != kDbxMessageStore) return fail("not email dbx type", 0);
  Record r;
  if (!readRecord(*file->source, recordOffset, &r)) return 0;
  // The id is always wanted; asking for text and time as well gives 1 + 1 + 0 + 1 = 3. The loop
  // stops as soon as that many items are found.
  int wanted = 1 + (text != nullptr) + (item08 != nullptr) + (time12 != nullptr);
  int found = 0;
  int32_t id = -1, textOffset = -1;
  bool haveId = false, have08 = false;
  for (int i = 0; i < r.items && found < wanted; i++) {
    uint8_t raw = r.id(i);
    int field = raw & ~kDirect;
    if (field == kFieldId) {
      if (!r.integer(i, &id)) return 0;
      haveId = true;
      found++;
    } else if (field == kFieldTextOffset && text != nullptr) {
      if (!r.integer(i, &textOffset)) return 0;
      // Compares the raw id, unlike the two fields above, so an item 0x08 or 0x12 marked as held
      // in the item is passed over.
      found++;
    } else if (raw == kField08 && item08 != nullptr) {
      if (!r.text(i, item08)) return 0;
      have08 = true;
      found++;
    } else if (raw == kFieldTime && time12 != nullptr) {
      if (!r.filetime(i, time12)) return 0;
      found++;
    }
  }
  if (text != nullptr && textOffset == -1) return fail("cannot read email data offset", 0);
  if (!haveId) return fail("cannot read id", 0);
  // A record without item 0x08 still answers, with the empty text.
  bool item08Missing = item08 != nullptr && !have08 && found == wanted - 1;
  // Only a missing item 0x08 is forgiven; a requested time that wasn't found fails here.
  if (found != wanted && !item08Missing) return fail("item count doesn't match", 0);
  if (item08Missing) item08->clear();
  *messageId = id;
  if (text != nullptr && !readText(*file->source, static_cast<uint32_t>(textOffset), textLimit, text)) return 0;
  return 1;
}

// The pointer refers to the calling thread's own string, and the next failure on that thread may
// invalidate it; copy the text to keep it.
const char* dbx_error_text() { return lastError.c_str(); }

int64_t dbx_filetime_to_time(DbxFileTime t, int32_t* remainder) {
  // The 100-ns intervals from 1601-01-01 to 1970-01-01.
  constexpr int64_t kEpochDelta = 116444736000000000LL;
  constexpr int64_t kPerSecond = 10000000;
  uint64_t ticks = (static_cast<uint64_t>(t.high) << 32) | t.low;
  // Unsigned ticks past INT64_MAX lie far beyond any calendar: taken as
  // they are in two's complement, they come out before 1601 and are refused
  // by the callers' year test. Those too close to INT64_MIN to take the
  // epoch's shift stop at INT64_MIN rather than wrap into the far future.
  const int64_t signedTicks = static_cast<int64_t>(ticks);
  int64_t since = signedTicks < INT64_MIN + kEpochDelta ? INT64_MIN : signedTicks - kEpochDelta;
  int64_t seconds = since / kPerSecond, rest = since % kPerSecond;
  // Division truncates toward zero, so a negative rest is moved up by one second. One tick before
  // 1970 gives 0 and -1, which become -1 second and 9999999 ticks; the remainder thus stays within
  // 0 to 9999999.
  if (rest < 0) {
    seconds--;
    rest += kPerSecond;
  }
  if (remainder != nullptr) *remainder = static_cast<int32_t>(rest);
  return seconds;
}
