// The PST writer of the tests (see tests/indexer-mail/pst-writer.h).
//
// Layers, bottom up, as [MS-PST] names them:
//   NDB  blocks (data, XBLOCK/XXBLOCK, SLBLOCK/SIBLOCK) with their 16-byte
//        trailers, the node B-tree (NBT) and block B-tree (BBT) pages, the
//        allocation maps (AMap every 253,952 bytes from 0x4400, a PMap
//        after every eighth) and the header.
//   LTP  heap-on-node pages, BTH trees on a heap, property contexts (PC)
//        and table contexts (TC).
//   Messaging  the store, folders, messages, recipients, attachments.
//
//   Block in the file (64-byte aligned, at most 8192 bytes):
//     +0        data (cb bytes; permuted when the file says so and the
//               block is not internal)
//     ...       zero padding
//     end-16    cb u16 | wSig u16 | dwCRC u32 (of the stored data) | bid u64
//   Page (512 bytes, 512-aligned): 496 bytes of content, then
//     ptype u8 | ptypeRepeat u8 | wSig u16 | dwCRC u32 (of 496) | bid u64
#include "tests/indexer-mail/pst-writer.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>

namespace {

// Turns a store described in memory into the bytes of a PST file and writes them out in one go.
// Layout numbers the folders and messages, then builds their property and table contexts on heaps,
// whose pages become blocks collected by an Ndb. writePst then gives the blocks and B-tree pages
// their offsets through FileSpace, fills in the allocation maps and finishes with the header. The
// order matters: ids are settled before the nodes that mention them, and offsets before the
// signatures that are derived from them. The caller's PstWritten doubles as the path-to-node-id
// table that the later steps read.
constexpr uint32_t kBlockMax = 8192;
constexpr uint32_t kBlockDataMax = kBlockMax - 16;
// A larger single value cannot stay on the heap: property values and row matrices above this go to
// a subnode, and BTH records are cut into runs that fit it.
constexpr uint32_t kHeapAllocMax = 3580;
constexpr uint32_t kXBlockFanout = (kBlockDataMax - 8) / 8;    // 1021 block ids
constexpr uint32_t kSlBlockFanout = (kBlockDataMax - 8) / 24;  // 340 entries
// Rounds down: 8168 / 16 gives 510 entries.
constexpr uint32_t kSiBlockFanout = (kBlockDataMax - 8) / 16;
constexpr uint64_t kAmapStart = 0x4400;
// An AMap has 496 bytes of bits, each bit standing for 64 bytes of file: 496 x 8 x 64 = 253,952.
constexpr uint64_t kAmapSpan = 496 * 8 * 64;
constexpr uint64_t kPage = 512;
constexpr uint64_t kFirstFree = kAmapStart + 2 * kPage;  // after the first AMap and its PMap

constexpr uint8_t kPtypeBbt = 0x80, kPtypeNbt = 0x81, kPtypePmap = 0x83, kPtypeAmap = 0x84;

constexpr uint16_t PT_SHORT = 0x0002, PT_LONG = 0x0003, PT_BOOLEAN = 0x000B, PT_UNICODE = 0x001F, PT_SYSTIME = 0x0040,
                   PT_BINARY = 0x0102;

// Node types (the low five bits of a node id).
constexpr uint32_t kNidHid = 0x00, kNidInternal = 0x01, kNidFolder = 0x02, kNidMessage = 0x04, kNidAttachment = 0x05,
                   kNidHierarchy = 0x0D, kNidContents = 0x0E, kNidAssoc = 0x0F, kNidLtp = 0x1F;
constexpr uint32_t kNidStore = 0x21, kNidNameMap = 0x61, kNidFolderTemplate = 0xA1, kNidSearchTemplate = 0xC1,
                   kNidRoot = 0x122, kNidHierarchyTemplate = 0x60D, kNidContentsTemplate = 0x60E,
                   kNidAssocTemplate = 0x60F, kNidSearchContentsTemplate = 0x610, kNidReceiveFolders = 0x62B,
                   kNidOutgoingQueue = 0x64C, kNidAttachmentTable = 0x671, kNidRecipientTable = 0x692;

// The type sits in the low five bits and the index above them: index 0x401 with type 0x02 gives
// 0x8022.
uint32_t nidOf(uint32_t index, uint32_t type) { return (index << 5) | type; }
// Property id in the high half, type in the low half: 0x3001 with PT_UNICODE gives 0x3001001F.
// Columns are matched and sorted by this value.
uint32_t tag(uint16_t id, uint16_t type) { return (static_cast<uint32_t>(id) << 16) | type; }

// Writes in place, low byte first whatever the host's byte order. The string must already reach
// past the last byte written; the add functions grow it first.
void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}
void add8(std::string& s, uint8_t v) { s.push_back(static_cast<char>(v)); }
void add16(std::string& s, uint16_t v) {
  s.append(2, '\0');
  put16(s, s.size() - 2, v);
}
void add32(std::string& s, uint32_t v) {
  s.append(4, '\0');
  put32(s, s.size() - 4, v);
}
void add64(std::string& s, uint64_t v) {
  s.append(8, '\0');
  put64(s, s.size() - 8, v);
}
std::string le32(uint32_t v) {
  std::string s;
  add32(s, v);
  return s;
}
std::string le64(uint64_t v) {
  std::string s;
  add64(s, v);
  return s;
}

// The CRC of [MS-PST]: CRC-32 (reflected 0xEDB88320) from 0, no final
// inversion.
uint32_t crc(const char* data, size_t n) {
  // Built once, on the first call, and shared by the later ones.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0;
  for (size_t i = 0; i < n; i++) c = table[(c ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
  return c;
}

// Ties a block or page to its place: the offset xor the id, with the two low 16-bit halves folded
// together. Offset 0x4800 and id 4 give 0x4804. It can therefore be computed only once the offset
// is known.
uint16_t signature(uint64_t ib, uint64_t bid) {
  ib ^= bid;
  return static_cast<uint16_t>(static_cast<uint16_t>(ib >> 16) ^ static_cast<uint16_t>(ib));
}

// mpbbCrypt's encoding table (NDB_CRYPT_PERMUTE): a stored byte is
// kPermute[raw byte].
const uint8_t kPermute[256] = {
    65,  54,  19,  98,  168, 33,  110, 187, 244, 22,  204, 4,   127, 100, 232, 93,  30,  242, 203, 42,  116, 197,
    94,  53,  210, 149, 71,  158, 150, 45,  154, 136, 76,  125, 132, 63,  219, 172, 49,  182, 72,  95,  246, 196,
    216, 57,  139, 231, 35,  59,  56,  142, 200, 193, 223, 37,  177, 32,  165, 70,  96,  78,  156, 251, 170, 211,
    86,  81,  69,  124, 85,  0,   7,   201, 43,  157, 133, 155, 9,   160, 143, 173, 179, 15,  99,  171, 137, 75,
    215, 167, 21,  90,  113, 102, 66,  191, 38,  74,  107, 152, 250, 234, 119, 83,  178, 112, 5,   44,  253, 89,
    58,  134, 126, 206, 6,   235, 130, 120, 87,  199, 141, 67,  175, 180, 28,  212, 91,  205, 226, 233, 39,  79,
    195, 8,   114, 128, 207, 176, 239, 245, 40,  109, 190, 48,  77,  52,  146, 213, 14,  60,  34,  50,  229, 228,
    249, 159, 194, 209, 10,  129, 18,  225, 238, 145, 131, 118, 227, 151, 230, 97,  138, 23,  121, 164, 183, 220,
    144, 122, 92,  140, 2,   166, 202, 105, 222, 80,  26,  17,  147, 185, 82,  135, 88,  252, 237, 29,  55,  73,
    27,  106, 224, 41,  51,  153, 189, 108, 217, 148, 243, 64,  84,  111, 240, 198, 115, 184, 214, 62,  101, 24,
    68,  31,  221, 103, 16,  241, 12,  25,  236, 174, 3,   161, 20,  123, 169, 11,  255, 248, 163, 192, 162, 1,
    247, 46,  188, 36,  104, 117, 13,  254, 186, 47,  181, 208, 218, 61};

// UTF-8 to UTF-16LE (a malformed byte becomes U+FFFD).
std::string utf16(const std::string& text) {
  // The result has neither a byte order mark nor a terminating zero; the length comes from where
  // the value is stored.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0xFFFD;
    // The sequence length read from the lead byte. A stray continuation byte (0x80 to 0xBF)
    // matches none of the patterns and gets 0.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A bad lead byte, or a sequence that runs past the end of the text, uses up one byte and
    // leaves cp at U+FFFD, so the loop still moves forward.
    if (n == 0 || i + n > text.size()) {
      i++;
    } else {
      // The mask keeps the payload bits of the lead byte. For ED 95 9C, n is 3 and the mask 0x0F:
      // 0xD, then 0x15 and 0x1C shifted in six bits at a time, make U+D55C.
      cp = n == 1 ? b : b & (0xFF >> (n + 1));
      for (size_t k = 1; k < n; k++) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
      i += n;
    }
    // Code points above the 16-bit range become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
    // which gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      add16(out, static_cast<uint16_t>(0xD800 + (cp >> 10)));
      add16(out, static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      add16(out, static_cast<uint16_t>(cp));
    }
  }
  return out;
}

// FILETIME counts 100 ns steps from 1601, and 11644473600 is the number of seconds from there to
// 1970. 1700000000 becomes 133444736000000000.
uint64_t filetime(int64_t unixSeconds) { return static_cast<uint64_t>((unixSeconds + 11644473600LL) * 10000000LL); }

// ---- NDB: blocks and subnode trees ----

struct Block {
  uint64_t bid;
  std::string data;
  // Set for blocks that hold ids of other blocks or subnodes instead of node data. It puts bit 1
  // into the id and keeps the data from being permuted.
  bool internal;
  // Stays 0 until writePst places the block; the block B-tree and the trailer both need it.
  uint64_t ib = 0;
};

// bidSub is 0 when the subnode has no subnodes of its own. The nid has to be unique only within
// the node that owns it.
struct SubNode {
  uint32_t nid;
  uint64_t bidData, bidSub;
};

class Ndb {
 public:
  // Ids go up by 4, which leaves the low two bits free, and bit 1 marks an internal block: the
  // third block is 12 as data and 14 as internal. The block is only stored in memory here; its
  // offset comes later.
  uint64_t block(std::string data, bool internal) {
    uint64_t bid = next_ | (internal ? 2 : 0);
    next_ += 4;
    blocks.push_back({bid, std::move(data), internal});
    return bid;
  }
  // One block per piece, under XBLOCKs when there is more than one.
  uint64_t pieces(const std::vector<std::string>& parts) {
    // The byte counts travel with the ids because each XBLOCK records the total size of the data
    // below it.
    std::vector<std::pair<uint64_t, uint64_t>> leaves;  // bid, bytes
    for (const std::string& p : parts) leaves.push_back({block(p, false), p.size()});
    // A single piece comes back as its own block id with no XBLOCK above it. The list must not be
    // empty, since tree() reads its first element.
    return tree(leaves, 1);
  }
  // Cuts at 8176 bytes without regard to content: 20000 bytes become pieces of 8176, 8176 and
  // 3648. Data whose records must not be split goes through pieces() with cuts chosen by the
  // caller.
  uint64_t data(const std::string& bytes) {
    std::vector<std::string> parts;
    for (size_t at = 0; at < bytes.size(); at += kBlockDataMax) parts.push_back(bytes.substr(at, kBlockDataMax));
    // An empty value still needs a block to point at, and pieces() needs at least one part.
    if (parts.empty()) parts.push_back(std::string());
    return pieces(parts);
  }
  // Returns the id of the subnode tree's top block, or 0 when there are no entries. The entries
  // are sorted by nid here, so callers may add them in whatever order suits them.
  uint64_t subnodes(std::vector<SubNode> entries) {
    if (entries.empty()) return 0;
    std::sort(entries.begin(), entries.end(), [](const SubNode& a, const SubNode& b) { return a.nid < b.nid; });
    std::vector<std::pair<uint32_t, uint64_t>> level;  // first nid, bid
    // Each SLBLOCK is an 8-byte head and 24 bytes an entry, so two subnodes take 56 bytes.
    for (size_t at = 0; at < entries.size(); at += kSlBlockFanout) {
      size_t n = std::min<size_t>(kSlBlockFanout, entries.size() - at);
      std::string b;
      add8(b, 0x02);
      add8(b, 0);
      add16(b, static_cast<uint16_t>(n));
      add32(b, 0);
      for (size_t i = 0; i < n; i++) {
        add64(b, entries[at + i].nid);
        add64(b, entries[at + i].bidData);
        add64(b, entries[at + i].bidSub);
      }
      level.push_back({entries[at].nid, block(b, true)});
    }
    if (level.size() == 1) return level[0].second;
    // One SIBLOCK level is room for 340 x 510 subnodes, more than a test makes.
    std::string b;
    // The same type byte as the SLBLOCK, told apart by level 1 in the next byte. An entry here
    // carries just the first nid of an SLBLOCK and that block's id.
    add8(b, 0x02);
    add8(b, 1);
    add16(b, static_cast<uint16_t>(std::min<size_t>(level.size(), kSiBlockFanout)));
    add32(b, 0);
    for (size_t i = 0; i < level.size() && i < kSiBlockFanout; i++) {
      add64(b, level[i].first);
      add64(b, level[i].second);
    }
    return block(b, true);
  }
  // The first id not handed out, which the header stores for whoever adds blocks next.
  uint64_t nextBid() const { return next_; }

  std::vector<Block> blocks;

 private:
  // Groups ids under parent blocks until one is left, and returns that one. The depth goes into
  // the block's level byte, 1 for an XBLOCK and 2 for an XXBLOCK. 1500 leaves make two XBLOCKs of
  // 1021 and 479 ids, then one XXBLOCK over both.
  uint64_t tree(std::vector<std::pair<uint64_t, uint64_t>> level, int depth) {
    while (level.size() > 1) {
      std::vector<std::pair<uint64_t, uint64_t>> up;
      for (size_t at = 0; at < level.size(); at += kXBlockFanout) {
        size_t n = std::min<size_t>(kXBlockFanout, level.size() - at);
        uint64_t total = 0;
        for (size_t i = 0; i < n; i++) total += level[at + i].second;
        std::string b;
        add8(b, 0x01);
        add8(b, static_cast<uint8_t>(depth));
        add16(b, static_cast<uint16_t>(n));
        add32(b, static_cast<uint32_t>(total));
        for (size_t i = 0; i < n; i++) add64(b, level[at + i].first);
        up.push_back({block(b, true), total});
      }
      level.swap(up);
      depth++;
    }
    return level[0].first;
  }

  // Starting at 4 keeps 0 unused, so that a block id of 0 can mean none.
  uint64_t next_ = 4;
};

// ---- LTP: heap on node ----

class Heap {
 public:
  // The signature tells a reader what the heap holds: 0xBC for a property context, 0x7C for a
  // table context.
  explicit Heap(uint8_t clientSig) : clientSig_(clientSig) {}
  // Adds to the last page or opens a new one; room left on earlier pages is not looked at again.
  // Callers keep an allocation to 3580 bytes or less, so a fresh page has room for it.
  uint32_t alloc(const std::string& bytes) {
    if (pages_.empty() || !fits(pages_.size() - 1, bytes.size())) pages_.push_back(Page());
    size_t index = pages_.size() - 1;
    Page& p = pages_.back();
    p.allocs.push_back(bytes);
    p.used += bytes.size();
    // The hid is the page index in the high 16 bits and the allocation's number, counted from 1,
    // above the five type bits. The third allocation on the second page is 0x10060. Because the
    // number starts at 1 a hid is not 0, which leaves 0 for none.
    return static_cast<uint32_t>((index << 16) | (p.allocs.size() << 5) | kNidHid);
  }
  // Has to be called before pages(), which copies the root into the first page's header.
  void setRoot(uint32_t hid) { root_ = hid; }
  // Renders each page as header, allocations end to end, then the page map. It works from what is
  // there at the time, so values and trees must be allocated first.
  std::vector<std::string> pages() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < pages_.size(); i++) {
      const Page& p = pages_[i];
      std::string b(headerSize(i), '\0');
      if (i == 0) {
        b[2] = static_cast<char>(0xEC);
        b[3] = static_cast<char>(clientSig_);
        put32(b, 4, root_);
      }
      std::vector<uint16_t> offsets;
      for (const std::string& a : p.allocs) {
        offsets.push_back(static_cast<uint16_t>(b.size()));
        b += a;
      }
      // One offset more than there are allocations: the length of each is the next offset less its
      // own. The end is taken before the padding byte, which would otherwise lengthen the last
      // allocation.
      offsets.push_back(static_cast<uint16_t>(b.size()));
      // The page map has to start at an even offset.
      if (b.size() % 2) b.push_back('\0');
      // The first two bytes of each page, whatever its header kind, say where its map begins.
      put16(b, 0, static_cast<uint16_t>(b.size()));
      add16(b, static_cast<uint16_t>(p.allocs.size()));
      add16(b, 0);
      for (uint16_t o : offsets) add16(b, o);
      out.push_back(b);
    }
    return out;
  }

 private:
  struct Page {
    std::vector<std::string> allocs;
    size_t used = 0;
  };
  // The first page has the 12-byte heap header, pages 8, 136, 264 and so on a 66-byte one, and the
  // others just the 2-byte map offset.
  static size_t headerSize(size_t index) {
    if (index == 0) return 12;
    return index >= 8 && (index - 8) % 128 == 0 ? 66 : 2;
  }
  bool fits(size_t index, size_t more) const {
    const Page& p = pages_[index];
    // The cap of 2000 keeps the allocation number within the 11 bits a hid has for it. The size
    // counts a possible padding byte, the map's 4-byte head, and offsets for the present
    // allocations, the new one and the end. Two allocations of 3580 bytes on the first page come
    // to 7183 and fit; a third does not.
    return p.allocs.size() < 2000 &&
           headerSize(index) + p.used + more + 1 + 4 + 2 * (p.allocs.size() + 2) <= kBlockDataMax;
  }

  uint8_t clientSig_;
  uint32_t root_ = 0;
  std::vector<Page> pages_;
};

// Reads the key as a little-endian number. Comparing the bytes as text would put 0x0100, stored as
// 00 01, ahead of 0x0001, stored as 01 00.
uint64_t keyValue(const std::string& key) {
  uint64_t v = 0;
  for (size_t i = 0; i < key.size() && i < 8; i++) v |= static_cast<uint64_t>(static_cast<uint8_t>(key[i])) << (8 * i);
  return v;
}

// A BTH of (key, data) records on the heap: the hid of its header.
uint32_t buildBth(Heap& heap, uint8_t cbKey, uint8_t cbEnt, std::vector<std::pair<std::string, std::string>> records) {
  // Lookups in the tree rely on ascending keys, within a run of records as well as between runs.
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return keyValue(a.first) < keyValue(b.first); });
  // Without records both stay 0, and the header alone describes an empty tree.
  uint32_t root = 0;
  int levels = 0;
  if (!records.empty()) {
    std::vector<std::pair<std::string, uint32_t>> level;  // first key, hid
    // Whole records for each allocation: a property context's 8-byte records go 447 at a time, so
    // 500 properties would fill one leaf of 447 and one of 53.
    size_t per = kHeapAllocMax / (cbKey + cbEnt);
    for (size_t at = 0; at < records.size(); at += per) {
      std::string a;
      for (size_t i = at; i < records.size() && i < at + per; i++) a += records[i].first + records[i].second;
      level.push_back({records[at].first, heap.alloc(a)});
    }
    // An index record is the first key of a lower allocation and its 4-byte hid: 596 of them for
    // 2-byte keys, 447 for 4-byte ones.
    size_t perIndex = kHeapAllocMax / (cbKey + 4);
    while (level.size() > 1) {
      std::vector<std::pair<std::string, uint32_t>> up;
      for (size_t at = 0; at < level.size(); at += perIndex) {
        std::string a;
        for (size_t i = at; i < level.size() && i < at + perIndex; i++) a += level[i].first + le32(level[i].second);
        up.push_back({level[at].first, heap.alloc(a)});
      }
      level.swap(up);
      // Counts the index levels above the records; 0 means that the root is itself a run of
      // records.
      levels++;
    }
    root = level[0].second;
  }
  // The header is allocated last because it holds the root's hid. What a caller passes on is this
  // header's hid, not the root's.
  std::string h;
  add8(h, 0xB5);
  add8(h, cbKey);
  add8(h, cbEnt);
  add8(h, static_cast<uint8_t>(levels));
  add32(h, root);
  return heap.alloc(h);
}

// A node's data and subnodes as the builders make them.
struct NodeData {
  uint64_t bidData = 0, bidSub = 0;
};

// The value's HNID: on the heap up to 3580 bytes, else a subnode.
class ValueSpace {
 public:
  // Keeps references, so the Ndb and the heap must outlive it. The builder has to add subs to the
  // node's own subnodes afterwards, or the ids returned for large values lead nowhere.
  ValueSpace(Ndb& ndb, Heap& heap) : ndb_(ndb), heap_(heap) {}
  uint32_t place(const std::string& bytes) {
    // The low five bits of the result tell a reader where to look: 0 for the heap, 0x1F for a
    // subnode, the first of which is 0x201F. An empty value still takes a zero-length allocation,
    // so it gets a real hid.
    if (bytes.size() <= kHeapAllocMax) return heap_.alloc(bytes);
    uint32_t nid = nidOf(next_++, kNidLtp);
    subs.push_back({nid, ndb_.data(bytes), 0});
    return nid;
  }
  std::vector<SubNode> subs;

 private:
  Ndb& ndb_;
  Heap& heap_;
  // Starts well above index 0x3F, which buildTc uses for its row matrix in the same subnode tree.
  uint32_t next_ = 0x100;
};

// Types whose value sits in the 4-byte slot of a property record. PT_SYSTIME is not among them: in
// a property context it goes through ValueSpace, though a table keeps its 8 bytes in the cell.
bool inlineType(uint16_t type) {
  return type == PT_SHORT || type == PT_LONG || type == PT_BOOLEAN || type == 0x0004 || type == 0x000A;
}

// The width of a table cell. The 4 of the default case serves both 4-byte values and the HNIDs of
// texts and binaries.
size_t cellSize(uint16_t type) {
  switch (type) {
    case PT_SHORT:
      return 2;
    case PT_BOOLEAN:
      return 1;
    case 0x0005:
    case 0x0006:
    case 0x0007:
    case 0x0014:
    case PT_SYSTIME:
      return 8;
    default:
      return 4;
  }
}

// The bytes are already in stored form, little-endian numbers and UTF-16 text; the builders only
// choose where to put them.
struct Prop {
  uint16_t id, type;
  std::string bytes;
};

Prop propText(uint16_t id, const std::string& utf8) { return {id, PT_UNICODE, utf16(utf8)}; }
Prop propLong(uint16_t id, uint32_t v) { return {id, PT_LONG, le32(v)}; }
Prop propBool(uint16_t id, bool v) { return {id, PT_BOOLEAN, std::string(1, v ? '\1' : '\0')}; }
Prop propTime(uint16_t id, uint64_t ft) { return {id, PT_SYSTIME, le64(ft)}; }
Prop propBinary(uint16_t id, const std::string& bytes) { return {id, PT_BINARY, bytes}; }

// A property context; extra subnodes (attachments, tables) join its own.
NodeData buildPc(Ndb& ndb, const std::vector<Prop>& props, std::vector<SubNode> extra = {}) {
  Heap heap(0xBC);
  ValueSpace values(ndb, heap);
  std::vector<std::pair<std::string, std::string>> records;
  for (const Prop& p : props) {
    std::string key, data;
    add16(key, p.id);
    add16(data, p.type);
    if (inlineType(p.type)) {
      std::string v = p.bytes;
      // Short values are zero-filled to the slot's four bytes: true becomes 01 00 00 00.
      v.resize(4, '\0');
      data += v;
    } else {
      add32(data, values.place(p.bytes));
    }
    records.push_back({key, data});
  }
  // The key is the 2-byte property id; the 6 bytes of data are the type and then the value or its
  // HNID. Values are placed before this, since the records contain their ids.
  heap.setRoot(buildBth(heap, 2, 6, records));
  NodeData d;
  d.bidData = ndb.pieces(heap.pages());
  // Attachments and message tables share one subnode tree with the large values. Their differing
  // node types keep the ids apart.
  extra.insert(extra.end(), values.subs.begin(), values.subs.end());
  d.bidSub = ndb.subnodes(extra);
  return d;
}

// The id is a node id in folder, message and attachment tables, and a plain position in the
// recipient table. It must be unique within a table because it is the key of the row index.
struct TcRow {
  uint32_t id;
  std::vector<Prop> cells;
};

// A table context over the columns (tags; the row id and version are
// added), with its row index and its row matrix.
NodeData buildTc(Ndb& ndb, const std::vector<uint32_t>& columnTags, const std::vector<TcRow>& rows) {
  // ib is the cell's offset in the row, cb its width, and bit its place in the existence bitmap at
  // the row's end.
  struct Col {
    uint32_t tag;
    uint16_t ib = 0;
    uint8_t cb = 0, bit = 0;
  };
  std::vector<Col> cols = {{tag(0x67F2, PT_LONG)}, {tag(0x67F3, PT_LONG)}};
  for (uint32_t t : columnTags) cols.push_back({t});
  // 8- and 4-byte cells first (the row id at 0, its version at 4), then
  // 2-byte, then 1-byte cells, then the cell existence bitmap.
  uint16_t at = 8;
  cols[0].cb = cols[1].cb = 4;
  cols[1].ib = 4;
  std::vector<size_t> order = {0, 1};
  // One pass for each width, widest first, so cells of a width lie together. The contents columns
  // come out as the 8-byte time at 8, the five 4-byte cells from 16 to 36, and no smaller ones.
  for (size_t want : {size_t(8), size_t(4), size_t(2), size_t(1)}) {
    for (size_t i = 2; i < cols.size(); i++) {
      if (cellSize(static_cast<uint16_t>(cols[i].tag)) != want) continue;
      cols[i].ib = at;
      cols[i].cb = static_cast<uint8_t>(want);
      at = static_cast<uint16_t>(at + want);
      order.push_back(i);
    }
  }
  // Where each width group ends. A group without columns takes the end of the one before it, so
  // end1 is also where the bitmap starts.
  uint16_t end4 = 8, end2, end1;
  for (const Col& c : cols)
    if (c.cb >= 4) end4 = std::max<uint16_t>(end4, static_cast<uint16_t>(c.ib + c.cb));
  end2 = end4;
  for (const Col& c : cols)
    if (c.cb == 2) end2 = std::max<uint16_t>(end2, static_cast<uint16_t>(c.ib + c.cb));
  end1 = end2;
  for (const Col& c : cols)
    if (c.cb == 1) end1 = std::max<uint16_t>(end1, static_cast<uint16_t>(c.ib + c.cb));
  // Bits follow the order of the cells in the row, not the order of the tags.
  for (size_t k = 0; k < order.size(); k++) cols[order[k]].bit = static_cast<uint8_t>(k);
  // One bit a column, rounded up to bytes. The contents table has 8 columns and so 36 + 1 = 37
  // bytes a row; the hierarchy table has 7 and 25 + 1 = 26.
  uint16_t rowSize = static_cast<uint16_t>(end1 + (cols.size() + 7) / 8);

  Heap heap(0x7C);
  ValueSpace values(ndb, heap);
  std::string matrix;
  std::vector<std::pair<std::string, std::string>> index;
  for (size_t r = 0; r < rows.size(); r++) {
    std::string row(rowSize, '\0');
    put32(row, 0, rows[r].id);
    put32(row, 4, static_cast<uint32_t>(r + 1));
    // The most significant bit comes first: bit 0 is 0x80 of the first bitmap byte, bit 9 is 0x40
    // of the second.
    auto mark = [&](const Col& c) { row[end1 + c.bit / 8] |= static_cast<char>(0x80 >> (c.bit % 8)); };
    mark(cols[0]);
    mark(cols[1]);
    for (const Prop& p : rows[r].cells) {
      uint32_t t = tag(p.id, p.type);
      // Both id and type must match. A cell without such a column is left out, so a new property
      // in a row also needs its tag in the column list.
      auto c = std::find_if(cols.begin(), cols.end(), [&](const Col& x) { return x.tag == t; });
      if (c == cols.end()) continue;
      std::string v;
      // Variable-size values are placed elsewhere and the cell keeps their HNID; the rest, 8-byte
      // times included, go into the cell itself.
      if (cellSize(p.type) == 4 && !inlineType(p.type))
        v = le32(values.place(p.bytes));
      else
        v = p.bytes;
      v.resize(c->cb, '\0');
      row.replace(c->ib, c->cb, v);
      // The bit is what tells a cell holding zero from one that was not given; both look the same
      // in the row's bytes.
      mark(*c);
    }
    matrix += row;
    // Maps a row's id to its position in the matrix, so that a reader can find a row without
    // scanning.
    index.push_back({le32(rows[r].id), le32(static_cast<uint32_t>(r))});
  }
  uint32_t rowIndex = buildBth(heap, 4, 4, index);
  uint32_t rowsHnid = 0;
  std::vector<SubNode> subs;
  // With 37-byte rows, 96 rows (3552 bytes) still go on the heap and 97 (3589 bytes) move to a
  // subnode of their own.
  if (matrix.size() > kHeapAllocMax) {
    // A row never spans two blocks.
    size_t perBlock = kBlockDataMax / rowSize;
    std::vector<std::string> parts;
    for (size_t at = 0; at < matrix.size(); at += perBlock * rowSize)
      parts.push_back(matrix.substr(at, perBlock * rowSize));
    rowsHnid = nidOf(0x3F, kNidLtp);
    subs.push_back({rowsHnid, ndb.pieces(parts), 0});
  } else if (!matrix.empty()) {
    rowsHnid = heap.alloc(matrix);
  }
  std::vector<Col> sorted = cols;
  // The descriptors are listed by tag. Each carries its own offset and bit, so sorting the copy
  // does not disturb the rows already laid out.
  std::sort(sorted.begin(), sorted.end(), [](const Col& a, const Col& b) { return a.tag < b.tag; });
  std::string info;
  add8(info, 0x7C);
  add8(info, static_cast<uint8_t>(cols.size()));
  add16(info, end4);
  add16(info, end2);
  add16(info, end1);
  add16(info, rowSize);
  add32(info, rowIndex);
  add32(info, rowsHnid);
  add32(info, 0);
  for (const Col& c : sorted) {
    add32(info, c.tag);
    add16(info, c.ib);
    add8(info, c.cb);
    add8(info, c.bit);
  }
  // Allocated last, as it names the row index and the row matrix; its hid is the heap's root.
  heap.setRoot(heap.alloc(info));
  NodeData d;
  d.bidData = ndb.pieces(heap.pages());
  subs.insert(subs.end(), values.subs.begin(), values.subs.end());
  d.bidSub = ndb.subnodes(subs);
  return d;
}

// ---- the messaging layer ----

struct NbtEntry {
  uint32_t nid;
  uint64_t bidData, bidSub;
  // The parent folder's node id for folders and messages, and 0 for the store, the tables and the
  // templates.
  uint32_t parent;
};

const std::vector<uint32_t> kHierarchyColumns = {tag(0x3001, PT_UNICODE), tag(0x3602, PT_LONG), tag(0x3603, PT_LONG),
                                                 tag(0x360A, PT_BOOLEAN), tag(0x3613, PT_UNICODE)};
const std::vector<uint32_t> kContentsColumns = {tag(0x001A, PT_UNICODE), tag(0x0037, PT_UNICODE),
                                                tag(0x0C1A, PT_UNICODE), tag(0x0E06, PT_SYSTIME),
                                                tag(0x0E07, PT_LONG),    tag(0x0E08, PT_LONG)};
const std::vector<uint32_t> kRecipientColumns = {tag(0x0C15, PT_LONG), tag(0x3001, PT_UNICODE), tag(0x3002, PT_UNICODE),
                                                 tag(0x3003, PT_UNICODE), tag(0x39FE, PT_UNICODE)};
const std::vector<uint32_t> kAttachmentColumns = {tag(0x0E20, PT_LONG), tag(0x3704, PT_UNICODE), tag(0x3705, PT_LONG),
                                                  tag(0x3707, PT_UNICODE), tag(0x370B, PT_LONG)};

// Works in two passes over the same folders: build() first numbers them, then makes the nodes. It
// keeps a reference to the store and writes through the PstWritten pointer, so both must outlive
// it and the pointer must not be null. nbt is in order of creation; writePst sorts it.
class Layout {
 public:
  Layout(const PstStore& store, PstWritten* written) : store_(store), written_(written) {}

  void build() {
    // These take the first two indexes, so the subtree is 0x8022 and the search root 0x8042, and
    // the store's own folders start at 0x8062.
    uint32_t subtree = nidOf(nextFolder_++, kNidFolder);
    uint32_t finder = nidOf(nextFolder_++, kNidFolder);
    // The empty path stands for the subtree, the parent of the top folders.
    written_->folderNids[""] = subtree;
    // Node ids first (the store and the folders name each other).
    std::function<void(const std::vector<PstFolder>&, const std::string&)> number =
        [&](const std::vector<PstFolder>& folders, const std::string& parent) {
          for (const PstFolder& f : folders) {
            // Paths join names with a backslash, as in Inbox\Work. The path is the key to both id
            // maps, so sibling folders need different names.
            std::string path = parent.empty() ? f.name : parent + "\\" + f.name;
            uint32_t nid = nidOf(nextFolder_++, kNidFolder);
            written_->folderNids[path] = nid;
            if (f.role != PstRole::kNone) roles_[f.role] = nid;
            // Makes an entry for a folder without messages too; walk() looks it up with at(),
            // which throws on a missing key.
            std::vector<uint32_t>& ids = written_->messageNids[path];
            for (size_t i = 0; i < f.messages.size(); i++) ids.push_back(nidOf(nextMessage_++, kNidMessage));
            number(f.children, path);
          }
        };
    number(store_.folders, "");

    // Needs the roles found during numbering for its entry ids.
    storeNode(subtree, finder);
    nameMap();
    emptyPc(kNidFolderTemplate);
    emptyPc(kNidSearchTemplate);
    table(kNidHierarchyTemplate, 0, kHierarchyColumns, {});
    table(kNidContentsTemplate, 0, kContentsColumns, {});
    table(kNidAssocTemplate, 0, kContentsColumns, {});
    table(kNidSearchContentsTemplate, 0, kContentsColumns, {});
    table(kNidOutgoingQueue, 0, {tag(0x0E06, PT_SYSTIME)}, {});
    table(kNidAttachmentTable, 0, kAttachmentColumns, {});
    table(kNidRecipientTable, 0, kRecipientColumns, {});
    std::vector<TcRow> receive;
    // The row's id is the inbox's node id and its cell the message class delivered there. Without
    // an inbox the table stays empty.
    if (roles_.count(PstRole::kInbox)) receive.push_back({roles_[PstRole::kInbox], {propText(0x001A, "IPM.Note")}});
    table(kNidReceiveFolders, 0, {tag(0x001A, PT_UNICODE)}, receive);

    // The root folder holds the subtree and the search root.
    PstFolder top;
    top.name = "Top of Personal Folders";
    top.containerClass.reset();
    // Copied so that the subtree's row under the root says it has subfolders; that flag is taken
    // from the children list.
    top.children = store_.folders;
    PstFolder searchRoot;
    searchRoot.name = "Search Root";
    searchRoot.containerClass.reset();
    // The root names itself as its parent, and having no PstFolder it gets no name property.
    folderNode(kNidRoot, kNidRoot, nullptr, {{subtree, &top}, {finder, &searchRoot}});
    folderNode(subtree, kNidRoot, &top, children(store_.folders, ""));
    folderNode(finder, kNidRoot, &searchRoot, {});
    walk(store_.folders, "", subtree);
  }

  std::vector<NbtEntry> nbt;
  Ndb ndb;
  uint32_t nextFolder() const { return nextFolder_; }
  uint32_t nextMessage() const { return nextMessage_; }

 private:
  // The pointers lead into the given list, so it must stay unchanged while the result is in use.
  std::vector<std::pair<uint32_t, const PstFolder*>> children(const std::vector<PstFolder>& folders,
                                                              const std::string& parent) {
    std::vector<std::pair<uint32_t, const PstFolder*>> out;
    for (const PstFolder& f : folders)
      out.push_back({written_->folderNids.at(parent.empty() ? f.name : parent + "\\" + f.name), &f});
    return out;
  }

  // Goes through the folders as the numbering did and must build paths the same way, since at()
  // throws for a path that was not numbered. The id list runs parallel to the folder's messages.
  void walk(const std::vector<PstFolder>& folders, const std::string& parent, uint32_t parentNid) {
    for (const PstFolder& f : folders) {
      std::string path = parent.empty() ? f.name : parent + "\\" + f.name;
      uint32_t nid = written_->folderNids.at(path);
      folderNode(nid, parentNid, &f, children(f.children, path));
      const std::vector<uint32_t>& ids = written_->messageNids.at(path);
      for (size_t i = 0; i < f.messages.size(); i++) message(ids[i], nid, f.messages[i]);
      walk(f.children, path, nid);
    }
  }

  std::string entryId(uint32_t nid) const { return pstEntryId(store_, nid); }

  void storeNode(uint32_t subtree, uint32_t finder) {
    // Each bit says that one of the store's special folders is set. With an inbox, outbox, deleted
    // items and sent items the mask ends up as 0x9F.
    uint32_t mask = 0x01 | 0x80;  // subtree, finder
    std::vector<Prop> p = {propBinary(0x0FF9, store_.recordKey), propBinary(0x35E0, entryId(subtree)),
                           propBinary(0x35E7, entryId(finder)), propLong(0x67FF, 0)};
    if (!store_.displayName.empty()) p.push_back(propText(0x3001, store_.displayName));
    const std::pair<PstRole, std::pair<uint16_t, uint32_t>> special[] = {{PstRole::kOutbox, {0x35E2, 0x04}},
                                                                         {PstRole::kDeletedItems, {0x35E3, 0x08}},
                                                                         {PstRole::kSentItems, {0x35E4, 0x10}}};
    for (const auto& s : special) {
      auto it = roles_.find(s.first);
      if (it == roles_.end()) continue;
      p.push_back(propBinary(s.second.first, entryId(it->second)));
      mask |= s.second.second;
    }
    // The inbox adds only its bit; the folder itself is named by the row in the receive folder
    // table.
    if (roles_.count(PstRole::kInbox)) mask |= 0x02;
    p.push_back(propLong(0x35DF, mask));
    std::sort(p.begin(), p.end(), [](const Prop& a, const Prop& b) { return a.id < b.id; });
    add(kNidStore, 0, buildPc(ndb, p));
  }

  void nameMap() {
    // One numeric named property of PS_MAPI (GUID index 1), so that the
    // streams are not empty.
    std::string guid(16, '\0');
    std::string entry = le32(0x8501);
    // The GUID index is shifted past the low bit, which stays clear for a property named by
    // number.
    add16(entry, static_cast<uint16_t>(1 << 1));
    add16(entry, 0);
    // A byte length of 2, the letter in UTF-16, and two zero bytes to fill up to a multiple of
    // four. The explicit 4 is needed because the literal contains zeros.
    std::string strings = le32(2) + std::string("a\0\0\0", 4);
    add(kNidNameMap, 0,
        buildPc(ndb, {propLong(0x0001, 251), propBinary(0x0002, guid), propBinary(0x0003, entry),
                      propBinary(0x0004, strings)}));
  }

  // A property context without properties still has its heap and an empty BTH.
  void emptyPc(uint32_t nid) { add(nid, 0, buildPc(ndb, {})); }

  void table(uint32_t nid, uint32_t parent, const std::vector<uint32_t>& columns, const std::vector<TcRow>& rows) {
    add(nid, parent, buildTc(ndb, columns, rows));
  }

  void folderNode(uint32_t nid, uint32_t parent, const PstFolder* f,
                  const std::vector<std::pair<uint32_t, const PstFolder*>>& kids) {
    // A folder is four nodes: its properties, the list of subfolders, the list of messages and the
    // associated contents, which stay empty here. f is null for the root alone.
    std::vector<Prop> p;
    if (f != nullptr) p.push_back(propText(0x3001, f->name));
    size_t count = f != nullptr ? f->messages.size() : 0;
    p.push_back(propLong(0x3602, static_cast<uint32_t>(count)));
    p.push_back(propLong(0x3603, 0));
    p.push_back(propBool(0x360A, !kids.empty()));
    if (f != nullptr && f->containerClass) p.push_back(propText(0x3613, *f->containerClass));
    add(nid, parent, buildPc(ndb, p));

    std::vector<TcRow> hierarchy;
    for (const auto& k : kids) {
      // Repeats what the subfolder's own property context says about name, counts, subfolders and
      // class. A change to one has to be made in the other.
      TcRow r{k.first,
              {propText(0x3001, k.second->name), propLong(0x3602, static_cast<uint32_t>(k.second->messages.size())),
               propLong(0x3603, 0), propBool(0x360A, !k.second->children.empty())}};
      if (k.second->containerClass) r.cells.push_back(propText(0x3613, *k.second->containerClass));
      hierarchy.push_back(r);
    }
    // The three tables share the folder's index and differ in type: folder 0x8062 has 0x806D,
    // 0x806E and 0x806F.
    uint32_t index = nid & ~0x1Fu;
    table(index | kNidHierarchy, 0, kHierarchyColumns, hierarchy);
    std::vector<TcRow> contents;
    if (f != nullptr) {
      // The subtree and the search root both yield the empty path, whose id list is empty, as
      // neither has messages.
      std::string path = pathOf(nid);
      const std::vector<uint32_t>& ids = written_->messageNids[path];
      for (size_t i = 0; i < f->messages.size(); i++) {
        const PstMessage& m = f->messages[i];
        TcRow r{ids[i], {propLong(0x0E07, 0), propLong(0x0E08, static_cast<uint32_t>(sizeOf(m)))}};
        if (m.messageClass) r.cells.push_back(propText(0x001A, *m.messageClass));
        if (m.subject) r.cells.push_back(propText(0x0037, *m.subject));
        if (m.senderName) r.cells.push_back(propText(0x0C1A, *m.senderName));
        if (m.delivered) r.cells.push_back(propTime(0x0E06, filetime(*m.delivered)));
        contents.push_back(r);
      }
    }
    table(index | kNidContents, 0, kContentsColumns, contents);
    table(index | kNidAssoc, 0, kContentsColumns, {});
  }

  std::string pathOf(uint32_t nid) const {
    for (const auto& e : written_->folderNids)
      if (e.second == nid) return e.first;
    return std::string();
  }

  // A size given by the test wins. Otherwise it is a nominal 512 plus the bytes of the body, the
  // HTML and the attachments, capped to fit a signed 32-bit value. A body of "body" with a 14-byte
  // attachment makes 530. The table row and the message use the same figure.
  static int32_t sizeOf(const PstMessage& m) {
    if (m.size) return *m.size;
    size_t n = 512 + (m.body ? m.body->size() : 0) + (m.html ? m.html->size() : 0);
    for (const PstAttachment& a : m.attachments) n += a.data.size();
    return static_cast<int32_t>(std::min<size_t>(n, 0x7FFFFFFF));
  }

  void message(uint32_t nid, uint32_t folder, const PstMessage& m) {
    // An unset optional leaves its property out altogether, which a reader can tell from a
    // property with empty text.
    std::vector<Prop> p;
    if (m.messageClass) p.push_back(propText(0x001A, *m.messageClass));
    if (m.subject) p.push_back(propText(0x0037, *m.subject));
    if (m.submitted) p.push_back(propTime(0x0039, filetime(*m.submitted)));
    if (m.senderName) {
      p.push_back(propText(0x0042, *m.senderName));
      p.push_back(propText(0x0C1A, *m.senderName));
    }
    if (m.senderAddress) {
      p.push_back(propText(0x0065, *m.senderAddress));
      p.push_back(propText(0x0C1F, *m.senderAddress));
      p.push_back(propText(0x0C1E, "SMTP"));
    }
    if (m.displayCc) p.push_back(propText(0x0E03, *m.displayCc));
    if (m.displayTo) p.push_back(propText(0x0E04, *m.displayTo));
    // A raw FILETIME takes precedence over Unix seconds and is stored as given, so values that
    // filetime() would not produce can be written.
    if (m.deliveredFiletime)
      p.push_back(propTime(0x0E06, *m.deliveredFiletime));
    else if (m.delivered)
      p.push_back(propTime(0x0E06, filetime(*m.delivered)));
    // 0x01 marks the message as read, and 0x10 is added when it has attachments.
    p.push_back(propLong(0x0E07, m.attachments.empty() ? 0x01 : 0x11));
    p.push_back(propLong(0x0E08, static_cast<uint32_t>(sizeOf(m))));
    p.push_back(propBool(0x0E1B, !m.attachments.empty()));
    if (m.body) p.push_back(propText(0x1000, *m.body));
    if (m.html) p.push_back(propBinary(0x1013, *m.html));
    if (m.created) {
      p.push_back(propTime(0x3007, filetime(*m.created)));
      p.push_back(propTime(0x3008, filetime(*m.created)));
    }
    std::sort(p.begin(), p.end(), [](const Prop& a, const Prop& b) { return a.id < b.id; });

    std::vector<SubNode> subs;
    std::vector<TcRow> recipients;
    for (size_t i = 0; i < m.recipients.size(); i++) {
      const PstRecipient& r = m.recipients[i];
      // Recipients have no nodes of their own, so the row id is the position in the list, from 0.
      TcRow row{static_cast<uint32_t>(i), {propLong(0x0C15, static_cast<uint32_t>(r.type))}};
      if (r.hasName) row.cells.push_back(propText(0x3001, r.name));
      if (r.hasAddress) {
        row.cells.push_back(propText(0x3002, "SMTP"));
        row.cells.push_back(propText(0x3003, r.address));
        row.cells.push_back(propText(0x39FE, r.address));
      }
      recipients.push_back(row);
    }
    // Made even without recipients, whereas the attachment table is added only when there are
    // attachments.
    NodeData rt = buildTc(ndb, kRecipientColumns, recipients);
    // The same id as the template's in the node B-tree. There is no clash, because this one is
    // looked up within the message's subnodes.
    subs.push_back({kNidRecipientTable, rt.bidData, rt.bidSub});
    if (!m.attachments.empty()) {
      std::vector<TcRow> rows;
      for (size_t i = 0; i < m.attachments.size(); i++) {
        const PstAttachment& a = m.attachments[i];
        // The first attachment is 0x8005. The row id and the subnode id must be equal: that is how
        // a reader gets from the table row to the attachment.
        uint32_t anid = nidOf(0x400 + static_cast<uint32_t>(i), kNidAttachment);
        TcRow row{anid,
                  {propLong(0x0E20, static_cast<uint32_t>(a.data.size())),
                   propLong(0x3705, static_cast<uint32_t>(a.method)), propLong(0x370B, 0xFFFFFFFF)}};
        if (a.hasLongName) {
          // The short name is just the first 8 bytes of the long one: "attachment.txt" gives
          // "attachme".
          row.cells.push_back(propText(0x3704, a.name.substr(0, 8)));
          row.cells.push_back(propText(0x3707, a.name));
        }
        rows.push_back(row);
        std::vector<Prop> ap = {propLong(0x0E20, static_cast<uint32_t>(a.data.size())),
                                propLong(0x3705, static_cast<uint32_t>(a.method)), propLong(0x370B, 0xFFFFFFFF)};
        // Only method 1, attached by value, stores the data; with other methods the size property
        // is still there but the content is not.
        if (a.method == 1) ap.push_back(propBinary(0x3701, a.data));
        if (a.hasLongName) {
          ap.push_back(propText(0x3001, a.name));
          ap.push_back(propText(0x3704, a.name.substr(0, 8)));
          ap.push_back(propText(0x3707, a.name));
        }
        if (!a.mimeType.empty()) ap.push_back(propText(0x370E, a.mimeType));
        std::sort(ap.begin(), ap.end(), [](const Prop& x, const Prop& y) { return x.id < y.id; });
        NodeData ad = buildPc(ndb, ap);
        subs.push_back({anid, ad.bidData, ad.bidSub});
      }
      NodeData at = buildTc(ndb, kAttachmentColumns, rows);
      subs.push_back({kNidAttachmentTable, at.bidData, at.bidSub});
    }
    add(nid, folder, buildPc(ndb, p, subs));
  }

  void add(uint32_t nid, uint32_t parent, const NodeData& d) { nbt.push_back({nid, d.bidData, d.bidSub, parent}); }

  const PstStore& store_;
  PstWritten* written_;
  std::map<PstRole, uint32_t> roles_;
  // The fixed node ids end at 0x692, which is index 0x34, so neither the folders nor the tables
  // derived from them can run into those.
  uint32_t nextFolder_ = 0x401;
  uint32_t nextMessage_ = 0x10001;
};

// ---- placing blocks and pages in the file ----

class FileSpace {
 public:
  // The offset for n bytes at the alignment, never over a map page.
  uint64_t place(uint64_t n, uint64_t align) {
    // Repeats until the range lies within one region and clear of its map pages, as each move can
    // land on the next region's maps. Region 0 ends at 271360; a block that would cross that goes
    // to 271872, after the AMap there. A request must be smaller than a region less its maps, or
    // the loop would not end; the largest made here is 8192 bytes.
    for (;;) {
      cursor_ = (cursor_ + align - 1) / align * align;
      uint64_t region = (cursor_ - kAmapStart) / kAmapSpan;
      uint64_t base = kAmapStart + region * kAmapSpan;
      uint64_t reserved = base + mapBytes(region);
      if (cursor_ < reserved) {
        cursor_ = reserved;
        continue;
      }
      if (cursor_ + n > base + kAmapSpan) {
        cursor_ = base + kAmapSpan;
        continue;
      }
      uint64_t at = cursor_;
      cursor_ += n;
      used.push_back({at, n});
      return at;
    }
  }
  // Regions 0, 8, 16 and so on start with an AMap and a PMap, the others with an AMap alone. Both
  // placing and marking rely on this.
  static uint64_t mapBytes(uint64_t region) { return region % 8 == 0 ? 2 * kPage : kPage; }
  // The regions begun so far, so the answer is final only after the last place().
  uint64_t regions() const { return (cursor_ - kAmapStart + kAmapSpan - 1) / kAmapSpan; }

  std::vector<std::pair<uint64_t, uint64_t>> used;

 private:
  uint64_t cursor_ = kFirstFree;
};

void trailerOfPage(std::string& page, uint8_t ptype, uint16_t sig, uint64_t bid) {
  page[496] = static_cast<char>(ptype);
  page[497] = static_cast<char>(ptype);
  put16(page, 498, sig);
  // Covers the 496 bytes before the trailer, so the page's content must be complete before the
  // call.
  put32(page, 500, crc(page.data(), 496));
  put64(page, 504, bid);
}

// The key is the lowest one in the page the reference points to, and is what the level above is
// searched by.
struct BtRef {
  uint64_t key, bid, ib;
};

}  // namespace

std::string pstEntryId(const PstStore& store, uint32_t nid) {
  // Four zero flag bytes, the 16-byte record key and the node id, 24 bytes in all. The store's
  // record key is what ties the id to this store.
  return std::string(4, '\0') + store.recordKey.substr(0, 16) + le32(nid);
}

std::string pstEntryIdHex(const PstStore& store, uint32_t nid) {
  std::string id = pstEntryId(store, nid), hex;
  char b[3];
  // Going through unsigned char keeps bytes from 0x80 up at two digits instead of sign-extending
  // them.
  for (unsigned char c : id) {
    snprintf(b, sizeof b, "%02X", c);
    hex += b;
  }
  return hex;
}

// Returns 0, or 1 with the reason in err, which must not be null. written may be null. The file is
// built in memory and opened only at the end, so the earlier failures leave an existing file at
// the path as it was.
int writePst(const std::string& path, const PstStore& store, std::string* err, PstWritten* written) {
  if (store.recordKey.size() != 16) {
    *err = "the record key is 16 bytes";
    return 1;
  }
  PstWritten scratch;
  if (written == nullptr) written = &scratch;
  *written = PstWritten();
  Layout layout(store, written);
  layout.build();

  FileSpace space;
  // Offsets are filled in through this reference, and pointers to the elements are kept further
  // down, so no block may be added from here on.
  std::vector<Block>& blocks = layout.ndb.blocks;
  for (Block& b : blocks) {
    if (b.data.size() > kBlockDataMax) {
      *err = "a block over 8176 bytes";
      return 1;
    }
    // Data and trailer rounded up to 64 bytes: 100 bytes take 128, an empty block 64. Writing the
    // block repeats this sum and must agree with it.
    b.ib = space.place((b.data.size() + 16 + 63) / 64 * 64, 64);
  }
  // The B-tree pages.
  uint64_t nextPage = 4;
  struct PageOut {
    uint64_t ib;
    std::string bytes;
  };
  std::vector<PageOut> pages;
  // Builds a tree from sorted leaves, bottom up, and returns a reference to its root page. Each
  // pass fills the pages of one level and turns them into the entries of the next.
  auto btree = [&](std::vector<std::pair<uint64_t, std::string>> leaves, uint8_t ptype, uint8_t cbLeaf) {
    std::vector<BtRef> level;
    uint8_t cbEnt = cbLeaf;
    int cLevel = 0;
    std::vector<std::pair<uint64_t, std::string>> entries = std::move(leaves);
    for (;;) {
      // 15 entries a page for the 32-byte node leaves, 20 for the 24-byte block leaves and index
      // entries. 40 nodes make leaf pages of 15, 15 and 10 under one index page.
      size_t max = 488 / cbEnt;
      std::vector<BtRef> up;
      // The second condition lets an empty tree through once, so that it still gets a root page;
      // the break below then ends the loop.
      for (size_t at = 0; at < entries.size() || (at == 0 && entries.empty()); at += max) {
        size_t n = std::min(max, entries.size() - at);
        std::string page(512, '\0');
        for (size_t i = 0; i < n; i++) page.replace(i * cbEnt, cbEnt, entries[at + i].second);
        page[488] = static_cast<char>(n);
        page[489] = static_cast<char>(max);
        page[490] = static_cast<char>(cbEnt);
        page[491] = static_cast<char>(cLevel);
        // Pages count their ids separately from blocks, and the header keeps a next value for each
        // of the two.
        uint64_t bid = nextPage;
        nextPage += 4;
        // Placed before the trailer is made, because the signature depends on the offset.
        uint64_t ib = space.place(kPage, kPage);
        trailerOfPage(page, ptype, signature(ib, bid), bid);
        pages.push_back({ib, page});
        up.push_back({n > 0 ? entries[at].first : 0, bid, ib});
        if (entries.empty()) break;
      }
      if (up.size() == 1) return up[0];
      entries.clear();
      for (const BtRef& r : up) entries.push_back({r.key, le64(r.key) + le64(r.bid) + le64(r.ib)});
      // Index entries are key, page id and offset, 24 bytes whatever the size of the leaves.
      cbEnt = 24;
      cLevel++;
    }
  };
  std::vector<std::pair<uint64_t, std::string>> nbtLeaves, bbtLeaves;
  // btree() expects its leaves in key order, and Layout adds nodes in the order it builds them.
  std::sort(layout.nbt.begin(), layout.nbt.end(), [](const NbtEntry& a, const NbtEntry& b) { return a.nid < b.nid; });
  for (const NbtEntry& e : layout.nbt)
    nbtLeaves.push_back({e.nid, le64(e.nid) + le64(e.bidData) + le64(e.bidSub) + le32(e.parent) + le32(0)});
  std::vector<const Block*> byBid;
  for (const Block& b : blocks) byBid.push_back(&b);
  std::sort(byBid.begin(), byBid.end(), [](const Block* a, const Block* b) { return a->bid < b->bid; });
  for (const Block* b : byBid) {
    std::string e = le64(b->bid) + le64(b->ib);
    // The size of the data alone, without padding or trailer.
    add16(e, static_cast<uint16_t>(b->data.size()));
    add16(e, 2);
    add32(e, 0);
    bbtLeaves.push_back({b->bid, e});
  }
  // Both trees must be placed before the regions are counted, since their pages can open another
  // region.
  BtRef nbtRoot = btree(nbtLeaves, kPtypeNbt, 32);
  BtRef bbtRoot = btree(bbtLeaves, kPtypeBbt, 24);

  uint64_t regions = std::max<uint64_t>(space.regions(), 1);
  // The file runs to the end of its last region, so the smallest is 17408 + 253952 = 271360 bytes.
  uint64_t fileSize = kAmapStart + regions * kAmapSpan;
  std::string file(fileSize, '\0');
  for (const Block& b : blocks) {
    size_t size = (b.data.size() + 16 + 63) / 64 * 64;
    // A permuted copy is what goes into the file, and the CRC is taken over that copy. Internal
    // blocks stay plain so that a reader can follow the ids in them.
    std::string stored = b.data;
    if (store.permute && !b.internal)
      for (char& c : stored) c = static_cast<char>(kPermute[static_cast<uint8_t>(c)]);
    file.replace(b.ib, stored.size(), stored);
    std::string t;
    add16(t, static_cast<uint16_t>(stored.size()));
    add16(t, signature(b.ib, b.bid));
    add32(t, crc(stored.data(), stored.size()));
    add64(t, b.bid);
    // The trailer ends the rounded size, not the data: for 100 bytes at offset 112 of 128, with
    // zeros between.
    file.replace(b.ib + size - 16, 16, t);
  }
  for (const PageOut& p : pages) file.replace(p.ib, kPage, p.bytes);

  // The allocation maps: one bit a 64-byte unit, the first unit the most
  // significant bit of the first byte.
  std::vector<std::string> maps(regions, std::string(496, '\0'));
  // Sets the bits of the units a range touches, rounding its end up. The two map pages of region 0
  // are 1024 bytes or 16 units, which makes the first two bytes of its map 0xFF.
  auto mark = [&](uint64_t at, uint64_t n) {
    for (uint64_t u = (at - kAmapStart) / 64; u < (at + n - kAmapStart + 63) / 64; u++) {
      uint64_t r = u / (kAmapSpan / 64), bit = u % (kAmapSpan / 64);
      maps[r][bit / 8] = static_cast<char>(maps[r][bit / 8] | (0x80 >> (bit % 8)));
    }
  };
  // Starts from the whole of the regions; the loop below takes off 64 bytes for each bit set, so
  // marking must be finished before it.
  uint64_t freeBytes = regions * kAmapSpan;
  for (uint64_t r = 0; r < regions; r++) mark(kAmapStart + r * kAmapSpan, FileSpace::mapBytes(r));
  for (const auto& u : space.used) mark(u.first, u.second);
  for (uint64_t r = 0; r < regions; r++) {
    // The cast keeps a byte from 0x80 up from being sign-extended, which would add bits to the
    // count.
    for (char c : maps[r]) freeBytes -= 64 * static_cast<uint64_t>(__builtin_popcount(static_cast<uint8_t>(c)));
    uint64_t ib = kAmapStart + r * kAmapSpan;
    std::string page(512, '\0');
    page.replace(0, 496, maps[r]);
    // Map pages carry their own offset as the id and a signature of 0.
    trailerOfPage(page, kPtypeAmap, 0, ib);
    file.replace(ib, kPage, page);
    if (r % 8 == 0) {
      std::string pmap(512, '\xFF');
      trailerOfPage(pmap, kPtypePmap, 0, ib + kPage);
      file.replace(ib + kPage, kPage, pmap);
    }
  }

  // The header.
  std::string h(564, '\0');
  memcpy(&h[0], "!BDN", 4);
  memcpy(&h[8], "SM", 2);
  put16(h, 10, 23);
  put16(h, 12, 19);
  h[14] = h[15] = 1;
  put64(h, 32, nextPage);
  put32(h, 40, 0x1234);
  // The next node index of each type.
  for (int t = 0; t < 32; t++) put32(h, 44 + 4 * t, 0x400);
  // The first unused index of the two types Layout numbers itself, replacing the general value set
  // above.
  put32(h, 44 + 4 * kNidFolder, layout.nextFolder());
  put32(h, 44 + 4 * kNidMessage, layout.nextMessage());
  put32(h, 44 + 4 * kNidInternal, 0x400);
  put64(h, 184, fileSize);
  // The offset of the last AMap, which is 0x4400 when there is a single region.
  put64(h, 192, kAmapStart + (regions - 1) * kAmapSpan);
  put64(h, 200, freeBytes);
  put64(h, 208, 0);
  put64(h, 216, nbtRoot.bid);
  put64(h, 224, nbtRoot.ib);
  put64(h, 232, bbtRoot.bid);
  put64(h, 240, bbtRoot.ib);
  h[248] = 0x02;
  memset(&h[256], 0xFF, 256);
  h[512] = static_cast<char>(0x80);
  // Must agree with what was done to the data blocks above, as a reader decides by it whether to
  // undo the permutation.
  h[513] = store.permute ? 1 : 0;
  put64(h, 516, layout.ndb.nextBid());
  // The two sums come last, after the fields they cover: 471 and 516 bytes, both from offset 8.
  // The second range stops just short of offset 524, where its own sum goes, and the first sum
  // lies before both.
  put32(h, 4, crc(h.data() + 8, 471));
  put32(h, 524, crc(h.data() + 8, 516));
  file.replace(0, h.size(), h);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  // Closed before the check so that an error in flushing the last bytes shows in the stream's
  // state.
  out.close();
  if (!out) {
    *err = "cannot write " + path;
    return 1;
  }
  // Set only once the file is written; the node ids are filled in earlier, during the layout.
  written->fileSize = fileSize;
  return 0;
}
