// The result decoders (see vrxc-rpc-decode.h).
#include "client/rpc/vrxc-rpc-decode.h"

#include <stdlib.h>
#include <string.h>

#include "client/rpc/vrxc-rpc-call.h"

namespace {

// The smallest forms of the reply items the counts are bounded by.
constexpr int32_t kMinTableEntry = 2 * RPC_MIN_INT + RPC_MIN_TEXT;
constexpr int32_t kMinPair = 2 * RPC_MIN_INT;
constexpr int32_t kMinTriple = 3 * RPC_MIN_INT;
// A slot is a length followed by its text: the form of the aliases and of the keywords in
// vrxc_decode_qx.
constexpr int32_t kMinSlot = RPC_MIN_INT + RPC_MIN_TEXT;
// The smallest entry of vrxc_decode_entries: an empty key, a zero count of ids and the closing
// record count.
constexpr int32_t kMinEntry = RPC_MIN_TEXT + 2 * RPC_MIN_INT;
constexpr int32_t kMinFieldTexts = 3 * RPC_MIN_TEXT;
constexpr int32_t kMinTextPair = 2 * RPC_MIN_TEXT;
// The room of the texts 6002 lays into its buffer: the alias, its NUL and
// one more zero byte.
constexpr int32_t kAliasTail = 2;

int bad(char* err) { return vrxc_rpc_format_error(err); }

// An int array of n entries into out (null: read past).
bool get_ints(RpcReader* r, int32_t n, int* out) {
  // A null out still consumes the n ints, so the reader ends up behind the array either way.
  for (int32_t i = 0; i < n; i++) {
    int32_t v;
    if (!rpc_get_int(r, &v)) return false;
    if (out != nullptr) out[i] = v;
  }
  return true;
}

}  // namespace

int vrxc_decode_int(char* err, RpcReader* r, int32_t* value) {
  int32_t v;
  if (!rpc_get_int(r, &v)) return bad(err);
  *value = v;
  return 0;
}

// Each value is stored as soon as it is read, so a failure on the second leaves the first already
// written.
int vrxc_decode_two_ints(char* err, RpcReader* r, int* first, int* second) {
  int32_t a, b;
  if (!rpc_get_int(r, &a)) return bad(err);
  if (first) *first = a;
  if (!rpc_get_int(r, &b)) return bad(err);
  if (second) *second = b;
  return 0;
}

int vrxc_decode_sys_info(char* err, RpcReader* r, char* out) {
  const char* text;
  int32_t n;
  if (!rpc_get_text(r, &text, &n)) return bad(err);
  // n counts the NUL, so the text has n - 1 characters. A longer text is cut to RPC_SYS_INFO_SIZE
  // - 1 rather than refused, which leaves room for the NUL; out must have RPC_SYS_INFO_SIZE bytes
  // for the longest case.
  size_t k = static_cast<size_t>(n - 1) < static_cast<size_t>(RPC_SYS_INFO_SIZE - 1) ? static_cast<size_t>(n - 1)
                                                                                     : RPC_SYS_INFO_SIZE - 1;
  if (out != nullptr) {
    memcpy(out, text, k);
    out[k] = '\0';
  }
  return 0;
}

// All fields are read and checked before st is touched, so a bad reply leaves it as it was. The
// texts are stored as pointers, not copied, so st is usable only while the memory they point into
// lasts. An output "ok" has output_n 3 and must come with output_length 2.
int vrxc_decode_statement(char* err, RpcReader* r, VrxcRpcStatement* st) {
  const char *tag, *volume, *output;
  int32_t tag_n, volume_n, output_n, output_length, end, more, offset, line, column, first, second;
  if (!rpc_get_text(r, &tag, &tag_n) || !rpc_get_text(r, &volume, &volume_n) || !rpc_get_text(r, &output, &output_n) ||
      !rpc_get_int(r, &output_length) || !rpc_get_int(r, &end) || !rpc_get_int(r, &more) || !rpc_get_int(r, &offset) ||
      !rpc_get_int(r, &line) || !rpc_get_int(r, &column) || !rpc_get_int(r, &first) || !rpc_get_int(r, &second)) {
    return bad(err);
  }
  // The name goes into the caller's 64-byte buffer; the length must tell
  // the text that came.
  if (volume_n > RPC_VOLUME_NAME_SIZE || output_length != output_n - 1 || offset < 0) return bad(err);
  st->reply_tag = tag;
  st->new_volume = volume;
  st->output = output;
  st->output_length = output_length;
  st->end = end;
  st->more = more;
  st->position.offset = offset;
  st->position.line = line;
  st->position.column = column;
  st->first = first;
  st->second = second;
  return 0;
}

int vrxc_decode_text_and_int(char* err, RpcReader* r, char* out, int size, int* value) {
  // The text is copied before the int is read, so out may be filled even when the call then fails.
  if (!vrxc_rpc_copy_text(r, out, size)) return bad(err);
  int32_t v;
  if (!rpc_get_int(r, &v)) return bad(err);
  if (value) *value = v;
  return 0;
}

int vrxc_decode_cooked_query(char* err, RpcReader* r, char* out, int size, int* length) {
  int32_t l;
  if (!rpc_get_int(r, &l)) return bad(err);
  // A copy of the reader looks ahead at the text, so that its count is checked against the length
  // before anything reaches out. For a length of 5 the count must be 6. r itself still stands in
  // front of the text, and the copy below reads it from there.
  RpcReader peek = *r;
  const char* text;
  int32_t n;
  if (!rpc_get_text(&peek, &text, &n) || n != l + 1) return bad(err);
  if (!vrxc_rpc_copy_text(r, out, size)) return bad(err);
  if (length) *length = l;
  return 0;
}

int vrxc_decode_term_aliases(char* err, RpcReader* r, int* count, char** aliases, int* lengths, char* buffer,
                             int size, int max) {
  int32_t c;
  if (!rpc_get_count(r, kMinSlot, &c)) return bad(err);
  // More aliases than asked for end the list at the most asked for, as a
  // full area does.
  if (c > max) c = max;
  int stored = 0;
  // 64 bits wide, so that adding a large length from the reply cannot overflow the comparison with
  // size.
  int64_t used = 0;
  for (int32_t i = 0; i < c; i++) {
    int32_t length, n;
    const char* text;
    if (!rpc_get_int(r, &length) || !rpc_get_text(r, &text, &n) || length != n - 1) {
      // The aliases stored so far are complete, so their number is reported even though the call
      // fails.
      if (count) *count = stored;
      return bad(err);
    }
    // The first alias that no longer fits ends the list, as in process.
    if (buffer == nullptr || used + length + kAliasTail > size) break;
    // With size 10, an alias of 2 characters takes 4 bytes and one of 4 characters takes 6, which
    // fills the buffer exactly (4 + 4 + 2 = 10). One more alias of any length ends the list, and
    // the call still returns 0 with the count 2.
    char* place = buffer + used;
    memcpy(place, text, static_cast<size_t>(length));
    place[length] = '\0';
    place[length + 1] = '\0';
    if (aliases) aliases[stored] = place;
    if (lengths) lengths[stored] = length;
    used += length + kAliasTail;
    stored++;
  }
  if (count) *count = stored;
  return 0;
}

// The result is an array of pointers laid over the front of the reply, with the names left where
// they are behind it. The names and the array therefore live as long as the reply buffer, and the
// caller has no separate array to free. The reply cannot be decoded again afterwards, as its front
// is overwritten.
int vrxc_decode_table_names(char* err, RpcReader* r, uint8_t* reply, char*** names, int* count) {
  int32_t n;
  if (!rpc_get_count(r, kMinTableEntry, &n)) return bad(err);
  // The array is built aside because the part of the reply it will cover is still being read. An
  // empty list asks for 1 byte, so that a null result means only a failed allocation.
  char** temp = static_cast<char**>(malloc(n > 0 ? static_cast<size_t>(n) * sizeof(char*) : 1));
  if (temp == nullptr)
    return rpc_message(err, "cannot allocate memory %lld (C5152).",
                       static_cast<long long>(n) * static_cast<long long>(sizeof(char*)));
  // Steps over the two reserved ints of each table, which stand together in front of the names.
  if (!get_ints(r, 2 * n, nullptr)) {
    free(temp);
    return bad(err);
  }
  for (int32_t i = 0; i < n; i++) {
    const char* text;
    int32_t k;
    if (!rpc_get_text(r, &text, &k)) {
      free(temp);
      return bad(err);
    }
    temp[i] = const_cast<char*>(text);
  }
  // The head, the count and the reserved words take at least 17 + 8n
  // bytes in front of the first name: the array never reaches one.
  if (n > 0) memcpy(reply, temp, static_cast<size_t>(n) * sizeof(char*));
  free(temp);
  *names = reinterpret_cast<char**>(reply);
  *count = n;
  return 0;
}

// Serves both a call that only wants the counts, with all arrays null, and one that collects the
// texts. The counts are stored before the capacities are checked, so the caller has the new ones
// even when told to describe the table again. The arrays receive pointers, not copies.
int vrxc_decode_description(char* err, RpcReader* r, const VrxcTableDescription* d, const int32_t capacity[4],
                            int32_t counts[4]) {
  int32_t record_count, hwm;
  if (!rpc_get_int(r, &record_count)) return bad(err);
  if (d->record_count) *d->record_count = record_count;
  if (!rpc_get_int(r, &hwm)) return bad(err);
  if (d->record_count_hwm) *d->record_count_hwm = hwm;
  int* outs[4] = {d->field_count, d->constraint_count, d->index_count, d->gateway_count};
  for (int i = 0; i < 4; i++) {
    if (!rpc_get_int(r, &counts[i]) || counts[i] < 0) return bad(err);
    if (outs[i]) *outs[i] = counts[i];
  }
  char** const arrays[4][3] = {{d->field_names, d->field_types, d->field_stats},
                               {d->constraint_names, d->constraint_texts, nullptr},
                               {d->index_names, d->index_fields, nullptr},
                               {d->gateway_names, d->gateway_texts, nullptr}};
  const int columns[4] = {3, 2, 2, 2};
  const int32_t min_item[4] = {kMinFieldTexts, kMinTextPair, kMinTextPair, kMinTextPair};
  for (int i = 0; i < 4; i++) {
    // Capacity matters only for a group with at least one array. With room for 3 fields and a
    // count of 4, the call fails here, before a pointer of any group is stored.
    bool wanted = arrays[i][0] || arrays[i][1] || arrays[i][2];
    if (wanted && counts[i] > capacity[i]) return rpc_message(err, "table description changed; describe it again.");
    // Dividing the rest avoids the overflow that counts[i] * min_item[i] could have. Each group is
    // measured against the whole rest, so the four together may still claim too much; the text
    // reads below must then fail.
    if (counts[i] > rpc_reader_left(r) / min_item[i]) return bad(err);
  }
  // The texts of one entry stand together: name, type and stats of field 0, then those of field 1.
  // A text whose array is null is still read, to keep the reader in step.
  for (int i = 0; i < 4; i++) {
    for (int32_t e = 0; e < counts[i]; e++) {
      for (int c = 0; c < columns[i]; c++) {
        const char* text;
        int32_t n;
        if (!rpc_get_text(r, &text, &n)) return bad(err);
        if (arrays[i][c]) arrays[i][c][e] = const_cast<char*>(text);
      }
    }
  }
  return 0;
}

// At most slots values are accepted. If the reply holds fewer, the remaining entries of values and
// lengths keep what the caller put there. The values are pointers, not copies.
int vrxc_decode_values(char* err, RpcReader* r, int slots, char** values, int* lengths) {
  int32_t k;
  if (!vrxc_rpc_get_bounded(r, slots, RPC_MIN_VALUE, &k)) return bad(err);
  for (int32_t i = 0; i < k; i++) {
    const char* bytes;
    int32_t length;
    if (!vrxc_rpc_get_value(r, &bytes, &length)) return bad(err);
    if (values) values[i] = const_cast<char*>(bytes);
    if (lengths) lengths[i] = length;
  }
  return 0;
}

namespace {

// The trailing text of 5026 and 5022: copied when a buffer is given.
int trailing_text(char* err, RpcReader* r, char* text, int text_size) {
  // The text is the last thing its callers read, so an unwanted one can stay unread.
  if (text == nullptr) return 0;
  return vrxc_rpc_copy_text(r, text, text_size) ? 0 : bad(err);
}

}  // namespace

int vrxc_decode_selection(char* err, RpcReader* r, int* ids, int count, int* returned, int* total, char* text,
                          int text_size) {
  int32_t n;
  // Bounding n by count here is what keeps get_ints inside the caller's ids.
  if (!vrxc_rpc_get_bounded(r, count, RPC_MIN_INT, &n)) return bad(err);
  if (returned) *returned = n;
  if (!get_ints(r, n, ids)) return bad(err);
  int32_t t;
  if (!rpc_get_int(r, &t)) return bad(err);
  if (total) *total = t;
  return trailing_text(err, r, text, text_size);
}

namespace {

// The count and the (row id, score) pairs of 5022 and 5025; arrays may be
// null (read past).
bool get_ranked(RpcReader* r, int count, int* ids, unsigned int* ranks, int* returned) {
  int32_t n;
  if (!vrxc_rpc_get_bounded(r, count, kMinPair, &n)) return false;
  if (returned) *returned = n;
  for (int32_t i = 0; i < n; i++) {
    int32_t id, rank;
    if (!rpc_get_int(r, &id) || !rpc_get_int(r, &rank)) return false;
    if (ids) ids[i] = id;
    // The score travels as a signed int and is turned back bit for bit: -1 in the reply becomes
    // 4294967295.
    if (ranks) ranks[i] = static_cast<unsigned int>(rank);
  }
  return true;
}

}  // namespace

int vrxc_decode_ranked(char* err, RpcReader* r, int* ids, unsigned int* ranks, int count, int* returned, int* total,
                       char* text, int text_size) {
  if (!get_ranked(r, count, ids, ranks, returned)) return bad(err);
  int32_t t;
  if (!rpc_get_int(r, &t)) return bad(err);
  if (total) *total = t;
  return trailing_text(err, r, text, text_size);
}

int vrxc_decode_search(char* err, RpcReader* r, int* ids, unsigned int* ranks, int count, int* returned, int* total,
                       char* keyword_text, int* keyword_length, int keyword_size) {
  if (!get_ranked(r, count, ids, ranks, returned)) return bad(err);
  int32_t t, length;
  if (!rpc_get_int(r, &t)) return bad(err);
  if (total) *total = t;
  if (!rpc_get_int(r, &length)) return bad(err);
  // Unlike the trailing text of the other searches, an unwanted keyword text is still read, so a
  // malformed one fails the call.
  if (keyword_text == nullptr) {
    const char* text;
    int32_t k;
    if (!rpc_get_text(r, &text, &k)) return bad(err);
  } else if (!vrxc_rpc_copy_text(r, keyword_text, keyword_size)) {
    return bad(err);
  }
  if (keyword_length) *keyword_length = length;
  return 0;
}

// Reads two layouts that differ only in where the keyword count stands: right after the row count
// when slots_first is set, else behind the rows. The keyword slots themselves follow the rows in
// both. ids, ranks and match_numbers are written without a null check, so they must be given when
// rows can come; the same holds for the keyword arrays.
int vrxc_decode_qx(char* err, RpcReader* r, const VrxcQxOutputs* o, bool slots_first) {
  int32_t t, n, m = 0;
  if (!rpc_get_int(r, &t)) return bad(err);
  if (o->total) *o->total = t;
  if (!vrxc_rpc_get_bounded(r, o->count, kMinTriple, &n)) return bad(err);
  if (o->returned) *o->returned = n;
  if (slots_first && !vrxc_rpc_get_bounded(r, o->keyword_limit, kMinSlot, &m)) return bad(err);
  if (slots_first && o->keyword_count) *o->keyword_count = m;
  // n is already bounded by o->count, so the three arrays need room for that many rows.
  for (int32_t i = 0; i < n; i++) {
    int32_t id, rank, number;
    if (!rpc_get_int(r, &id) || !rpc_get_int(r, &rank) || !rpc_get_int(r, &number)) return bad(err);
    o->ids[i] = id;
    o->ranks[i] = static_cast<unsigned int>(rank);
    o->match_numbers[i] = number;
  }
  if (!slots_first) {
    if (!vrxc_rpc_get_bounded(r, o->keyword_limit, kMinSlot, &m)) return bad(err);
    if (o->keyword_count) *o->keyword_count = m;
  }
  // m comes from whichever of the two places held the count, and is at most o->keyword_limit. Each
  // keyword buffer must have keyword_size bytes.
  for (int32_t i = 0; i < m; i++) {
    int32_t length;
    if (!rpc_get_int(r, &length)) return bad(err);
    o->keyword_lengths[i] = length;
    if (!vrxc_rpc_copy_text(r, o->keywords[i], o->keyword_size)) return bad(err);
  }
  return 0;
}

// Each entry is a key, a count m, m record ids and a closing int. m limits what is written to
// record_lists[i], while record_counts[i] receives the closing int. Entries before a bad one are
// already stored when the call fails.
int vrxc_decode_entries(char* err, RpcReader* r, int max_keys, int max_records, int key_size, char** keys,
                        int** record_lists, int* key_count, int* record_counts) {
  int32_t n;
  if (!vrxc_rpc_get_bounded(r, max_keys, kMinEntry, &n)) return bad(err);
  if (key_count) *key_count = n;
  for (int32_t i = 0; i < n; i++) {
    if (!vrxc_rpc_copy_text(r, keys[i], key_size)) return bad(err);
    int32_t m;
    if (!vrxc_rpc_get_bounded(r, max_records, RPC_MIN_INT, &m)) return bad(err);
    if (!get_ints(r, m, record_lists[i])) return bad(err);
    int32_t c;
    if (!rpc_get_int(r, &c)) return bad(err);
    if (record_counts) record_counts[i] = c;
  }
  return 0;
}

int vrxc_decode_clusters(char* err, RpcReader* r, int clusters, int label_size, int members, int* count, char** labels,
                         int** member_lists, int* member_counts) {
  int32_t n;
  if (!vrxc_rpc_get_bounded(r, clusters, RPC_MIN_TEXT + RPC_MIN_INT, &n)) return bad(err);
  if (count) *count = n;
  for (int32_t i = 0; i < n; i++) {
    // Null labels fail only when a cluster arrives; an empty reply passes.
    if (labels == nullptr || !vrxc_rpc_copy_text(r, labels[i], label_size)) return bad(err);
    int32_t p;
    if (!vrxc_rpc_get_bounded(r, members, RPC_MIN_INT, &p)) return bad(err);
    if (member_counts) member_counts[i] = p;
    // Without member lists the ids are read past, so that the next label is found.
    if (!get_ints(r, p, member_lists != nullptr ? member_lists[i] : nullptr)) return bad(err);
  }
  return 0;
}
