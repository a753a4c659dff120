// The request exports of the filter client: each one exchange with the
// daemon (indexer/txf-handle.h) and the reading of its reply
// (indexer/txf-parse.h) into the caller's outputs.
#include <initializer_list>
#include <string.h>
#include <strings.h>
#include <stdlib.h>

#include "indexer/txf-handle.h"
#include "indexer/txf-parse.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-txf.h"

namespace {

bool named(const char* name, int length, const char* wanted) {
  return static_cast<int>(strlen(wanted)) == length && strncasecmp(name, wanted, static_cast<size_t>(length)) == 0;
}

int begin(char* errbuf, TxfHandle* h) {
  if (txf_check(errbuf, h) != 0) return -1;
  h->request.length = 0;
  sd_pool_reset(&h->call_pool);
  return 0;
}

int path_length(const char* path) { return path != nullptr ? static_cast<int>(strlen(path)) : 0; }

struct SummaryOut {
  char** text[7];
  int* length[7];
};

int summary(char* errbuf, TxfHandle* h, SummaryOut& out, int code, const char* body, int length) {
  for (int i = 0; i < 7; i++) {
    *out.text[i] = h->empty;
    *out.length[i] = 0;
  }
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, body, length, &reply, &n) != 0) return -1;
  static const char* const kNames[7] = {"Format", "Program", "Title", "Subject", "Author", "Keywords", "Comments"};
  char* cursor = reply;
  char *name, *value;
  int name_length, value_length;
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

int body(char* errbuf, TxfHandle* h, char** text, int* text_length, int code, const char* data, int length,
         int limit) {
  *text = nullptr;
  *text_length = 0;
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, data, length, &reply, &n) != 0) return -1;
  if (limit > 0 && limit < n) {
    reply[limit] = '\0';
    n = limit;
  }
  *text = reply;
  *text_length = n;
  return 0;
}

int archive_list(char* errbuf, TxfHandle* h, char*** names, int* count, int code, const char* data, int length) {
  *names = nullptr;
  *count = 0;
  sd_pool_reset(&h->list_pool);
  char* reply = nullptr;
  int n = 0;
  if (txf_exchange(errbuf, h, code, data, length, &reply, &n) != 0) return -1;
  int lines = 0;
  for (int i = 0; i < n; i++) lines += reply[i] == '\n';
  if (lines == 0) return 0;
  int size = lines * static_cast<int>(sizeof(char*));
  char** list = static_cast<char**>(sd_pool_alloc(&h->list_pool, size));
  if (list == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes", size);
  // Text after the last line feed is not a member.
  char* start = reply;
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
    if (named(name, name_length, "Attach_Name") && index < count) (*o.names)[index] = value;
    if (named(name, name_length, "Attach_Content") && index < count) {
      (*o.contents)[index] = value;
      (*o.lengths)[index] = value_length;
      index++;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

TXF_EXPORT int TXF_GetSummaryFromFile(char* errbuf, TxfHandle* h, char** format, int* format_length,
                                      char** program, int* program_length, char** title, int* title_length,
                                      char** subject, int* subject_length, char** author, int* author_length,
                                      char** keywords, int* keywords_length, char** comments,
                                      int* comments_length, const char* path) {
  if (begin(errbuf, h) != 0) return -1;
  SummaryOut o = {{format, program, title, subject, author, keywords, comments},
                  {format_length, program_length, title_length, subject_length, author_length, keywords_length,
                   comments_length}};
  return summary(errbuf, h, o, TXF_SUMMARY, path, path_length(path));
}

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

TXF_EXPORT int TXF_GetMediaType(char* errbuf, TxfHandle* h, void*, void*) { return txf_check(errbuf, h); }
TXF_EXPORT int TXF_GetAudioInfoFromFile(char* errbuf, TxfHandle* h, void*, void*) { return txf_check(errbuf, h); }
TXF_EXPORT int TXF_GetVideoInfoFromFile(char* errbuf, TxfHandle* h, void*, void*) { return txf_check(errbuf, h); }

}  // extern "C"
