// The image filter adapter: a second image path that decodes an image
// value with the image filter module ("vrx009.mod", C_IMG_MODULE) and
// extracts its features through the first image indexing instance
// (ts-mod-image.h). The module allocates through the kernel heap's
// functions, handed to it once after loading.
//
// Invariants:
// - decoding calls are serialised by the adapter's lock, which is also
//   the lock of loading and unloading; feature extraction runs outside it;
// - a value whose bytes cannot be fetched or decoded is no failure: one
//   WARNING line "Warning: %s (%s)." names the message and the reference
//   (a value of the bytes themselves is shown as "---", never its bytes),
//   and the result is 0 with nothing handed on;
// - every decoded image is given back to the module (IMG_free), and
//   fetched bytes to the reference adapter, on every path.
#ifndef SRC_TS_TS_MOD_IMGF_H
#define SRC_TS_TS_MOD_IMGF_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-mod-image.h"
#include "src-ts/ts-mod.h"

struct C_MODULE_TABLE;

#define IMG_MODULE_FILE "vrx009.mod"

typedef void* (*T_IMG_ALLOCATE)(size_t size);
typedef void (*T_IMG_RELEASE)(void* p);
typedef int (*T_IMG_INITIALIZE)(char* msg);
typedef void (*T_IMG_FINALIZE)(void);
// An image handle, or null with a message (or none).
typedef void* (*T_IMG_DECODE_24BPP)(char* msg, const char* data, int32_t length);
// The image's pixels, the three values the indexing module takes after
// them, and a fourth; negative when the handle has none.
typedef int (*T_IMG_PROBE)(void* image, const uint8_t** pixels, int32_t values[3], int32_t* fourth);
typedef void (*T_IMG_FREE)(void* image);
typedef void (*T_IMG_SET_MEMORY_CALLBACK)(T_IMG_ALLOCATE allocate, T_IMG_RELEASE release);

struct C_IMG_MODULE {
  C_MODULE_SHORT_HEAD head;
  T_IMG_INITIALIZE IMG_initialize;
  T_IMG_FINALIZE IMG_finalize;
  T_IMG_DECODE_24BPP IMG_decode_24bpp;
  T_IMG_PROBE IMG_probe;
  T_IMG_FREE IMG_free;
  T_IMG_SET_MEMORY_CALLBACK IMG_set_memory_callback;
};

void mod_img_init(C_IMG_MODULE* m, const char* data_location);
// Finalises a loaded module and lets the library go.
void mod_img_free(C_IMG_MODULE* m);
// 0 when loaded (now or before): "image filter module not installed.",
// "image filter module corrupted (C1028).", "image filter module
// corrupted (C1029)." (an entry missing), or IMG_initialize's failure.
int mod_img_load(char* msg, C_IMG_MODULE* m);

// The features of an image value decoded by the module, handed to the
// callback as by opimf_index_image_field. 0 or negative.
int opimg_index_image(char* msg, C_MODULE_TABLE* modules, ftix_image_sink callback, void* user, const char* input,
                      int32_t input_size, int ref_type, int path_rule, const char* path_arg,
                      const char* const* values, const int32_t* lengths, int32_t n_field);
// The key texts of an image value decoded by the module, as by
// opimf_image_keys_for_search.
int opimg_image_keys(char* msg, C_MODULE_TABLE* modules, T_IMAGE_KEYS_CALLBACK callback, void* user,
                     const char* input, int32_t input_size, int ref_type, int path_rule, const char* path_arg,
                     const char* const* values, const int32_t* lengths, int32_t n_field);

#endif
