// The language table and the operations by language code that the record
// layer, the search and the exports use.
#include <stdio.h>

#include "src-ts/hwzl.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-oplan.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// Finds the slot of a language code in the shared language table and runs an operation on the
// module of that slot. The exported functions give a null message pointer a buffer, check their
// arguments, replace default codes by the configured ones and then call the by-code functions.
// Those look the slot up and pass the work to oplan_run, oplan_run_query_string_text or a
// dictionary reload. The table is part of the module table, so a lookup fails until that exists.
// The slot order is a contract between kBuiltIn, slot_index_of and oplan_init_languages: a change
// in one must be made in the others.
struct T_BUILT_IN {
  int language;
  const char* name;
  const char* file;
};
// Slots 0 to 15; the user languages follow.
const T_BUILT_IN kBuiltIn[16] = {
    {2, "Chinese", "vrx007.mod"},     {3, "Japanese", "vrx006.mod"},
    {1, "Korean", "vrx005.mod"},      {4, "English", "vrx068.mod"},
    {5, "Universal", "vrx064.mod"},   {16, "Danish", "vrx100.mod"},
    {17, "Dutch", "vrx101.mod"},      {18, "Finnish", "vrx102.mod"},
    {19, "French", "vrx103.mod"},     {20, "German", "vrx104.mod"},
    {21, "Italian", "vrx105.mod"},    {22, "Norwegian", "vrx106.mod"},
    {23, "Portuguese", "vrx107.mod"}, {24, "Spanish", "vrx108.mod"},
    {25, "Swedish", "vrx109.mod"},    {26, "Russian", "vrx110.mod"}};

// Codes 6 to 15 are the user languages and map by arithmetic: 6 gives slot 16, 9 gives slot 19.
// Other codes take their position in kBuiltIn, so German, code 20, gives slot 9. Code 0 is in
// neither group and gives -1, which is why defaults must be applied before the lookup.
int slot_index_of(int language) {
  if (language >= 6 && language <= 15) return 16 + (language - 6);
  for (int i = 0; i < 16; i++)
    if (kBuiltIn[i].language == language) return i;
  return -1;
}

// Null while there is no module table; slot_for turns that into an error text.
C_LANGUAGE_TABLE* languages() {
  C_MODULE_TABLE* t = mod_table();
  return t ? &t->languages : nullptr;
}

// Hands out the slot whether or not its module is loaded. Loading is left to the run and reload
// functions, which call oplan_load themselves.
int slot_for(char* msg, int language, C_LANGUAGE_MODULE** out) {
  C_LANGUAGE_TABLE* t = languages();
  if (!t) return sy_msg(msg, "kernel not initialized.");
  return oplan_get_module(msg, t, language, out);
}

// Takes the codes as they are: no default is applied here, so language 0 is refused as unknown and
// level -1 would go on to the run unchanged.
int run_by_code(char* msg, int variant, term_callback callback, void* user, const char* text,
                int length, int language, int charset, int level, int flags) {
  C_LANGUAGE_MODULE* m = nullptr;
  if (slot_for(msg, language, &m) < 0) return -1;
  return oplan_run(msg, m, variant, callback, user, text, length, charset, level, flags);
}

// The export defaults: language 0 is LANGUAGE, charset 0 is CHARSET, level
// -1 the language's own compound level of the kind asked.
void apply_defaults(int* language, int* charset, int* level, bool document) {
  C_CONF* c = ts_conf();
  // The language has to be settled first, because the level below is read from that language's
  // row. With language 0, level -1 and LANGUAGE set to 1, a document call gets
  // document_compound_level of row 1.
  if (*language == 0) *language = c->language;
  // The range test guards the index into the configuration rows. A code outside it keeps level -1
  // and is left to the slot lookup. The dictionary reloads have no level and pass null.
  if (level && *level == -1 && *language >= 0 && *language < CONF_LANG_COUNT)
    *level = document ? c->lang[*language].document_compound_level
                      : c->lang[*language].query_compound_level;
  if (*charset == 0) *charset = c->charset;
}

// Lets an exported function be called with a null msg: the text then goes to the default message
// of wsp_current(), and the code below has a buffer to write to.
char* or_default(char* msg) { return msg ? msg : wsp_current()->default_message; }

}  // namespace

// Fills the slots in the order slot_index_of expects. It returns 0 with all of them set up, or -1
// after freeing the whole table.
int oplan_init_languages(char* msg, C_LANGUAGE_TABLE* t, const char* data_location,
                         int instance_count, C_PAGE_HEAP* heap) {
  for (int i = 0; i < OPLAN_SLOT_COUNT; i++) {
    char file[16], name[16];
    int language;
    if (i < 16) {
      snprintf(file, sizeof file, "%s", kBuiltIn[i].file);
      snprintf(name, sizeof name, "%s", kBuiltIn[i].name);
      language = kBuiltIn[i].language;
    } else {
      // The reverse of the arithmetic in slot_index_of: slot 16 becomes usr000.mod, USER0 and code
      // 6, and slot 19 becomes usr003.mod, USER3 and code 9.
      snprintf(file, sizeof file, "usr%03d.mod", i - 16);
      snprintf(name, sizeof name, "USER%d", i - 16);
      language = 6 + (i - 16);
    }
    if (oplan_init_slot(msg, &t->slots[i], data_location, file, name, instance_count, language,
                        heap) < 0) {
      // This goes over the whole table, including slots after i that oplan_init_slot has not
      // reached, so the table must come in holding values that oplan_free_slot accepts.
      oplan_free_languages(t);
      return -1;
    }
  }
  return 0;
}

void oplan_free_languages(C_LANGUAGE_TABLE* t) {
  for (auto& s : t->slots) oplan_free_slot(&s);
}

// Unloads the modules but keeps the slots, so a later run or reload loads what it needs again. The
// results and texts of oplan_unload are dropped, so a slot that fails does not stop the ones after
// it.
void oplan_reclaim(C_LANGUAGE_TABLE* t) {
  char scratch[SY_MSG_SIZE];
  // Korean, Chinese, Japanese, then English to Russian, then the users.
  static const int kOrder[] = {2, 0, 1};
  for (int i : kOrder) oplan_unload(scratch, &t->slots[i]);
  // Starts at 3 because slots 0 to 2 were handled through kOrder.
  for (int i = 3; i < OPLAN_SLOT_COUNT; i++) oplan_unload(scratch, &t->slots[i]);
}

// On success *out points into the table itself, so it is valid only as long as the table is. On an
// unknown code *out is left unset.
int oplan_get_module(char* msg, C_LANGUAGE_TABLE* t, int language, C_LANGUAGE_MODULE** out) {
  int i = slot_index_of(language);
  if (i < 0) return sy_msg(msg, "unknown internal language code %d. (C49851)", language);
  *out = &t->slots[i];
  return 0;
}

// The one variant whose text oplan_run cuts to the configured maximum size.
int oplan_index_document_string(char* msg, term_callback callback, void* user, const char* text,
                                int length, int language, int charset, int level, int flags) {
  return run_by_code(msg, OPLAN_INDEX_DOCUMENT, callback, user, text, length, language, charset,
                     level, flags);
}

// Text is passed at its full length here; the size limit of oplan_run does not apply to this
// variant.
int oplan_index_document_string_lines(char* msg, term_callback callback, void* user,
                                      const char* text, int length, int language, int charset,
                                      int level, int flags) {
  return run_by_code(msg, OPLAN_INDEX_LINES, callback, user, text, length, language, charset,
                     level, flags);
}

int oplan_extract_keyword_from_query_string(char* msg, term_callback callback, void* user,
                                            const char* text, int length, int language,
                                            int charset, int level, int flags) {
  return run_by_code(msg, OPLAN_QUERY_STRING, callback, user, text, length, language, charset,
                     level, flags);
}

int oplan_extract_keyword_from_query_document(char* msg, term_callback callback, void* user,
                                              const char* text, int length, int language,
                                              int charset, int level, int flags) {
  return run_by_code(msg, OPLAN_QUERY_DOCUMENT, callback, user, text, length, language, charset,
                     level, flags);
}

int oplan_extract_keyword_for_highlighting(char* msg, term_callback callback, void* user,
                                           const char* text, int length, int language,
                                           int charset, int level, int flags) {
  return run_by_code(msg, OPLAN_HIGHLIGHTING, callback, user, text, length, language, charset,
                     level, flags);
}

// Collects the terms as text in out instead of calling back. The separators and the cut at
// out_size are decided in oplan_collect_text.
int oplan_extract_keyword_from_query_string_text(char* msg, const char* text, int length,
                                                 int language, int charset, int level, int flags,
                                                 char* out, int out_size) {
  C_LANGUAGE_MODULE* m = nullptr;
  if (slot_for(msg, language, &m) < 0) return -1;
  return oplan_run_query_string_text(msg, m, text, length, charset, level, flags, out, out_size);
}

// The slot is looked up first, so an unknown code fails before any module is loaded for it.
int oplan_reload_coined_word_dic_by_code(char* msg, const char* path, int language, int charset) {
  (void)charset;
  C_LANGUAGE_MODULE* m = nullptr;
  if (slot_for(msg, language, &m) < 0) return -1;
  return oplan_reload_coined_word_dic(msg, m, path);
}

int oplan_reload_stop_word_dic_by_code(char* msg, const char* path, int language, int charset) {
  (void)charset;
  C_LANGUAGE_MODULE* m = nullptr;
  if (slot_for(msg, language, &m) < 0) return -1;
  return oplan_reload_stop_word_dic(msg, m, path);
}

TS_EXPORT int ts_mod_extract_keyword_from_document(char* msg, term_callback callback, void* user,
                                                   const char* text, int length, int language,
                                                   int charset, int level) {
  msg = or_default(msg);
  // A length of 0 is accepted as long as text is not null; only a negative length is refused.
  if (!text || length < 0) return sy_msg(msg, "invalid text for keyword extraction.");
  // True selects the document compound level for level -1; the query exports pass false and get
  // the query level.
  apply_defaults(&language, &charset, &level, true);
  return oplan_index_document_string(msg, callback, user, text, length, language, charset, level,
                                     OPLAN_FLAG_PLAIN);
}

TS_EXPORT int ts_mod_extract_keyword_from_query_string(char* msg, term_callback callback,
                                                       void* user, const char* text, int length,
                                                       int language, int charset, int level) {
  msg = or_default(msg);
  if (!text || length < 0) return sy_msg(msg, "invalid text for keyword extraction.");
  apply_defaults(&language, &charset, &level, false);
  return oplan_extract_keyword_from_query_string(msg, callback, user, text, length, language,
                                                 charset, level, OPLAN_FLAG_PLAIN);
}

TS_EXPORT int ts_mod_extract_keyword_from_query_string_text(char* msg, const char* text,
                                                            int length, int language, int charset,
                                                            int level, char* out, int out_size) {
  msg = or_default(msg);
  // out needs at least one byte, the room for the closing zero.
  if (!text || length < 0 || !out || out_size < 1)
    return sy_msg(msg, "invalid text for keyword extraction.");
  apply_defaults(&language, &charset, &level, false);
  return oplan_extract_keyword_from_query_string_text(msg, text, length, language, charset, level,
                                                      OPLAN_FLAG_PLAIN, out, out_size);
}

TS_EXPORT int ts_mod_reload_coined_word_dic(char* msg, const char* path, int language,
                                            int charset) {
  msg = or_default(msg);
  if (!path) return sy_msg(msg, "null dictionary path.");
  // Null stands for the level, which a dictionary reload does not have; only language and charset
  // are resolved.
  apply_defaults(&language, &charset, nullptr, false);
  return oplan_reload_coined_word_dic_by_code(msg, path, language, charset);
}

TS_EXPORT int ts_mod_reload_stop_word_dic(char* msg, const char* path, int language, int charset) {
  msg = or_default(msg);
  if (!path) return sy_msg(msg, "null dictionary path.");
  apply_defaults(&language, &charset, nullptr, false);
  return oplan_reload_stop_word_dic_by_code(msg, path, language, charset);
}
