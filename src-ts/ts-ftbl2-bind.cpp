// Binding a table's REFERENCE TYPE and VALUE FORMAT constraints into the
// field descriptors of its schema while it is loaded.
#include "src-ts/ts-ftbl2-bind.h"

#include <string.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-cons-walk.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

// Turns a table's stored constraints into attributes of its in-memory fields.
// ftbl_bind_constraints walks the definitions and sends each reference to the local or the remote
// binder, while value formats are set in the walk itself. Field names are resolved to field
// numbers, and an unknown one fails the binding. Texts and lists are copied into the schema's
// block list, so they live with the schema and are not freed here.
int ftbl_bind_local_reference(int session, C_TABLE_SCHEMA* s, const T_CONSTRAINT_DEF* def) {
  char* msg = session_message_buffer(session);
  int f = schema_find_field(msg, s, def->w[CW_FIELD].text);
  if (f < 0) return -1;
  int rule = cons_path_rule(msg, def->w[CW_RULE].text);
  if (rule < 0) return -1;
  T_FIELD_INFO& fi = s->fields[f];
  fi.ref_kind = (uint8_t)opref_kind_code(def->w[CW_KIND].text);
  fi.path_rule = (uint8_t)rule;
  fi.path_text = nullptr;
  if (rule == 0) return 0;
  const char* text = def->w[CW_RULE_TEXT].text != nullptr ? def->w[CW_RULE_TEXT].text : "";
  int32_t n = (int32_t)strlen(text) + 1;
  // The schema's block list hands out 4-byte-aligned pieces in a row; every
  // piece taken for the schema is a multiple of 8 bytes, so that the
  // pointer arrays taken after it stay aligned.
  char* copy = (char*)sy_mbl_alloc(&s->mbl, (n + 7) & ~7);
  // n counts the NUL and the piece is rounded up to 8: a text of 8 characters has n = 9 and takes
  // 16 bytes.
  if (copy == nullptr) return sy_msg(msg, "cannot allocate %d byte (C6272).", n);
  memcpy(copy, text, (size_t)n);
  fi.path_text = copy;
  return 0;
}

int ftbl_bind_remote_reference(int session, C_TABLE_SCHEMA* s, const T_CONSTRAINT_DEF* def) {
  char* msg = session_message_buffer(session);
  int f = schema_find_field(msg, s, def->w[CW_FIELD].text);
  if (f < 0) return -1;
  s->fields[f].ref_kind = (uint8_t)opref_kind_code(def->w[CW_KIND].text);
  int32_t n = (int32_t)def->w[CW_ARG_COUNT].number;
  T_ARG_FIELDS& args = s->arg_fields[f];
  args.fields = nullptr;
  args.count = 0;
  if (n <= 0) return 0;
  // Three arguments need 12 bytes and take 16.
  int32_t* list = (int32_t*)sy_mbl_alloc(&s->mbl, (n * 4 + 7) & ~7);  // a multiple of 8, as above
  if (list == nullptr) return sy_msg(msg, "insufficient working memory %d (C9284).", n * 4);
  const char* name = def->w[CW_ARGS].text;
  for (int32_t i = 0; i < n; i++) {
    if ((list[i] = schema_find_field(msg, s, name)) < 0) return -1;
    // The argument names lie end to end, each closed by its NUL, so this steps to the next one.
    name += strlen(name) + 1;
  }
  // Set only after every name was resolved; on a failure the field keeps the empty list set above.
  args.fields = list;
  args.count = n;
  return 0;
}

int ftbl_bind_constraints(int session, C_TABLE_SCHEMA* s) {
  char* msg = session_message_buffer(session);
  return ftbl_walk_constraints(session, s, [&](T_CONSTRAINT_DEF& d, int type) {
    if (type == CONS_REFERENCE_TYPE) {
      // The mask serves only this choice; the binders store the low byte of the unmasked code in
      // ref_kind.
      int kind = opref_kind_code(d.w[CW_KIND].text) & REF_KIND_MASK;
      if (kind == REF_LOCAL) return ftbl_bind_local_reference(session, s, &d) < 0 ? -1 : 0;
      if (kind == REF_REMOTE) return ftbl_bind_remote_reference(session, s, &d) < 0 ? -1 : 0;
    } else if (type == CONS_VALUE_FORMAT) {
      int f = schema_find_field(msg, s, d.w[CW_FIELD].text);
      if (f < 0) return -1;
      int source = -1;
      // An empty source name is no error and leaves -1, while a name that matches no field fails.
      if (d.w[CW_SOURCE].text[0] != '\0' && (source = schema_find_field(msg, s, d.w[CW_SOURCE].text)) < 0)
        return -1;
      s->fields[f].value_format = (uint8_t)(bop_format_flags(d.w[CW_FORMAT].text) & 0xFF);
      s->fields[f].value_source = (int16_t)source;
    }
    return 0;
  });
}
