// Writing and reading step files.
#include "modules/gateway-common/gw-stepfile.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/gateway-common/gw-vectors.h"
#include "sys/sy-bytes.h"

namespace {

void le32(std::string* out, uint32_t v) {
  char b[4];
  sy_put_le32(reinterpret_cast<unsigned char*>(b), v);
  out->append(b, 4);
}

void le64(std::string* out, uint64_t v) {
  // The low half goes first, so the eight bytes come out little-endian as a whole: 1 is written as
  // 01 followed by seven zero bytes.
  le32(out, static_cast<uint32_t>(v));
  le32(out, static_cast<uint32_t>(v >> 32));
}

uint32_t get32(const unsigned char* p) { return sy_get_le32(p); }
uint64_t get64(const unsigned char* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

// All n bytes at offset, written or read; false at an error or an early end.
bool positional_all(bool writing, int fd, void* data, size_t n, uint64_t offset) {
  char* p = static_cast<char*>(data);
  // pread and pwrite may move fewer bytes than asked, so each pass continues behind what the last
  // one moved. With n of 0 nothing is called and the result is true.
  while (n > 0) {
    ssize_t r = writing ? pwrite(fd, p, n, static_cast<off_t>(offset)) : pread(fd, p, n, static_cast<off_t>(offset));
    // A signal that interrupts the call before it moved a byte is no error: the same piece is
    // tried again.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return true;
}

bool pwrite_all(int fd, const void* data, size_t n, uint64_t offset) {
  // The const_cast holds because the writing branch only reads from data.
  return positional_all(true, fd, const_cast<void*>(data), n, offset);
}

// Gives false so that a caller can set the reason and return in one statement; next() uses the
// comma operator to return -1 instead.
bool fail(std::string* err, const std::string& text) {
  *err = text;
  return false;
}

}  // namespace

bool GwStepWriter::put(const std::string& bytes, std::string* err) {
  if (!pwrite_all(fd_, bytes.data(), bytes.size(), offset_))
    return fail(err, std::string("cannot write the step file: ") + strerror(errno) + ".");
  // The offset moves only after all bytes were written, so after a failure the next put starts at
  // the same place again.
  offset_ += bytes.size();
  return true;
}

bool GwStepWriter::begin(int fd, const std::vector<std::string>& fields, std::string* err) {
  fd_ = fd;
  fields_ = fields.size();
  count_ = 0;
  offset_ = 0;
  // Checked before the file is emptied: a bad field count leaves the old content in place.
  if (fields.empty() || fields.size() > static_cast<size_t>(kGwMaxFields)) return fail(err, "bad step field count.");
  if (ftruncate(fd, 0) != 0) return fail(err, std::string("cannot empty the step file: ") + strerror(errno) + ".");
  std::string head(kGwStepMagic, sizeof kGwStepMagic);
  le32(&head, kGwStepVersion);
  le32(&head, static_cast<uint32_t>(fields.size()));
  // These two zeros are R at offset 16 and the mark at offset 24. They complete the 32-byte head
  // (8 + 4 + 4 + 8 + 8); finish() fills in R later, gw_step_mark() the mark.
  le64(&head, 0);
  le64(&head, 0);
  for (const std::string& f : fields) {
    if (f.empty() || f.size() > kGwStepNameMax) return fail(err, "bad step field name.");
    le32(&head, static_cast<uint32_t>(f.size()));
    head += f;
  }
  return put(head, err);
}

// Builds the whole record in memory and writes it with one put, so a record refused for its field
// count or a value's size leaves the file untouched. With two fields holding "ab" and null the
// body is 8 + 1 + (4 + 2) + 4 = 19 bytes, and 23 bytes go out with the length word.
bool GwStepWriter::add(const GwStepRecord& record, std::string* err) {
  if (record.values.size() != fields_) return fail(err, "step record of the wrong field count.");
  std::string body;
  le64(&body, record.sequence);
  body.push_back(record.kind);
  for (const auto& v : record.values) {
    if (!v) {
      // A null is its length word alone; an empty value has length 0, so the two stay distinct.
      le32(&body, kGwStepNull);
      continue;
    }
    if (v->size() > kGwStepValueMax) return fail(err, "a value of " + std::to_string(v->size()) + " bytes is too large.");
    le32(&body, static_cast<uint32_t>(v->size()));
    body += *v;
  }
  // The body length must fit the 32-bit word in front of it.
  if (body.size() > 0xFFFFFFF0u) return fail(err, "step record too large.");
  std::string out;
  le32(&out, static_cast<uint32_t>(body.size()));
  out += body;
  if (!put(out, err)) return false;
  count_++;
  return true;
}

bool GwStepWriter::finish(std::string* err) {
  std::string n;
  le64(&n, count_);
  // The first sync puts the records on disk before R names them, the second makes R itself
  // durable. In the other order a crash could leave a count above records that never arrived.
  if (fdatasync(fd_) != 0 || !pwrite_all(fd_, n.data(), n.size(), 16) || fdatasync(fd_) != 0)
    return fail(err, std::string("cannot finish the step file: ") + strerror(errno) + ".");
  return true;
}

bool GwStepReader::open(Read read, uint64_t size, std::string* err) {
  read_ = std::move(read);
  size_ = size;
  fields_.clear();
  unsigned char head[kGwStepHead];
  if (size < kGwStepHead || !read_(0, head, sizeof head)) return fail(err, "step file too short.");
  if (memcmp(head, kGwStepMagic, sizeof kGwStepMagic) != 0) return fail(err, "not a step file.");
  if (get32(head + 8) != kGwStepVersion) return fail(err, "step file of version " + std::to_string(get32(head + 8)) + ".");
  const uint32_t nf = get32(head + 12);
  count_ = get64(head + 16);
  applied_ = get64(head + kGwStepMarkOffset);
  if (nf == 0 || nf > kGwMaxFields) return fail(err, "step file of " + std::to_string(nf) + " fields.");
  if (applied_ > count_) return fail(err, "step file mark above its record count.");
  offset_ = kGwStepHead;
  for (uint32_t i = 0; i < nf; i++) {
    unsigned char b[4];
    // offset_ never passes size_ here, so the unsigned subtraction cannot wrap.
    if (size_ - offset_ < 4 || !read_(offset_, b, 4)) return fail(err, "step file field names cut short.");
    const uint32_t n = get32(b);
    offset_ += 4;
    // The length is checked before the string is sized, so a bad word cannot ask for a huge
    // allocation.
    if (n == 0 || n > kGwStepNameMax || n > size_ - offset_) return fail(err, "bad step field name length.");
    std::string name(n, '\0');
    if (!read_(offset_, name.data(), n)) return fail(err, "step file field names cut short.");
    offset_ += n;
    fields_.push_back(std::move(name));
  }
  // Each record takes at least its length word and the smallest body.
  if (count_ > (size_ - offset_) / (4 + kGwStepRecordMin)) return fail(err, "step file shorter than its record count.");
  taken_ = 0;
  return true;
}

int GwStepReader::next(GwStepRecord* record, std::string* err) {
  // R decides the end, not the file size: bytes behind the last counted record are not looked at.
  if (taken_ == count_) return 0;
  unsigned char b[4];
  if (size_ - offset_ < 4 || !read_(offset_, b, 4)) return fail(err, "step record cut short."), -1;
  const uint32_t n = get32(b);
  // Each field takes at least its length word, so two fields need a body of 9 + 2 * 4 = 17 bytes.
  // The check above ensured four bytes are left, so the second subtraction cannot wrap.
  if (n < kGwStepRecordMin + 4 * fields_.size() || n > size_ - offset_ - 4) return fail(err, "bad step record length."), -1;
  std::string body(n, '\0');
  if (!read_(offset_ + 4, body.data(), n)) return fail(err, "step record cut short."), -1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(body.data());
  size_t at = 0;
  record->sequence = get64(p);
  record->kind = body[8];
  at = 9;
  if (record->kind != 'I' && record->kind != 'U' && record->kind != 'D') return fail(err, "bad step record kind."), -1;
  record->values.assign(fields_.size(), std::nullopt);
  for (size_t i = 0; i < fields_.size(); i++) {
    // at never passes n, because every step below is checked first; n - at is therefore the bytes
    // really left in the body.
    if (n - at < 4) return fail(err, "step record values cut short."), -1;
    const uint32_t len = get32(p + at);
    at += 4;
    if (len == kGwStepNull) continue;
    if (len > kGwStepValueMax || len > n - at) return fail(err, "bad step value length."), -1;
    record->values[i] = body.substr(at, len);
    at += len;
  }
  // The values must fill the body exactly, else the length word and the values disagree.
  if (at != n) return fail(err, "step record longer than its values."), -1;
  // Only an accepted record moves the reader on. After -1 the position is unchanged, while record
  // may already be partly filled.
  offset_ += 4 + static_cast<uint64_t>(n);
  taken_++;
  return 1;
}

bool gw_step_open_fd(GwStepReader* reader, int fd, std::string* err) {
  struct stat st;
  // Only a regular file has an st_size that can serve as the bound for the reader's checks.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(err, "the step file is not a regular file.");
  // The reader keeps the descriptor number, not a duplicate, so fd must stay open as long as
  // next() is called. The size is the one at opening.
  return reader->open(
      [fd](uint64_t offset, void* buffer, size_t n) { return positional_all(false, fd, buffer, n, offset); },
      static_cast<uint64_t>(st.st_size), err);
}

bool gw_step_open_bytes(GwStepReader* reader, std::string_view bytes, std::string* err) {
  return reader->open(
      [bytes](uint64_t offset, void* buffer, size_t n) {
        // The offset is tested first, so that the subtraction after it cannot wrap.
        if (offset > bytes.size() || n > bytes.size() - offset) return false;
        memcpy(buffer, bytes.data() + offset, n);
        return true;
      },
      bytes.size(), err);
}

// Overwrites only the eight bytes of the mark and does not compare applied with R; the caller must
// keep it at or below R, since GwStepReader::open() refuses the file otherwise. True is returned
// only after the sync.
bool gw_step_mark(int fd, uint64_t applied, std::string* err) {
  std::string n;
  le64(&n, applied);
  if (!pwrite_all(fd, n.data(), n.size(), kGwStepMarkOffset) || fdatasync(fd) != 0)
    return fail(err, std::string("cannot mark the step file: ") + strerror(errno) + ".");
  return true;
}
