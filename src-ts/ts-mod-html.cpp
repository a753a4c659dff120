// The HTML filter adapter.
#include "src-ts/ts-mod-html.h"

#include "src-ts/ts-log.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

// Converts HTML to plain text through a module that is loaded on demand. A conversion first makes
// sure the module is loaded, then holds a pool index around the filter call. Initialisation has to
// come first, because the load uses the slot and the conversion uses the pool that it sets up.
void mod_html_init(C_HTML_FILTER_MODULE* h, const char* data_location, int instance_count) {
  mod_slot_init(&h->slot, data_location, HTML_FILTER_MODULE_FILE);
  h->get_module_version = nullptr;
  h->filter_html_to_plain_text = nullptr;
  slot_pool_init(&h->pool, instance_count);
}

void mod_html_free(C_HTML_FILTER_MODULE* h) {
  mod_slot_release_pooled(&h->slot, &h->pool, nullptr);
}

namespace {

int log_loaded(char*, void* adapter, void*) {
  auto* h = static_cast<C_HTML_FILTER_MODULE*>(adapter);
  // The version entry is optional, so its pointer may still be null here, and the answer is
  // checked for null as well before it is printed.
  const char* version =
      h->get_module_version ? h->get_module_version(h->slot.data_location) : nullptr;
  write_file_log_line_tagged(LOG_INFO, "html filter module loaded. (%s)\n",
                             version ? version : "version unknown");
  return 0;
}

}  // namespace

int mod_html_load(char* msg, C_HTML_FILTER_MODULE* h) {
  static const T_MOD_TEXTS texts = {"html filter module not installed. (C6886)",
                                    "html filter module corrupted. (C6887)",
                                    "html filter module not properly installed. (C63189)"};
  const T_MOD_ENTRY entries[] = {
      {"get_module_version", (void**)&h->get_module_version, false},
      {"filter_html_to_plain_text", (void**)&h->filter_html_to_plain_text, true},
  };
  return mod_slot_load(msg, &h->slot, entries, 2, &texts, log_loaded, h);
}

int mod_html_to_text(char* msg, C_HTML_FILTER_MODULE* h, char* out, int capacity, int* out_len,
                     const char* html, int html_len) {
  int r = mod_html_load(msg, h);
  if (r != 0) return r;
  int index;
  // The filter takes no index, so holding one only marks this call as in progress; it goes back
  // whatever the filter returned.
  slot_pool_acquire(&h->pool, &index);
  r = h->filter_html_to_plain_text(out, capacity, out_len, html, html_len);
  slot_pool_release(&h->pool, index);
  return r;
}
