// An Outlook message's recipients and its .eml form (see
// indexer/mail/ml-oo-eml.h).
#include "indexer/mail/ml-oo-eml.h"

#include <errno.h>
#include <gmime/gmime.h>
#include <string.h>

#include <mutex>
#include <set>

namespace {

// Splits an Outlook message's recipients, cleans its subject and composes it as a MIME message
// through GMime. Both output calls share build(), which fills the header fields and then wraps the
// body outwards: plain text, an alternative around it when there is HTML, a mixed part around that
// when there are attachments. composeOutlookEml() renders the tree into memory, writeOutlookEml()
// into a descriptor. A container takes its own reference to a part, so the local one is dropped
// once the part is added.
void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// The pieces of text between runs of the delimiters.
std::vector<std::string> tokens(const std::string& text, const char* delimiters) {
  std::vector<std::string> out;
  size_t at = 0;
  // Looking for the next non-delimiter skips leading and repeated delimiters, so no piece is
  // empty: "a;;b" split at ";" gives "a" and "b". After the last piece the position is npos, and
  // the next search ends the loop.
  while ((at = text.find_first_not_of(delimiters, at)) != std::string::npos) {
    size_t end = text.find_first_of(delimiters, at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return out;
}

// The length is passed explicitly, so a text with a zero byte inside counts as not UTF-8 instead
// of being checked only up to that byte.
bool validUtf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

GMimePart* textPart(const char* subtype, const std::string& text) {
  GMimePart* part = g_mime_part_new_with_type("text", subtype);
  // HTML bodies are bytes in whatever charset the page declares; only a
  // text that is UTF-8 says so.
  if (validUtf8(text)) g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
  // The memory stream copies the bytes, so the part stays valid after the caller's string is gone.
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
  GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, content);
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  g_object_unref(content);
  g_object_unref(stream);
  return part;
}

GMimeMessage* build(const PstMessageInfo& m, const std::string& html) {
  initOnce();
  GMimeMessage* message = g_mime_message_new(TRUE);
  std::string fromName = m.hasSenderName ? m.senderName : std::string();
  std::string fromAddress = m.hasSenderAddress ? m.senderAddress : std::string();
  if (!fromName.empty() || !fromAddress.empty())
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, fromName.c_str(), fromAddress.c_str());
  std::vector<OutlookRecipient> to, cc;
  splitOutlookRecipients(m, &to, &cc);
  for (const OutlookRecipient& r : to)
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, r.name.c_str(), r.address.c_str());
  for (const OutlookRecipient& r : cc)
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_CC, r.name.c_str(), r.address.c_str());
  g_mime_message_set_subject(message, outlookSubject(m.subject).c_str(), "utf-8");
  if (m.hasTime) {
    GDateTime* date = g_date_time_new_from_unix_utc(m.time);
    // GLib returns null for a time outside the years 1 to 9999; the date is then left unset and
    // the message is still composed.
    if (date != nullptr) {
      g_mime_message_set_date(message, date);
      g_date_time_unref(date);
    }
  }
  g_mime_object_set_header(GMIME_OBJECT(message), "MIME-Version", "1.0", nullptr);

  GMimeObject* body = GMIME_OBJECT(textPart("plain", m.body));
  if (!html.empty()) {
    GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
    // Plain text goes in before HTML because a mail reader shows the last alternative it can
    // handle; swapped, readers would prefer the plain form.
    g_mime_multipart_add(alternative, body);
    g_object_unref(body);
    GMimePart* h = textPart("html", html);
    g_mime_multipart_add(alternative, GMIME_OBJECT(h));
    g_object_unref(h);
    body = GMIME_OBJECT(alternative);
  }
  if (!m.attachments.empty()) {
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    g_mime_multipart_add(mixed, body);
    g_object_unref(body);
    for (const PstAttachmentInfo& a : m.attachments) {
      GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
      GMimeStream* stream = g_mime_stream_mem_new_with_buffer(a.data.data(), a.data.size());
      GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
      g_mime_part_set_content(part, content);
      g_object_unref(content);
      g_object_unref(stream);
      g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
      g_mime_object_set_disposition(GMIME_OBJECT(part), "attachment");
      // A name that is not UTF-8 is left out, while the attachment itself still goes into the
      // message with its bytes.
      if (validUtf8(a.name)) g_mime_part_set_filename(part, a.name.c_str());
      g_mime_multipart_add(mixed, GMIME_OBJECT(part));
      g_object_unref(part);
    }
    body = GMIME_OBJECT(mixed);
  }
  g_mime_message_set_mime_part(message, body);
  g_object_unref(body);
  return message;
}

}  // namespace

void splitOutlookRecipients(const PstMessageInfo& m, std::vector<OutlookRecipient>* to,
                            std::vector<OutlookRecipient>* cc) {
  to->clear();
  cc->clear();
  std::set<std::string> copies;
  if (m.hasDisplayCc) {
    // "Ann; Bob" splits into "Ann" and " Bob"; dropping the one leading blank makes the second
    // equal to the recipient's name "Bob" in the lookup below.
    for (std::string t : tokens(m.displayCc, "';")) {
      if (!t.empty() && t[0] == ' ') t.erase(0, 1);
      copies.insert(t);
    }
  }
  for (const PstRecipientInfo& r : m.recipients) {
    OutlookRecipient e;
    bool copy = false;
    if (r.hasName) {
      std::vector<std::string> parts = tokens(r.name, "'");
      e.name = parts.empty() ? std::string() : parts[0];
      // The copy test comes before the address may stand in for the name, so an entry without a
      // name goes to "to" even if its address is among the copies.
      copy = copies.count(e.name) > 0;
    }
    if (r.hasAddress) {
      e.hasAddress = true;
      e.address = r.address;
      if (e.name.empty()) e.name = r.address;
    }
    if (e.name.empty() && e.address.empty()) continue;
    (copy ? cc : to)->push_back(e);
  }
}

std::string outlookSubject(const std::string& subject) {
  if (subject.empty() || subject[0] != '\x01') return subject;
  // The mark and the one character (a UTF-8 sequence) after it.
  size_t at = 1;
  // "\x01\x04Hello" becomes "Hello": one byte is skipped after the mark, then any UTF-8
  // continuation bytes (10xxxxxx) belonging to it. A subject that is the mark alone becomes empty.
  if (at < subject.size()) {
    at++;
    while (at < subject.size() && (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80) at++;
  }
  return subject.substr(at);
}

std::string composeOutlookEml(const PstMessageInfo& m, const std::string& html) {
  GMimeMessage* message = build(m, html);
  GMimeStream* stream = g_mime_stream_mem_new();
  g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, stream);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  // The byte array belongs to the stream, so it must be copied out before the stream is released.
  std::string out(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(stream);
  g_object_unref(message);
  return out;
}

int writeOutlookEml(const PstMessageInfo& m, const std::string& html, int fd, std::string* err) {
  GMimeMessage* message = build(m, html);
  GMimeStream* stream = g_mime_stream_fs_new(fd);
  // Without ownership, releasing the stream leaves fd open; closing it remains the caller's job.
  g_mime_stream_fs_set_owner(GMIME_STREAM_FS(stream), FALSE);
  // Cleared so that an error left by an earlier call is not reported as this write's.
  errno = 0;
  ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, stream);
  int flushed = written >= 0 ? g_mime_stream_flush(stream) : -1;
  // Kept before the releases below, which may change errno. If no cause was recorded, the message
  // falls back to EIO's text.
  int saved = errno;
  g_object_unref(stream);
  g_object_unref(message);
  if (written < 0 || flushed != 0) {
    *err = std::string("cannot write file\n\t") + strerror(saved != 0 ? saved : EIO);
    return 1;
  }
  return 0;
}
