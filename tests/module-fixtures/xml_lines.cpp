// An xml parser module for the adapter's tests. It reads no XML: its
// input is one item a line, "level|name|attr|attv|body|path", so that a
// test writes the items it wants the adapter to bind. Its parser lives in
// memory of the allocate function handed to xml_override, so a test sees
// that the module allocates from the kernel heap. It leaves the error
// buffer empty on its failures (a missing file, a line of fewer than six
// parts), so that the adapter's own texts show; XML_CREATE_FAILS builds
// one whose xml_create fails the same way.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-mod-xml.h"

#define XML_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

T_XML_ALLOC g_alloc = nullptr;
T_XML_FREE g_free = nullptr;

struct Parser {
  char file[256];
  char* text;  // the input, from g_alloc
  int32_t size;
  int32_t at;
};

void drop_text(Parser* p) {
  if (p->text) g_free(p->text);
  p->text = nullptr;
  p->size = p->at = 0;
}

bool keep_text(Parser* p, const char* text, int32_t n) {
  drop_text(p);
  p->text = (char*)g_alloc((size_t)n + 1);
  if (!p->text) return false;
  memcpy(p->text, text, (size_t)n);
  p->text[n] = 0;
  p->size = n;
  return true;
}

}  // namespace

XML_ENTRY void xml_override(T_XML_ALLOC allocate, T_XML_FREE release) {
  g_alloc = allocate;
  g_free = release;
}

XML_ENTRY int xml_create(char* msg, void** parser) {
  (void)msg;
#ifdef XML_CREATE_FAILS
  *parser = nullptr;
  return -2;
#else
  Parser* p = g_alloc ? (Parser*)g_alloc(sizeof(Parser)) : nullptr;
  if (!p) return -1;
  memset(p, 0, sizeof *p);
  *parser = p;
  return 0;
#endif
}

XML_ENTRY void xml_destroy(void* parser) {
  Parser* p = (Parser*)parser;
  drop_text(p);
  g_free(p);
}

XML_ENTRY int xml_open_file(char* msg, void* parser, const char* path) {
  (void)msg;
  Parser* p = (Parser*)parser;
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  char buffer[4096];
  size_t n = fread(buffer, 1, sizeof buffer, f);
  fclose(f);
  snprintf(p->file, sizeof p->file, "%s", path);
  return keep_text(p, buffer, (int32_t)n) ? 0 : -1;
}

XML_ENTRY int xml_open_string(char* msg, void* parser, const char* text, int32_t length) {
  (void)msg;
  Parser* p = (Parser*)parser;
  p->file[0] = 0;
  return keep_text(p, text, length) ? 0 : -1;
}

XML_ENTRY void xml_close(void* parser) { drop_text((Parser*)parser); }

XML_ENTRY int xml_parse(char* msg, void* parser, const char** file, int32_t* file_len,
                        const char** name, int32_t* name_len, const char** attr,
                        int32_t* attr_len, const char** attv, int32_t* attv_len,
                        const char** body, int32_t* body_len, const char** path,
                        int32_t* path_len, int32_t* level) {
  (void)msg;
  Parser* p = (Parser*)parser;
  if (!p->text || p->at >= p->size) return 1;
  char* line = p->text + p->at;
  char* end = (char*)memchr(line, '\n', (size_t)(p->size - p->at));
  if (!end) end = p->text + p->size;
  *end = 0;
  p->at = (int32_t)(end - p->text) + 1;
  const char** parts[] = {name, attr, attv, body, path};
  int32_t* lengths[] = {name_len, attr_len, attv_len, body_len, path_len};
  char* bar = strchr(line, '|');
  if (!bar) return -1;
  *bar = 0;
  *level = (int32_t)atoi(line);
  char* s = bar + 1;
  for (int i = 0; i < 5; i++) {
    char* next = i < 4 ? strchr(s, '|') : s + strlen(s);
    if (!next) return -1;
    *parts[i] = s;
    *lengths[i] = (int32_t)(next - s);
    s = next + 1;
  }
  *file = p->file;
  *file_len = (int32_t)strlen(p->file);
  return 0;
}
