// The fml parser adapter.
#include "src-ts/ts-mod-fml.h"

#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

// Forwards the life of an fml parser to a loadable module: create, open a file or a string, parse,
// close and destroy. Initialisation clears the six entry pointers, and the first forwarder called
// loads the module and binds them. The opaque parser from mod_fml_create is passed to all later
// calls, and must be destroyed before mod_fml_free releases the module.
void mod_fml_init(C_FML_MODULE* m, const char* data_location) {
  mod_short_init(&m->head, data_location);
  m->fml_create = nullptr;
  m->fml_destroy = nullptr;
  m->fml_open_file = nullptr;
  m->fml_open_string = nullptr;
  m->fml_close = nullptr;
  m->fml_parse = nullptr;
}

void mod_fml_free(C_FML_MODULE* m) { mod_short_free(&m->head); }

namespace {

// Every entry is bound as optional so that a missing one reaches this
// check, which logs it as a load the loader refused is logged; the load
// protocol then releases the library.
int check_bound(char* msg, void* adapter, void*) {
  C_FML_MODULE* m = (C_FML_MODULE*)adapter;
  // These are the same six fields as in the load table; an entry added there must be added here
  // too, since the table marks it as optional.
  const void* entries[] = {(void*)m->fml_create, (void*)m->fml_destroy, (void*)m->fml_open_file,
                             (void*)m->fml_open_string, (void*)m->fml_close, (void*)m->fml_parse};
  for (const void* e : entries)
    if (!e) {
      write_log_line(LOG_ERROR, "Error: %s\n", "");
      return sy_msg(msg, "fml parser module corrupted.");
    }
  return 0;
}

}  // namespace

int mod_fml_load(char* msg, C_FML_MODULE* m) {
  static const T_MOD_TEXTS texts = {"fml parser module not installed.",
                                    "fml parser module corrupted.",
                                    "fml parser module corrupted."};
  const T_MOD_ENTRY entries[] = {
      {"fml_create", (void**)&m->fml_create, false},
      {"fml_destroy", (void**)&m->fml_destroy, false},
      {"fml_open_file", (void**)&m->fml_open_file, false},
      {"fml_open_string", (void**)&m->fml_open_string, false},
      {"fml_close", (void**)&m->fml_close, false},
      {"fml_parse", (void**)&m->fml_parse, false},
  };
  // The count 6 must follow the size of the table, and m is passed last so that check_bound
  // receives the adapter.
  return mod_short_load(msg, &m->head, FML_MODULE_FILE, entries, 6, &texts, check_bound, m);
}

int mod_fml_create(char* msg, C_FML_MODULE* m, const int32_t* field_map, int32_t field_count,
                   const char* const* start_tags, const char* const* end_tags,
                   const int32_t* kinds, int32_t tag_count, int32_t value_limit,
                   C_PAGE_HEAP* heap, void** parser) {
  if (mod_fml_load(msg, m) < 0) return -1;
  // field_count goes with field_map, while the single tag_count is the only size given for
  // start_tags, end_tags and kinds.
  return m->fml_create(msg, field_map, field_count, start_tags, end_tags, kinds, tag_count,
                       value_limit, heap, parser);
}

int mod_fml_destroy(char* msg, C_FML_MODULE* m, void* parser) {
  if (mod_fml_load(msg, m) < 0) return -1;
  // This entry and the close entry return nothing, so their forwarders answer 0 once the module is
  // loaded.
  m->fml_destroy(parser);
  return 0;
}

int mod_fml_open_file(char* msg, C_FML_MODULE* m, void* parser, const char* path,
                      const char* short_name, int32_t mode) {
  if (mod_fml_load(msg, m) < 0) return -1;
  return m->fml_open_file(msg, parser, path, short_name, mode);
}

int mod_fml_open_string(char* msg, C_FML_MODULE* m, void* parser, const char* text,
                        int32_t length, int32_t mode) {
  if (mod_fml_load(msg, m) < 0) return -1;
  // The length is handed on as given; the text is not measured here.
  return m->fml_open_string(msg, parser, text, length, mode);
}

int mod_fml_close(char* msg, C_FML_MODULE* m, void* parser) {
  if (mod_fml_load(msg, m) < 0) return -1;
  m->fml_close(parser);
  return 0;
}

int mod_fml_parse(char* msg, C_FML_MODULE* m, void* parser, char*** values, int32_t** lengths) {
  if (mod_fml_load(msg, m) < 0) return -1;
  // The parse result reaches the caller unchanged, so positive values are not folded into 0.
  return m->fml_parse(msg, parser, values, lengths);
}
