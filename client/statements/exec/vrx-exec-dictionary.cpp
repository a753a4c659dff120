// RELOAD USER DIC, CONTROL MORPHEME DICTIONARY and BUILD DATA (see
// vrx-exec-dictionary.h).
#include "client/gateways/gw-gateways.h"
#include "client/statements/exec/vrx-exec-dictionary.h"

#include <strings.h>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "src-ts/hwzl.h"
#include "sys/sy-dl.h"

namespace {

// Runs the dictionary reloads and calls the suggestion module. The two reload statements turn
// their slots into arguments, with a zero slot read as an empty string, and call kernel functions
// whose text goes through VrxKernelText and reaches err only on a negative result. The build
// statement adds the workspace and the data location and leaves the rest to
// vrx_load_term_suggestion_module, where a Library object closes the module on return.
const char* text_of(intptr_t v) { return v != 0 ? (const char*)v : ""; }

typedef int (*Reload)(char* msg, const char* path, int language, int charset);

// The trace member serves as a format with the path as its single argument, so the text of a new
// row needs exactly one %s.
struct DictionaryKind {
  const char* kind;
  Reload reload;
  const char* trace;
};
const DictionaryKind kKinds[] = {
    {"COINED WORD", ts_mod_reload_coined_word_dic, "coined word dic '%s' loaded successfully.\n"},
    {"STOP WORD", ts_mod_reload_stop_word_dic, "stop word dic '%s' loaded successfully.\n"},
    {"SYNONYM", ts_mod_reload_synonym_dic, "synonym dic '%s' loaded successfully.\n"},
    {"WORD WEIGHT", ts_mod_reload_word_weight_dic, "word weight dic '%s' loaded successfully.\n"},
};

// The library of a loaded module, released with the scope.
struct Library {
  void* handle = nullptr;
  ~Library() { sy_dl_close(handle); }
};

}  // namespace

int vrx_exec_reload_user_dic(char* err, const intptr_t* a) {
  err[0] = 0;
  const char* value = text_of(a[0]);
  const char* kind = text_of(a[1]);
  for (const DictionaryKind& k : kKinds) {
    if (strcasecmp(kind, k.kind) != 0) continue;
    VrxKernelText kernel(err);
    int rc = k.reload(kernel.text, value, (int)a[2], (int)a[3]);
    if (rc < 0) return kernel.done(rc);
    ts_time_trace_file(k.trace, value);
    return 0;
  }
  return vrxc_set_message(err, "unknown dic type.");
}

// Calls the same kernel function as the COINED WORD row above, but accepts only LOAD and writes no
// trace line.
int vrx_exec_control_morpheme(char* err, const intptr_t* a) {
  err[0] = 0;
  const char* operation = text_of(a[0]);
  if (strcasecmp(operation, "LOAD") != 0) return vrxc_set_message(err, "unknown operation '%s'.", operation);
  VrxKernelText kernel(err);
  int rc = ts_mod_reload_coined_word_dic(kernel.text, text_of(a[1]), (int)a[2], (int)a[3]);
  return rc < 0 ? kernel.done(rc) : 0;
}

int vrx_load_term_suggestion_module(char* err, void* workspace, const char* data_location, const char* volume,
                                    const char* table, char** fields, int field_count, int limit, int language,
                                    int charset) {
  // Only the language has a default here; charset goes to the module as given.
  if (language == 0) language = ts_sys_conf_get_language();
  // Its destructor runs after the return value is computed, so the module stays loaded while entry
  // runs and k.done copies its text.
  Library library;
  library.handle = gw_load_module(err, data_location, VRX_SUGGESTION_MODULE, VRX_SUGGESTION_ROLE);
  if (library.handle == nullptr) return -1;
  VrxSuggestionMain entry = (VrxSuggestionMain)sy_dl_entry(library.handle, VRX_SUGGESTION_ENTRY);
  if (entry == nullptr) return vrxc_set_message(err, "'%s' corrupted.", VRX_SUGGESTION_MODULE);
  // The module may write a message as long as the kernel's.
  VrxKernelText k(err);
  int rc = entry(k.text, workspace, volume, table, fields, field_count, limit, language, charset);
  return rc < 0 ? k.done(rc) : 0;
}

int vrx_exec_build_suggestion_data(char* err, const char* volume, const char* table, char** fields, int field_count,
                                   int limit, int language, int charset) {
  if (vrx_volume_aggregated(volume)) return vrxc_set_message(err, "not applicable to aggregated tables.");
  // Emptied first so that the test after the call can tell whether a message was written.
  err[0] = 0;
  int rc =
      vrx_load_term_suggestion_module(err, ts_sys_get_workspace(), ts_sys_conf_get_data_location(), volume,
                                      table != nullptr ? table : "", fields, field_count, limit, language, charset);
  // When the module fails without a text, k.done has only an empty one to copy, and this message
  // takes its place.
  if (rc < 0 && err[0] == 0) vrxc_set_message(err, "failed to build term suggestion data.");
  return rc;
}
