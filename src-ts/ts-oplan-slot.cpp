// A language slot's life: set-up, loading of the module, its named-entity
// module and user dictionaries, extractors, and unloading.
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-oplan.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

namespace {

// The order has to match the OPLAN_ variant enum: bind_entries stores the entry of suffix i in
// extract[i], so swapping two strings would make one variant run the other's code.
const char* const kSuffixes[OPLAN_VARIANT_COUNT] = {
    "index_document_string", "index_document_string_line_by_line",
    "extract_keyword_from_query_string", "extract_keyword_from_query_document",
    "extract_keyword_for_highlighting"};

#define NER_MODULE_FILE "vrx083.mod"

// The entry prefix of a built-in language code; null for the others.
const char* prefix_of(int code) {
  // Codes 6 to 15 have no case here, so a user language without a usable alias yields null and
  // bind_entries falls back to the prefix USRX.
  switch (code) {
    case 1: return "MARDO_K";
    case 2: return "MARDO_C";
    case 3: return "MARDO_J";
    case 4: return "MARDO_E";
    case 5: return "MARDO_U";
    case 16: return "MARDO_DK";
    case 17: return "MARDO_NL";
    case 18: return "MARDO_FI";
    case 19: return "MARDO_FR";
    case 20: return "MARDO_DE";
    case 21: return "MARDO_IT";
    case 22: return "MARDO_NO";
    case 23: return "MARDO_PT";
    case 24: return "MARDO_ES";
    case 25: return "MARDO_SE";
    case 26: return "MARDO_RU";
    default: return nullptr;
  }
}

struct T_LENT {
  int language;
  const char* entry;
  T_CONVERTER converter;
};
// The kernel's converters, lent by effective language; the entry names are
// fixed whatever the slot's prefix.
const T_LENT kLent[] = {
    {LC_KOREAN, "MARDO_K_set_callback_ksc_to_utf8", mod_ucc_ksc_to_utf8},
    {LC_KOREAN, "MARDO_K_set_callback_utf8_to_ksc", mod_ucc_utf8_to_ksc},
    {LC_CHINESE, "MARDO_C_set_callback_gb_to_utf8", mod_ucc_gb_to_utf8},
    {LC_CHINESE, "MARDO_C_set_callback_utf8_to_gb", mod_ucc_utf8_to_gb},
    {LC_CHINESE, "MARDO_C_set_callback_big5_to_utf8", mod_ucc_big5_to_utf8},
    {LC_CHINESE, "MARDO_C_set_callback_utf8_to_big5", mod_ucc_utf8_to_big5},
    {LC_CHINESE, "MARDO_C_set_callback_big5_to_gb", mod_ucc_big5_to_gb},
    {LC_CHINESE, "MARDO_C_set_callback_gb_to_big5", mod_ucc_gb_to_big5},
    {LC_JAPANESE, "MARDO_J_set_callback_jis_to_utf8", mod_ucc_jis_to_utf8},
    {LC_JAPANESE, "MARDO_J_set_callback_utf8_to_jis", mod_ucc_utf8_to_jis},
    {LC_JAPANESE, "MARDO_J_set_callback_sjis_to_utf8", mod_ucc_sjis_to_utf8},
    {LC_JAPANESE, "MARDO_J_set_callback_utf8_to_sjis", mod_ucc_utf8_to_sjis},
    {LC_JAPANESE, "MARDO_J_set_callback_sjis_to_jis", mod_ucc_sjis_to_jis},
    {LC_JAPANESE, "MARDO_J_set_callback_jis_to_sjis", mod_ucc_jis_to_sjis},
};

// Looked up by the slot's own code, not the effective one, so a user language aliased to a
// built-in one still reads its own dictionaries and charset.
const T_LANG_CONF* settings_of(const C_LANGUAGE_MODULE* m) { return &ts_conf()->lang[m->language]; }

// Hands the module the converters listed for its effective language; a language without rows in
// kLent gets none. A setter the module lacks costs a warning only, and loading goes on.
void lend_converters(C_LANGUAGE_MODULE* m, void* lib) {
  int effective = oplan_effective_language(m->language, m->alias);
  for (const T_LENT& l : kLent) {
    if (l.language != effective) continue;
    auto set = (T_SET_CONVERTER)sy_dl_entry(lib, l.entry);
    if (!set) {
      write_log_line(LOG_WARNING, "Warning: cannot resolve '%s'.\n", l.entry);
      continue;
    }
    set(l.converter);
  }
}

// Binds the entries of the module by prefix; on failure the message names
// the first required entry missing.
bool bind_entries(char* msg, C_LANGUAGE_MODULE* m, void* lib) {
  // Language 7 with alias 4 is effectively 4, so its first entry is looked up as
  // "MARDO_E_load_data"; with alias 0 it stays 7, has no prefix and uses "USRX_load_data".
  const char* prefix = prefix_of(oplan_effective_language(m->language, m->alias));
  if (!prefix) prefix = "USRX";
  struct {
    const char* suffix;
    void** address;
    bool required;
  } entries[] = {
      {"load_data", (void**)&m->load_data, true},
      {"unload_data", (void**)&m->unload_data, true},
      {"load_coined_word_dic", (void**)&m->load_coined_word_dic, false},
      {"load_stop_word_dic", (void**)&m->load_stop_word_dic, false},
      {nullptr, (void**)&m->get_module_version, false},
      {"set_ner_callback", (void**)&m->set_ner_callback, false},
      {"create_extractor", (void**)&m->create_extractor, true},
      {"destroy_extractor", (void**)&m->destroy_extractor, true},
      {"set_option", (void**)&m->set_option, true},
      {kSuffixes[0], (void**)&m->extract[0], true},
      {kSuffixes[1], (void**)&m->extract[1], true},
      {kSuffixes[2], (void**)&m->extract[2], true},
      {kSuffixes[3], (void**)&m->extract[3], true},
      {kSuffixes[4], (void**)&m->extract[4], true},
  };
  // The address is stored even when the lookup finds nothing, so an absent optional entry ends as
  // null. Callers test those pointers before use; required ones need no test once this has
  // returned true.
  for (auto& e : entries) {
    char name[64];
    if (e.suffix)
      snprintf(name, sizeof name, "%s_%s", prefix, e.suffix);
    else
      snprintf(name, sizeof name, "get_module_version");
    *e.address = sy_dl_entry(lib, name);
    if (!*e.address && e.required) {
      sy_msg(msg, "%s language module corrupted (%s not defined).", m->name, name);
      return false;
    }
  }
  return true;
}

// What the language's settings name as a file, or null.
const char* named_file(const char* setting) { return setting && setting[0] ? setting : nullptr; }

}  // namespace

int oplan_effective_language(int language, int alias) {
  // An alias counts only for codes 6 to 15 and only when it names a built-in language: (8, 20)
  // gives 20, but (8, 9) gives 8 and (1, 4) gives 1. Aliases therefore never chain.
  if (language >= 6 && language <= 15 && ((alias >= 1 && alias <= 5) || (alias >= 16 && alias <= 26)))
    return alias;
  return language;
}

// Prepares the slot without opening its module; that is left to oplan_load. If the extractor array
// or the charset mapping fails, what was set up is released here and -1 returned.
int oplan_init_slot(char* msg, C_LANGUAGE_MODULE* m, const char* data_location, const char* file,
                    const char* name, int instance_count, int language, C_PAGE_HEAP* heap) {
  snprintf(m->file_name, sizeof m->file_name, "%s", file);
  snprintf(m->name, sizeof m->name, "%s", name);
  m->language = language;
  // settings_of reads m->language, so the code must be stored first; the charset mapping further
  // down in turn needs both code and alias.
  m->alias = settings_of(m)->language_alias;
  mod_slot_init(&m->slot, data_location, m->file_name);
  slot_pool_init(&m->pool, instance_count);
  // The array is sized by the count the pool reports rather than by the one asked for, so the
  // array and the pool's indexes agree.
  m->extractor_count = slot_pool_count(&m->pool);
  m->heap = heap;
  size_t bytes = sizeof(void*) * (size_t)m->extractor_count;
  m->extractors = (void**)sy_heap_alloc_at(heap, "src-ts/ts-oplan", __LINE__, bytes);
  if (!m->extractors) {
    sy_msg(msg, "cannot allocate %d bytes.", (int)bytes);
    oplan_free_slot(m);
    return -1;
  }
  // Null means that no extractor exists yet for the index; oplan_unload relies on this to destroy
  // only those that were created.
  memset(m->extractors, 0, bytes);
  if (oplan_convert_charset(msg, m, settings_of(m)->keyword_charset, &m->module_charset) < 0) {
    oplan_free_slot(m);
    return -1;
  }
  return 0;
}

// Unloading comes first because it takes the slot's lock, drains the pool and walks the extractor
// array, which are all released afterwards.
void oplan_free_slot(C_LANGUAGE_MODULE* m) {
  char scratch[SY_MSG_SIZE];
  oplan_unload(scratch, m);
  mod_slot_free(&m->slot);
  slot_pool_destroy(&m->pool);
  if (m->extractors) sy_heap_free(m->heap, m->extractors);
  m->extractors = nullptr;
}

// Needs m->data from load_data. A dictionary named in the settings is binding: if the module has
// no entry for it, or the entry fails, the result is negative and oplan_load gives up the whole
// load. An unset or empty setting is skipped.
int oplan_load_user_dics(char* msg, C_LANGUAGE_MODULE* m) {
  const T_LANG_CONF* c = settings_of(m);
  if (const char* coined = named_file(c->user_dic_coined_word)) {
    if (!m->load_coined_word_dic)
      return sy_msg(msg, "coined-word user dic not supported (%s).", m->name);
    int r = m->load_coined_word_dic(msg, m->data, coined);
    if (r < 0) return r;
  }
  if (const char* stop = named_file(c->user_dic_stop_word)) {
    if (!m->load_stop_word_dic) return sy_msg(msg, "stop-word user dic not supported (%s).", m->name);
    int r = m->load_stop_word_dic(msg, m->data, stop);
    if (r < 0) return r;
  }
  return 0;
}

int oplan_load(char* msg, C_LANGUAGE_MODULE* m) {
  // Callers that find the module loaded leave without the lock; acquire keeps their later reads of
  // the entries and data from moving ahead of this test.
  if (m->slot.loaded.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> hold(m->slot.lock);
  // Two threads can both pass the first test. The second to get the lock sees the flag here and
  // does not load again; the mutex already gives the ordering, so relaxed is enough.
  if (m->slot.loaded.load(std::memory_order_relaxed)) return 0;
  void* lib;
  int r = mod_open_library(m->slot.data_location, m->file_name, &lib);
  if (r == MOD_NOT_INSTALLED) return sy_msg(msg, "%s language module not installed.", m->name);
  if (r == MOD_CORRUPTED)
    return sy_msg(msg, "%s language module corrupted. (see log file for more information)",
                  m->name);
  if (!bind_entries(msg, m, lib)) {
    sy_dl_close(lib);
    return -1;
  }
  lend_converters(m, lib);
  // Emptied so that, after a failure, text in msg can only come from the module; the general
  // message is written only if it left none.
  if (msg) msg[0] = 0;
  m->data = nullptr;
  r = m->load_data(msg, m->slot.data_location, &m->data);
  if (r < 0) {
    if (msg && !msg[0]) sy_msg(msg, "failed to load %s language data.", m->name);
    m->data = nullptr;
    sy_dl_close(lib);
    return -1;
  }
  r = oplan_load_user_dics(msg, m);
  if (r < 0) {
    char scratch[SY_MSG_SIZE];
    // The data goes before the library closes, since unload_data is code inside it. The scratch
    // buffer keeps the dictionary's error message in msg from being overwritten.
    m->unload_data(scratch, m->data);
    m->data = nullptr;
    sy_dl_close(lib);
    return r;
  }
  m->slot.library = lib;
  // Set only after entries, converters, data and dictionaries are in place. Every earlier failure
  // closes the library and leaves the flag at 0, so a later call tries again.
  mod_slot_set_loaded(&m->slot, 1);
  const char* version = m->get_module_version ? m->get_module_version(nullptr) : nullptr;
  write_file_log_line_tagged(LOG_INFO, "%s language module loaded. (%s)\n", m->name,
                             version ? version : "");
  return 0;
}

// Call this after oplan_load, which binds set_ner_callback; otherwise the language module is not
// given the extraction function. A non-null ner_library marks the work as done.
int oplan_load_ner(char* msg, C_LANGUAGE_MODULE* m) {
  std::lock_guard<std::mutex> hold(m->slot.lock);
  if (m->ner_library) return 0;
  void* lib;
  int r = mod_open_library(m->slot.data_location, NER_MODULE_FILE, &lib);
  if (r == MOD_NOT_INSTALLED) return sy_msg(msg, "module '%s' (NER) not installed.", NER_MODULE_FILE);
  if (r == MOD_CORRUPTED) return sy_msg(msg, "module '%s' (NER) corrupted.", NER_MODULE_FILE);
  const struct {
    const char* name;
    void** address;
  } entries[] = {{"NER_load_data", (void**)&m->ner_load_data},
                 {"NER_unload_data", (void**)&m->ner_unload_data},
                 {"NER_extract", (void**)&m->ner_extract}};
  for (auto& e : entries) {
    *e.address = sy_dl_entry(lib, e.name);
    if (!*e.address) {
      sy_dl_close(lib);
      return sy_msg(msg, "%s language module corrupted (%s not defined).", m->name, e.name);
    }
  }
  if (msg) msg[0] = 0;
  if (m->ner_load_data(msg, m->slot.data_location) < 0) {
    if (msg && !msg[0]) sy_msg(msg, "failed to load NER data.");
    sy_dl_close(lib);
    return -1;
  }
  if (m->set_ner_callback) m->set_ner_callback(m->ner_extract);
  // Stored last, with release order, so a run that reads a non-null pointer with acquire also sees
  // the NER entries bound and the callback passed on.
  m->ner_library.store(lib, std::memory_order_release);
  write_file_log_line_tagged(LOG_INFO, "NER module loaded.\n");
  return 0;
}

void oplan_unload(char* scratch, C_LANGUAGE_MODULE* m) {
  std::lock_guard<std::mutex> hold(m->slot.lock);
  // No run may be inside the module while it goes: wait for them to give
  // their indexes back, and keep new ones out until it is gone.
  slot_pool_drain(&m->pool);
  if (m->slot.loaded.load(std::memory_order_relaxed)) {
    // Extractors were created from m->data, so they are destroyed before the data, and both before
    // the library holding their code is closed.
    for (int i = 0; i < m->extractor_count; i++) {
      if (m->extractors && m->extractors[i]) {
        m->destroy_extractor(scratch, m->extractors[i]);
        m->extractors[i] = nullptr;
      }
    }
    m->unload_data(scratch, m->data);
    m->data = nullptr;
    mod_slot_set_loaded(&m->slot, 0);
  }
  sy_dl_close(m->slot.library);
  m->slot.library = nullptr;
  // The NER library goes after the language library, whose module may still hold a callback into
  // it. The exchange also clears the pointer, so oplan_load_ner will load it afresh.
  if (void* ner = m->ner_library.exchange(nullptr)) {
    m->ner_unload_data(scratch);
    sy_dl_close(ner);
  }
  slot_pool_undrain(&m->pool);
}

// The module must be loaded and the caller must hold this index: the element is written without a
// lock. On failure it is reset to null, so oplan_unload will not destroy a half-made extractor.
int oplan_create_extractor(char* msg, C_LANGUAGE_MODULE* m, int index) {
  if (msg) msg[0] = 0;
  int r = m->create_extractor(msg, m->data, &m->extractors[index]);
  if (r < 0) {
    if (msg && !msg[0]) sy_msg(msg, "failed to run %s module (C2715).", m->name);
    m->extractors[index] = nullptr;
    return r;
  }
  return oplan_set_options(msg, m, m->extractors[index], OPLAN_FLAG_PLAIN);
}
