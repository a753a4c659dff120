// Module opcodes: summaries, query suggestions and term aliases.
#include <string.h>

#include "client/daemon/daemon-handlers.h"
#include "client/daemon/daemon-session-lock.h"

// The text's length comes as its own field and may be shorter than the text sent. It must not pass
// text_n - 1, since text_n counts the closing zero: for a text_n of 6, lengths 0 to 5 are taken.
int daemon_op_summarize_text(DaemonRequest* q) {
  int32_t keywords_n, text_n, text_length, start_n, end_n, size;
  const char *keywords, *text, *start_mark, *end_mark;
  if (!rpc_get_text(&q->in, &keywords, &keywords_n) || !rpc_get_text(&q->in, &text, &text_n) ||
      !rpc_get_int(&q->in, &text_length) || !rpc_get_text(&q->in, &start_mark, &start_n) ||
      !rpc_get_text(&q->in, &end_mark, &end_n) || !rpc_get_int(&q->in, &size) || size < 0 || text_length < 0 ||
      text_length > text_n - 1) {
    return daemon_format_error(q);
  }
  // A size of 0 is valid but still gets one byte, because the first byte is written below before
  // the operation runs.
  char* summary = static_cast<char*>(daemon_alloc(q, size < 1 ? 1 : size, DAEMON_ALLOC_FORM, "C4881"));
  if (summary == nullptr) return daemon_reply_failure(q, -1);
  summary[0] = '\0';
  int length = 0;
  int rc = q->ops->summarize_text(q->msg, keywords, text, text_length, start_mark, end_mark, summary, size, &length);
  if (rc < 0) return daemon_reply_failure(q, rc);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  // The scan stops at the block's size, so a summary that fills it without a closing zero isn't
  // read past its end. The length sent next is the operation's own figure and may differ from the
  // bytes sent.
  rpc_put_text_n(&w, summary, static_cast<int32_t>(strnlen(summary, static_cast<size_t>(size < 1 ? 1 : size))));
  rpc_put_int(&w, length);
  return daemon_reply_end(q, &w, rc);
}

int daemon_op_term_associate(DaemonRequest* q) {
  int32_t session, size, query_n, second_n, option, language, charset;
  const char *query, *second;
  if (!rpc_get_int(&q->in, &session) || !rpc_get_int(&q->in, &size) || !rpc_get_text(&q->in, &query, &query_n) ||
      !rpc_get_text(&q->in, &second, &second_n) || !rpc_get_int(&q->in, &option) ||
      !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset) || size < 0) {
    return daemon_format_error(q);
  }
  char* out = static_cast<char*>(daemon_alloc(q, size < 1 ? 1 : size, DAEMON_ALLOC_FORM, "C4870"));
  if (out == nullptr) return daemon_reply_failure(q, -1);
  out[0] = '\0';
  // Taken after the packet is checked and the block allocated, so those failures return without
  // waiting for the session. It lives to the end of the function, so the reply is built under it
  // as well.
  DaemonSessionLock lock(DAEMON_SESSION_HANDLE, session);
  int count = 0;
  int rc = q->ops->get_term_associate(q->msg, session, out, size, &count, query, second, option, language, charset);
  if (rc < 0) return daemon_reply_failure(q, rc);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_text_n(&w, out, static_cast<int32_t>(strnlen(out, static_cast<size_t>(size < 1 ? 1 : size))));
  rpc_put_int(&w, count);
  return daemon_reply_end(q, &w, rc);
}

// The operation fills two parallel arrays of max entries, pointers and lengths, with the alias
// bytes themselves in one work buffer. The reply is the count, then a length and a text for each
// alias.
int daemon_op_term_aliases(DaemonRequest* q) {
  int32_t term_n, term_length, language, charset, max, work;
  const char* term;
  if (!rpc_get_text(&q->in, &term, &term_n) || !rpc_get_int(&q->in, &term_length) ||
      !rpc_get_int(&q->in, &language) || !rpc_get_int(&q->in, &charset) || !rpc_get_int(&q->in, &max) ||
      !rpc_get_int(&q->in, &work) || term_length < 0 || term_length > term_n - 1 || max < 0 || work < 0) {
    return daemon_format_error(q);
  }
  char** aliases = static_cast<char**>(daemon_alloc_array(q, max, sizeof(char*), DAEMON_ALLOC_FORM, "C5541"));
  if (aliases == nullptr) return daemon_reply_failure(q, -1);
  int* lengths = static_cast<int*>(daemon_alloc_array(q, max, sizeof(int), DAEMON_ALLOC_FORM, "C5542"));
  if (lengths == nullptr) return daemon_reply_failure(q, -1);
  char* buffer = static_cast<char*>(daemon_alloc(q, work, DAEMON_ALLOC_FORM, "C5543"));
  if (buffer == nullptr) return daemon_reply_failure(q, -1);
  int count = 0;
  int rc = q->ops->get_term_aliases(q->msg, &count, aliases, lengths, buffer, work, max, term, term_length, language,
                                    charset);
  if (rc < 0) return daemon_reply_failure(q, rc);
  if (count < 0) count = 0;
  // Keeps the loop inside both arrays: with max 10 and a reported count of 12, 10 aliases are
  // sent.
  if (count > max) count = max;
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, count);
  for (int i = 0; i < count; i++) {
    // An alias lies in the work buffer; what does not is sent empty.
    const char* a = aliases[i];
    int64_t n = lengths[i];
    // With work at 100, an alias at offset 90 passes with length 10, as it ends exactly at the
    // buffer's end; with length 11 it goes out as length 0 and no text. The entry is still sent,
    // so the count before it holds.
    bool inside = a != nullptr && a >= buffer && n >= 0 && a + n <= buffer + work;
    if (!inside) n = 0;
    rpc_put_int(&w, static_cast<int32_t>(n));
    rpc_put_text_n(&w, inside ? a : nullptr, static_cast<int32_t>(n));
  }
  return daemon_reply_end(q, &w, rc);
}
