// A writer of Outlook Express store files for the tests, the fuzz seeds
// and the benchmark: the layout the reader reads (indexer/mail/ml-dbx-file.h),
// with the fields a store of Outlook Express itself carries beside them (each
// node, record and block names its own offset; blocks say their room), so
// other readers of the format read these files too. Besides whole stores it
// makes the shapes a damaged or hostile file has: index trees of any shape
// (a long chain, unsorted or doubled ids, a node naming itself, a child of
// two parents), records whose table passes their body, block chains of
// empty or oversized blocks and loops.
//
// Everything is little-endian through sys/sy-bytes.h; offsets are 32-bit.
#ifndef TESTS_INDEXER_MAIL_DBX_WRITER_H
#define TESTS_INDEXER_MAIL_DBX_WRITER_H

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sys/sy-bytes.h"

namespace dbxw {

constexpr int kMessages = 0;
constexpr int kFolders = 2;
constexpr size_t kFileHeader = 0x24BC;
constexpr size_t kBlockRoom = 0x200;

// One item of a record: a value held in the item (id with bit 7), or a
// datum in the data area (offsetOverride places it elsewhere).
struct Item {
  uint8_t id = 0;
  uint32_t value = 0;
  std::string datum;
  int64_t offsetOverride = -1;
};
inline Item direct(uint8_t id, uint32_t v) { return Item{static_cast<uint8_t>(id | 0x80), v & 0xFFFFFF, {}, -1}; }
inline Item text(uint8_t id, const std::string& s) { return Item{id, 0, s + std::string(1, '\0'), -1}; }
inline Item int32(uint8_t id, int32_t v) {
  std::string d(4, '\0');
  sy_put_le32(&d[0], static_cast<uint32_t>(v));
  return Item{id, 0, d, -1};
}
inline Item filetime(uint8_t id, uint64_t ft) {
  std::string d(8, '\0');
  sy_put_le64(&d[0], ft);
  return Item{id, 0, d, -1};
}
// FILETIME of a time in seconds since 1970.
inline uint64_t filetimeOf(int64_t seconds) {
  return static_cast<uint64_t>(seconds * 10000000LL + 116444736000000000LL);
}

// An entry of an index node: its record, and the node after it (0: none).
struct Entry {
  int32_t record = 0;
  int32_t child = 0;
  int32_t values = -1;  // -1: 1 when there is a child, else 0
};

// One block of an odd chain: its declared length, its data, and the index
// in the chain of the block after it (-1: the chain ends).
struct Block {
  int length = 0;
  std::string data;
  int next = -1;
};

class Builder {
 public:
  explicit Builder(int kind) : bytes_(kFileHeader, '\0') {
    static const uint32_t kSignature[2][4] = {{0xFE12ADCF, 0x6F74FDC5, 0x11D1E366, 0xC0004E9A},
                                              {0xFE12ADCF, 0x6F74FDC6, 0x11D1E366, 0xC0004E9A}};
    for (int i = 0; i < 4; i++) sy_put_le32(&bytes_[4 * i], kSignature[kind == kFolders ? 1 : 0][i]);
  }

  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
  // n zero bytes at the end, 4-aligned; their offset.
  int32_t reserve(size_t n) {
    while (bytes_.size() % 4 != 0) bytes_.push_back('\0');
    int32_t at = size();
    bytes_.append(n, '\0');
    return at;
  }
  void put32(int32_t at, uint32_t v) { sy_put_le32(&bytes_[static_cast<size_t>(at)], v); }
  void put16(int32_t at, uint16_t v) { sy_put_le16(&bytes_[static_cast<size_t>(at)], v); }

  // A record of these items; bodySize and itemCount override what is
  // declared (the table is written whole either way).
  int32_t record(const std::vector<Item>& items, int64_t bodySize = -1, int itemCount = -1) {
    std::string table(items.size() * 4, '\0'), data;
    for (size_t i = 0; i < items.size(); i++) {
      uint32_t v = items[i].value;
      if (!(items[i].id & 0x80)) {
        v = items[i].offsetOverride >= 0 ? static_cast<uint32_t>(items[i].offsetOverride)
                                         : static_cast<uint32_t>(data.size());
        data += items[i].datum;
      }
      table[4 * i] = static_cast<char>(items[i].id);
      table[4 * i + 1] = static_cast<char>(v & 0xFF);
      table[4 * i + 2] = static_cast<char>((v >> 8) & 0xFF);
      table[4 * i + 3] = static_cast<char>((v >> 16) & 0xFF);
    }
    std::string body = table + data;
    while (body.size() % 4 != 0) body.push_back('\0');
    int32_t at = reserve(12 + body.size());
    put32(at, static_cast<uint32_t>(at));
    put32(at + 4, static_cast<uint32_t>(bodySize >= 0 ? bodySize : static_cast<int64_t>(body.size())));
    put16(at + 8, static_cast<uint16_t>(data.size()));
    bytes_[static_cast<size_t>(at) + 10] = static_cast<char>(itemCount >= 0 ? itemCount : static_cast<int>(items.size()));
    bytes_[static_cast<size_t>(at) + 11] = 1;
    bytes_.replace(static_cast<size_t>(at) + 12, body.size(), body);
    return at;
  }

  // A message text as a chain of blocks of at most blockData bytes; its
  // first block's offset.
  int32_t message(const std::string& text, size_t blockData = kBlockRoom) {
    std::vector<Block> chain;
    for (size_t i = 0; i < text.size() || chain.empty(); i += blockData) {
      std::string part = text.substr(i, blockData);
      chain.push_back({static_cast<int>(part.size()), part, static_cast<int>(chain.size()) + 1});
      if (text.empty()) break;
    }
    chain.back().next = -1;
    return blocks(chain);
  }
  int32_t blocks(const std::vector<Block>& chain) {
    std::vector<int32_t> at;
    for (const Block& b : chain) {
      int32_t o = reserve(16 + std::max(kBlockRoom, b.data.size()));
      at.push_back(o);
      put32(o, static_cast<uint32_t>(o));
      put32(o + 4, static_cast<uint32_t>(std::max(kBlockRoom, b.data.size())));
      put16(o + 8, static_cast<uint16_t>(b.length));
      bytes_.replace(static_cast<size_t>(o) + 16, b.data.size(), b.data);
    }
    for (size_t i = 0; i < chain.size(); i++)
      put32(at[i] + 12, chain[i].next < 0 ? 0u : static_cast<uint32_t>(at[static_cast<size_t>(chain[i].next)]));
    return at.empty() ? 0 : at[0];
  }

  // An index node (at a reserved place, or at the end).
  int32_t reserveNode(size_t entries) { return reserve(24 + 12 * entries); }
  int32_t node(const std::vector<Entry>& entries, int32_t firstChild = 0, int32_t firstValues = -1,
               int32_t at = -1, int32_t parent = 0) {
    if (at < 0) at = reserveNode(entries.size());
    put32(at, static_cast<uint32_t>(at));
    put32(at + 8, static_cast<uint32_t>(firstChild));
    put32(at + 12, static_cast<uint32_t>(parent));
    bytes_[static_cast<size_t>(at) + 17] = static_cast<char>(entries.size());
    put32(at + 20, static_cast<uint32_t>(firstValues >= 0 ? firstValues : (firstChild != 0 ? 1 : 0)));
    for (size_t k = 0; k < entries.size(); k++) {
      int32_t e = at + 24 + static_cast<int32_t>(12 * k);
      put32(e, static_cast<uint32_t>(entries[k].record));
      put32(e + 4, static_cast<uint32_t>(entries[k].child));
      int32_t v = entries[k].values >= 0 ? entries[k].values : (entries[k].child != 0 ? 1 : 0);
      put32(e + 8, static_cast<uint32_t>(v));
    }
    return at;
  }

  // A balanced tree over records in in-order sequence (the reader's entry
  // 0 is the last); the root's offset.
  int32_t tree(const std::vector<int32_t>& records) { return subtree(records, 0, records.size(), nullptr); }

  // The file with its header: count entries, root node.
  std::string finish(int32_t count, int32_t root) {
    put32(0xC4, static_cast<uint32_t>(count));
    put32(0xE4, static_cast<uint32_t>(root));
    // The header's own fields: the file's length, the tree's size.
    put32(0x7C, static_cast<uint32_t>(bytes_.size()));
    put32(0xE8, static_cast<uint32_t>(count));
    return bytes_;
  }

  std::string& bytes() { return bytes_; }

 private:
  static constexpr size_t kLeaf = 127;

  int32_t subtree(const std::vector<int32_t>& r, size_t lo, size_t hi, int32_t* values) {
    size_t n = hi - lo;
    if (values) *values = static_cast<int32_t>(n);
    if (n <= kLeaf) {
      std::vector<Entry> e;
      for (size_t i = lo; i < hi; i++) e.push_back({r[i], 0, 0});
      return node(e);
    }
    size_t k = std::min(kLeaf, static_cast<size_t>(ceil(sqrt(static_cast<double>(n)))));
    size_t rest = n - k, base = rest / (k + 1), extra = rest % (k + 1);
    std::vector<Entry> e;
    size_t at = lo;
    int32_t firstValues = 0;
    int32_t first = 0;
    for (size_t c = 0; c <= k; c++) {
      size_t len = base + (c < extra ? 1 : 0);
      int32_t v = 0;
      int32_t child = len > 0 ? subtree(r, at, at + len, &v) : 0;
      at += len;
      if (c == 0) {
        first = child;
        firstValues = v;
      } else {
        e.back().child = child;
        e.back().values = v;
      }
      if (c < k) e.push_back({r[at++], 0, 0});
    }
    return node(e, first, firstValues);
  }

  std::string bytes_;
};

// One message of a store.
struct Message {
  int32_t id = 0;
  std::string text;
  int64_t received = 0;  // seconds since 1970; 0: no time item
  std::string item08;
  bool withItem08 = true;
};

// A message store with its messages in in-order sequence (give them in
// ascending ids for a store as Outlook Express writes it). Offsets of the
// records, in the same order, into recordOffsets when asked.
inline std::string messageStore(const std::vector<Message>& messages, std::vector<int32_t>* recordOffsets = nullptr) {
  Builder b(kMessages);
  std::vector<int32_t> records;
  for (const Message& m : messages) {
    int32_t text = b.message(m.text);
    std::vector<Item> items;
    // An id that does not fit the 24 bits of an item is held as a datum.
    if (m.id >= 0 && m.id <= 0xFFFFFF)
      items.push_back(direct(0x00, static_cast<uint32_t>(m.id)));
    else
      items.push_back(int32(0x00, m.id));
    items.push_back(direct(0x01, 0x81));
    items.push_back(text <= 0xFFFFFF ? direct(0x04, static_cast<uint32_t>(text)) : int32(0x04, text));
    if (m.withItem08) items.push_back(dbxw::text(0x08, m.item08));
    if (m.received != 0) items.push_back(filetime(0x12, filetimeOf(m.received)));
    records.push_back(b.record(items));
  }
  if (recordOffsets) *recordOffsets = records;
  int32_t root = records.empty() ? 0 : b.tree(records);
  return b.finish(static_cast<int32_t>(records.size()), root);
}

// One folder of Folders.dbx.
struct Folder {
  int32_t id = 0;
  int32_t parent = 0;
  std::string name;       // code page 949
  std::string storeFile;  // empty: none
};

// The folder store with its folders; the reader hands them out in reverse
// of this order (entry 0 is the last).
inline std::string folderStore(const std::vector<Folder>& folders) {
  Builder b(kFolders);
  std::vector<int32_t> records;
  for (const Folder& f : folders) {
    std::vector<Item> items = {direct(0x00, static_cast<uint32_t>(f.id)), direct(0x01, static_cast<uint32_t>(f.parent)),
                               text(0x02, f.name)};
    if (!f.storeFile.empty()) items.push_back(text(0x03, f.storeFile));
    records.push_back(b.record(items));
  }
  int32_t root = records.empty() ? 0 : b.tree(records);
  return b.finish(static_cast<int32_t>(records.size()), root);
}

}  // namespace dbxw

#endif
