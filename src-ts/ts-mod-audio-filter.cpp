// The audio filter program and the indexing of audio field values.
#include "src-ts/ts-mod-audio-filter.h"

#include <string.h>
#include <unistd.h>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-ref.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Turns an audio field value into code bytes and feeds them to the audio index as 16-bit samples.
// audx_field_indexer passes a value to audx_index_value, which gets the code from audf_create_code
// and hands an aligned copy to mod_audx_index_samples. A value that cannot be decoded yields a
// logged warning and an empty code with result 0, so indexing skips it without an error. Code and
// samples are freed to the wsp_heap() heap, and whoever calls audf_create_code successfully owns
// the code.
const char kModAudioFilterTag[] = "src-ts/ts-mod-audio-filter";

// A value that could not be decoded: one warning, an empty code, 0.
int decoding_failed(char* msg, int ref_type, const char* input, int32_t input_size, const char* hint) {
  if (msg[0] != 0) {
    write_log_line_tagged(LOG_WARNING, "Warning: %s\n", msg);
  } else {
    // A LOCAL value is a file name, never document bytes.
    char name[SY_SHORT_NAME_SIZE];
    char value[SY_SHORT_NAME_SIZE];
    const char* shown = "---";
    if ((ref_type & REF_KIND_MASK) == REF_LOCAL && input != nullptr && input_size > 0) {
      // The precision keeps the read within input_size and at most 63 bytes: a 10-byte value
      // prints 10, a 200-byte value 63.
      snprintf(value, sizeof value, "%.*s", input_size < 63 ? (int)input_size : 63, input);
      shown = value;
    } else if (hint != nullptr) {
      shown = hint;
    }
    write_log_line_tagged(LOG_WARNING, "Warning: failed to decode '%s'.\n", sy_shorten_name(name, sizeof name, shown));
  }
  // The result is 0, so the text already logged must not stay behind as an error.
  msg[0] = 0;
  return 0;
}

}  // namespace

int audf_create_code(char* msg, C_REF_MODULE* ref, int ref_type, int path_rule, const char* path_arg,
                     const char* const* values, const int32_t* lengths, int32_t n_field, const char* file_name_hint,
                     const char* input, int32_t input_size, uint8_t** code, int32_t* length) {
  *code = nullptr;
  *length = 0;
  msg[0] = 0;
  write_log_line_tagged(LOG_TRACE, "C_AUDIO_FILTER::CreateCode: para_ref_type=%d, para_ref_path_rule=%d, "
                                   "para_n_field=%d, para_input_size=%d\n",
                        ref_type, path_rule, (int)n_field, (int)input_size);
  int n = 0;
  int r = opref_run_program_on_value(msg, ref, AUDIO_FILTER_PROGRAM, ref_type, path_rule, path_arg, values, lengths,
                                     n_field, input, input_size, code, &n);
  *length = r == 0 ? n : 0;
  // -2 means the value could not be decoded. It has to be tested before the general r < 0 branch,
  // which would turn it into a failure for the caller.
  if (r == -2) {
    sfile_mem_free(wsp_heap(), *code);
    *code = nullptr;
    *length = 0;
    return decoding_failed(msg, ref_type, input, input_size, file_name_hint);
  }
  // Any other failure keeps its msg and code; the output is freed and nulled so the caller never
  // holds a dangling pointer.
  if (r < 0) {
    sfile_mem_free(wsp_heap(), *code);
    *code = nullptr;
    *length = 0;
  }
  return r;
}

int audx_index_value(char* msg, C_MODULE_TABLE* modules, T_AUDX_INDEX_CALLBACK callback, void* user,
                     const char* input, int32_t input_size, int ref_type, int path_rule, const char* path_arg) {
  if (modules == nullptr) return sy_msg(msg, "kernel not initialized.");
  uint8_t* code = nullptr;
  int32_t length = 0;
  // No file name hint is passed, so a decoding warning without its own text shows the value for a
  // LOCAL reference and '---' otherwise.
  int r = audf_create_code(msg, &modules->ref, ref_type, path_rule, path_arg, nullptr, nullptr, 0, nullptr, input,
                           input_size, &code, &length);
  // Fewer than 2 bytes hold no whole sample. This also catches the empty code of an undecodable
  // value, which ends here with 0.
  if (r < 0 || length < 2) {
    sfile_mem_free(wsp_heap(), code);
    return r < 0 ? r : 0;
  }
  // An odd last byte is dropped: 7 bytes give 3 samples, and 6 bytes are copied.
  int32_t count = length / 2;
  // The code's bytes as 16-bit samples in the machine's order, in memory
  // aligned for them.
  auto* samples = (int16_t*)sfile_mem_alloc(wsp_heap(), kModAudioFilterTag, __LINE__, (size_t)count * 2);
  if (samples == nullptr) {
    sfile_mem_free(wsp_heap(), code);
    return sy_msg(msg, "cannot allocate %d bytes (C39855)", (int)count * 2);
  }
  memcpy(samples, code, (size_t)count * 2);
  sfile_mem_free(wsp_heap(), code);
  r = mod_audx_index_samples(msg, &modules->audx, samples, count, callback, user);
  // The samples live only for the duration of the call above, so the callback must not keep
  // pointers into them.
  sfile_mem_free(wsp_heap(), samples);
  return r;
}

int audx_field_indexer(char* msg, const T_FIELD_INFO* field, const char* value, int length,
                       const T_TERM_SINKS* sinks) {
  // A null or empty value returns 1 without running the program, distinct from the 0 of a value
  // that was processed.
  if (value == nullptr || length <= 0) return 1;
  // The mask keeps the low seven bits of ref_kind as the reference type, so 0x83 is passed on as
  // 0x03.
  return audx_index_value(msg, mod_table(), sinks->audio, sinks->user, value, length, field->ref_kind & 0x7F,
                          field->path_rule, field->path_text);
}
