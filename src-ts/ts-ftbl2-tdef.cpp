// The definition of an open table copied into one caller buffer, in two
// passes: the size, then the copy.
#include <string.h>
#include <strings.h>

#include <vector>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl0-gway.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-cons-walk.h"
#include "src-ts/ts-ftbl2-bind.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// Offsets are rounded to this, which aligns the pieces only if the buffer itself starts on such a
// boundary; ftbl_read_table_definition checks that.
const int32_t kAlign = 8;
static_assert(alignof(T_CONSTRAINT_DEF) <= kAlign && alignof(char*) <= kAlign, "piece alignment");

// Lays pieces out from an offset: without a buffer only the offset grows.
class Layout {
 public:
  Layout(char* msg, char* buffer, int32_t offset, int32_t size)
      : msg_(msg), buf_(buffer), off_(offset), size_(size) {}
  // Room for n bytes on the next multiple of 8; null without a buffer, and
  // null with failed() set when it does not fit.
  void* take(size_t n) {
    // A failure sticks: later requests return null too, so a caller may ask for several pieces and
    // test failed() once, before writing through them.
    if (failed_) return nullptr;
    // From offset 13 the next piece starts at 16, and 5 bytes move the offset to 21. The padding
    // is counted in the size pass as well, so both passes reach the same offsets.
    int64_t at = ((int64_t)off_ + kAlign - 1) / kAlign * kAlign;
    int64_t end = at + (int64_t)n;
    // Without a buffer the size is not looked at; only an offset too large for 32 bits fails.
    if (end > INT32_MAX || (buf_ != nullptr && end > size_)) {
      failed_ = true;
      sy_msg(msg_, "insufficient memory %d (C2918).", size_);
      return nullptr;
    }
    off_ = (int32_t)end;
    return buf_ != nullptr ? buf_ + at : nullptr;
  }
  char* text(const char* t) {
    size_t n = strlen(t) + 1;
    char* p = (char*)take(n);
    if (p != nullptr) memcpy(p, t, n);
    return p;
  }
  bool writing() const { return buf_ != nullptr; }
  bool failed() const { return failed_; }
  int32_t offset() const { return off_; }

 private:
  char* msg_;
  char* buf_;
  int32_t off_;
  int32_t size_;
  bool failed_ = false;
};

// Decides which indexes the definition shows. Both loops of lay_indexes must use it, or the counts
// and the field names would drift apart.
bool listed(const T_INDEX_DESC& d) { return d.implicit == 0 && strcasecmp(d.name, HIDDEN_KEY_FIELD_NAME) != 0; }

// The field that is the single member of a PRIMARY KEY constraint, -1
// none.
int constraint_key_field(int session, const C_TABLE_SCHEMA* s, int* field) {
  char* msg = session_message_buffer(session);
  *field = -1;
  // The callback answers 0 for a constraint it passes over, 1 once the field is found and -1 when
  // the member is not a field of the schema. A primary key of several members leaves the field at
  // -1.
  return ftbl_walk_constraints(session, s, [&](const T_CONSTRAINT_DEF& d, int type) {
    if (type != CONS_PRIMARY_KEY || d.w[CW_MEMBER_COUNT].number != 1) return 0;
    *field = schema_find_field(msg, s, d.w[CW_MEMBERS].text);
    return *field < 0 ? -1 : 1;
  });
}

// The type texts take no room in the buffer: only the pointer from ftype_name is stored, while the
// field names are copied.
int lay_fields(int session, const C_TABLE_SCHEMA* s, Layout& l, T_TABLE_DEFINITION* out) {
  int key_field;
  int r = constraint_key_field(session, s, &key_field);
  if (r < 0) return r;
  int n = s->field_count;
  char** names = (char**)l.take(sizeof(char*) * (size_t)n);
  const char** types = (const char**)l.take(sizeof(char*) * (size_t)n);
  for (int i = 0; i < n && !l.failed(); i++) {
    char* name = l.text(s->fields[i].name);
    // In the size pass the arrays are null, so only the name's length may be counted.
    if (!l.writing()) continue;
    uint32_t flags = s->fields[i].type.flags;
    // A key field that a constraint already names does not get the primary flag in its type name
    // too.
    if (i == key_field) flags &= ~FT_PRIMARY;
    names[i] = name;
    types[i] = ftype_name(flags, s->fields[i].type.second);
  }
  if (l.failed()) return -1;
  out->field_names = names;
  out->type_names = types;
  out->field_count = n;
  return 0;
}

// Writes one array of index names, one of member counts, and one flat array with the field names
// of all the listed indexes. With counts 2 and 3, the second index's fields are entries 2 to 4.
int lay_indexes(const C_TABLE_SCHEMA* s, Layout& l, T_TABLE_DEFINITION* out) {
  // The list as it is now: a concurrent creation may publish a new one.
  int total = 0;
  const T_INDEX_DESC* descs = schema_indexes(s, &total);
  // Sized for all descriptors, listed or not; only the first listed_count entries are filled.
  char** names = (char**)l.take(sizeof(char*) * (size_t)total);
  int32_t* counts = (int32_t*)l.take(sizeof(int32_t) * (size_t)total);
  int listed_count = 0, members = 0;
  for (int i = 0; i < total && !l.failed(); i++) {
    if (!listed(descs[i])) continue;
    char* name = l.text(descs[i].name);
    if (l.writing()) {
      names[listed_count] = name;
      counts[listed_count] = descs[i].member_count;
    }
    // Counted in both passes, because the size of the field array below depends on the member
    // total.
    listed_count++;
    members += descs[i].member_count;
  }
  char** fields = (char**)l.take(sizeof(char*) * (size_t)members);
  int at = 0;
  for (int i = 0; i < total && !l.failed(); i++) {
    if (!listed(descs[i])) continue;
    for (int k = 0; k < descs[i].member_count && !l.failed(); k++) {
      int f = descs[i].members[k];
      // A member number past the last field gets an empty name, so the entry still exists and the
      // later ones stay in step with the counts.
      char* name = l.text(f < s->field_count ? s->fields[f].name : "");
      if (l.writing()) fields[at] = name;
      at++;
    }
  }
  if (l.failed()) return -1;
  out->index_count = listed_count;
  out->index_names = names;
  out->index_field_counts = counts;
  out->index_field_names = fields;
  return 0;
}

int lay_constraints(int session, const C_TABLE_SCHEMA* s, Layout& l, T_TABLE_DEFINITION* out) {
  char* msg = session_message_buffer(session);
  out->constraints = nullptr;
  out->constraint_count = 0;
  if (s->constraint_page == -1) return 0;
  FixedPage fx(session);
  int r = fx.fix(s->volume_id, s->table_file_no, s->constraint_page, 0);
  if (r < 0) return r;
  int used, count;
  if (cons_used_length(msg, fx.page(), &used) < 0 || cons_count(msg, fx.page(), &count) < 0) return -1;
  // These three pieces are requested in both passes, in this order, so that the size pass counts
  // what the copy needs.
  uint8_t* copy = (uint8_t*)l.take((size_t)used);
  T_CONSTRAINT_DEF** refs = (T_CONSTRAINT_DEF**)l.take(sizeof(T_CONSTRAINT_DEF*) * (size_t)count);
  T_CONSTRAINT_DEF* defs = (T_CONSTRAINT_DEF*)l.take(sizeof(T_CONSTRAINT_DEF) * (size_t)count);
  if (l.failed()) return -1;
  // The size pass reports the count but leaves the constraint pointer null.
  if (!l.writing()) {
    out->constraint_count = count;
    return 0;
  }
  memcpy(copy, fx.page(), (size_t)used);
  for (int i = 0; i < count; i++) {
    int type;
    // Read from the copy and not from the fixed page, so that the definitions rest on memory the
    // caller keeps.
    if (cons_read(copy, msg, i, &defs[i], &type) < 0) return -1;
    refs[i] = &defs[i];
  }
  out->constraints = refs;
  out->constraint_count = count;
  return 0;
}

// Every definition is decoded twice: into a scratch area to learn its
// size and word count, then into its own piece of the caller's buffer.
int lay_gateways(int session, const C_TABLE_SCHEMA* s, Layout& l, T_TABLE_DEFINITION* out) {
  char* msg = session_message_buffer(session);
  out->gateway_count = 0;
  if (s->gateway_page == -1) return 0;
  FixedPage fx(session);
  int r = fx.fix(s->volume_id, s->table_file_no, s->gateway_page, 0);
  if (r < 0) return r;
  int32_t count = 0;
  if ((r = gway_page_count(fx.page(), msg, &count)) < 0) return r;
  // Held as 64-bit words so that the scratch area is aligned for the decoded values.
  std::vector<uint64_t> work(GWAY_WORK_SIZE / 8);
  std::vector<int> sizes((size_t)count), words((size_t)count);
  int64_t total = 0;
  void* scratch[GWAY_WORDS_FILE];
  for (int32_t i = 0; i < count; i++) {
    int32_t at = -1;
    // Gateways are looked up by number, 0 to count - 1, and the page position found is what the
    // decoder takes.
    if ((r = gway_page_find_no(fx.page(), msg, i, &at)) < 0 ||
        (r = gway_page_decode(fx.page(), msg, at, nullptr, (char*)work.data(), GWAY_WORK_SIZE, scratch, &words[i],
                              &sizes[i])) < 0)
      return r;
    total += words[i];
  }
  char** names = (char**)l.take(sizeof(char*) * (size_t)count);
  int32_t* types = (int32_t*)l.take(sizeof(int32_t) * (size_t)count);
  int32_t* counts = (int32_t*)l.take(sizeof(int32_t) * (size_t)count);
  // One flat array for the words of all gateways; each gateway's words follow those of the one
  // before, as the value counts tell.
  void** values = (void**)l.take(sizeof(void*) * (size_t)total);
  if (l.failed()) return -1;
  int64_t next = 0;
  for (int32_t i = 0; i < count; i++) {
    // Taken in the size pass too, with the size learned from the scratch decoding.
    char* piece = (char*)l.take((size_t)sizes[i]);
    if (l.failed()) return -1;
    if (!l.writing()) continue;
    int32_t at = -1;
    int n = 0, used = 0;
    if ((r = gway_page_find_no(fx.page(), msg, i, &at)) < 0 ||
        (r = gway_page_decode(fx.page(), msg, at, nullptr, piece, sizes[i], values + next, &n, &used)) < 0)
      return r;
    // The first decoded word is the type, stored as a number in a pointer, and the second is the
    // name.
    names[i] = (char*)values[next + 1];
    types[i] = (int32_t)(intptr_t)values[next];
    counts[i] = n;
    next += n;
  }
  out->gateway_count = count;
  if (l.writing()) {
    out->gateway_names = names;
    out->gateway_types = types;
    out->gateway_value_counts = counts;
    out->gateway_values = values;
  }
  return 0;
}

}  // namespace

// Call it with a null buffer to learn the end offset, then with a buffer of that size and the same
// starting offset. The four parts are laid in a fixed order, and each keeps its sizes equal in
// both passes. If the table's indexes grow in between, the copy fails with the memory message
// instead of writing past size. The offset is moved only on success.
int ftbl_read_table_definition(int session, C_STORAGE_FILE* table, char* buffer, int32_t* offset, int32_t size,
                               T_TABLE_DEFINITION* out) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table %d has no schema loaded.", table->entry.file_no);
  if (buffer != nullptr && ((uintptr_t)buffer % kAlign != 0))
    return sy_msg(msg, "definition buffer not aligned (%d).", kAlign);
  // A caller that wants only the size may pass no result structure; the parts then fill this one.
  T_TABLE_DEFINITION scratch;
  T_TABLE_DEFINITION* o = out != nullptr ? out : &scratch;
  memset(o, 0, sizeof *o);
  Layout l(msg, buffer, *offset, size);
  int r;
  if ((r = lay_fields(session, s, l, o)) < 0) return r;
  if ((r = lay_indexes(s, l, o)) < 0) return r;
  if ((r = lay_constraints(session, s, l, o)) < 0) return r;
  if ((r = lay_gateways(session, s, l, o)) < 0) return r;
  *offset = l.offset();
  return 0;
}
