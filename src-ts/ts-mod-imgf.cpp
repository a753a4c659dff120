// The image filter adapter (ts-mod-imgf.h).
#include "src-ts/ts-mod-imgf.h"

#include <stdio.h>
#include <string.h>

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

// The module's memory callbacks carry no context, so the heap is looked up on each call. Both
// functions must use the same heap, since blocks taken through one are given back through the
// other.
void* kernel_allocate(size_t size) { return sfile_mem_alloc(wsp_heap(), "src-ts/ts-opimf.cpp", __LINE__, size); }
void kernel_release(void* p) { sfile_mem_free(wsp_heap(), p); }

// Initialises the module right after its entries are bound and hands over the memory callbacks
// only when that succeeded. A negative result fails the load, with a default text if the module
// wrote none.
int after_bind(char* msg, void* adapter, void*) {
  auto* m = static_cast<C_IMG_MODULE*>(adapter);
  msg[0] = 0;
  int r = m->IMG_initialize(msg);
  if (r < 0) {
    if (msg[0] == 0) sy_msg(msg, "failed to load image filter module.");
    return r;
  }
  m->IMG_set_memory_callback(kernel_allocate, kernel_release);
  return 0;
}

// The reference a warning names: the value of a reference, never bytes.
const char* shown_value(char* buffer, size_t size, int ref_type, const char* input, int32_t input_size) {
  // A plain value holds the image bytes themselves, so the log gets a placeholder in its place.
  if ((ref_type & REF_KIND_MASK) == REF_PLAIN || input == nullptr || input_size <= 0) return "---";
  char whole[SY_SHORT_NAME_SIZE * 2];
  int n = input_size < (int)sizeof whole - 1 ? (int)input_size : (int)sizeof whole - 1;
  snprintf(whole, sizeof whole, "%.*s", n, input);
  return sy_shorten_name(buffer, size, whole);
}

// Turns a failure into a log line: the message is written out and cleared, and the result is 0.
// Callers return it directly, which leaves *got at 0 and so keeps the value out of the index.
int warn(char* msg, int ref_type, const char* input, int32_t input_size) {
  char shown[SY_SHORT_NAME_SIZE];
  write_log_line_tagged(LOG_WARNING, "Warning: %s (%s).\n", msg,
                        shown_value(shown, sizeof shown, ref_type, input, input_size));
  msg[0] = 0;
  return 0;
}

// Decodes the value and extracts its features through the first indexing
// instance; *got 0 when nothing was decoded.
int decode_and_extract(char* msg, C_MODULE_TABLE* t, const char* input, int32_t input_size, int ref_type,
                       int path_rule, const char* path_arg, const char* const* values, const int32_t* lengths,
                       int32_t n_field, uint8_t* first, uint8_t* second, int* got) {
  *got = 0;
  msg[0] = 0;
  if (input == nullptr || input_size <= 0) return 0;
  C_IMG_MODULE* m = &t->img;
  // Loading comes before fetching, so nothing is read for a module that cannot run. A load failure
  // is returned as an error and not lowered to a warning.
  int r = mod_img_load(msg, m);
  if (r != 0) return r;
  const char* data = input;
  int32_t size = input_size;
  char* fetched = nullptr;
  // Plain bytes are decoded where they are; other kinds are fetched first. fetched stays null for
  // plain input, which is how the release below tells the two apart.
  if ((ref_type & REF_KIND_MASK) != REF_PLAIN) {
    r = opref_fetch_data(msg, &t->ref, ref_type, path_rule, path_arg, values, lengths, n_field, input, input_size,
                         &fetched, &size);
    // A malformed PART value is a real failure, while the other fetch failures only cost this
    // value its features.
    if (r == -3) return r;
    if (r < 0) return warn(msg, ref_type, input, input_size);
    data = fetched;
  }
  void* image = nullptr;
  // Fetched data may be empty; image then stays null and the value ends in the decoding warning
  // below.
  if (data != nullptr && size > 0) {
    // Only the decoding runs under the module's lock; probing, extraction and freeing happen
    // outside it.
    mod_slot_lock(&m->head);
    image = m->IMG_decode_24bpp(msg, data, size);
    mod_slot_unlock(&m->head);
  }
  // The encoded bytes are given back on success and failure alike, before the result is examined,
  // so data must not be used after this point.
  if (fetched != nullptr) opref_free_data(&t->ref, ref_type, fetched);
  if (image == nullptr) {
    if (msg[0] == 0) sy_msg(msg, "failed to decode image contents.");
    return warn(msg, ref_type, input, input_size);
  }
  const uint8_t* pixels = nullptr;
  int32_t trailer[3] = {0, 0, 0};
  int32_t fourth = 0;
  r = m->IMG_probe(image, &pixels, trailer, &fourth);
  if (r < 0 || pixels == nullptr) {
    if (msg[0] == 0) sy_msg(msg, "failed to decode image contents.");
    m->IMG_free(image);
    return warn(msg, ref_type, input, input_size);
  }
  // The pixel pointer came from probing image, so the image is freed only after the extraction.
  // This path uses the first indexing instance, and its failures are returned, not logged as
  // warnings.
  r = mod_imx_extract(msg, &t->imx1, pixels, trailer, first, second);
  m->IMG_free(image);
  if (r < 0 && (ref_type & REF_KIND_MASK) != REF_PLAIN) {
    // The file the failure belongs to: the value's last name.
    char whole[SY_SHORT_NAME_SIZE * 2];
    int n = input_size < (int)sizeof whole - 1 ? (int)input_size : (int)sizeof whole - 1;
    snprintf(whole, sizeof whole, "%.*s", n, input);
    const char* slash = strrchr(whole, '/');
    size_t used = strlen(msg);
    // For the value "scans/a.jpg" this appends " (a.jpg)" to the message. The length check keeps
    // the remaining size from wrapping around, and snprintf cuts a name that does not fit.
    if (used < SY_MSG_SIZE) snprintf(msg + used, SY_MSG_SIZE - used, " (%s)", slash != nullptr ? slash + 1 : whole);
  }
  if (r == 0) *got = 1;
  return r;
}

}  // namespace

void mod_img_init(C_IMG_MODULE* m, const char* data_location) {
  mod_short_init(&m->head, data_location);
  m->IMG_initialize = nullptr;
  m->IMG_finalize = nullptr;
  m->IMG_decode_24bpp = nullptr;
  m->IMG_probe = nullptr;
  m->IMG_free = nullptr;
  m->IMG_set_memory_callback = nullptr;
}

// The module is finalised under its lock, so no decoding is running then, and only if a library is
// present. The lock is released before mod_short_free takes over the head that contains it.
void mod_img_free(C_IMG_MODULE* m) {
  mod_slot_lock(&m->head);
  void* library = m->head.library.load(std::memory_order_relaxed);
  if (library != nullptr && m->IMG_finalize != nullptr) m->IMG_finalize();
  mod_slot_unlock(&m->head);
  mod_short_free(&m->head);
}

// All six entries are required. The count passed along must match the table, and after_bind
// completes the load.
int mod_img_load(char* msg, C_IMG_MODULE* m) {
  static const T_MOD_TEXTS texts = {"image filter module not installed.", "image filter module corrupted (C1028).",
                                    "image filter module corrupted (C1029)."};
  const T_MOD_ENTRY entries[] = {
      {"IMG_initialize", (void**)&m->IMG_initialize, true},
      {"IMG_finalize", (void**)&m->IMG_finalize, true},
      {"IMG_decode_24bpp", (void**)&m->IMG_decode_24bpp, true},
      {"IMG_probe", (void**)&m->IMG_probe, true},
      {"IMG_free", (void**)&m->IMG_free, true},
      {"IMG_set_memory_callback", (void**)&m->IMG_set_memory_callback, true},
  };
  return mod_short_load(msg, &m->head, IMG_MODULE_FILE, entries, 6, &texts, after_bind, m);
}

// Supplies decode_and_extract as the feature step; the empty-value and callback behaviour is that
// of imx_index_by.
int opimg_index_image(char* msg, C_MODULE_TABLE* modules, ftix_image_sink callback, void* user, const char* input,
                      int32_t input_size, int ref_type, int path_rule, const char* path_arg,
                      const char* const* values, const int32_t* lengths, int32_t n_field) {
  return imx_index_by(decode_and_extract, msg, modules, callback, user, input, input_size, ref_type, path_rule,
                      path_arg, values, lengths, n_field);
}

// Uses the same feature step as opimg_index_image, so search keys are built from the same kind of
// vectors as the indexed values.
int opimg_image_keys(char* msg, C_MODULE_TABLE* modules, T_IMAGE_KEYS_CALLBACK callback, void* user,
                     const char* input, int32_t input_size, int ref_type, int path_rule, const char* path_arg,
                     const char* const* values, const int32_t* lengths, int32_t n_field) {
  return imx_search_keys_by(decode_and_extract, msg, modules, callback, user, input, input_size, ref_type, path_rule,
                            path_arg, values, lengths, n_field);
}
