// The MARC parser adapter.
#include "src-ts/ts-mod-marc.h"

#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

// Loads the parser library on demand and passes calls on to its entries. Init clears the seven
// pointers and must come first; each wrapper then runs mod_marc_load before it touches a pointer,
// so callers need no load step of their own. A failed load gives -1 with the loader's message and
// the entry is not called.
void mod_marc_init(C_MARC_MODULE* m, const char* data_location) {
  mod_short_init(&m->head, data_location);
  m->marc_create = nullptr;
  m->marc_destroy = nullptr;
  m->marc_open_file = nullptr;
  m->marc_open_string = nullptr;
  m->marc_close = nullptr;
  m->marc_parse = nullptr;
  m->marc_override_memory_function = nullptr;
}

void mod_marc_free(C_MARC_MODULE* m) { mod_short_free(&m->head); }

int mod_marc_load(char* msg, C_MARC_MODULE* m) {
  static const T_MOD_TEXTS texts = {"marc parser module not installed.",
                                    "marc parser module corrupted.",
                                    "marc parser module corrupted."};
  // The flag true marks an entry as required, here all seven, so the wrappers call through the
  // pointers without a null test.
  const T_MOD_ENTRY entries[] = {
      {"marc_create", (void**)&m->marc_create, true},
      {"marc_destroy", (void**)&m->marc_destroy, true},
      {"marc_open_file", (void**)&m->marc_open_file, true},
      {"marc_open_string", (void**)&m->marc_open_string, true},
      {"marc_close", (void**)&m->marc_close, true},
      {"marc_parse", (void**)&m->marc_parse, true},
      {"marc_override_memory_function", (void**)&m->marc_override_memory_function, true},
  };
  // The 7 must follow the length of the entries table.
  return mod_short_load(msg, &m->head, MARC_MODULE_FILE, entries, 7, &texts, nullptr, nullptr);
}

int mod_marc_create(char* msg, C_MARC_MODULE* m, char** texts, char* text, void** parser) {
  if (mod_marc_load(msg, m) < 0) return -1;
  return m->marc_create(msg, texts, text, parser);
}

int mod_marc_open_file(char* msg, C_MARC_MODULE* m, void* parser, const char* path) {
  if (mod_marc_load(msg, m) < 0) return -1;
  return m->marc_open_file(msg, parser, path);
}

int mod_marc_open_string(char* msg, C_MARC_MODULE* m, void* parser, const char* text, int len) {
  if (mod_marc_load(msg, m) < 0) return -1;
  return m->marc_open_string(msg, parser, text, len);
}

int mod_marc_parse(char* msg, C_MARC_MODULE* m, void* parser, char*** values, int** lengths) {
  if (mod_marc_load(msg, m) < 0) return -1;
  return m->marc_parse(msg, parser, values, lengths);
}

// The entry returns nothing, so 0 only says that the module was loaded and the call made; the same
// holds for mod_marc_close.
int mod_marc_destroy(char* msg, C_MARC_MODULE* m, void* parser) {
  if (mod_marc_load(msg, m) < 0) return -1;
  m->marc_destroy(parser);
  return 0;
}

int mod_marc_close(char* msg, C_MARC_MODULE* m, void* parser) {
  if (mod_marc_load(msg, m) < 0) return -1;
  m->marc_close(parser);
  return 0;
}
