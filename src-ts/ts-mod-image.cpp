// The image decoder program and the image indexing adapter (ts-mod-image.h).
#include "src-ts/ts-mod-image.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-ref.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-dl.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Runs as the load's last step, once the entries are bound. The module is told the pool's instance
// count because mod_imx_extract later passes it pool indexes, and the context it returns is kept
// in the slot for the extract and finalise calls. Only a negative result fails the load; a
// positive one becomes 0.
int initialise(char* msg, void* adapter, void*) {
  auto* m = static_cast<C_IMX_MODULE*>(adapter);
  void* context = nullptr;
  // Cleared first, so that an empty buffer after the call means the module wrote no message of its
  // own.
  msg[0] = 0;
  int r = m->IMX_Initialize(msg, slot_pool_count(&m->pool), &context);
  if (r < 0) {
    if (msg[0] == 0) sy_msg(msg, "failed to load image indexing module.");
    return r;
  }
  m->slot.instance = context;
  return 0;
}

// A value that could not be decoded: one warning, no pixels, 0.
int decoding_failed(char* msg, int ref_type, const char* input, int32_t input_size, const char* hint) {
  if (msg[0] != 0) {
    write_log_line_tagged(LOG_WARNING, "Warning: %s\n", msg);
  } else {
    // A LOCAL value is a file name, never image bytes.
    char value[SY_SHORT_NAME_SIZE * 2];
    const char* shown = "---";
    if ((ref_type & REF_KIND_MASK) == REF_LOCAL && input != nullptr && input_size > 0) {
      // The value comes with a length and is not taken to be terminated, so the copy is bounded by
      // both the length and the buffer, with one byte left for the terminator.
      int n = input_size < (int)sizeof value - 1 ? (int)input_size : (int)sizeof value - 1;
      snprintf(value, sizeof value, "%.*s", n, input);
      shown = value;
    } else if (hint != nullptr) {
      shown = hint;
    }
    char name[SY_SHORT_NAME_SIZE];
    write_log_line_tagged(LOG_WARNING, "Warning: failed to decode '%s'.\n", sy_shorten_name(name, sizeof name, shown));
  }
  // The result is 0, so the text of the failure must not stay behind in the caller's buffer.
  msg[0] = 0;
  return 0;
}

// The pixels of a value and their features, under an instance index of the
// second indexing instance. *got 0 when the value has no pixels.
int extract_features(char* msg, C_MODULE_TABLE* t, const char* input, int32_t input_size, int ref_type,
                     int path_rule, const char* path_arg, const char* const* values, const int32_t* lengths,
                     int32_t n_field, uint8_t* first, uint8_t* second, int* got) {
  *got = 0;
  void* memory = nullptr;
  const uint8_t* pixels = nullptr;
  int32_t size = 0;
  int32_t trailer[3] = {0, 0, 0};
  // No file name hint is passed, so a warning without a message shows "---" for anything but a
  // LOCAL value.
  int r = opimf_image_reference_data(msg, &t->ref, ref_type, path_rule, path_arg, values, lengths, n_field, nullptr,
                                     input, input_size, &memory, &pixels, &size, trailer);
  // The memory is released even when there are no pixels: an output of exactly 16 bytes is all
  // trailer and gives size 0 with a block still attached.
  if (r < 0 || size <= 0) {
    sfile_mem_free(wsp_heap(), memory);
    return r < 0 ? r : 0;
  }
  r = mod_imx_extract(msg, &t->imx2, pixels, trailer, first, second);
  // Set only after the extraction has succeeded, so callers never use vectors from a failed call.
  // The pixels lie inside memory, which therefore has to outlive the extraction.
  if (r == 0) *got = 1;
  sfile_mem_free(wsp_heap(), memory);
  return r;
}

}  // namespace

void mod_imx_init(C_IMX_MODULE* m, const char* data_location, int instances) {
  mod_slot_init(&m->slot, data_location, IMX_MODULE_FILE);
  m->IMX_Initialize = nullptr;
  m->IMX_Finalize = nullptr;
  m->IMX_Extract = nullptr;
  slot_pool_init(&m->pool, instances);
}

void mod_imx_free(C_IMX_MODULE* m) {
  {
    // The guard has its own block so that the lock is released before mod_slot_free is given the
    // slot that contains it.
    std::lock_guard<std::mutex> hold(m->slot.lock);
    // Waits for running extractions before the context they use is finalised. The library must
    // stay open until after that, since IMX_Finalize is code inside it.
    slot_pool_drain(&m->pool);
    if (m->slot.loaded.load(std::memory_order_relaxed) && m->IMX_Finalize != nullptr) m->IMX_Finalize(m->slot.instance);
    m->slot.instance = nullptr;
    sy_dl_close(m->slot.library);
    m->slot.library = nullptr;
    mod_slot_set_loaded(&m->slot, 0);
    slot_pool_undrain(&m->pool);
  }
  mod_slot_free(&m->slot);
  slot_pool_destroy(&m->pool);
}

int mod_imx_load(char* msg, C_IMX_MODULE* m) {
  // A module that is already loaded is answered here, without building the entry table or entering
  // the slot's load.
  if (m->slot.loaded.load(std::memory_order_acquire)) return 0;
  static const T_MOD_TEXTS texts = {"image indexing module not installed.", "image indexing module corrupted.",
                                    "image indexing module not properly installed."};
  const T_MOD_ENTRY entries[] = {
      {"IMX_Initialize", (void**)&m->IMX_Initialize, true},
      {"IMX_Finalize", (void**)&m->IMX_Finalize, true},
      {"IMX_Extract", (void**)&m->IMX_Extract, true},
  };
  return mod_slot_load(msg, &m->slot, entries, 3, &texts, initialise, m);
}

int mod_imx_extract(char* msg, C_IMX_MODULE* m, const uint8_t* pixels, const int32_t trailer[3], uint8_t* first,
                    uint8_t* second) {
  int r = mod_imx_load(msg, m);
  if (r != 0) return r;
  int index = 0;
  // The index tells the module which of its instances serves this call, so it stays held until
  // IMX_Extract has returned.
  slot_pool_acquire(&m->pool, &index);
  msg[0] = 0;
  r = m->IMX_Extract(msg, index, m->slot.instance, pixels, trailer[0], trailer[1], trailer[2], first, second);
  slot_pool_release(&m->pool, index);
  // The module's own text wins; with an empty buffer a result of -5 reads "image indexing module
  // failed (-5).".
  if (r < 0 && msg[0] == 0) sy_msg(msg, "image indexing module failed (%d).", r);
  return r < 0 ? r : 0;
}

int opimf_image_reference_data(char* msg, C_REF_MODULE* ref, int ref_type, int path_rule, const char* path_arg,
                               const char* const* values, const int32_t* lengths, int32_t n_field,
                               const char* file_name_hint, const char* input, int32_t input_size, void** memory,
                               const uint8_t** pixels, int32_t* size, int32_t trailer[3]) {
  // The outputs are set before the first return, so a caller can look at them after an empty value
  // or a failure. The pixel pointer then refers to an empty string and not to null.
  msg[0] = 0;
  *memory = nullptr;
  *pixels = (const uint8_t*)"";
  *size = 0;
  trailer[0] = trailer[1] = trailer[2] = 0;
  if (input == nullptr || input_size <= 0) return 0;
  uint8_t* out = nullptr;
  int n = 0;
  int r = opref_run_program_on_value(msg, ref, IMAGE_DECODER_PROGRAM, ref_type, path_rule, path_arg, values, lengths,
                                     n_field, input, input_size, &out, &n);
  // A short output has to join the -2 case below to end as a warning, so sy_msg's result is
  // lowered by one: -1 becomes -2. With n = 10 the text is "decoder output too short (10 bytes).".
  if (r == 0 && n < IMX_TRAILER_SIZE) r = sy_msg(msg, "decoder output too short (%d bytes).", n) - 1;
  if (r < 0) {
    sfile_mem_free(wsp_heap(), out);
    // Only -2 is turned into a warning with result 0; other negative results, such as -3 for a
    // malformed PART value, reach the caller as failures. The output has been released by then,
    // and *memory is still null.
    if (r == -2) return decoding_failed(msg, ref_type, input, input_size, file_name_hint);
    return r;
  }
  // For n = 1016 the trailer starts at offset 1000: twelve of its bytes are copied, the last four
  // are left, and the size becomes 1000. Copying avoids reading 32-bit values at an offset that
  // may not be aligned.
  memcpy(trailer, out + n - IMX_TRAILER_SIZE, 3 * sizeof(int32_t));
  *memory = out;
  *pixels = out;
  *size = n - IMX_TRAILER_SIZE;
  return 0;
}

namespace {

// A value's two feature vectors by one of the paths; got 0 when it has no
// pixels.
struct T_FEATURES {
  // One byte larger than the 43 values that the sink and the key maker read.
  uint8_t first[IMX_VECTOR_A_SIZE] = {};
  uint8_t second[IMX_VECTOR_B] = {};
  int got = 0;
};

// Refuses a missing module table before either path can dereference it, then runs the chosen path
// with the vectors of f as its outputs.
int take_features(T_IMAGE_FEATURES features, char* msg, C_MODULE_TABLE* modules, const char* input,
                  int32_t input_size, int ref_type, int path_rule, const char* path_arg, const char* const* values,
                  const int32_t* lengths, int32_t n_field, T_FEATURES* f) {
  if (modules == nullptr) return sy_msg(msg, "kernel not initialized.");
  return features(msg, modules, input, input_size, ref_type, path_rule, path_arg, values, lengths, n_field, f->first,
                  f->second, &f->got);
}

}  // namespace

// A value without pixels returns 0 without reaching the callback. The vectors live on this
// function's stack, so the callback must copy whatever it wants to keep.
int imx_index_by(T_IMAGE_FEATURES features, char* msg, C_MODULE_TABLE* modules, ftix_image_sink callback,
                 void* user, const char* input, int32_t input_size, int ref_type, int path_rule, const char* path_arg,
                 const char* const* values, const int32_t* lengths, int32_t n_field) {
  T_FEATURES f;
  int r = take_features(features, msg, modules, input, input_size, ref_type, path_rule, path_arg, values, lengths,
                        n_field, &f);
  if (r == 0 && f.got && callback != nullptr) callback(f.first, IMX_VECTOR_A, f.second, IMX_VECTOR_B, user);
  return r;
}

// The callback can be called with a count of 0: a value that has pixels but whose vectors are all
// zero yields no keys. As with the vectors in imx_index_by, the key texts are valid only during
// the callback.
int imx_search_keys_by(T_IMAGE_FEATURES features, char* msg, C_MODULE_TABLE* modules, T_IMAGE_KEYS_CALLBACK callback,
                       void* user, const char* input, int32_t input_size, int ref_type, int path_rule,
                       const char* path_arg, const char* const* values, const int32_t* lengths, int32_t n_field) {
  T_FEATURES f;
  int r = take_features(features, msg, modules, input, input_size, ref_type, path_rule, path_arg, values, lengths,
                        n_field, &f);
  if (r != 0 || !f.got) return r;
  char keys[IMX_SEARCH_KEYS][IMX_KEY_SIZE];
  int count = opimf_make_image_keys(f.first, f.second, keys);
  if (callback != nullptr) callback(keys, count, user);
  return 0;
}

// Chooses the path through the decoder program and the second indexing instance; opimg_index_image
// shares the rest but decodes through the image filter module.
int opimf_index_image_field(char* msg, C_MODULE_TABLE* modules, ftix_image_sink callback, void* user,
                            const char* input, int32_t input_size, int ref_type, int path_rule,
                            const char* path_arg, const char* const* values, const int32_t* lengths,
                            int32_t n_field) {
  return imx_index_by(extract_features, msg, modules, callback, user, input, input_size, ref_type, path_rule, path_arg,
                      values, lengths, n_field);
}

// Each key packs the vector's number, the position and the value: 200 at position 7 of the first
// vector gives "007200", and the same in the second gives "107200". The caller must provide room
// for 20 keys, ten for each vector.
int opimf_make_image_keys(const uint8_t* first, const uint8_t* second, char (*keys)[IMX_KEY_SIZE]) {
  int count = 0;
  const struct {
    const uint8_t* v;
    int n;
  } vectors[2] = {{first, IMX_VECTOR_A}, {second, IMX_VECTOR_B}};
  for (int d = 0; d < 2; d++) {
    // Sized for the longer vector, 43, so it also holds the 24 positions of the second.
    int order[IMX_VECTOR_A];
    for (int i = 0; i < vectors[d].n; i++) order[i] = i;
    const uint8_t* v = vectors[d].v;
    // Largest first; equal values keep their index order.
    std::stable_sort(order, order + vectors[d].n, [v](int a, int b) { return v[a] > v[b]; });
    for (int k = 0; k < 10 && k < vectors[d].n; k++) {
      int i = order[k];
      // The values are in descending order, so once one is zero the rest are too and add no keys.
      if (v[i] == 0) continue;
      // d < 2 and i < IMX_VECTOR_A keep the key at seven bytes; unsigned
      // forms let the compiler see that too.
      static_assert(IMX_VECTOR_A < 100 && IMX_KEY_SIZE >= 7);
      snprintf(keys[count++], IMX_KEY_SIZE, "%u%02u%03u", (unsigned)d & 1u, (unsigned)i % 100u, (unsigned)v[i]);
    }
  }
  return count;
}

int opimf_image_keys_for_search(char* msg, C_MODULE_TABLE* modules, T_IMAGE_KEYS_CALLBACK callback, void* user,
                                const char* input, int32_t input_size, int ref_type, int path_rule,
                                const char* path_arg, const char* const* values, const int32_t* lengths,
                                int32_t n_field) {
  return imx_search_keys_by(extract_features, msg, modules, callback, user, input, input_size, ref_type, path_rule,
                            path_arg, values, lengths, n_field);
}

// An empty value answers 1 here, unlike opimf_index_image_field, which would answer 0 for it.
int imx_field_indexer(char* msg, const T_FIELD_INFO* field, const char* value, int length,
                      const T_TERM_SINKS* sinks) {
  if (value == nullptr || length <= 0) return 1;
  // Only the low seven bits of ref_kind are passed on as the reference type. No other field values
  // are supplied, and a null module table is refused later in take_features.
  return opimf_index_image_field(msg, mod_table(), sinks->image, sinks->user, value, length, field->ref_kind & 0x7F,
                                 field->path_rule, field->path_text, nullptr, nullptr, 0);
}
