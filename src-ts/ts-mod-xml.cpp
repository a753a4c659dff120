// The xml parser adapter.
#include "src-ts/ts-mod-xml.h"

#include <stdio.h>
#include <strings.h>

#include <atomic>

#include "src-ts/ts-mod-heap.h"
#include "sys/sy-file.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

// A named array because a string literal cannot be a template argument; the same tag also marks
// the bindings' own allocations.
const char kModXmlTag[] = "src-ts/ts-opxml.cpp";
// Ample for any 32-bit level: the longest, -2147483648, takes 11 characters and a final zero.
const int kLevelText = 64;

using ModuleHeap = T_MODULE_HEAP<kModXmlTag>;

// Runs as the hook that mod_xml_load passes on. The allocation functions have no context argument,
// so the heap must be set before the module receives them and can call them.
int after_bind(char*, void* adapter, void*) {
  C_XML_MODULE* m = (C_XML_MODULE*)adapter;
  ModuleHeap::set(m->heap);
  m->xml_override(ModuleHeap::alloc, ModuleHeap::free);
  return 0;
}

// The position of a name is its kind, so this order must match the XML_KIND_ numbers.
const char* const kNames[] = {"$XML.NAME", "$XML.ATTR", "$XML.ATTV", "$XML.BODY",
                              "$XML.PATH", "$XML.FILE", "$XML.LEVEL"};

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t round4(size_t n) { return (n + 3) & ~(size_t)3; }

// The arrays of the binding in one block: value pointers, lengths, kinds
// padded to a multiple of 4, the level text.
size_t block_size(int32_t count) {
  // Three fields with 8-byte pointers need 24 + 12 + 4 + 64 = 104 bytes.
  size_t n = (size_t)count;
  return n * sizeof(const char*) + n * sizeof(int32_t) + round4(n) + kLevelText;
}

// Carves the block in the order block_size counts it, widest elements first, so that pointers and
// lengths are aligned. For three fields with 8-byte pointers the lengths start at 24, the kinds at
// 36 and the level text at 40. Any change to the layout must be made in both functions.
int bind_fields(char* msg, C_XML_MODULE* m, C_XML_BINDING* b, const char* const* names) {
  size_t size = block_size(b->count);
  char* block = (char*)sy_heap_alloc(m->heap, kModXmlTag, __LINE__, size, nullptr);
  if (!block) return sy_msg(msg, "cannot allocate %d byte (C8327).", (int)size);
  size_t n = (size_t)b->count;
  b->block = block;
  b->values = (const char**)block;
  b->lengths = (int32_t*)(block + n * sizeof(const char*));
  b->kinds = (uint8_t*)(block + n * (sizeof(const char*) + sizeof(int32_t)));
  b->level_text = (char*)(b->kinds + round4(n));
  b->level_text[0] = 0;
  for (size_t i = 0; i < n; i++) {
    int kind = opxml_field_kind(names[i]);
    if (kind < 0) {
      sy_msg(msg, "unknown XML variable '%s'.", names[i] ? names[i] : "");
      // The block is released here and its pointer cleared, so opxml_create has only the parser
      // and the binding left to undo.
      sy_heap_free(m->heap, block);
      b->block = nullptr;
      return -1;
    }
    b->kinds[i] = (uint8_t)kind;
    b->values[i] = "";
    b->lengths[i] = 0;
  }
  return 0;
}

}  // namespace

void mod_xml_init(C_XML_MODULE* m, const char* data_location, C_PAGE_HEAP* heap) {
  mod_short_init(&m->head, data_location);
  m->heap = heap;
  m->xml_override = nullptr;
  m->xml_create = nullptr;
  m->xml_destroy = nullptr;
  m->xml_open_file = nullptr;
  m->xml_open_string = nullptr;
  m->xml_close = nullptr;
  m->xml_parse = nullptr;
}

void mod_xml_free(C_XML_MODULE* m) { mod_short_free(&m->head); }

// Each opxml call that takes the adapter comes through here before it touches an entry pointer, so
// the first of them loads the module.
int mod_xml_load(char* msg, C_XML_MODULE* m) {
  static const T_MOD_TEXTS texts = {"xml parser module not installed.",
                                    "xml parser module corrupted.",
                                    "xml parser module corrupted."};
  const T_MOD_ENTRY entries[] = {
      {"xml_override", (void**)&m->xml_override, true},
      {"xml_create", (void**)&m->xml_create, true},
      {"xml_destroy", (void**)&m->xml_destroy, true},
      {"xml_open_file", (void**)&m->xml_open_file, true},
      {"xml_open_string", (void**)&m->xml_open_string, true},
      {"xml_close", (void**)&m->xml_close, true},
      {"xml_parse", (void**)&m->xml_parse, true},
  };
  return mod_short_load(msg, &m->head, XML_MODULE_FILE, entries, 7, &texts, after_bind, m);
}

int opxml_field_kind(const char* name) {
  if (!name) return -1;
  for (int k = 0; k < (int)(sizeof kNames / sizeof kNames[0]); k++)
    if (strcasecmp(name, kNames[k]) == 0) return k;
  return -1;
}

// Builds in steps: module, parser, binding, field arrays. A failure at one step undoes those
// before it, and the caller's pointer is set only after the last.
int opxml_create(char* msg, C_XML_MODULE* m, const char* const* names, int32_t count,
                 C_XML_BINDING** out) {
  *out = nullptr;
  if (mod_xml_load(msg, m) < 0) return -1;
  if (count < 0 || (count > 0 && !names)) return sy_msg(msg, "invalid XML field list (%d).", count);
  // Emptied so that an empty message after the call shows that the module gave no text and the
  // fallback is needed. The open and parse calls do the same.
  msg[0] = 0;
  void* parser = nullptr;
  int rc = m->xml_create(msg, &parser);
  if (rc < 0) {
    if (!msg[0]) sy_msg(msg, "failed to xml_create (C3720).");
    // A parser handed back along with an error is still destroyed, so it does not leak.
    if (parser) m->xml_destroy(parser);
    return rc;
  }
  C_XML_BINDING* b = (C_XML_BINDING*)sy_heap_alloc(m->heap, kModXmlTag, __LINE__, sizeof *b, nullptr);
  if (!b) {
    m->xml_destroy(parser);
    return sy_msg(msg, "cannot allocate %d byte (C8680).", (int)sizeof *b);
  }
  b->count = count;
  b->block = nullptr;
  b->parser = parser;
  if (bind_fields(msg, m, b, names) < 0) {
    if (!msg[0]) sy_msg(msg, "failed to xml_create (C3721).");
    m->xml_destroy(parser);
    sy_heap_free(m->heap, b);
    return -1;
  }
  *out = b;
  return 0;
}

// A null binding is accepted and does nothing. The binding itself is freed last, since it holds
// the pointers to the parser and the block.
int opxml_destroy(char* msg, C_XML_MODULE* m, C_XML_BINDING* b) {
  if (mod_xml_load(msg, m) < 0) return -1;
  if (!b) return 0;
  if (b->parser) m->xml_destroy(b->parser);
  sy_heap_free(m->heap, b->block);
  sy_heap_free(m->heap, b);
  return 0;
}

int opxml_open_file(char* msg, C_XML_MODULE* m, C_XML_BINDING* b, const char* path) {
  if (mod_xml_load(msg, m) < 0) return -1;
  msg[0] = 0;
  int rc = m->xml_open_file(msg, b->parser, path ? path : "");
  // The fallback message names the file without its directories.
  if (rc < 0 && !msg[0]) sy_msg(msg, "failed to xml_open_file(%s).", sy_path_base_name(path ? path : ""));
  return rc;
}

int opxml_open_string(char* msg, C_XML_MODULE* m, C_XML_BINDING* b, const char* text,
                      int32_t length) {
  if (mod_xml_load(msg, m) < 0) return -1;
  if (length < 0 || (length > 0 && !text)) return sy_msg(msg, "invalid XML text length (%d).", length);
  msg[0] = 0;
  int rc = m->xml_open_string(msg, b->parser, text ? text : "", length);
  if (rc < 0 && !msg[0]) sy_msg(msg, "failed to xml_open_string.");
  return rc;
}

// Keeps the parser handle and the field arrays; opxml_destroy is still needed to release them.
int opxml_close(char* msg, C_XML_MODULE* m, C_XML_BINDING* b) {
  if (mod_xml_load(msg, m) < 0) return -1;
  m->xml_close(b->parser);
  return 0;
}

// Collects the item's parts by kind, then deals them out in the order of the caller's field list.
// With the list $XML.BODY, $XML.LEVEL and an item at level 3, the values are the body and "3", and
// the second length is 1. A field named twice gets the same part twice.
int opxml_parse(char* msg, C_XML_MODULE* m, C_XML_BINDING* b, const char*** values,
                int32_t** lengths) {
  if (mod_xml_load(msg, m) < 0) return -1;
  const char* part[6] = {"", "", "", "", "", ""};  // by kind, $XML.NAME to $XML.FILE
  int32_t part_len[6] = {0, 0, 0, 0, 0, 0};
  int32_t level = 0;
  msg[0] = 0;
  int rc = m->xml_parse(msg, b->parser, &part[XML_KIND_FILE], &part_len[XML_KIND_FILE],
                        &part[XML_KIND_NAME], &part_len[XML_KIND_NAME], &part[XML_KIND_ATTR],
                        &part_len[XML_KIND_ATTR], &part[XML_KIND_ATTV], &part_len[XML_KIND_ATTV],
                        &part[XML_KIND_BODY], &part_len[XML_KIND_BODY], &part[XML_KIND_PATH],
                        &part_len[XML_KIND_PATH], &level);
  if (rc < 0) {
    if (!msg[0]) sy_msg(msg, "failed to xml_parse.");
    return rc;
  }
  // At the end of the input the caller's two pointers are left as they were.
  if (rc > 0) return rc;
  int n = snprintf(b->level_text, kLevelText, "%d", level);
  for (int32_t i = 0; i < b->count; i++) {
    int k = b->kinds[i];
    // The level must be handled apart: it arrives as a number, and its kind, 6, lies past the end
    // of the six-element part arrays.
    if (k == XML_KIND_LEVEL) {
      b->values[i] = b->level_text;
      b->lengths[i] = n;
    } else {
      // A part the module left null or with a negative length is empty.
      b->values[i] = part[k] ? part[k] : "";
      b->lengths[i] = part[k] && part_len[k] > 0 ? part_len[k] : 0;
    }
  }
  *values = b->values;
  *lengths = b->lengths;
  return 0;
}
