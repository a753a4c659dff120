// The request exports of the filter client: each one exchange with the
// daemon (indexer/txf-handle.h) and the reading of its reply
// (indexer/txf-parse.h) into the caller's outputs.
#include <initializer_list>
#include <string.h>
#include <strings.h>
#include <stdlib.h>

#include <string>

#include "indexer/txf-handle.h"
#include "indexer/txf-parse.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-txf.h"

namespace {

// Compares a field name of given length, without a NUL at its end, against a wanted name, ignoring
// letter case. The lengths must agree first, so "Attach_N" (8) does not match "Attach_Name" (11),
// and "FocalLength" does not match "FocalLength35mmEquiv".
bool named(const char* name, int length, const char* wanted) {
  return static_cast<int>(strlen(wanted)) == length && strncasecmp(name, wanted, static_cast<size_t>(length)) == 0;
}

// Common start of the requests. It drops the previous call's request bytes and call pool, so
// arrays and records handed out from that pool end here. The list and message pools are left
// alone, because their contents outlive a single call. When the handle check fails, the exports
// return before presetting outputs, which then keep what the caller had in them.
int begin(char* errbuf, TxfHandle* h) {
  if (txf_check(errbuf, h) != 0) return -1;
  h->request.length = 0;
  sd_pool_reset(&h->call_pool);
  return 0;
}

// A null path counts as length 0, so strlen is not called on it.
int path_length(const char* path) { return path != nullptr ? static_cast<int>(strlen(path)) : 0; }

// The caller's seven text outputs and their lengths as parallel arrays. Slot i belongs to
// kNames[i] in summary, so the exports must fill both arrays in that order.
struct SummaryOut {
  char** text[7];
  int* length[7];
};

// Presets the outputs before the exchange, so a failed exchange or an absent field leaves an empty
// text and length 0. Values found are pointers into the reply, not copies.
int summary(char* errbuf, TxfHandle* h, SummaryOut& out, int code, const char* body, int length) {
  for (int i = 0; i < 7; i++) {
    *out.text[i] = h->empty;
    *out.length[i] = 0;
  }
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, body, length, &reply, &n) != 0) return -1;
  // The order is tied to the initializers of SummaryOut: moving a name here without moving the
  // pointers there would deliver, say, the title as the subject.
  static const char* const kNames[7] = {"Format", "Program", "Title", "Subject", "Author", "Keywords", "Comments"};
  char* cursor = reply;
  char *name, *value;
  int name_length, value_length;
  // Reading ends at the first name without a value, so later lines are not looked at. When a name
  // comes twice, the later value replaces the earlier one.
  while (parseTxfAnswerLine(&cursor, reply + n, &name, &name_length, &value, &value_length) == 1) {
    for (int i = 0; i < 7; i++) {
      if (named(name, name_length, kNames[i])) {
        *out.text[i] = value;
        *out.length[i] = value_length;
      }
    }
  }
  return 0;
}

// Hands out the reply itself as the text, with no field parsing. Unlike the requests that preset
// h->empty, a failed exchange leaves the text null here.
int body(char* errbuf, TxfHandle* h, char** text, int* text_length, int code, const char* data, int length,
         int limit) {
  *text = nullptr;
  *text_length = 0;
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, data, length, &reply, &n) != 0) return -1;
  // The limit is applied on this side, after the whole reply has arrived. With limit 10 and a
  // reply of 25 bytes, byte 10 becomes NUL and the length 10. A limit of 0 or less, or one not
  // below the reply length, changes nothing, which also keeps the write inside the reply.
  if (limit > 0 && limit < n) {
    reply[limit] = '\0';
    n = limit;
  }
  *text = reply;
  *text_length = n;
  return 0;
}

// Turns a reply of lines into an array of member names in two passes: one counts line feeds to
// size the array, the other cuts the lines. The names point into the reply, and only the array is
// allocated.
int archive_list(char* errbuf, TxfHandle* h, char*** names, int* count, int code, const char* data, int length) {
  *names = nullptr;
  *count = 0;
  // The array has a pool of its own that begin does not reset, so it stays allocated until the
  // next listing on this handle.
  sd_pool_reset(&h->list_pool);
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, data, length, &reply, &n) != 0) return -1;
  int lines = 0;
  for (int i = 0; i < n; i++) lines += reply[i] == '\n';
  // A reply without a line feed is a success with no members: the array stays null and the count
  // 0.
  if (lines == 0) return 0;
  int size = lines * static_cast<int>(sizeof(char*));
  char** list = static_cast<char**>(sd_pool_alloc(&h->list_pool, size));
  if (list == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes", size);
  // Text after the last line feed is not a member.
  char* start = reply;
  // k ends equal to lines, as both passes count the same line feeds. For "a\n\nb" the array holds
  // "a" and an empty name, so an empty line does count as a member.
  int k = 0;
  for (int i = 0; i < n; i++) {
    if (reply[i] != '\n') continue;
    reply[i] = '\0';
    list[k++] = start;
    start = reply + i + 1;
  }
  *names = list;
  *count = lines;
  return 0;
}

// The caller's outputs for email, filled by position in the exports, so the field order matters.
// names, contents and lengths receive parallel arrays of *attachment_count entries each.
struct EmailOut {
  char** from;
  char** date;
  char** to;
  char** cc;
  char** subject;
  char** body;
  int* body_length;
  int* attachment_count;
  char*** names;
  char*** contents;
  int** lengths;
};

// Presets every output, then walks the fields in one pass. Text values point into the reply, while
// the three attachment arrays live in the call pool and last until the next request begins on this
// handle.
int email(char* errbuf, TxfHandle* h, EmailOut& o, int code, const char* data, int length) {
  for (char** t : {o.from, o.date, o.to, o.cc, o.subject, o.body}) *t = h->empty;
  *o.body_length = 0;
  *o.attachment_count = 0;
  *o.names = nullptr;
  *o.contents = nullptr;
  *o.lengths = nullptr;
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, data, length, &reply, &n) != 0) return -1;
  // The reply ends at its first NUL.
  n = static_cast<int>(strnlen(reply, static_cast<size_t>(n)));
  char* cursor = reply;
  char *name, *value;
  int name_length, value_length;
  // count is the accepted number of attachments and index the one being filled. Both stay 0 until
  // a usable "Attach_N" arrives, so attachment fields ahead of it are passed over.
  int count = 0, index = 0;
  while (parseTxfInfoField(&cursor, reply + n, &name, &name_length, &value, &value_length) == 1) {
    if (named(name, name_length, "From")) *o.from = value;
    if (named(name, name_length, "Date")) *o.date = value;
    if (named(name, name_length, "To")) *o.to = value;
    if (named(name, name_length, "Cc")) *o.cc = value;
    if (named(name, name_length, "Subject")) *o.subject = value;
    if (named(name, name_length, "Body")) {
      *o.body = value;
      *o.body_length = value_length;
    }
    // Only the first usable count is taken, since a second one would swap the arrays while index
    // already points past the start. A tag is 5 bytes, so a text of 100 bytes admits at most 20
    // attachments; 0, a negative count or 21 is ignored and reading goes on.
    if (named(name, name_length, "Attach_N") && count == 0) {
      int k = atoi(value);
      // The count comes from the peer: it sizes nothing beyond what the
      // reply could hold, one tag per field.
      if (k <= 0 || k > n / 5) continue;
      char** names = static_cast<char**>(sd_pool_alloc(&h->call_pool, k * static_cast<int>(sizeof(char*))));
      char** contents = static_cast<char**>(sd_pool_alloc(&h->call_pool, k * static_cast<int>(sizeof(char*))));
      int* lengths = static_cast<int*>(sd_pool_alloc(&h->call_pool, k * static_cast<int>(sizeof(int))));
      if (names == nullptr || contents == nullptr || lengths == nullptr) {
        return sd_msg(errbuf, "cannot allocate %d bytes", k * static_cast<int>(sizeof(char*)));
      }
      // A count may promise more attachments than the reply delivers, so each slot gets an empty
      // name and content and length 0 beforehand.
      for (int i = 0; i < k; i++) {
        names[i] = h->empty;
        contents[i] = h->empty;
        lengths[i] = 0;
      }
      *o.names = names;
      *o.contents = contents;
      *o.lengths = lengths;
      *o.attachment_count = count = k;
    }
    // The name goes into the current slot without advancing, so it has to come before its content.
    // Attachments past the announced count are dropped by the index test.
    if (named(name, name_length, "Attach_Name") && index < count) (*o.names)[index] = value;
    if (named(name, name_length, "Attach_Content") && index < count) {
      (*o.contents)[index] = value;
      (*o.lengths)[index] = value_length;
      // The content closes an attachment. With a count of 2, the first content moves index to 1
      // and the second to 2, after which no further name or content is stored.
      index++;
    }
  }
  return 0;
}

// A tagged-field reply: each field's name and value handed to take (the
// reply is cut in place, so a value is a NUL-ended text).
template <class Take>
int tagged(char* errbuf, TxfHandle* h, int code, const char* data, int length, Take take) {
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, data, length, &reply, &n) != 0) return -1;
  // take runs while the reply is being walked, so when it is called the rest of the text is still
  // uncut. It cannot stop the walk, as its result is not used.
  char* cursor = reply;
  char *name, *value;
  int name_length, value_length;
  while (parseTxfTaggedField(&cursor, reply + n, &name, &name_length, &value, &value_length) == 1) {
    take(name, name_length, value, value_length);
  }
  return 0;
}

// A composed body: the first text up to its first NUL (and at most n
// bytes), the separator, the rest.
std::string composed(const char* text, int n, const char* separator, const std::string& rest) {
  std::string body;
  if (text != nullptr && n > 0) body.assign(text, strnlen(text, static_cast<size_t>(n)));
  return body + separator + rest;
}

// Sends an already composed body and hands back the whole reply with its length. A limit, where
// there is one, travels inside the body and is not applied again here, unlike in body.
int text_request(char* errbuf, TxfHandle* h, char** text, int* text_length, int code, const std::string& body) {
  *text = h->empty;
  *text_length = 0;
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, body.data(), static_cast<int>(body.size()), &reply, &n) != 0) return -1;
  *text = reply;
  *text_length = n;
  return 0;
}

// Reads a title and a body out of a tagged reply. No lengths are returned, so callers rely on the
// NUL that ends each value. A field missing from the reply leaves its output empty.
int page_fields(char* errbuf, TxfHandle* h, char** title, char** body, int code, const char* data, int length) {
  *title = h->empty;
  *body = h->empty;
  return tagged(errbuf, h, code, data, length, [&](const char* name, int nl, char* value, int) {
    if (named(name, nl, "Title")) *title = value;
    if (named(name, nl, "Body")) *body = value;
  });
}

// Reads a counted-field reply, each field handed to take; -1 when a count
// claims more than the reply holds.
template <class Take>
int counted(char* errbuf, TxfHandle* h, int code, const char* data, int length, int* reply_length, Take take) {
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, data, length, &reply, &n) != 0) return -1;
  *reply_length = n;
  char* cursor = reply;
  char *name, *value;
  // count carries the value of "AttachLength" from one parser call to the next, so it must live
  // outside the loop and start at 0.
  int name_length, value_length, count = 0, r;
  while ((r = parseTxfCountedField(&cursor, reply + n, &name, &name_length, &value, &value_length, &count)) == 1) {
    if (take(name, name_length, value, value_length) != 0) return -1;
  }
  // The loop ends on 0 at the end of the text and on a negative result for a bad count. Only the
  // latter is a failure, though fields before it were already handed to take.
  if (r < 0) return sd_msg(errbuf, "bad counted field in the reply");
  return 0;
}

// A copy of n bytes and a NUL in the message pool, or null.
char* keep(TxfHandle* h, const char* p, int n) {
  char* copy = static_cast<char*>(sd_pool_alloc(&h->message_pool, n + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, p, static_cast<size_t>(n));
  copy[n] = '\0';
  return copy;
}

template <class T>
T* pool_new(char* errbuf, sd_pool* pool, int* failed) {
  T* t = static_cast<T*>(sd_pool_alloc(pool, static_cast<int>(sizeof(T))));
  if (t == nullptr) *failed = sd_msg(errbuf, "cannot allocate %d bytes", static_cast<int>(sizeof(T)));
  return t;
}

// n address records preset empty, or null with the message.
TxfAddress** addresses(char* errbuf, TxfHandle* h, int n) {
  TxfAddress** list = static_cast<TxfAddress**>(sd_pool_alloc(&h->message_pool, n * static_cast<int>(sizeof(void*))));
  if (list == nullptr) {
    sd_msg(errbuf, "cannot allocate %d bytes", n * static_cast<int>(sizeof(void*)));
    return nullptr;
  }
  int failed = 0;
  for (int i = 0; i < n; i++) {
    list[i] = pool_new<TxfAddress>(errbuf, &h->message_pool, &failed);
    if (list[i] == nullptr) return nullptr;
    // A recipient the reply announces but does not describe then reads as empty text instead of an
    // unset pointer.
    list[i]->name = list[i]->email = h->empty;
  }
  return list;
}

// Builds the message record field by field inside the callback given to counted. Subject,
// addresses and body point into the reply, while attachment names and data are copied into the
// message pool. *out is set only when the whole reply was read, so a caller does not see a
// half-filled record.
int build_email(char* errbuf, TxfHandle* h, TxfEmail** out, int code, const char* data, int length) {
  *out = nullptr;
  int failed = 0;
  TxfEmail* e = pool_new<TxfEmail>(errbuf, &h->message_pool, &failed);
  if (e == nullptr) return -1;
  // The zeroing is relied on below: null lists mean that no count was accepted yet, and zero
  // counts close the index tests.
  memset(e, 0, sizeof *e);
  e->subject = e->body = h->empty;
  e->from = pool_new<TxfAddress>(errbuf, &h->message_pool, &failed);
  if (e->from == nullptr) return -1;
  e->from->name = e->from->email = h->empty;
  // to, cc and at are the next free recipient, copy recipient and attachment. n is captured by
  // reference, because counted fills it only after this lambda has been made.
  int to = 0, cc = 0, at = 0, n = 0;
  int r = counted(errbuf, h, code, data, length, &n, [&](const char* name, int nl, char* value, int vl) {
    // Counts come from the peer: none sizes more than the reply could
    // hold, one tag per record.
    auto count_of = [&](int k) { return k > 0 && k <= n / 5 ? k : 0; };
    if (named(name, nl, "Subject")) e->subject = value;
    if (named(name, nl, "Rcvtime")) e->received_time = atoi(value);
    if (named(name, nl, "FromName")) e->from->name = value;
    if (named(name, nl, "FromEmail")) e->from->email = value;
    if (named(name, nl, "Body")) e->body = value;
    if (named(name, nl, "BodyLength")) e->body_length = atoi(value);
    // Only the first acceptable count creates the list. In a reply of 200 bytes, 40 passes and 41
    // becomes 0; the list then stays null, to_count stays 0 and the name and e-mail fields that
    // follow are skipped.
    if (named(name, nl, "ToCount") && e->to == nullptr && count_of(atoi(value)) > 0) {
      if ((e->to = addresses(errbuf, h, count_of(atoi(value)))) == nullptr) return -1;
      e->to_count = count_of(atoi(value));
    }
    if (named(name, nl, "ToName") && to < e->to_count) e->to[to]->name = value;
    // The e-mail completes a recipient and moves to the next slot, so a name must precede its
    // e-mail. The copy recipients below work the same way with their own index.
    if (named(name, nl, "ToEmail") && to < e->to_count) e->to[to++]->email = value;
    if (named(name, nl, "CcCount") && e->cc == nullptr && count_of(atoi(value)) > 0) {
      if ((e->cc = addresses(errbuf, h, count_of(atoi(value)))) == nullptr) return -1;
      e->cc_count = count_of(atoi(value));
    }
    if (named(name, nl, "CcName") && cc < e->cc_count) e->cc[cc]->name = value;
    if (named(name, nl, "CcEmail") && cc < e->cc_count) e->cc[cc++]->email = value;
    // The count is published only after all records exist, so the test on at below cannot reach an
    // unset pointer.
    if (named(name, nl, "AttachCount") && e->attachments == nullptr && count_of(atoi(value)) > 0) {
      int k = count_of(atoi(value));
      e->attachments = static_cast<TxfAttachment**>(
          sd_pool_alloc(&h->message_pool, k * static_cast<int>(sizeof(void*))));
      if (e->attachments == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes", k * static_cast<int>(sizeof(void*)));
      for (int i = 0; i < k; i++) {
        if ((e->attachments[i] = pool_new<TxfAttachment>(errbuf, &h->message_pool, &failed)) == nullptr) return -1;
        e->attachments[i]->file_name = e->attachments[i]->data = h->empty;
        e->attachments[i]->length = 0;
      }
      e->attachment_count = k;
    }
    // Fields ahead of the count, or past the last announced attachment, fall through here unread.
    // Otherwise they go to the current attachment until its binary part arrives.
    if (at < e->attachment_count) {
      TxfAttachment* a = e->attachments[at];
      // The copy is made only when the name matches, as the right side of the && both assigns and
      // tests. A failed copy ends the whole reading.
      if (named(name, nl, "AttachFile") && (a->file_name = keep(h, value, static_cast<int>(strlen(value)))) == nullptr) {
        return sd_msg(errbuf, "cannot allocate %d bytes", static_cast<int>(strlen(value)) + 1);
      }
      if (named(name, nl, "AttachLength")) a->length = atoi(value);
      // The binary part closes the attachment. After "AttachLength" 3 the parser hands over
      // exactly 3 bytes, keep stores them in 4 with the NUL, and length becomes 3. vl replaces the
      // announced length, so length matches the bytes kept.
      if (named(name, nl, "AttachBinary")) {
        if ((a->data = keep(h, value, vl)) == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes", vl + 1);
        a->length = vl;
        // The data pointer is noted so that TXF_GetEmailFromMemory can recognize it when the
        // caller passes it back. Once the registry is full, further attachments are still
        // delivered but not noted.
        if (h->registry_count < TXF_ATTACHMENT_REGISTRY) h->registry[h->registry_count++] = a->data;
        at++;
      }
    }
    return 0;
  });
  if (r == 0) *out = e;
  return r;
}

// The two steps belong together: the registry holds pointers into the message pool, and a stale
// entry could match an unrelated buffer later. Message and attachment records returned earlier are
// invalid after this.
void forget_messages(TxfHandle* h) {
  h->registry_count = 0;
  sd_pool_reset(&h->message_pool);
}

// Fetches one attachment. The record comes from the message pool, but its name and data point into
// the reply, unlike the copies build_email makes, and the data is not registered. forget_messages
// is not called, so earlier message records stay.
int build_attachment(char* errbuf, TxfHandle* h, TxfAttachment** out, int code, const std::string& body) {
  *out = nullptr;
  int failed = 0;
  TxfAttachment* a = pool_new<TxfAttachment>(errbuf, &h->message_pool, &failed);
  if (a == nullptr) return -1;
  a->file_name = a->data = h->empty;
  a->length = 0;
  int n = 0;
  int r = counted(errbuf, h, code, body.data(), static_cast<int>(body.size()), &n,
                  [&](const char* name, int nl, char* value, int vl) {
                    if (named(name, nl, "AttachFile")) a->file_name = value;
                    if (named(name, nl, "AttachLength")) a->length = atoi(value);
                    // A counted value may hold NULs and has no NUL of its own at the end, so
                    // length is what bounds the data. It is overwritten with the bytes actually
                    // read.
                    if (named(name, nl, "AttachBinary")) {
                      a->data = value;
                      a->length = vl;
                    }
                    return 0;
                  });
  if (r == 0) *out = a;
  return r;
}

}  // namespace

extern "C" {

TXF_EXPORT int TXF_GetEmailFromMemory(char* errbuf, TxfHandle* h, TxfEmail** email, const char* data, int length) {
  if (begin(errbuf, h) != 0) return -1;
  // Parsing an attachment an earlier call returned keeps that message's
  // records alive.
  bool nested = false;
  // The comparison is by address, not by content: data must be the very pointer found in an
  // attachment record. A copy of the same bytes counts as a new message.
  for (int i = 0; i < h->registry_count && !nested; i++) nested = h->registry[i] == data;
  // This has to come before build_email, which allocates from the same pool. For a nested message
  // the pool must stay, since data itself lies in it.
  if (!nested) forget_messages(h);
  return build_email(errbuf, h, email, TXF_EMAIL_M, data, length);
}

// A path is not an attachment from memory, so the earlier messages are always dropped, even if the
// exchange then fails.
TXF_EXPORT int TXF_GetEmailFromFile(char* errbuf, TxfHandle* h, TxfEmail** email, const char* path) {
  if (begin(errbuf, h) != 0) return -1;
  forget_messages(h);
  return build_email(errbuf, h, email, TXF_EMAIL, path, path_length(path));
}

// The request is the message up to its first NUL, the separator and the attachment's name. A null
// name is sent as an empty one.
TXF_EXPORT int TXF_GetEmailAttachFromMemory(char* errbuf, TxfHandle* h, TxfAttachment** attachment,
                                            const char* data, int size, const char* name) {
  if (begin(errbuf, h) != 0) return -1;
  return build_attachment(errbuf, h, attachment, TXF_ATTACH_M,
                          composed(data, size, "<_ATTACH_NAME_>", name != nullptr ? name : ""));
}

// For path "m.eml" and name "b.txt" the request is "m.eml<_ATTACH_NAME_>b.txt".
TXF_EXPORT int TXF_GetEmailAttachFromFile(char* errbuf, TxfHandle* h, TxfAttachment** attachment, const char* path,
                                          const char* name) {
  if (begin(errbuf, h) != 0) return -1;
  return build_attachment(errbuf, h, attachment, TXF_ATTACH,
                          composed(path, path_length(path), "<_ATTACH_NAME_>", name != nullptr ? name : ""));
}

TXF_EXPORT int TXF_GetSummaryFromFile(char* errbuf, TxfHandle* h, char** format, int* format_length,
                                      char** program, int* program_length, char** title, int* title_length,
                                      char** subject, int* subject_length, char** author, int* author_length,
                                      char** keywords, int* keywords_length, char** comments,
                                      int* comments_length, const char* path) {
  if (begin(errbuf, h) != 0) return -1;
  // Texts and lengths are listed in the order of kNames in summary, which matches them by index.
  SummaryOut o = {{format, program, title, subject, author, keywords, comments},
                  {format_length, program_length, title_length, subject_length, author_length, keywords_length,
                   comments_length}};
  return summary(errbuf, h, o, TXF_SUMMARY, path, path_length(path));
}

// The data goes out by its length as it stands, so a NUL inside it does not shorten the request.
TXF_EXPORT int TXF_GetSummaryFromMemory(char* errbuf, TxfHandle* h, char** format, int* format_length,
                                        char** program, int* program_length, char** title, int* title_length,
                                        char** subject, int* subject_length, char** author, int* author_length,
                                        char** keywords, int* keywords_length, char** comments,
                                        int* comments_length, const char* data, int length) {
  if (begin(errbuf, h) != 0) return -1;
  SummaryOut o = {{format, program, title, subject, author, keywords, comments},
                  {format_length, program_length, title_length, subject_length, author_length, keywords_length,
                   comments_length}};
  return summary(errbuf, h, o, TXF_SUMMARY_M, data, length);
}

// limit caps the returned text in bytes, with 0 or less meaning the whole reply. The last
// parameter has no name and no effect.
TXF_EXPORT int TXF_GetBodyFromFile(char* errbuf, TxfHandle* h, char** text, int* text_length, const char* path,
                                   int limit, int) {
  if (begin(errbuf, h) != 0) return -1;
  return body(errbuf, h, text, text_length, TXF_AUTO, path, path_length(path), limit);
}

TXF_EXPORT int TXF_GetBodyFromMemory(char* errbuf, TxfHandle* h, char** text, int* text_length, const char* data,
                                     int length, int limit, int) {
  if (begin(errbuf, h) != 0) return -1;
  return body(errbuf, h, text, text_length, TXF_AUTO_M, data, length, limit);
}

// The array stays allocated until the next listing, but the names in it are pieces of the reply.
TXF_EXPORT int TXF_GetArchiveListFromFile(char* errbuf, TxfHandle* h, char*** names, int* count,
                                          const char* path) {
  if (begin(errbuf, h) != 0) return -1;
  return archive_list(errbuf, h, names, count, TXF_ARCHIVE, path, path_length(path));
}

TXF_EXPORT int TXF_GetArchiveListFromMemory(char* errbuf, TxfHandle* h, char*** names, int* count,
                                            const char* data, int length) {
  if (begin(errbuf, h) != 0) return -1;
  return archive_list(errbuf, h, names, count, TXF_ARCHIVE_M, data, length);
}

TXF_EXPORT int TXF_GetEmailInfoFromFile(char* errbuf, TxfHandle* h, char** from, char** date, char** to,
                                        char** cc, char** subject, char** body_text, int* body_length,
                                        int* attachment_count, char*** names, char*** contents, int** lengths,
                                        const char* path) {
  if (begin(errbuf, h) != 0) return -1;
  // Filled by position, so this list must follow the field order of EmailOut. Neighbours such as
  // from and date share a type, and the compiler would accept them swapped.
  EmailOut o = {from, date, to, cc, subject, body_text, body_length, attachment_count, names, contents, lengths};
  return email(errbuf, h, o, TXF_EML, path, path_length(path));
}

TXF_EXPORT int TXF_GetEmailInfoFromMemory(char* errbuf, TxfHandle* h, char** from, char** date, char** to,
                                          char** cc, char** subject, char** body_text, int* body_length,
                                          int* attachment_count, char*** names, char*** contents,
                                          int** lengths, const char* data, int length) {
  if (begin(errbuf, h) != 0) return -1;
  EmailOut o = {from, date, to, cc, subject, body_text, body_length, attachment_count, names, contents, lengths};
  return email(errbuf, h, o, TXF_EML_M, data, length);
}

// The limit is sent as decimal text without a check, so a negative one also goes out as written.
TXF_EXPORT int TXF_GetText2TextEuckrFromMemory(char* errbuf, TxfHandle* h, char** text, int* text_length,
                                               const char* data, int size, int limit) {
  if (begin(errbuf, h) != 0) return -1;
  return text_request(errbuf, h, text, text_length, TXF_TEXT_M,
                      composed(data, size, "<_LIMIT_>", std::to_string(limit)));
}

TXF_EXPORT int TXF_GetText2TextEuckrFromFile(char* errbuf, TxfHandle* h, char** text, int* text_length,
                                             const char* path, int limit) {
  if (begin(errbuf, h) != 0) return -1;
  return text_request(errbuf, h, text, text_length, TXF_TEXT,
                      composed(path, path_length(path), "<_LIMIT_>", std::to_string(limit)));
}

TXF_EXPORT int TXF_GetHtml2TextFromMemory(char* errbuf, TxfHandle* h, char** title, char** body, const char* data,
                                          int length) {
  if (begin(errbuf, h) != 0) return -1;
  return page_fields(errbuf, h, title, body, TXF_HTML_M, data, length);
}

TXF_EXPORT int TXF_GetHtml2TextFromFile(char* errbuf, TxfHandle* h, char** title, char** body, const char* path) {
  if (begin(errbuf, h) != 0) return -1;
  return page_fields(errbuf, h, title, body, TXF_HTML, path, path_length(path));
}

// The outputs are written without null tests, so the caller must pass a valid pointer for each of
// them.
TXF_EXPORT int TXF_GetMediaInfoFromFile(char* errbuf, TxfHandle* h, int* flag1, int* flag2, int* flag3, char** title,
                                        int* width, int* height, int* length, char** artist, char** album,
                                        char** record_date, char** genre, char** comments, const char* path) {
  if (begin(errbuf, h) != 0) return -1;
  for (int* v : {flag1, flag2, flag3, width, height, length}) *v = 0;
  for (char** t : {title, artist, album, record_date, genre, comments}) *t = h->empty;
  return tagged(errbuf, h, TXF_MEDIA, path, path_length(path), [&](const char* name, int nl, char* value, int) {
    // The number selects one of three flags: 2 sets *flag2 and leaves the other two at 0. Any
    // other number, or text that atoi reads as 0, leaves all three at 0.
    if (named(name, nl, "Format")) {
      int f = atoi(value);
      if (f == 1) *flag1 = 1;
      if (f == 2) *flag2 = 1;
      if (f == 3) *flag3 = 1;
    }
    if (named(name, nl, "Title")) *title = value;
    if (named(name, nl, "Width")) *width = atoi(value);
    if (named(name, nl, "Height")) *height = atoi(value);
    if (named(name, nl, "Length")) *length = atoi(value);
    if (named(name, nl, "Artist")) *artist = value;
    if (named(name, nl, "Album")) *album = value;
    if (named(name, nl, "RecordDate")) *record_date = value;
    if (named(name, nl, "Genre")) *genre = value;
    if (named(name, nl, "Comments")) *comments = value;
  });
}

TXF_EXPORT int TXF_GetUrl(char* errbuf, TxfHandle* h, char** page, int* page_length, int* result_code,
                          int* content_type, int* routed, char** final_url, const char* url, int max_size,
                          int download) {
  if (begin(errbuf, h) != 0) return -1;
  *page = h->empty;
  *final_url = h->empty;
  for (int* v : {page_length, result_code, content_type, routed}) *v = 0;
  // Both numbers follow the address behind their own separators: "u", 500 and 1 give
  // "u<_MAX_SIZE_>500<_OPT_DOWNLOAD_>1".
  std::string body = composed(url, path_length(url), "<_MAX_SIZE_>",
                              std::to_string(max_size) + "<_OPT_DOWNLOAD_>" + std::to_string(download));
  return tagged(errbuf, h, TXF_URL, body.data(), static_cast<int>(body.size()),
                [&](const char* name, int nl, char* value, int vl) {
                  // Only the page comes with a length; the final address relies on its ending NUL.
                  if (named(name, nl, "UrlHtml")) {
                    *page = value;
                    *page_length = vl;
                  }
                  if (named(name, nl, "ResCode")) *result_code = atoi(value);
                  if (named(name, nl, "ContentType")) *content_type = atoi(value);
                  if (named(name, nl, "Routed")) *routed = atoi(value);
                  if (named(name, nl, "FinalUrl")) *final_url = value;
                });
}

TXF_EXPORT int TXF_GetImageInfoFromFile(char* errbuf, TxfHandle* h, TxfImageInfo** out, const char* path) {
  if (begin(errbuf, h) != 0) return -1;
  *out = nullptr;
  // The record lives in the call pool, so the next request that passes begin on this handle
  // invalidates it.
  TxfImageInfo* info = static_cast<TxfImageInfo*>(sd_pool_alloc(&h->call_pool, static_cast<int>(sizeof *info)));
  if (info == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes (0101)", static_cast<int>(sizeof *info));
  // Numbers the reply does not mention read as 0. The text pointers must not stay null, so they
  // are set to the empty text right after.
  memset(info, 0, sizeof *info);
  info->camera_make = info->camera_model = info->date_time = info->comments = h->empty;
  // The tables pair a reply name with the field it fills, so a new number needs only a row here.
  // They hold addresses inside info, which must therefore be allocated first.
  struct Int {
    const char* name;
    int* to;
  } ints[] = {{"bEXIF", &info->has_exif},           {"Height", &info->height},
              {"Width", &info->width},              {"FlashUsed", &info->flash_used},
              {"FocalLength35mmEquiv", &info->focal_length_35mm}, {"ISOequivalent", &info->iso_equivalent},
              {"Whitebalance", &info->white_balance}, {"MeteringMode", &info->metering_mode},
              {"ExposureProgram", &info->exposure_program}, {"ExposureMode", &info->exposure_mode},
              {"LightSource", &info->light_source}};
  struct Real {
    const char* name;
    float* to;
  } reals[] = {{"FocalLength", &info->focal_length},     {"DigitalZoomRatio", &info->digital_zoom_ratio},
               {"ExposureTime", &info->exposure_time},   {"ApertureFNumber", &info->aperture_f_number},
               {"Distance", &info->distance},            {"CCDWidth", &info->ccd_width}};
  int r = tagged(errbuf, h, TXF_IMAGE, path, path_length(path), [&](const char* name, int nl, char* value, int) {
    for (const Int& i : ints) {
      if (named(name, nl, i.name)) *i.to = atoi(value);
    }
    for (const Real& f : reals) {
      // Text that does not begin with a number gives 0, the same as an absent field.
      if (named(name, nl, f.name)) *f.to = strtof(value, nullptr);
    }
    if (named(name, nl, "CameraMake")) info->camera_make = value;
    if (named(name, nl, "CameraModel")) info->camera_model = value;
    if (named(name, nl, "DateTime")) info->date_time = value;
    if (named(name, nl, "Comments")) info->comments = value;
  });
  if (r == 0) *out = info;
  return r;
}

TXF_EXPORT int TXF_GetMediaType(char* errbuf, TxfHandle* h, void*, void*) { return txf_check(errbuf, h); }
TXF_EXPORT int TXF_GetAudioInfoFromFile(char* errbuf, TxfHandle* h, void*, void*) { return txf_check(errbuf, h); }
TXF_EXPORT int TXF_GetVideoInfoFromFile(char* errbuf, TxfHandle* h, void*, void*) { return txf_check(errbuf, h); }

}  // extern "C"
