// ZIP and TAR archives through libarchive, and GZIP files with our own
// header reader and zlib.
//
// Lister: one name per member in archive order. Text: each member through
// detection and its reader, within the budgets of one conversion: the
// depth of archives inside archives, the bytes decompressed in all and the
// members visited. A spent budget ends the walk as a success with the text
// gathered so far (marked, so that a walk that gathered none is answered as
// over its budget). Encrypted members are skipped. A walk that gathers no
// text at all answers with the status of its first member that failed (an
// encrypted one counts as "Password Exists"), so that an archive of
// documents no reader could open is never a success with nothing in it.
#include <archive.h>
#include <archive_entry.h>
#include <string.h>

#include "src-da/cv-error.h"
#include "src-da/cv-inflate.h"
#include "src-da/cv-read.h"

namespace {

constexpr size_t kChunk = 65536;

// The member's bytes, charged to the budget as they inflate: false when the
// budget ran out (the member is then not used).
bool member_bytes(struct archive* a, CvDoc& doc, std::string& out) {
  out.clear();
  char buf[kChunk];
  for (;;) {
    la_ssize_t r = archive_read_data(a, buf, sizeof buf);
    if (r == 0) return true;
    if (r < 0) return !out.empty();
    if (!doc.take_inflated(r)) return false;
    out.append(buf, static_cast<size_t>(r));
  }
}

// The text of a nested document, one level deeper: its reader's status.
// An empty member is an empty text, not a document of no known format.
int nested(const std::string& bytes, CvDoc& doc) {
  if (bytes.empty()) return CV_OK;
  doc.depth++;
  int r = cv_read(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), doc, nullptr);
  doc.depth--;
  doc.line();
  return r;
}

// The members' outcome of a walk that started with `before` bytes of text:
// success when the walk added text or no member failed, else the first
// failure.
int walk_status(const CvDoc& doc, size_t before, int first_failure) {
  return doc.text.size() > before ? CV_OK : first_failure;
}

}  // namespace

int cv_read_archive(CvFormat format, const unsigned char* d, size_t n, CvDoc& doc) {
  if (doc.depth >= CV_DEPTH_MAX) {
    doc.over_budget = true;
    return CV_OK;
  }
  struct archive* a = archive_read_new();
  if (a == nullptr) return CV_NO_MEMORY;
  if (format == CV_FMT_ZIP) {
    archive_read_support_format_zip(a);
  } else {
    archive_read_support_format_tar(a);
    archive_read_support_format_gnutar(a);
  }
  if (archive_read_open_memory(a, d, n) != ARCHIVE_OK) {
    archive_read_free(a);
    return CV_BAD_FORMAT;
  }
  int result = CV_OK;
  int failed = CV_OK;
  size_t before = doc.text.size();
  struct archive_entry* e = nullptr;
  std::string bytes;
  for (;;) {
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      // Damage before any member is a bad archive; after, the walk ends.
      if (doc.members_seen == 0 && doc.members.empty() && doc.text.empty()) result = CV_BAD_FORMAT;
      break;
    }
    if (++doc.members_seen > doc.members_max) {
      doc.over_budget = true;
      break;
    }
    if (doc.want == CV_WANT_LIST) {
      const char* name = archive_entry_pathname(e);
      if (name == nullptr) name = archive_entry_pathname_utf8(e);
      doc.members.push_back(name != nullptr ? cv_name_utf8(name, strlen(name)) : std::string());
      continue;
    }
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    if (archive_entry_is_encrypted(e)) {
      if (failed == CV_OK) failed = CV_PASSWORD;
      continue;
    }
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > doc.inflate_max - doc.inflated) {
      doc.over_budget = true;
      break;
    }
    if (!member_bytes(a, doc, bytes)) break;
    int member = nested(bytes, doc);
    if (member != CV_OK && failed == CV_OK) failed = member;
    if (doc.full) break;
  }
  archive_read_free(a);
  return result != CV_OK ? result : walk_status(doc, before, failed);
}

int cv_read_gzip(const unsigned char* d, size_t n, CvDoc& doc) {
  // RFC 1952: ID1 ID2 CM FLG MTIME(4) XFL OS, then the optional fields in
  // the order FEXTRA, FNAME, FCOMMENT, FHCRC.
  if (n < 10 || d[0] != 0x1F || d[1] != 0x8B || d[2] != 8) return CV_BAD_FORMAT;
  unsigned flags = d[3];
  size_t at = 10;
  if (flags & 4) {
    if (n - at < 2) return CV_BAD_FORMAT;
    size_t extra = d[at] | (d[at + 1] << 8);
    if (n - at - 2 < extra) return CV_BAD_FORMAT;
    at += 2 + extra;
  }
  std::string name;
  if (flags & 8) {
    const void* end = memchr(d + at, 0, n - at);
    if (end == nullptr) return CV_BAD_FORMAT;
    size_t len = static_cast<const unsigned char*>(end) - (d + at);
    name = cv_name_utf8(reinterpret_cast<const char*>(d + at), len);
  }
  if (doc.want == CV_WANT_LIST) {
    doc.members.push_back(name);
    return CV_OK;
  }
  if (doc.depth >= CV_DEPTH_MAX) {
    doc.over_budget = true;
    return CV_OK;
  }
  std::string out;
  if (!cv_inflate(d, n, 15 + 16, out, doc)) return CV_BAD_FORMAT;
  size_t before = doc.text.size();
  return walk_status(doc, before, nested(out, doc));
}
