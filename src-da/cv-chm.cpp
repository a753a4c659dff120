// Compiled HTML Help files through chmlib, which opens by path only: the
// reader needs the path at which the conversion's own bytes can be opened
// again (the worker's input, /proc/self/fd/0), so a help file nested in an
// archive has no filter.
//
// Every object whose name ends in .htm or .html goes through the HTML
// converter in directory order; the charset is the page's own
// declaration, else UTF-8 when the page is valid UTF-8, else the code
// page of the file's language (the ITSF header's LCID at offset 0x14:
// 0x0412 Korean is code page 949), else code page 949. The title is the first page's TITLE. Each
// object's length is charged to the decompression budget before it is
// read, and the pages count as members.
//
// chmlib trusts the sizes it reads to size its buffers, so they are
// checked here first (little-endian):
//   ITSF  0 "ITSF", 4 version (2, 3), 8 header length, 0x48 dir offset (8),
//         0x50 dir length (8), 0x58 data offset (8, version 3)
//   ITSP  at the dir offset: 0 "ITSP", 4 version 1, 8 header length 0x54,
//         0x10 block length (at most kBlockMax, and within the directory)
//   the directory: pages of the block length after the ITSP header, each
//         "PMGL" (4 free-space length, 0x10 next page or -1, entries from
//         0x14: an encoded name length, the name, three encoded numbers)
//         or "PMGI" (4 free-space length, entries from 8: a name and an
//         encoded child page). Every entry lies inside its page, every
//         page number inside the directory, and neither the chain of PMGL
//         pages nor the index tree returns to a page (chmlib would follow
//         either for ever).
//   the LZX reset table (an object of the directory): 0x20 the block
//         length of the compressed section (at most kBlockMax)
#include <chm_lib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-read.h"
#include "sys/sy-bytes.h"

namespace {

// The largest page read; past it a page is skipped.
constexpr LONGUINT64 kPageMax = 64 * 1024 * 1024;
// The largest directory or compression block: real files use 4 KiB and
// 32 KiB.
constexpr uint64_t kBlockMax = 1024 * 1024;


// An encoded number inside [*at, end): seven bits a byte, the high bit
// on every byte but the last.
bool encint(const unsigned char* p, size_t& at, size_t end, uint64_t& v) {
  v = 0;
  for (int i = 0; i < 9 && at < end; i++) {
    unsigned char b = p[at++];
    v = (v << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

class Directory {
 public:
  Directory(const unsigned char* pages, uint64_t count, uint32_t block) : p_(pages), count_(count), block_(block) {}

  bool sane(int32_t head, int32_t root) {
    // The PMGL chain, no longer than the pages there are.
    uint64_t steps = 0;
    for (int64_t page = head; page != -1; steps++) {
      if (page < 0 || static_cast<uint64_t>(page) >= count_ || steps > count_) return false;
      const unsigned char* pg = p_ + static_cast<uint64_t>(page) * block_;
      if (memcmp(pg, "PMGL", 4) != 0 || !entries(pg, 0x14, 3, nullptr)) return false;
      page = static_cast<int32_t>(sy_get_le32(pg + 0x10));
    }
    state_.assign(count_, 0);
    return root < 0 || tree(static_cast<uint64_t>(root), 0);
  }

 private:
  // The entries of a page from offset first, each a name and numbers
  // encoded numbers; children (may be null) gets the last number of each.
  bool entries(const unsigned char* pg, size_t first, int numbers, std::vector<uint64_t>* children) {
    uint32_t free = sy_get_le32(pg + 4);
    if (free > block_ - first) return false;
    size_t end = block_ - free;
    for (size_t at = first; at < end;) {
      uint64_t len = 0, v = 0;
      if (!encint(pg, at, end, len) || len > CHM_MAX_PATHLEN || len > end - at) return false;
      at += len;
      for (int i = 0; i < numbers; i++) {
        if (!encint(pg, at, end, v)) return false;
      }
      if (children != nullptr) children->push_back(v);
    }
    return true;
  }

  // Depth-first: a page met again while it is being visited is a cycle.
  bool tree(uint64_t page, int depth) {
    if (page >= count_ || depth > 64 || state_[page] == 1) return false;
    if (state_[page] == 2) return true;
    const unsigned char* pg = p_ + page * block_;
    if (memcmp(pg, "PMGL", 4) == 0) {
      state_[page] = 2;
      return true;
    }
    if (memcmp(pg, "PMGI", 4) != 0) return false;
    std::vector<uint64_t> children;
    if (!entries(pg, 8, 1, &children)) return false;
    state_[page] = 1;
    for (uint64_t c : children) {
      if (!tree(c, depth + 1)) return false;
    }
    state_[page] = 2;
    return true;
  }

  const unsigned char* p_;
  uint64_t count_;
  uint32_t block_;
  std::vector<unsigned char> state_;
};

bool sane_headers(const unsigned char* d, size_t n) {
  if (n < 0x60) return false;
  uint32_t version = sy_get_le32(d + 4);
  if (version != 2 && version != 3) return false;
  uint64_t dir = sy_get_le64(d + 0x48), dir_len = sy_get_le64(d + 0x50);
  if (dir > n || dir_len > n - dir || dir_len < 0x54) return false;
  if (version == 3 && sy_get_le64(d + 0x58) > n) return false;
  const unsigned char* itsp = d + dir;
  if (memcmp(itsp, "ITSP", 4) != 0 || sy_get_le32(itsp + 4) != 1 || sy_get_le32(itsp + 8) != 0x54) return false;
  uint32_t block = sy_get_le32(itsp + 0x10);
  if (block < 0x20 || block > kBlockMax || block > dir_len - 0x54) return false;
  Directory pages(itsp + 0x54, (dir_len - 0x54) / block, block);
  return pages.sane(static_cast<int32_t>(sy_get_le32(itsp + 0x20)), static_cast<int32_t>(sy_get_le32(itsp + 0x1C)));
}

// The compressed section's block length, when the file has one.
bool sane_reset_table(struct chmFile* h) {
  struct chmUnitInfo ui;
  if (chm_resolve_object(h,
                         "::DataSpace/Storage/MSCompressed/Transform/"
                         "{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable",
                         &ui) != CHM_RESOLVE_SUCCESS) {
    return true;
  }
  unsigned char table[0x28];
  if (chm_retrieve_object(h, &ui, table, 0, sizeof table) != static_cast<LONGINT64>(sizeof table)) return false;
  uint64_t block = sy_get_le64(table + 0x20);
  return block > 0 && block <= kBlockMax;
}

const char* lcid_charset(unsigned lcid) {
  switch (lcid & 0x3FF) {
    case 0x12: return "CP949";
    case 0x11: return "CP932";
    case 0x04: return (lcid == 0x0404 || lcid == 0x0C04 || lcid == 0x1404) ? "CP950" : "CP936";
    case 0x19: case 0x22: case 0x23: case 0x02: return "CP1251";
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x24: return "CP1250";
    case 0x08: return "CP1253";
    case 0x1F: return "CP1254";
    case 0x0D: return "CP1255";
    case 0x01: return "CP1256";
    case 0x1E: return "CP874";
    case 0x2A: return "CP1258";
    case 0x25: case 0x26: case 0x27: return "CP1257";
    case 0x09: case 0x07: case 0x0C: case 0x0A: case 0x10: case 0x13: case 0x16: case 0x14: case 0x06:
    case 0x1D: case 0x0B: case 0x0F: case 0x03: case 0x2D: case 0x36: return "CP1252";
    default: return nullptr;
  }
}

bool is_page(const char* path) {
  size_t n = strlen(path);
  return (n > 4 && strcasecmp(path + n - 4, ".htm") == 0) || (n > 5 && strcasecmp(path + n - 5, ".html") == 0);
}

struct Walk {
  CvDoc* doc;
  const char* charset;
  bool title_done = false;
};

int page(struct chmFile* h, struct chmUnitInfo* ui, void* context) {
  Walk* w = static_cast<Walk*>(context);
  CvDoc& doc = *w->doc;
  if (doc.full || doc.members_seen >= doc.members_max) return CHM_ENUMERATOR_SUCCESS;
  if (!is_page(ui->path)) return CHM_ENUMERATOR_CONTINUE;
  if (doc.want == CV_WANT_SUMMARY && w->title_done) return CHM_ENUMERATOR_SUCCESS;
  doc.members_seen++;
  if (ui->length > kPageMax) return CHM_ENUMERATOR_CONTINUE;
  if (!doc.take_inflated(static_cast<int64_t>(ui->length))) return CHM_ENUMERATOR_SUCCESS;
  std::string html(static_cast<size_t>(ui->length), '\0');
  LONGINT64 got = chm_retrieve_object(h, ui, reinterpret_cast<unsigned char*>(html.data()), 0,
                                      static_cast<LONGINT64>(ui->length));
  if (got <= 0) return CHM_ENUMERATOR_CONTINUE;
  html.resize(static_cast<size_t>(got));
  // Valid UTF-8 past ASCII is never an accident of a legacy code page.
  const char* charset = nullptr;
  if (!cv_html_declares_charset(html.data(), html.size()) &&
      !cv_valid_utf8(reinterpret_cast<const unsigned char*>(html.data()), html.size())) {
    charset = w->charset;
  }
  std::string text, title;
  cv_html_text(html.data(), html.size(), charset, text, &title);
  if (!title.empty() && !w->title_done) {
    doc.summary.title = title;
    w->title_done = true;
  }
  if (doc.want == CV_WANT_TEXT) {
    doc.add(text);
    doc.line();
  }
  return CHM_ENUMERATOR_CONTINUE;
}

}  // namespace

int cv_read_chm(const unsigned char* d, size_t n, CvDoc& doc) {
  if (doc.depth != 0 || doc.path == nullptr) return CV_NO_FILTER;
  if (!sane_headers(d, n)) return CV_BAD_FORMAT;
  struct chmFile* h = chm_open(doc.path);
  if (h == nullptr) return CV_BAD_FORMAT;
  if (!sane_reset_table(h)) {
    chm_close(h);
    return CV_BAD_FORMAT;
  }
  unsigned lcid = d[0x14] | (d[0x15] << 8) | (d[0x16] << 16) | (static_cast<unsigned>(d[0x17]) << 24);
  Walk w{&doc, lcid_charset(lcid)};
  chm_enumerate(h, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, page, &w);
  chm_close(h);
  return CV_OK;
}
