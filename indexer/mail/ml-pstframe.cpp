// The frames of the Outlook reader and pstread (see indexer/mail/ml-pstframe.h).
#include "indexer/mail/ml-pstframe.h"

#include "sys/sy-bytes.h"

namespace {

// Returns 1 so that a check can set the reason and leave in one statement; err must point to a
// string.
int fail(std::string* err, const char* text) {
  *err = text;
  return 1;
}

// Bits of the first field of a READ reply. encodePstMessageInfo and readPstMessageInfo both use
// them, so both ends must agree on their values.
constexpr uint32_t kIsMessage = 1, kHasSubject = 2, kHasSenderName = 4, kHasSenderAddress = 8, kHasDisplayCc = 16,
                   kHasTime = 32, kHasSize = 64, kCut = 128;
// Fields 0 to 9 are flags, five texts, time, size, body and recipient count; the recipients start
// at index 10.
constexpr size_t kMessageFixedFields = 10;

}  // namespace

// Four zero bytes hold the place of the frame length, which is known only in finish().
PstFrameWriter::PstFrameWriter(uint8_t kind) : out_(4, '\0') { out_.push_back(static_cast<char>(kind)); }

// A field is its length and then its bytes: "abc" appends 00 00 00 03 61 62 63. An empty text
// still appends its four length bytes, so later fields keep their index.
PstFrameWriter& PstFrameWriter::text(std::string_view bytes) {
  char head[4];
  sy_put_be32(head, static_cast<uint32_t>(bytes.size()));
  out_.append(head, 4);
  out_.append(bytes.data(), bytes.size());
  return *this;
}

PstFrameWriter& PstFrameWriter::u32(uint32_t v) {
  char b[4];
  sy_put_be32(b, v);
  // The view needs its explicit length because a number may contain zero bytes.
  return text(std::string_view(b, 4));
}

PstFrameWriter& PstFrameWriter::s64(int64_t v) {
  char b[8];
  // Shifting the unsigned value keeps the bit pattern of times before 1970: -1 goes out as eight
  // FF bytes.
  uint64_t u = static_cast<uint64_t>(v);
  sy_put_be32(b, static_cast<uint32_t>(u >> 32));
  sy_put_be32(b + 4, static_cast<uint32_t>(u));
  return text(std::string_view(b, 8));
}

const std::string& PstFrameWriter::finish() {
  // The length leaves out its own four bytes: a request with a kind and no fields is 5 bytes long
  // and says 1.
  sy_put_be32(&out_[0], static_cast<uint32_t>(out_.size() - 4));
  return out_;
}

// Needs only the first four bytes, so a length above the cap can be refused before room is made
// for the body.
int pstFrameLength(const char head[4], uint32_t cap, uint32_t* length, std::string* err) {
  uint32_t n = sy_get_be32(head);
  if (n == 0) return fail(err, "empty frame");
  if (n > cap) return fail(err, "frame too long");
  *length = n;
  return 0;
}

// On failure, out may hold a new kind and some new spans beside an old body, so its fields must
// not be read.
int decodePstFrame(std::string body, PstFrame* out, std::string* err) {
  out->fields.clear();
  if (body.empty()) return fail(err, "empty frame");
  out->kind = static_cast<uint8_t>(body[0]);
  size_t at = 1;
  while (at < body.size()) {
    // Subtracting from the size cannot wrap, since at never passes the end.
    if (body.size() - at < 4) return fail(err, "cut field length");
    uint32_t n = sy_get_be32(body.data() + at);
    at += 4;
    // Compared with what is left, because at + n could wrap where size_t has 32 bits. In a 10-byte
    // body the first field's bytes start at 5, so n may be at most 5.
    if (n > body.size() - at) return fail(err, "field past the frame");
    if (out->fields.size() >= kPstFieldsMax) return fail(err, "too many fields");
    // Spans are offsets, not pointers, so they stay valid when body is moved below.
    out->fields.push_back({static_cast<uint32_t>(at), n});
    at += n;
  }
  out->body = std::move(body);
  return 0;
}

int pstFieldU32(const PstFrame& f, size_t i, uint32_t* v) {
  // A missing field fails like one of the wrong width, so callers may ask for an index without
  // checking the count first.
  if (i >= f.fields.size() || f.fields[i].second != 4) return 1;
  *v = sy_get_be32(f.body.data() + f.fields[i].first);
  return 0;
}

int pstFieldS64(const PstFrame& f, size_t i, int64_t* v) {
  if (i >= f.fields.size() || f.fields[i].second != 8) return 1;
  const char* p = f.body.data() + f.fields[i].first;
  *v = static_cast<int64_t>((static_cast<uint64_t>(sy_get_be32(p)) << 32) | sy_get_be32(p + 4));
  return 0;
}

std::string encodePstStoreInfo(const PstStoreInfo& s) {
  return PstFrameWriter(kPstOk).text(s.displayName).text(s.recordKey).u32(s.subtreeNid).finish();
}

int readPstStoreInfo(const PstFrame& f, PstStoreInfo* out, std::string* err) {
  // The order matters: the field count is tested before fields[1] is touched.
  if (f.kind != kPstOk || f.fields.size() != 3 || f.fields[1].second != 16 || pstFieldU32(f, 2, &out->subtreeNid))
    return fail(err, "malformed store reply");
  out->displayName = f.field(0);
  out->recordKey = f.field(1);
  return 0;
}

std::string encodePstFolderList(const PstFolderList& l) {
  PstFrameWriter w(kPstOk);
  w.u32(l.subtreeNid);
  // No folder count is sent; the reader derives it from the number of fields, four to a folder.
  for (const PstFolderInfo& x : l.folders) w.u32(x.nid).u32(x.parentNid).u32(x.kind).text(x.name);
  return w.finish();
}

int readPstFolderList(const PstFrame& f, PstFolderList* out, std::string* err) {
  out->folders.clear();
  // The empty test comes first because 0 - 1 would wrap. Nine fields give (9 - 1) % 4 = 0, so two
  // folders.
  if (f.kind != kPstOk || f.fields.empty() || (f.fields.size() - 1) % 4 != 0 || pstFieldU32(f, 0, &out->subtreeNid))
    return fail(err, "malformed folder reply");
  for (size_t i = 1; i < f.fields.size(); i += 4) {
    PstFolderInfo x;
    if (pstFieldU32(f, i, &x.nid) || pstFieldU32(f, i + 1, &x.parentNid) || pstFieldU32(f, i + 2, &x.kind) ||
        x.kind > 11)
      return fail(err, "malformed folder reply");
    x.name = f.field(i + 3);
    out->folders.push_back(std::move(x));
  }
  return 0;
}

std::string encodePstNids(const std::vector<uint32_t>& nids) {
  // All nids share one field, so kPstFieldsMax does not limit how many messages a folder can list.
  std::string packed(4 * nids.size(), '\0');
  for (size_t i = 0; i < nids.size(); i++) sy_put_be32(&packed[4 * i], nids[i]);
  return PstFrameWriter(kPstOk).text(packed).finish();
}

int readPstNids(const PstFrame& f, std::vector<uint32_t>* out, std::string* err) {
  out->clear();
  // An empty field passes and gives an empty list.
  if (f.kind != kPstOk || f.fields.size() != 1 || f.fields[0].second % 4 != 0)
    return fail(err, "malformed message list reply");
  std::string_view packed = f.field(0);
  out->reserve(packed.size() / 4);
  for (size_t at = 0; at < packed.size(); at += 4) out->push_back(sy_get_be32(packed.data() + at));
  return 0;
}

std::string encodePstReadRequest(const PstReadRequest& r) {
  return PstFrameWriter(kPstRead)
      .u32(r.nid)
      .u32(r.wants)
      .u32(r.bodyLimit)
      .u32(r.attachmentCount)
      .u32(r.attachmentEach)
      .u32(r.attachmentBytes)
      .finish();
}

int readPstReadRequest(const PstFrame& f, PstReadRequest* out, std::string* err) {
  // Checks only the form, six numbers of four bytes; the limits on their values are not applied
  // here.
  if (f.kind != kPstRead || f.fields.size() != 6 || pstFieldU32(f, 0, &out->nid) || pstFieldU32(f, 1, &out->wants) ||
      pstFieldU32(f, 2, &out->bodyLimit) || pstFieldU32(f, 3, &out->attachmentCount) ||
      pstFieldU32(f, 4, &out->attachmentEach) || pstFieldU32(f, 5, &out->attachmentBytes))
    return fail(err, "malformed read request");
  return 0;
}

std::string encodePstMessageInfo(const PstMessageInfo& m) {
  // The has bits tell a missing property from an empty one, as both travel as a text field.
  uint32_t flags = (m.isMessage ? kIsMessage : 0u) | (m.hasSubject ? kHasSubject : 0) |
                   (m.hasSenderName ? kHasSenderName : 0) | (m.hasSenderAddress ? kHasSenderAddress : 0) |
                   (m.hasDisplayCc ? kHasDisplayCc : 0) | (m.hasTime ? kHasTime : 0) | (m.hasSize ? kHasSize : 0) |
                   (m.cut ? kCut : 0u);
  PstFrameWriter w(kPstOk);
  w.u32(flags)
      .text(m.messageClass)
      .text(m.subject)
      .text(m.senderName)
      .text(m.senderAddress)
      .text(m.displayCc)
      .s64(m.time)
      .u32(static_cast<uint32_t>(m.size))
      .text(m.body)
      .u32(static_cast<uint32_t>(m.recipients.size()));
  for (const PstRecipientInfo& r : m.recipients)
    w.u32((r.hasName ? 1u : 0u) | (r.hasAddress ? 2u : 0u)).text(r.name).text(r.address);
  // Attachments have no count of their own: they are the pairs left after the recipients.
  for (const PstAttachmentInfo& a : m.attachments) w.text(a.name).text(a.data);
  return w.finish();
}

int readPstMessageInfo(const PstFrame& f, PstMessageInfo* out, std::string* err) {
  *out = PstMessageInfo();
  uint32_t flags = 0, size = 0, recipients = 0;
  // Each test guards the next: the recipient cap comes before the multiplication, and the minimum
  // count before the subtraction. Two recipients and one attachment make 10 + 6 + 2 = 18 fields,
  // leaving 2, which is even.
  if (f.kind != kPstOk || f.fields.size() < kMessageFixedFields || pstFieldU32(f, 0, &flags) ||
      pstFieldS64(f, 6, &out->time) || pstFieldU32(f, 7, &size) || pstFieldU32(f, 9, &recipients) ||
      recipients > kPstRecipientsMax || f.fields.size() < kMessageFixedFields + 3 * size_t(recipients) ||
      (f.fields.size() - kMessageFixedFields - 3 * size_t(recipients)) % 2 != 0)
    return fail(err, "malformed message reply");
  out->isMessage = flags & kIsMessage;
  out->hasSubject = flags & kHasSubject;
  out->hasSenderName = flags & kHasSenderName;
  out->hasSenderAddress = flags & kHasSenderAddress;
  out->hasDisplayCc = flags & kHasDisplayCc;
  out->hasTime = flags & kHasTime;
  out->hasSize = flags & kHasSize;
  out->cut = flags & kCut;
  // The cast undoes the encoder's, so a negative size comes back unchanged.
  out->size = static_cast<int32_t>(size);
  out->messageClass = f.field(1);
  out->subject = f.field(2);
  out->senderName = f.field(3);
  out->senderAddress = f.field(4);
  out->displayCc = f.field(5);
  out->body = f.field(8);
  size_t i = kMessageFixedFields;
  for (uint32_t r = 0; r < recipients; r++, i += 3) {
    uint32_t present = 0;
    // The width of each recipient's flags can only be checked here, once the count is known; a
    // failure leaves the earlier recipients in out.
    if (pstFieldU32(f, i, &present)) return fail(err, "malformed message reply");
    PstRecipientInfo x;
    x.hasName = present & 1;
    x.hasAddress = present & 2;
    x.name = f.field(i + 1);
    x.address = f.field(i + 2);
    out->recipients.push_back(std::move(x));
  }
  // Continues where the recipients ended; the even remainder checked above ensures that i + 1
  // exists.
  for (; i < f.fields.size(); i += 2)
    out->attachments.push_back({std::string(f.field(i)), std::string(f.field(i + 1))});
  return 0;
}

std::string encodePstBytes(std::string_view bytes) { return PstFrameWriter(kPstOk).text(bytes).finish(); }

int readPstBytes(const PstFrame& f, std::string* out, std::string* err) {
  if (f.kind != kPstOk || f.fields.size() != 1) return fail(err, "malformed reply");
  *out = f.field(0);
  return 0;
}

std::string encodePstFail(std::string_view text) { return PstFrameWriter(kPstFail).text(text).finish(); }

std::string pstFailText(const PstFrame& f) {
  // PstPool::ask passes in whatever reply is not kPstOk, so an unknown kind also has to yield a
  // text.
  if (f.kind != kPstFail || f.fields.size() != 1) return "malformed reply";
  return std::string(f.field(0));
}
