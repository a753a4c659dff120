// The image adapters: the pixels of an image value through the decoder
// program ("vrx050.mod", C_IMAGE_DECODER) and two feature vectors of the
// pixels through the image indexing module ("vrx008.mod", C_IMX_MODULE),
// handed to the field indexer's image sink or made into the key texts of a
// similar-image search. Neither file is among the product's files; the
// adapters fix the entries, the order of their arguments and what the
// kernel does with what they give back.
//
// The decoder never gets a path of the value's choosing: the bytes of a
// reference (LOCAL ones too) are read through the reference adapter
// (ts-mod-ref.h), which keeps them inside their folder, and written into a
// private temporary file (mkstemp) that the program reads; the file is
// removed on every path.
//
// Decoder output: the pixel bytes, then a trailer of four 32-bit values in
// the machine's order; the first three go to the indexing module after the
// pixels, the fourth is not used. An output shorter than the trailer is
// refused ("decoder output too short (%d bytes)."), never read as one.
//
// Invariants:
// - a value that cannot be decoded (the program failed, wrote nothing or
//   too little, the reference could not be read) is no failure: one
//   WARNING line goes to the kernel log, there are no pixels and the result
//   is 0; a malformed PART value (-3) is a failure;
// - the indexing module is initialised once at load with the pool's
//   instance count (at most 16); every IMX_Extract call holds an index of
//   the adapter's pool, given back on every path;
// - a module's own message is kept; the adapter writes its text only into
//   an empty buffer.
#ifndef SRC_TS_TS_MOD_IMAGE_H
#define SRC_TS_TS_MOD_IMAGE_H

#include <stdint.h>

#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-mod.h"
#include "src-ts/ts-probe-slot.h"

struct C_REF_MODULE;
struct C_MODULE_TABLE;

#define IMX_MODULE_FILE "vrx008.mod"
#define IMAGE_DECODER_PROGRAM "vrx050.mod"
#define IMX_TRAILER_SIZE 16
#define IMX_VECTOR_A 43
#define IMX_VECTOR_A_SIZE 44
#define IMX_VECTOR_B 24
#define IMX_SEARCH_KEYS 20
// A key text "0%02d%03d" or "1%02d%03d" in a slot of 8 bytes.
#define IMX_KEY_SIZE 8

typedef int (*T_IMX_INITIALIZE)(char* msg, int instances, void** context);
typedef void (*T_IMX_FINALIZE)(void* context);
typedef int (*T_IMX_EXTRACT)(char* msg, int index, void* context, const uint8_t* pixels, int32_t v1, int32_t v2,
                             int32_t v3, uint8_t* first, uint8_t* second);

struct C_IMX_MODULE {
  C_MODULE_SLOT slot;
  T_IMX_INITIALIZE IMX_Initialize;
  T_IMX_FINALIZE IMX_Finalize;
  T_IMX_EXTRACT IMX_Extract;
  C_SLOT_POOL pool;
};

// No state: a member of the module table only to give its operations a
// place.
struct C_IMAGE_DECODER {
  uint8_t unused;
};

// The key texts of a similar-image search.
typedef void (*T_IMAGE_KEYS_CALLBACK)(const char (*keys)[IMX_KEY_SIZE], int count, void* user);

void mod_imx_init(C_IMX_MODULE* m, const char* data_location, int instances);
// Drains the pool, finalises a loaded module and lets the library go.
void mod_imx_free(C_IMX_MODULE* m);
// 0 when loaded (now or before): "image indexing module not installed.",
// "... corrupted.", "... not properly installed.", or the initialise
// entry's failure ("failed to load image indexing module." when it wrote
// nothing).
int mod_imx_load(char* msg, C_IMX_MODULE* m);

// The features of pixels (with the decoder's three trailer values) through
// the indexing instance m, loaded when needed, under an instance index: 0,
// or the load's or the module's failure.
int mod_imx_extract(char* msg, C_IMX_MODULE* m, const uint8_t* pixels, const int32_t trailer[3], uint8_t* first,
                    uint8_t* second);

// The decoded pixels of a value of reference kind ref_type: 0 with *memory
// (kernel heap, freed with sfile_mem_free; null when there are no pixels),
// *pixels, *size and the three trailer values, or negative.
int opimf_image_reference_data(char* msg, C_REF_MODULE* ref, int ref_type, int path_rule, const char* path_arg,
                               const char* const* values, const int32_t* lengths, int32_t n_field,
                               const char* file_name_hint, const char* input, int32_t input_size, void** memory,
                               const uint8_t** pixels, int32_t* size, int32_t trailer[3]);

// The features of an image field value handed to the callback (first
// vector, 43, second vector, 24, user); nothing is called for an empty
// value or one without pixels. 0 or negative.
int opimf_index_image_field(char* msg, C_MODULE_TABLE* modules, ftix_image_sink callback, void* user,
                            const char* input, int32_t input_size, int ref_type, int path_rule,
                            const char* path_arg, const char* const* values, const int32_t* lengths,
                            int32_t n_field);
// The key texts (at most 20) of an image value for a similar-image search.
int opimf_image_keys_for_search(char* msg, C_MODULE_TABLE* modules, T_IMAGE_KEYS_CALLBACK callback, void* user,
                                const char* input, int32_t input_size, int ref_type, int path_rule,
                                const char* path_arg, const char* const* values, const int32_t* lengths,
                                int32_t n_field);
// The key texts of two feature vectors: the 10 largest non-zero values of
// each, largest first; the count written (at most 20).
int opimf_make_image_keys(const uint8_t* first, const uint8_t* second, char (*keys)[IMX_KEY_SIZE]);

// The two image paths differ only in how a value becomes its two feature
// vectors (*got 0 when it has no pixels); the rest of indexing a value and
// of its search keys is one piece for both.
typedef int (*T_IMAGE_FEATURES)(char* msg, C_MODULE_TABLE* t, const char* input, int32_t input_size, int ref_type,
                                int path_rule, const char* path_arg, const char* const* values,
                                const int32_t* lengths, int32_t n_field, uint8_t* first, uint8_t* second, int* got);
int imx_index_by(T_IMAGE_FEATURES features, char* msg, C_MODULE_TABLE* modules, ftix_image_sink callback,
                 void* user, const char* input, int32_t input_size, int ref_type, int path_rule, const char* path_arg,
                 const char* const* values, const int32_t* lengths, int32_t n_field);
int imx_search_keys_by(T_IMAGE_FEATURES features, char* msg, C_MODULE_TABLE* modules, T_IMAGE_KEYS_CALLBACK callback,
                       void* user, const char* input, int32_t input_size, int ref_type, int path_rule,
                       const char* path_arg, const char* const* values, const int32_t* lengths, int32_t n_field);

// The field indexer's image indexer (ftix_set_media_indexers) over the
// current workspace's module table.
int imx_field_indexer(char* msg, const T_FIELD_INFO* field, const char* value, int length,
                      const T_TERM_SINKS* sinks);

#endif
