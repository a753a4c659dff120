// The file attribute module: a file's path, name, modification date, size
// and content as the values of the $FILE.* variables of a list.
//
// Invariants:
// - All memory comes from the caller's heap (laid out by sys/sy-heap.h):
//   the reader, its three arrays, its copies of values that are cut, and
//   the body's block list, which keeps its largest size between files.
// - The caller's path and name are never written: a value longer than the
//   limit is a copy, cut and NUL-ended in the reader's memory.
// - Sizes are 64-bit; the body is read only as far as the limit lets it
//   be handed out, so files past 2 GB give their right size and a cut body.
// - The file is looked at only when a listed variable needs it.
// - Every value is followed by a NUL and stays valid until the next call.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "src-ts/ts-mod-fat.h"
#include "sys/sy-buf-grow.h"
#include "sys/sy-file.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

#define FAT_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

const char kApiTag[] = "src/fa-api";
const char kTopTag[] = "src/fa-top";

enum { kPath = 0, kName = 1, kDate = 2, kSize = 3, kBody = 4, kText = 5, kCodes };
const char* const kNames[kCodes] = {"$FILE.PATH", "$FILE.NAME", "$FILE.DATE",
                                    "$FILE.SIZE", "$FILE.BODY", "$FILE.TEXT"};

const int kBodyBlock = 131072;

struct C_FAT_READER {
  C_PAGE_HEAP* heap;
  int32_t count;
  int32_t value_limit;
  int32_t* codes;
  const char** values;
  int32_t* lengths;
  bool need_size, need_date, need_body;
  char size_text[64];
  char date_text[64];
  C_MBL body_mbl;
  C_GROW_BUFFER body;
  char* cut[2];  // cut copies of the path and the name, limit + 1 bytes
};

void release(C_FAT_READER* r) {
  sy_mbl_finalize(&r->body_mbl);
  sy_heap_free(r->heap, r->codes);
  sy_heap_free(r->heap, r->lengths);
  sy_heap_free(r->heap, r->values);
  sy_heap_free(r->heap, r->cut[0]);
  sy_heap_free(r->heap, r->cut[1]);
  sy_heap_free(r->heap, r);
}

int code_of(const char* name) {
  for (int c = 0; c < kCodes; c++)
    if (name && strcasecmp(name, kNames[c]) == 0) return c;
  return -1;
}

// The caller's text as a value, or a cut copy of it when it is too long.
int point_at_caller_text(char* msg, C_FAT_READER* r, int which, const char* text, int32_t* length,
                         const char** value) {
  size_t n = strlen(text);
  if (n <= (size_t)r->value_limit) {
    *value = text;
    *length = (int32_t)n;
    return 0;
  }
  if (!r->cut[which]) {
    r->cut[which] = (char*)sy_heap_alloc_at(r->heap, kApiTag, __LINE__, (size_t)r->value_limit + 1);
    if (!r->cut[which]) return sy_msg(msg, "cannot allocate %d byte (C6322).", r->value_limit + 1);
  }
  memcpy(r->cut[which], text, (size_t)r->value_limit);
  r->cut[which][r->value_limit] = 0;
  *value = r->cut[which];
  *length = r->value_limit;
  return 0;
}

}  // namespace

FAT_ENTRY int fat_create(char* msg, const char* const* names, int32_t count, int32_t value_limit,
                         C_PAGE_HEAP* heap, void** reader_out) {
  if (!reader_out || count < 0 || (count > 0 && !names) || value_limit < 0)
    return sy_msg(msg, "invalid variable list (%d variables, limit %d).", count, value_limit);
  C_FAT_READER* r = (C_FAT_READER*)sy_heap_alloc_at(heap, kApiTag, __LINE__, sizeof(C_FAT_READER));
  if (!r) return sy_msg(msg, "cannot allocate %d byte (C6321).", (int)sizeof(C_FAT_READER));
  memset((void*)r, 0, sizeof *r);
  r->heap = heap;
  r->count = count;
  r->value_limit = value_limit;
  size_t n = count > 0 ? (size_t)count : 1;
  r->codes = (int32_t*)sy_heap_alloc_at(heap, kTopTag, __LINE__, n * sizeof(int32_t));
  if (!r->codes) {
    release(r);
    return sy_msg(msg, "insufficient working memory (C290).");
  }
  r->lengths = (int32_t*)sy_heap_alloc_at(heap, kTopTag, __LINE__, n * sizeof(int32_t));
  if (!r->lengths) {
    release(r);
    return sy_msg(msg, "insufficient working memory (C291).");
  }
  r->values = (const char**)sy_heap_alloc_at(heap, kTopTag, __LINE__, n * sizeof(char*));
  if (!r->values) {
    release(r);
    return sy_msg(msg, "insufficient working memory (C292).");
  }
  for (int i = 0; i < count; i++) {
    int code = code_of(names[i]);
    if (code < 0) {
      char shown[SY_SHORT_NAME_SIZE];
      sy_msg(msg, "unknown variable '%s'.", sy_shorten_name(shown, sizeof shown, names[i] ? names[i] : ""));
      release(r);
      return -1;
    }
    r->codes[i] = code;
    r->values[i] = "";
    r->lengths[i] = 0;
    if (code == kSize) r->need_size = true;
    if (code == kDate) r->need_date = true;
    if (code == kBody) r->need_body = true;
  }
  if (r->need_body) {
    int rc = sy_mbl_init(&r->body_mbl, 1, kBodyBlock, heap);
    if (rc == 0) {
      sy_growbuf_attach(&r->body, &r->body_mbl);
      rc = sy_growbuf_reserve(&r->body, 128);
    }
    if (rc < 0) {
      release(r);
      sy_msg(msg, "insufficient working memory (C293).");
      return rc;
    }
  }
  *reader_out = r;
  return 0;
}

FAT_ENTRY void fat_destroy(void* reader) {
  if (reader) release((C_FAT_READER*)reader);
}

FAT_ENTRY int fat_get_file_attr(char* msg, void* reader, const char* path, const char* name,
                                const char*** values_out, int32_t** lengths_out) {
  C_FAT_READER* r = (C_FAT_READER*)reader;
  if (!path) path = "";
  if (!name) name = "";
  int64_t size = 0;
  int32_t body_len = 0;
  if (r->need_size || r->need_date || r->need_body) {
    int year, month, day, hour, minute, second;
    if (sy_file_size_time(msg, path, &size, &year, &month, &day, &hour, &minute, &second) < 0) return -1;
    snprintf(r->size_text, sizeof r->size_text, "%lld", (long long)size);
    snprintf(r->date_text, sizeof r->date_text, "%04d%02d%02d", year, month, day);
  }
  if (r->need_body) {
    // No more than the limit can be handed out, so no more is read.
    body_len = size < r->value_limit ? (int32_t)size : r->value_limit;
    if (sy_growbuf_reserve(&r->body, body_len + 1) < 0)
      return sy_msg(msg, "insufficient working memory (C294).");
    if (sy_read_file_range(msg, path, 0, body_len, (char*)r->body.data, 0) < 0) return -1;
  }
  for (int i = 0; i < r->count; i++) {
    const char** value = &r->values[i];
    int32_t* length = &r->lengths[i];
    switch (r->codes[i]) {
      case kPath:
        if (point_at_caller_text(msg, r, 0, path, length, value) < 0) return -1;
        break;
      case kName:
        if (point_at_caller_text(msg, r, 1, name, length, value) < 0) return -1;
        break;
      case kDate:
      case kSize: {
        char* text = r->codes[i] == kDate ? r->date_text : r->size_text;
        int32_t n = (int32_t)strlen(text);
        if (n > r->value_limit) text[n = r->value_limit] = 0;
        *value = text;
        *length = n;
        break;
      }
      case kBody:
        *value = (const char*)r->body.data;
        *length = body_len;
        break;
      default:  // $FILE.TEXT: no text of the file's is taken here
        *value = "";
        *length = 0;
        break;
    }
  }
  *values_out = r->values;
  *lengths_out = r->lengths;
  return 0;
}
