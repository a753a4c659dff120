// The defaults and the write-transaction check of the table exports.
#include "src-ts/ts-api-table.h"

#include "src-ts/ts-conf.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-volexp-int.h"
#include "src-ts/ts-vtx-vol.h"
#include "sys/sy-msg.h"

// Resolves default codes and vets arguments for the table exports. Each check returns 0 to go on,
// or sy_msg's result after putting the reason in the frame's message buffer. The code check
// applies the same defaults as api_record_values, so both work on the same resolved codes.
int api_default_language(int language) { return language != 0 ? language : ts_conf()->language; }

int api_default_charset(int charset) { return charset != 0 ? charset : ts_conf()->charset; }

int api_need_write_transaction(TsFrame& f, C_VOLUME** volume) {
  C_TABLE_HANDLE* t = f.table();
  char* msg = f.msg();
  // The lookup writes a stale handle's text into a scratch buffer: the
  // caller is told about the transaction, not about the handle.
  char scratch[SY_MSG_SIZE];
  C_VOLUME_HANDLE* v = find_volume_handle(scratch, t->volume_handle);
  // The null tests come first because the id comparison reads through v; that comparison refuses a
  // live handle bound to another volume.
  if (v == nullptr || v->volume == nullptr || v->volume_id != t->table->volume_id)
    return sy_msg(msg, "no volume handle for the table's changes (%d).", t->volume_handle);
  int32_t ticket = v->transaction_no;
  // Without VOL_OPEN_NO_TRANSACTION, bits 8 to 15 of the ticket must be nonzero: 259 gives 1 and
  // passes, 5 gives 0 and is refused.
  int writes = (v->open_mode & VOL_OPEN_NO_TRANSACTION) ? ticket == VOLEXP_TX_UNLOCKED
                                                         : ticket != 0 && (ticket >> 8 & 255) != 0;
  if (!writes) return sy_msg(msg, "no write transaction begun on volume '%s'.", v->volume->name);
  *volume = v->volume;
  return 0;
}

T_RECORD_VALUES api_record_values(char** values, int* lengths, int language, int charset) {
  return {values, lengths, api_default_language(language), api_default_charset(charset)};
}

int api_need_codes(TsFrame& f, int language, int charset) {
  int l = api_default_language(language), c = api_default_charset(charset);
  // The message shows the resolved code: argument 0 with a configured 300 reports 300.
  if (l < 0 || l > 255 || bop_language_name(l)[0] == 0) return sy_msg(f.msg(), "unknown language code (%d).", l);
  if (c < 0 || c > 255 || bop_charset_name(c)[0] == 0) return sy_msg(f.msg(), "unknown charset code (%d).", c);
  return 0;
}

int api_need_values(TsFrame& f, const void* values, const void* lengths) {
  return values && lengths ? 0 : sy_msg(f.msg(), "no values given.");
}

int api_need_ids(TsFrame& f, const void* ids, int count) {
  if (count < 0) return sy_msg(f.msg(), "record count %d out of range.", count);
  // Null ids pass with a count of 0, whereas api_need_keys demands at least one key.
  return ids || count == 0 ? 0 : sy_msg(f.msg(), "no record ids given.");
}

int api_need_keys(TsFrame& f, char* const* keys, int count) {
  return keys && count > 0 ? 0 : sy_msg(f.msg(), "no key values given.");
}
