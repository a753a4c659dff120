// One PST file read through libpff (see indexer/mail/pstread/ps-store.h).
#include "indexer/mail/pstread/ps-store.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "indexer/mail/pstread/ps-itemtree.h"
#include "indexer/mail/pstread/ps-fileio.h"
#include "indexer/mail/pstread/ps-libpff.h"

namespace {

// MAPI property ids of the reads below.
constexpr uint32_t PR_MESSAGE_CLASS = 0x001A, PR_SUBJECT = 0x0037, PR_SENDER_NAME = 0x0C1A,
                   PR_SENDER_EMAIL_ADDRESS = 0x0C1F, PR_DISPLAY_CC = 0x0E03, PR_MESSAGE_SIZE = 0x0E08,
                   PR_RECORD_KEY = 0x0FF9, PR_BODY = 0x1000, PR_DISPLAY_NAME = 0x3001, PR_EMAIL_ADDRESS = 0x3003,
                   PR_VALID_FOLDER_MASK = 0x35DF, PR_IPM_SUBTREE_ENTRYID = 0x35E0, PR_IPM_OUTBOX_ENTRYID = 0x35E2,
                   PR_IPM_WASTEBASKET_ENTRYID = 0x35E3, PR_IPM_SENTMAIL_ENTRYID = 0x35E4, PR_CONTAINER_CLASS = 0x3613,
                   PR_IPM_APPOINTMENT_ENTRYID = 0x36D0, PR_ATTACH_METHOD = 0x3705, PR_ATTACH_LONG_FILENAME = 0x3707,
                   PR_ENTRYID = 0x0FFF, PR_LTP_ROW_ID = 0x67F2;
// The node of the table whose rows tie a message class to the folder that receives it; inboxNid
// looks for the "IPM.Note" row there.
constexpr uint32_t kReceiveFolderTable = 0x62B;
constexpr uint32_t kAttachByValue = 1;
constexpr size_t kTextMax = kPstTextMax;
// Bounds one read call, not the attachment: readAttachmentData repeats reads of this size until it
// has what it wants.
constexpr size_t kReadChunk = 1u << 20;

// Does nothing on null, so callers run it after success and failure alike. Freeing also nulls the
// pointer, which lets one variable serve several libpff calls in a row.
void freeError(libpff_error_t** e) {
  if (*e != nullptr) libpff_error_free(e);
}

// libpff's error text, freed.
std::string errorText(libpff_error_t** e, const char* what) {
  std::string out = what;
  if (*e != nullptr) {
    char text[512] = "";
    if (libpff_error_sprint(*e, text, sizeof text) > 0) out += std::string(": ") + text;
    freeError(e);
  }
  return out;
}

// UTF-16LE to UTF-8; a lone surrogate or a cut last unit is left out, a
// NUL ends the text. Written straight into a buffer of the largest size
// (three bytes for each unit; a pair of four needs two units).
std::string utf16ToUtf8(const std::string& raw) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(raw.data());
  // An odd last byte is masked off, so 7 bytes are read as 3 units and the two-byte reads below
  // stay inside the buffer.
  const unsigned char* end = in + (raw.size() & ~size_t{1});
  // At most three bytes of UTF-8 for each unit (a pair's four for two).
  std::string out(3 * (raw.size() / 2), '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(&out[0]);
  while (in < end) {
    uint32_t c = static_cast<uint32_t>(in[0] | in[1] << 8);
    in += 2;
    if (c < 0x80) {
      if (c == 0) break;
      *o++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0xD800 || c > 0xDFFF) {
      *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c <= 0xDBFF && in < end) {
      // A pair is one character; a half without its other is dropped.
      uint32_t low = static_cast<uint32_t>(in[0] | in[1] << 8);
      // The second unit is not consumed here: it is decoded by itself in the next round, so D83D
      // 0041 gives "A" rather than losing both.
      if (low < 0xDC00 || low > 0xDFFF) continue;
      in += 2;
      // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as the four
      // bytes F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      *o++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *o++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  // Trims the buffer to what was written: "ab" comes as 4 bytes, gets 6 bytes of room and ends
  // with 2.
  out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(&out[0])));
  return out;
}

// Owns one libpff item and frees it at the end of its scope. It cannot be copied, because two
// owners would free the same item twice; to hand the item over, a caller takes p and sets it to
// null, as messages() does.
struct Item {
  libpff_item_t* p = nullptr;
  Item() = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item() { reset(); }
  void reset() {
    if (p != nullptr) {
      libpff_error_t* e = nullptr;
      libpff_item_free(&p, &e);
      freeError(&e);
    }
  }
};

// Owns one record entry for the span of a single property read, so that the early returns of the
// Props accessors and of readBody release it too.
struct Entry {
  libpff_record_entry_t* p = nullptr;
  ~Entry() {
    if (p != nullptr) {
      libpff_error_t* e = nullptr;
      libpff_record_entry_free(&p, &e);
      freeError(&e);
    }
  }
};

// The properties of one record set.
class Props {
 public:
  // The index picks a row when the item is a table, such as the recipients; 0 is an ordinary
  // item's own properties. A set that cannot be fetched leaves set_ null, and every lookup then
  // answers "not there", so a damaged item reads as one without properties.
  Props(libpff_item_t* item, int index = 0) {
    libpff_error_t* e = nullptr;
    if (libpff_item_get_record_set_by_index(item, index, &set_, &e) != 1) set_ = nullptr;
    freeError(&e);
  }
  ~Props() {
    if (set_ != nullptr) {
      libpff_error_t* e = nullptr;
      libpff_record_set_free(&set_, &e);
      freeError(&e);
    }
  }
  Props(const Props&) = delete;
  Props& operator=(const Props&) = delete;

  bool has(uint32_t id) {
    Entry x;
    return find(id, &x);
  }
  // A missing property gives false and leaves *out as it was, so callers that ignore the result
  // keep the value they began with.
  bool text(uint32_t id, std::string* out, size_t cap = kTextMax) {
    Entry x;
    if (!find(id, &x)) return false;
    return entryText(x.p, out, cap);
  }
  // The stored size is held against cap before the buffer is sized, so a damaged length cannot ask
  // for a huge allocation. After a false result the contents of *out mean nothing.
  bool binary(uint32_t id, std::string* out, size_t cap = kTextMax) {
    Entry x;
    libpff_error_t* e = nullptr;
    size_t n = 0;
    if (!find(id, &x) || libpff_record_entry_get_data_size(x.p, &n, &e) != 1 || n > cap) {
      freeError(&e);
      return false;
    }
    out->assign(n, '\0');
    // An empty value counts as read without asking libpff for its data.
    bool ok = n == 0 || libpff_record_entry_get_data(x.p, reinterpret_cast<uint8_t*>(&(*out)[0]), n, &e) == 1;
    freeError(&e);
    return ok;
  }
  // Callers that ignore the result set *out to 0 first, so that an absent property reads as 0.
  bool u32(uint32_t id, uint32_t* out) {
    Entry x;
    libpff_error_t* e = nullptr;
    bool ok = find(id, &x) && libpff_record_entry_get_data_as_32bit_integer(x.p, out, &e) == 1;
    freeError(&e);
    return ok;
  }
  // The node id an entry id names (its last four bytes), or 0.
  uint32_t entryNid(uint32_t id) {
    std::string b;
    // An absent property, one over 1024 bytes and one under 24 all give 0, which callers take as
    // "no such folder".
    if (!binary(id, &b, 1024) || b.size() < 24) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data() + b.size() - 4);
    // Little-endian: last bytes of 22 80 00 00 give 0x8022. The top byte is widened before its
    // shift, since as an int a value of 0x80 or more would run into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  // Matches on the property id alone, whatever type the value is stored as; a text may be unicode
  // or 8-bit, and entryText asks which. On failure out->p is null, so the Entry has nothing to
  // free.
  bool find(uint32_t id, Entry* out) {
    if (set_ == nullptr) return false;
    libpff_error_t* e = nullptr;
    uint32_t valueType = 0;
    int rc = libpff_record_set_get_entry_by_type(set_, id, valueType, &out->p,
                                                 LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE, &e);
    freeError(&e);
    if (rc != 1) out->p = nullptr;
    return rc == 1;
  }
  // At most prefix bytes of a unicode value are read (0: all of it).
  static bool entryText(libpff_record_entry_t* entry, std::string* out, size_t cap, size_t prefix = 0) {
    libpff_error_t* e = nullptr;
    size_t raw = 0, n = 0;
    uint32_t type = 0;
    if (libpff_record_entry_get_data_size(entry, &raw, &e) != 1 ||
        libpff_record_entry_get_value_type(entry, &type, &e) != 1) {
      freeError(&e);
      return false;
    }
    if (type == LIBPFF_VALUE_TYPE_STRING_UNICODE) {
      // libpff converts a character a call; a text is converted here whole.
      std::string bytes(prefix > 0 ? std::min(raw, prefix) : raw, '\0');
      // The cap counts stored bytes, not the UTF-8 that comes out. It is skipped when a prefix is
      // given, because the prefix already bounds the read and a longer value is then wanted in
      // part.
      if (raw > cap && prefix == 0) return false;
      // The read goes on from the entry's current offset, hence the seek to its start. Fewer bytes
      // than asked for is a failure, not a shortened text.
      if (!bytes.empty() && (libpff_record_entry_seek_offset(entry, 0, SEEK_SET, &e) < 0 ||
                             libpff_record_entry_read_buffer(entry, reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size(),
                                                             &e) != static_cast<ssize_t>(bytes.size()))) {
        freeError(&e);
        return false;
      }
      *out = utf16ToUtf8(bytes);
      return true;
    }
    // Values of other types are converted by libpff itself. The converted size is asked for
    // separately, since it can differ from the stored size that the cap is held against.
    if (raw > cap || libpff_record_entry_get_data_as_utf8_string_size(entry, &n, &e) != 1) {
      freeError(&e);
      return false;
    }
    out->assign(n, '\0');
    bool ok = n == 0 ||
              libpff_record_entry_get_data_as_utf8_string(entry, reinterpret_cast<uint8_t*>(&(*out)[0]), n, &e) == 1;
    freeError(&e);
    if (!ok) return false;
    // The converted size counts the terminating NUL, so the text is cut at the first one, the same
    // rule utf16ToUtf8 follows.
    size_t end = out->find('\0');
    if (end != std::string::npos) out->resize(end);
    return true;
  }

 private:
  libpff_record_set_t* set_ = nullptr;
};

// The longest prefix of text of at most n bytes that ends between two
// UTF-8 sequences.
void cutUtf8(std::string* text, size_t n) {
  // Past this return the text is longer than n, so byte n exists and can be tested. If it
  // continues a sequence, the cut moves back to that sequence's first byte: 61 C3 A9 with n = 2
  // steps from A9 to C3 and leaves "a".
  if (text->size() <= n) return;
  size_t at = n;
  while (at > 0 && (static_cast<unsigned char>((*text)[at]) & 0xC0) == 0x80) at--;
  text->resize(at);
}

// The plain body, at most limit bytes of UTF-8: of a unicode body only
// the part that can give them is read (four bytes of UTF-8 at most for two
// of UTF-16, and one pair that may be cut).
bool readBody(Props& props, uint32_t limit, std::string* out) {
  Entry x;
  // With a limit of 100, 204 bytes are read: 102 units, which as ASCII are 102 bytes, cut to 100
  // below. The added 4 also keeps the prefix above 0 for a limit of 0, which entryText would take
  // as "read all". A body that is not unicode is converted whole and then cut.
  if (!props.find(PR_BODY, &x) || !Props::entryText(x.p, out, SIZE_MAX, 2 * size_t(limit) + 4)) return false;
  cutUtf8(out, limit);
  return true;
}

// A string shorter than the prefix compares unequal, so it needs no length check first.
bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// Folds A to Z alone. The bytes of longer UTF-8 sequences are compared as they are, so "É" and "é"
// differ.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Calls each for the attachments by value of a message (libpff's data
// attachments with PR_ATTACH_METHOD 1 and a long file name), in order,
// until it answers false.
void eachAttachmentByValue(libpff_item_t* message,
                           const std::function<bool(libpff_item_t* attachment, const std::string& name)>& each) {
  libpff_error_t* e = nullptr;
  int n = 0;
  // A count that cannot be read is taken as no attachments, so the message itself still reads.
  if (libpff_message_get_number_of_attachments(message, &n, &e) != 1) n = 0;
  freeError(&e);
  for (int i = 0; i < n; i++) {
    Item a;
    int type = 0;
    // An attachment that cannot be opened is passed over and the later ones are still visited. The
    // Item belongs to one round of the loop, so the callback must not keep the pointer it is
    // given.
    if (libpff_message_get_attachment(message, i, &a.p, &e) != 1 || libpff_attachment_get_type(a.p, &type, &e) != 1) {
      freeError(&e);
      continue;
    }
    Props ap(a.p);
    uint32_t method = 0;
    std::string name;
    if (type != LIBPFF_ATTACHMENT_TYPE_DATA || !ap.u32(PR_ATTACH_METHOD, &method) || method != kAttachByValue ||
        !ap.text(PR_ATTACH_LONG_FILENAME, &name))
      continue;
    if (!each(a.p, name)) return;
  }
}

// The attachment's size (0 when libpff gives none) and at most limit of its
// bytes into data, read in pieces; with whole, nothing of one larger.
uint64_t readAttachmentData(libpff_item_t* attachment, uint64_t limit, std::string* data, bool whole = false) {
  libpff_error_t* e = nullptr;
  size64_t have = 0;
  data->clear();
  if (libpff_attachment_get_data_size(attachment, &have, &e) != 1) {
    freeError(&e);
    return 0;
  }
  // The size comes back with no data read, which lets attachment() tell "too large" from "cannot
  // be read".
  if (whole && have > limit) return have;
  // Room is made for what will be kept, not for the size the file claims. With a size of 5 MiB and
  // a limit of 3 MiB, 3 MiB are read and 5 MiB is returned, and the caller sees from the
  // difference that the data is cut.
  data->resize(static_cast<size_t>(std::min<uint64_t>(have, limit)));
  size_t at = 0;
  libpff_attachment_data_seek_offset(attachment, 0, SEEK_SET, &e);
  while (at < data->size()) {
    ssize_t got = libpff_attachment_data_read_buffer(attachment, reinterpret_cast<uint8_t*>(&(*data)[at]),
                                                     std::min(kReadChunk, data->size() - at), &e);
    if (got <= 0) break;
    at += static_cast<size_t>(got);
  }
  freeError(&e);
  // Drops the room that a read ended early did not fill, so data holds nothing but bytes that were
  // read and its size can be compared with the returned one.
  data->resize(at);
  return have;
}

}  // namespace

// A prefix test that minds case: "IPM.Note.SMIME" passes, "IPM.Appointment" does not. read()
// answers with an empty message for any class refused here.
bool isReadableMessageClass(const std::string& c) {
  return startsWith(c, "IPM.Note") || startsWith(c, "IPF.Note") || startsWith(c, "REPORT.IPM.Note.NDR");
}

// Null stands for a folder without a class and gives 11, as does a class that does not begin with
// "IP", one more character and a dot.
uint32_t folderKindOfClass(const std::string* containerClass) {
  if (containerClass == nullptr) return 11;
  std::string c = *containerClass;
  // The third character is overwritten with a dot, so that "IPF.Note" and "IPM.Note" both become
  // "IP..Note" and each name needs one test.
  if (c.size() > 3 && c[0] == 'I' && c[1] == 'P') c[2] = '.';
  if (c.compare(0, 8, "IP..Note") == 0 || c == "IP..Imap") return 10;
  // The first match wins, so the bare "IP.." has to stay last: it matches every other entry too.
  // "IPF.Contact" gives 5, "IPF.Configuration" falls through to 9.
  static const std::pair<const char*, uint32_t> kinds[] = {{"IP..Appointment", 4}, {"IP..Contact", 5},
                                                           {"IP..Journal", 6},     {"IP..StickyNote", 7},
                                                           {"IP..Task", 8},        {"IP..", 9}};
  for (const auto& k : kinds)
    if (startsWith(c, k.first)) return k.second;
  return 11;
}

// From 100-nanosecond ticks since 1601 to seconds since 1970: 116444736000000000 / 10000000 =
// 11644473600, which gives 0. Fractions of a second are dropped, and earlier times come out
// negative.
int64_t filetimeToUnix(uint64_t filetime) { return static_cast<int64_t>(filetime / 10000000ULL) - 11644473600LL; }

// Everything that lives as long as one open file. The reader's methods take a null impl_ as "no
// store open".
struct PstStoreReader::Impl {
  libpff_file_t* file = nullptr;
  libbfio_handle_t* io = nullptr;  // the file's reads (ps-fileio.h)
  std::string recordKey;
  uint32_t subtree = 0;
  // The messages of the folder listed last, by node id: libpff finds an
  // item by its identifier with a walk of its whole item tree, so a walk
  // that reads a folder's messages one by one takes them from here.
  std::map<uint32_t, libpff_item_t*> listed;

  // Frees the items that no read has taken over. It must run while the file is still open, so the
  // destructor calls it first.
  void forgetListed() {
    for (auto& m : listed) {
      libpff_error_t* e = nullptr;
      libpff_item_free(&m.second, &e);
      freeError(&e);
    }
    listed.clear();
  }

  // The message item of a node: a listed one (handed over, read once),
  // else found in the file.
  bool message(uint32_t nid, Item* out) {
    auto it = listed.find(nid);
    if (it == listed.end()) return item(nid, out);
    out->p = it->second;
    // The caller's Item owns it from here; left in the map, it would be freed a second time by
    // forgetListed. A later read of the same node goes through item() instead.
    listed.erase(it);
    return true;
  }

  // The order matters: items belong to the file, and the file reads through io, so the items go
  // first, then the file, and the handle last.
  ~Impl() {
    forgetListed();
    // The tree's nodes go with the file.
    pstItemTreeIndexEnd();
    libpff_error_t* e = nullptr;
    if (file != nullptr) {
      libpff_file_close(file, &e);
      freeError(&e);
      libpff_file_free(&file, &e);
      freeError(&e);
    }
    libbfio_error_t* ioError = nullptr;
    if (io != nullptr && libbfio_handle_free(&io, &ioError) != 1) libbfio_error_free(&ioError);
  }

  // "Not found" and "failed" both give false with out->p null; callers do not learn which it was.
  bool item(uint32_t nid, Item* out) {
    libpff_error_t* e = nullptr;
    int rc = libpff_file_get_item_by_identifier(file, nid, &out->p, &e);
    freeError(&e);
    if (rc != 1) out->p = nullptr;
    return rc == 1;
  }

  // The node id of the inbox: the receive folder of "IPM.Note", or 0.
  uint32_t inboxNid() {
    Item table;
    if (!item(kReceiveFolderTable, &table)) return 0;
    libpff_error_t* e = nullptr;
    int rows = 0;
    // If the count fails, rows stays 0 and the inbox is reported as not found.
    libpff_item_get_number_of_record_sets(table.p, &rows, &e);
    freeError(&e);
    for (int r = 0; r < rows; r++) {
      Props row(table.p, r);
      std::string c;
      if (!row.text(PR_MESSAGE_CLASS, &c) || c != "IPM.Note") continue;
      uint32_t nid = row.entryNid(PR_ENTRYID);
      // A row without a usable entry id may still name the folder by its row id.
      if (nid == 0) row.u32(PR_LTP_ROW_ID, &nid);
      return nid;
    }
    return 0;
  }

  // The special folders: node id to kind.
  std::map<uint32_t, uint32_t> specialFolders() {
    std::map<uint32_t, uint32_t> out;
    Item store;
    libpff_error_t* e = nullptr;
    if (libpff_file_get_message_store(file, &store.p, &e) != 1) {
      freeError(&e);
      return out;
    }
    Props s(store.p);
    uint32_t mask = 0;
    // Without this property the mask stays 0, and the outbox, sent and deleted folders are not
    // looked up; the inbox and the folders it names still are.
    s.u32(PR_VALID_FOLDER_MASK, &mask);
    std::vector<std::pair<uint32_t, uint32_t>> found;  // kind order 0..8, the first match wins
    uint32_t inbox = inboxNid();
    found.push_back({inbox, 0});
    if (mask & 0x04) found.push_back({s.entryNid(PR_IPM_OUTBOX_ENTRYID), 1});
    if (mask & 0x10) found.push_back({s.entryNid(PR_IPM_SENTMAIL_ENTRYID), 2});
    if (mask & 0x08) found.push_back({s.entryNid(PR_IPM_WASTEBASKET_ENTRYID), 3});
    Item in;
    if (inbox != 0 && item(inbox, &in)) {
      Props p(in.p);
      // Five consecutive property ids of the inbox give kinds 4 to 8: k = 2 reads 0x36D2 for kind
      // 6.
      for (uint32_t k = 0; k < 5; k++) found.push_back({p.entryNid(PR_IPM_APPOINTMENT_ENTRYID + k), 4 + k});
    }
    // Ids of 0 were not found and are dropped. A node named twice keeps its earlier, lower kind,
    // so an inbox that is also named as the sent folder stays 0.
    for (const auto& f : found)
      if (f.first != 0 && !out.count(f.first)) out[f.first] = f.second;
    return out;
  }
};

PstStoreReader::~PstStoreReader() { close(); }

void PstStoreReader::close() {
  delete impl_;
  impl_ = nullptr;
}

int PstStoreReader::open(const std::string& path, PstStoreInfo* info, std::string* err) {
  // The previous file goes before the new one is tried, so a failed open leaves no store open. The
  // item-tree index follows one file at a time, which also requires this order.
  close();
  // Kept local until everything below has succeeded: each early return destroys it, which closes
  // the file and frees the handle.
  auto impl = std::make_unique<Impl>();
  libpff_error_t* e = nullptr;
  if (libpff_file_initialize(&impl->file, &e) != 1) {
    *err = errorText(&e, "cannot start the reader");
    return 1;
  }
  // Sets how 8-bit texts are decoded. A refusal is not fatal: the error is dropped and the open
  // goes on.
  if (libpff_file_set_ascii_codepage(impl->file, LIBPFF_CODEPAGE_WINDOWS_949, &e) != 1) freeError(&e);
  if (pstFileIoHandle(path, &impl->io, err) != 0) return 1;
  pstItemTreeIndexBegin();
  if (libpff_file_open_file_io_handle(impl->file, impl->io, LIBPFF_OPEN_READ, &e) != 1) {
    // Impl's destructor calls this again on the way out, and also calls it when pstFileIoHandle
    // fails before any index was begun, so it has to bear a call with nothing to end.
    pstItemTreeIndexEnd();
    *err = errorText(&e, "not a personal folder file");
    return 1;
  }
  // Declared after impl, so on an early return it is freed before the file it came from.
  Item store;
  if (libpff_file_get_message_store(impl->file, &store.p, &e) != 1) {
    *err = errorText(&e, "no message store");
    return 1;
  }
  Props s(store.p);
  PstStoreInfo out;
  // The key must be exactly 16 bytes. A store without one is refused, whereas a missing display
  // name below is let pass.
  if (!s.binary(PR_RECORD_KEY, &out.recordKey, 64) || out.recordKey.size() != 16) {
    *err = "the store has no record key";
    return 1;
  }
  s.text(PR_DISPLAY_NAME, &out.displayName);
  out.subtreeNid = s.entryNid(PR_IPM_SUBTREE_ENTRYID);
  Item subtree;
  // The named subtree is opened here to prove that it exists; when it is missing or cannot be
  // opened, the file's root folder takes its place.
  if (out.subtreeNid == 0 || !impl->item(out.subtreeNid, &subtree)) {
    Item root;
    uint32_t nid = 0;
    if (libpff_file_get_root_folder(impl->file, &root.p, &e) != 1 ||
        libpff_item_get_identifier(root.p, &nid, &e) != 1) {
      *err = errorText(&e, "no folder to read");
      return 1;
    }
    out.subtreeNid = nid;
  }
  impl->recordKey = out.recordKey;
  impl->subtree = out.subtreeNid;
  impl_ = impl.release();
  *info = out;
  return 0;
}

int PstStoreReader::folders(PstFolderList* out, std::string* err) {
  if (impl_ == nullptr) {
    *err = "no store open";
    return 1;
  }
  out->subtreeNid = impl_->subtree;
  out->folders.clear();
  std::map<uint32_t, uint32_t> special = impl_->specialFolders();
  // One level of the walk. The folder's item stays open until its last child has been fetched from
  // it, and sits behind a pointer because an Item cannot be moved when the vector grows.
  struct Pending {
    std::unique_ptr<Item> folder;
    uint32_t nid;
    int next = 0, count = 0;
  };
  std::vector<Pending> stack;
  auto push = [&](std::unique_ptr<Item> folder, uint32_t nid) {
    libpff_error_t* e = nullptr;
    int n = 0;
    // A folder whose children cannot be counted is kept and treated as having none.
    if (libpff_folder_get_number_of_sub_folders(folder->p, &n, &e) != 1) n = 0;
    freeError(&e);
    stack.push_back({std::move(folder), nid, 0, n});
  };
  auto root = std::make_unique<Item>();
  if (!impl_->item(impl_->subtree, root.get())) {
    *err = "the subtree cannot be read";
    return 1;
  }
  // The subtree's own folder is walked but not listed; it is known to the caller through
  // subtreeNid, which its children carry as parentNid.
  push(std::move(root), impl_->subtree);
  // Depth first, each folder before its descendants, children in order.
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next >= top.count) {
      stack.pop_back();
      continue;
    }
    auto child = std::make_unique<Item>();
    libpff_error_t* e = nullptr;
    // next moves on even when the fetch fails, so a damaged child is passed over instead of being
    // tried forever.
    int rc = libpff_folder_get_sub_folder(top.folder->p, top.next++, &child->p, &e);
    freeError(&e);
    uint32_t nid = 0;
    if (rc != 1 || libpff_item_get_identifier(child->p, &nid, &e) != 1) {
      freeError(&e);
      continue;
    }
    Props p(child->p);
    PstFolderInfo f;
    f.nid = nid;
    f.parentNid = top.nid;
    p.text(PR_DISPLAY_NAME, &f.name);
    cutUtf8(&f.name, kPstFolderNameMax);
    auto s = special.find(nid);
    // A folder the store names as special keeps that kind whatever its class says; the class
    // decides for the others.
    if (s != special.end()) {
      f.kind = s->second;
    } else {
      std::string c;
      bool has = p.text(PR_CONTAINER_CLASS, &c);
      f.kind = folderKindOfClass(has ? &c : nullptr);
    }
    // Skipped before the push, so the folders below a calendar, contacts or similar folder are
    // left out with it.
    if (f.kind >= 4 && f.kind <= 9) continue;
    // Ends the whole walk, not just this folder, and what was gathered is returned as a success.
    if (out->folders.size() >= kPstFoldersMax) break;
    out->folders.push_back(f);
    // The push may move the stack's elements, so top must not be used after it.
    push(std::move(child), nid);
  }
  return 0;
}

int PstStoreReader::messages(uint32_t folderNid, std::vector<uint32_t>* out, std::string* err) {
  out->clear();
  Item folder;
  if (impl_ == nullptr || !impl_->item(folderNid, &folder)) {
    *err = "no such folder";
    return 1;
  }
  // Done after the folder was found, so a request for an unknown folder leaves the earlier listing
  // in place.
  impl_->forgetListed();
  libpff_error_t* e = nullptr;
  int n = 0;
  if (libpff_folder_get_number_of_sub_messages(folder.p, &n, &e) != 1) {
    *err = errorText(&e, "cannot list the messages");
    return 1;
  }
  // Four bytes of reply for each id, with 64 set aside for the rest: a maximum of 1,064 would
  // allow 250 ids.
  n = std::min<int>(n, (kPstReplyMax - 64) / 4);
  for (int i = 0; i < n; i++) {
    Item m;
    uint32_t nid = 0;
    if (libpff_folder_get_sub_message(folder.p, i, &m.p, &e) == 1 && libpff_item_get_identifier(m.p, &nid, &e) == 1) {
      out->push_back(nid);
      // The map takes over the item, so m must let go of it. If the id is already there, nothing
      // is inserted and m frees its copy; the id is still listed twice.
      if (impl_->listed.emplace(nid, m.p).second) m.p = nullptr;
    }
    freeError(&e);
  }
  return 0;
}

int PstStoreReader::read(const PstReadRequest& r, PstMessageInfo* out, std::string* err) {
  *out = PstMessageInfo();
  Item m;
  if (impl_ == nullptr) {
    *err = "no store open";
    return 1;
  }
  // An unknown node is not an error: the reply is the fresh, empty message, and err stays unset.
  if (!impl_->message(r.nid, &m)) return 0;
  Props p(m.p);
  // The class may already be filled in when it is refused, hence the second reset.
  if (!p.text(PR_MESSAGE_CLASS, &out->messageClass) || !isReadableMessageClass(out->messageClass)) {
    *out = PstMessageInfo();
    return 0;
  }
  out->isMessage = true;
  out->hasSubject = p.text(PR_SUBJECT, &out->subject);
  out->hasSenderName = p.text(PR_SENDER_NAME, &out->senderName);
  out->hasSenderAddress = p.text(PR_SENDER_EMAIL_ADDRESS, &out->senderAddress) && !out->senderAddress.empty();
  out->hasDisplayCc = p.text(PR_DISPLAY_CC, &out->displayCc);
  uint32_t size = 0;
  out->hasSize = p.u32(PR_MESSAGE_SIZE, &size);
  out->size = static_cast<int32_t>(size);
  libpff_error_t* e = nullptr;
  uint64_t ft = 0;
  // A draft has no delivery time: its submit time, else its creation time.
  if (libpff_message_get_delivery_time(m.p, &ft, &e) == 1 || libpff_message_get_client_submit_time(m.p, &ft, &e) == 1 ||
      libpff_message_get_creation_time(m.p, &ft, &e) == 1) {
    out->hasTime = true;
    out->time = filetimeToUnix(ft);
  }
  freeError(&e);

  if (r.wants & kPstWantRecipients) {
    Item list;
    if (libpff_message_get_recipients(m.p, &list.p, &e) == 1) {
      int n = 0;
      libpff_item_get_number_of_record_sets(list.p, &n, &e);
      size_t left = kPstRecipientBytesMax;
      for (int i = 0; i < n; i++) {
        Props rp(list.p, i);
        PstRecipientInfo x;
        // A table's cell that is not there reads as an empty text.
        x.hasName = rp.text(PR_DISPLAY_NAME, &x.name) && !x.name.empty();
        x.hasAddress = rp.text(PR_EMAIL_ADDRESS, &x.address) && !x.address.empty();
        // Name and address count together: with 10 bytes left, a name of 6 and an address of 8 do
        // not fit. The list stops there without trying shorter ones, so it is an unbroken run from
        // the first recipient.
        if (out->recipients.size() >= kPstRecipientsMax || x.name.size() + x.address.size() > left) {
          out->cut = true;
          break;
        }
        left -= x.name.size() + x.address.size();
        out->recipients.push_back(std::move(x));
      }
    }
    freeError(&e);
  }
  if (r.wants & kPstWantBody) readBody(p, std::min(r.bodyLimit, kPstBodyLimitMax), &out->body);

  if ((r.wants & kPstWantAttachments) && r.attachmentCount > 0) {
    uint64_t left = std::min(r.attachmentBytes, kPstReadAttachmentsMax);
    uint64_t namesLeft = kPstAttachmentNamesMax;
    eachAttachmentByValue(m.p, [&](libpff_item_t* a, const std::string& name) {
      // Reaching the number asked for does not count as a cut; running out of room for names does.
      if (out->attachments.size() >= r.attachmentCount) return false;
      if (name.size() > namesLeft) {
        out->cut = true;
        return false;
      }
      namesLeft -= name.size();
      PstAttachmentInfo x;
      x.name = name;
      // Each attachment gets the smaller of its own limit and what is left in total. With 5 MB in
      // total and 2 MB each, attachments of 3, 1 and 4 MB give 2, 1 and 2 MB. Once nothing is
      // left, later ones are still listed by name, with no data.
      uint64_t have = readAttachmentData(a, std::min<uint64_t>(left, r.attachmentEach), &x.data);
      // Covers both an attachment over its limit and one whose read stopped early.
      if (x.data.size() < have) out->cut = true;
      left -= x.data.size();
      out->attachments.push_back(std::move(x));
      return true;
    });
  }
  return 0;
}

int PstStoreReader::attachment(uint32_t nid, const std::string& name, std::string* data, std::string* err) {
  Item m;
  // Goes to the file rather than to message(), so a listed item stays in the map for a later read.
  if (impl_ == nullptr || !impl_->item(nid, &m)) {
    *err = "doesn't exist";
    return 1;
  }
  *err = "doesn't exist";
  // Stays 1 until a match has been read whole; if no name matches, the text set just above is the
  // answer.
  int result = 1;
  eachAttachmentByValue(m.p, [&](libpff_item_t* a, const std::string& longName) {
    if (!equalsIgnoringAsciiCase(longName, name)) return true;
    // A cut file would open as if it were whole.
    uint64_t have = readAttachmentData(a, kPstAttachmentMax, data, true);
    if (have > kPstAttachmentMax) {
      *err = "attachment too large";
    } else if (data->size() != have) {
      *err = "the attachment cannot be read";
    } else {
      result = 0;
    }
    // The first attachment of that name decides, even when it failed; a later one of the same name
    // is not tried.
    return false;
  });
  // Bytes read before a failure are not handed out.
  if (result != 0) data->clear();
  return result;
}

int PstStoreReader::htmlBody(uint32_t nid, std::string* out, std::string* err) {
  out->clear();
  Item m;
  if (impl_ == nullptr || !impl_->item(nid, &m)) {
    *err = "doesn't exist";
    return 1;
  }
  libpff_error_t* e = nullptr;
  size_t n = 0;
  int rc = libpff_message_get_html_body_size(m.p, &n, &e);
  if (rc != 1) {
    freeError(&e);
    return 0;  // no HTML body
  }
  // Checked before the buffer is sized, with the same maximum as an attachment.
  if (n > kPstAttachmentMax) {
    *err = "html body too large";
    return 1;
  }
  out->assign(n, '\0');
  if (n > 0 && libpff_message_get_html_body(m.p, reinterpret_cast<uint8_t*>(&(*out)[0]), n, &e) != 1) {
    *err = errorText(&e, "the html body cannot be read");
    return 1;
  }
  size_t end = out->find('\0');
  if (end != std::string::npos) out->resize(end);
  return 0;
}
