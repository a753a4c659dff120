// A gateway entry decoded into a caller's buffer and described as text.
//
// Decoding places each piece (a text, or an array as soon as its count is
// read) at the next multiple of 8 bytes of address in the buffer: the
// arrays hold pointers. A piece that does not fit fails the read with its
// size, the buffer size and its site code; the buffer's contents are then
// of no use.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "src-ts/ts-ftbl0-gway-int.h"
#include "src-ts/ts-ftbl0-gway.h"
#include "src-ts/ts-intern.h"
#include "sys/sy-msg.h"

namespace {

// Site codes of the arrays, by type: the first, second and third array.
const int kSites[GWAY_TYPE_LAST + 1][3] = {
    {48321, 48322, 48323}, {48324, 48325, 48326}, {48338, 48339, 48340}, {48329, 48330, 48331}, {48332, 48333, 48334},
    {48335, 48336, 48337}, {48327, 48328, 0},     {48324, 48325, 48326}, {48324, 48325, 48326}};

// Hands out pieces of the caller's buffer from front to back. The first piece that does not fit
// writes the message and sets failed, after which each request gives null, so decoding code can
// check once at the end.
struct Place {
  char* buf;
  int size;
  char* msg;
  int64_t used = 0;
  bool failed = false;
  // A null buffer or a size below 1 counts as size 0, so the first piece with any bytes fails in
  // the normal way.
  Place(char* b, int s, char* m) : buf(b), size(b != nullptr && s > 0 ? s : 0), msg(m) {}
  void* take(int64_t bytes, int site) {
    if (failed) return nullptr;
    // Sizes are rounded up to 8, and the start is aligned by address, not by offset. For a buffer
    // whose address is 4 past a multiple of 8, a 5-byte first piece takes n = 8, starts at 4 and
    // leaves used at 12.
    int64_t n = (bytes + 7) / 8 * 8;
    uintptr_t base = (uintptr_t)buf;
    int64_t start = (int64_t)(((base + (uintptr_t)used + 7) & ~(uintptr_t)7) - base);
    if (start + n > size) {
      failed = true;
      if (site == 48323)
        sy_msg(msg, "gateway record too large (%d/%d bytes)(C48323).", (int)n, size);
      else
        sy_msg(msg, "gateway record too large, %d/%d bytes (C%d).", (int)n, size, site);
      return nullptr;
    }
    used = start + n;
    // Clearing the piece means that array slots not reached after a bad entry hold null or 0.
    memset(buf + start, 0, (size_t)n);
    return buf + start;
  }
  char* text(const char* t, int32_t n) {
    char* p = (char*)take(n + 1, 48320);
    // The extra byte copies the NUL, which GwayIn::text has already found at the end of the stored
    // text.
    if (p != nullptr) memcpy(p, t, (size_t)n + 1);
    return p;
  }
};

// The words of one entry of a known type; in stops at the first bad piece.
void decode_body(GwayIn& in, Place& out, int type, void** def) {
  const int* site = kSites[type];
  int32_t n = 0;
  auto text = [&]() -> char* {
    const char* t = in.text(&n);
    return in.bad ? nullptr : out.text(t, n);
  };
  if (type == GWAY_TYPE_FILE) {
    def[2] = text();
    // The count is held against the bytes left in the entry before it sizes an array, so a wild
    // number cannot ask for more items than the entry could contain.
    int32_t f = in.count(4);
    int32_t* marks = in.bad ? nullptr : (int32_t*)out.take(4 * (int64_t)f, site[0]);
    for (int32_t i = 0; marks != nullptr && i < f; i++) marks[i] = in.i32();
    // The least item has 10 bytes: two empty texts of 3 bytes each and a 4-byte number.
    int32_t m = in.count(10);
    // One block holds both lists of texts. With m = 3, slots 0..2 are the starts and slots 3..5
    // the ends, which is why def[6] is starts + m.
    char** starts = in.bad ? nullptr : (char**)out.take(2 * (int64_t)m * (int64_t)sizeof(char*), site[1]);
    // Each array is asked for after the one before it succeeded, so a non-null last array proves
    // that the loop may write to all of them.
    int32_t* kinds = starts == nullptr ? nullptr : (int32_t*)out.take(4 * (int64_t)m, site[2]);
    for (int32_t i = 0; kinds != nullptr && i < m; i++) {
      starts[i] = text();
      starts[m + i] = text();
      kinds[i] = in.i32();
    }
    // After a bad piece this read gives 0, and the caller drops the whole definition.
    int32_t kind = in.i32();
    def[3] = marks, def[4] = (void*)(intptr_t)f;
    def[5] = starts, def[6] = starts != nullptr ? starts + m : nullptr, def[7] = kinds;
    def[8] = (void*)(intptr_t)m, def[9] = (void*)(intptr_t)kind;
    return;
  }
  if (type == GWAY_TYPE_NOTES) {
    def[2] = text();
    def[3] = text();
    int32_t c = in.count(4);
    char** values = in.bad ? nullptr : (char**)out.take((int64_t)c * (int64_t)sizeof(char*), site[0]);
    char** fields = values == nullptr ? nullptr : (char**)out.take((int64_t)c * (int64_t)sizeof(char*), site[1]);
    // The stored pair is value first, then field; describe_database prints them the other way
    // round.
    for (int32_t i = 0; fields != nullptr && i < c; i++) {
      values[i] = text();
      fields[i] = text();
    }
    def[4] = (void*)(intptr_t)c, def[5] = values, def[6] = fields;
    return;
  }
  def[2] = text();
  int32_t c = in.count(8);
  char** rights = in.bad ? nullptr : (char**)out.take((int64_t)c * (int64_t)sizeof(char*), site[0]);
  int32_t* formats = rights == nullptr ? nullptr : (int32_t*)out.take(4 * (int64_t)c, site[1]);
  char** lefts = formats == nullptr ? nullptr : (char**)out.take((int64_t)c * (int64_t)sizeof(char*), site[2]);
  for (int32_t i = 0; lefts != nullptr && i < c; i++) {
    rights[i] = text();
    formats[i] = in.i32();
    lefts[i] = text();
  }
  // The count sits at def[3] here but at def[4] for Notes, which has one more text in front, so
  // code that reads def must look at the type first.
  def[3] = (void*)(intptr_t)c, def[4] = rights, def[5] = formats, def[6] = lefts;
}

// Appends to a text of GWAY_TEXT_SIZE bytes; too long sets failed.
struct Text {
  char* p;
  size_t at = 0;
  bool failed = false;
  explicit Text(char* out) : p(out) { p[0] = 0; }
  void add(const char* s, size_t n) {
    // One byte is kept for the NUL, so the text holds at most GWAY_TEXT_SIZE - 1 characters. A
    // piece that does not fit is left out whole, and failed keeps later, shorter pieces from being
    // added after the gap.
    if (failed || at + n >= GWAY_TEXT_SIZE) {
      failed = true;
      return;
    }
    memcpy(p + at, s, n);
    at += n;
    p[at] = 0;
  }
  void add(const char* s) { add(s != nullptr ? s : "", s != nullptr ? strlen(s) : 0); }
};

// Indexed by gateway type. The null entry belongs to the type that describe_file handles, so
// describe_database must not be called with it.
const char* const kTitles[GWAY_TYPE_LAST + 1] = {
    nullptr, "Oracle", "MySQL", "Microsoft SQL Server", "DB2", "Sybase", "Notes", "Exchange", "CUBRID"};

// Prints the kind's title, then one line per field with the field name, its start and end texts
// and its value kind.
void describe_file(void* const* def, Text& t) {
  static const char* const kKinds[] = {"FIELD LINE STARTS WITH", "FIELD LINE ENDS WITH", "FIELD STARTS WITH",
                                       "FIELD ENDS WITH",        "FIELD VALUE TAKES",    "FIELD VALUE TAKES",
                                       "MARC"};
  static const char* const kValueKinds[] = {"(LITERAL)", "(REFERENCE)", "(SHORT REFERENCE)"};
  intptr_t kind = (intptr_t)def[9];
  t.add(kind >= 0 && kind <= 6 ? kKinds[kind] : "");
  t.add("\n");
  const char* list = def[2] != nullptr ? (const char*)def[2] : "";
  int32_t f = (int32_t)(intptr_t)def[4], m = (int32_t)(intptr_t)def[8];
  const int32_t* marks = (const int32_t*)def[3];
  const char* const* starts = (const char* const*)def[5];
  const char* const* ends = (const char* const*)def[6];
  const int32_t* kinds = (const int32_t*)def[7];
  // The first F words of the field list, cut at runs of blanks.
  const char* p = list;
  size_t w = 0;
  // The first pass finds the longest word, and the second prints the words aligned to the right:
  // "id" beside "title" gets three blanks in front. If the list has fewer than f words, the
  // missing ones count as empty.
  for (int32_t i = 0; i < f; i++) {
    while (*p == ' ') p++;
    size_t n = strcspn(p, " ");
    if (n > w) w = n;
    p += n;
  }
  p = list;
  for (int32_t i = 0; i < f && !t.failed; i++) {
    while (*p == ' ') p++;
    size_t n = strcspn(p, " ");
    for (size_t pad = n; pad < w; pad++) t.add(" ", 1);
    t.add(p, n);
    t.add(" = ");
    p += n;
    // A field refers to its texts by number, so several fields can share one mark. A number
    // outside 0..m-1 leaves the right side of the line empty.
    int32_t j = marks[i];
    if (j >= 0 && j < m) {
      for (const char* s : {starts[j], ends[j]}) {
        if (s == nullptr || s[0] == 0) continue;
        t.add("\"");
        t.add(s);
        t.add("\" ");
      }
      if (kinds[j] >= 0 && kinds[j] <= 2) t.add(kValueKinds[kinds[j]]);
    }
    t.add("\n");
  }
}

// Both layouts print as "a = b", with the item stored second or last on the left and the one
// stored first on the right. Notes has its table text and count one word later and no format
// number, so no format name follows.
void describe_database(int type, void* const* def, Text& t) {
  char line[64];
  snprintf(line, sizeof line, "%s (Table ", kTitles[type]);
  t.add(line);
  bool notes = type == GWAY_TYPE_NOTES;
  t.add((const char*)def[notes ? 3 : 2]);
  t.add(")\n");
  int32_t n = (int32_t)(intptr_t)def[notes ? 4 : 3];
  const char* const* a = (const char* const*)def[6];
  const char* const* b = (const char* const*)def[notes ? 5 : 4];
  for (int32_t i = 0; i < n && !t.failed; i++) {
    t.add(a[i]);
    t.add(" = ");
    t.add(b[i]);
    if (!notes) {
      t.add(" (");
      t.add(bop_format_name(((const int32_t*)def[5])[i]));
      t.add(")");
    }
    t.add("\n");
  }
}

}  // namespace

// The pointers put into def lead into buffer, so def is usable as long as the buffer stays in
// place. def must have room for as many words as the entry's type takes; words and used stay 0 on
// failure.
int gway_page_decode(const uint8_t* page, char* msg, int32_t at, const char* by_name, char* buffer, int size,
                     void** def, int* words, int* used) {
  *words = 0;
  *used = 0;
  int32_t usedlen = (int32_t)sy_get_le32(page);
  if (at < GWAY_HEAD || at > usedlen - 10) return gway_corrupt(msg, at);
  int32_t length = (int32_t)sy_get_le32(page + at);
  if (length < 11 || length > usedlen - at) return gway_corrupt(msg, at);
  // The reader begins after the length and ends with this entry, so a damaged text length cannot
  // run into the next one.
  GwayIn in(page, at + 4, at + length);
  int32_t type = in.i32(), n = 0;
  if (type < 0 || type > GWAY_TYPE_LAST) {
    if (by_name != nullptr) return sy_msg(msg, "gateway '%s' type unknown.", by_name);
    return sy_msg(msg, "gateway type %d unknown.", type);
  }
  int count = type == GWAY_TYPE_FILE ? GWAY_WORDS_FILE : GWAY_WORDS_DB;
  // Words are cleared before decoding, so a failed read leaves no pointer from an earlier use of
  // def.
  for (int i = 0; i < count; i++) def[i] = nullptr;
  Place out(buffer, size, msg);
  const char* name = in.text(&n);
  if (!in.bad) def[1] = out.text(name, n);
  if (!in.bad && !out.failed) decode_body(in, out, type, def);
  // A piece that did not fit has already written its message, so this test comes first and keeps
  // the corruption text from replacing it.
  if (out.failed) return -1;
  if (in.bad) return gway_corrupt(msg, at);
  def[0] = (void*)(intptr_t)type;
  *words = count;
  *used = (int)out.used;
  return 0;
}

// Either output may be null when it is not wanted. name needs GWAY_NAME_MAX + 1 bytes and text
// needs GWAY_TEXT_SIZE bytes. The words are taken as they come, so counts and arrays in def must
// agree, as they do after gway_page_decode.
int gway_describe(char* msg, void* const* def, int words, char* name, char* text) {
  int type = (int)(intptr_t)def[0];
  if (type < 0 || type > GWAY_TYPE_LAST) return sy_msg(msg, "unknown gateway type %d (C763).", type);
  if (words != (type == GWAY_TYPE_FILE ? GWAY_WORDS_FILE : GWAY_WORDS_DB))
    return sy_msg(msg, "gateway arg count not correct (%d).", words);
  const char* own = def[1] != nullptr ? (const char*)def[1] : "";
  if (strlen(own) > GWAY_NAME_MAX) return sy_msg(msg, "gateway name too long (%d, %d).", (int)strlen(own), GWAY_NAME_MAX);
  if (name != nullptr) snprintf(name, GWAY_NAME_MAX + 1, "%s", own);
  if (text == nullptr) return 0;
  Text t(text);
  if (type == GWAY_TYPE_FILE)
    describe_file(def, t);
  else
    describe_database(type, def, t);
  if (t.failed) {
    // A partial description is not handed out: the text is emptied, while the name copied above
    // remains.
    text[0] = 0;
    return sy_msg(msg, "gateway '%s' description too long (%d bytes at most).", own, GWAY_TEXT_SIZE - 1);
  }
  return 0;
}
