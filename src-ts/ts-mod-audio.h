// The audio adapters: fingerprints of 16-bit samples through the audio
// indexing module ("vrx070.mod", C_AUDX_MODULE) and the ranking of the
// records a query fingerprint finds through the audio ranking module
// ("vrx073.mod", C_AUDR_MODULE). Neither module is among the product's
// files; the adapters fix the entries, the order of their arguments and
// what the kernel does with what the modules give back.
//
// The indexing module is initialised once at load with the capped instance
// count; every call into either module holds an instance index of the
// adapter's pool for its length (the fingerprint entry is told the index).
// The ranking module has no initialise entry the kernel calls.
//
// Invariants:
// - what a module hands back is checked before it is used: a key count
//   below 0, keys missing for a positive count, or a ranking of more
//   records than the places given fails with a message, never a read out
//   of bounds; a module's own message is kept, the adapter writes its text
//   only into an empty buffer;
// - the fingerprint array belongs to the module and is only read; the
//   distinct keys handed to an indexing callback are the adapter's own,
//   ascending, each with its occurrence count and its ascending positions
//   (the key's index in the module's array); a fingerprint longer than
//   65,536 keys is cut there, so that every position is a distinct 16-bit
//   value;
// - the instance index is given back on every path;
// - trace lines go to the kernel log at the trace level, never to standard
//   output, and never carry value bytes.
#ifndef SRC_TS_TS_MOD_AUDIO_H
#define SRC_TS_TS_MOD_AUDIO_H

#include <stdint.h>

#include "src-ts/ts-mod.h"
#include "src-ts/ts-probe-slot.h"

#define AUDX_MODULE_FILE "vrx070.mod"
#define AUDR_MODULE_FILE "vrx073.mod"

// The most keys of one fingerprint the kernel takes.
#define AUDX_MAX_KEYS 65536

typedef int (*T_AUDX_INITIALIZE)(char* msg, int instances, void** context);
typedef int (*T_AUDX_FINALIZE)(char* msg, void* context);
// 0 with *keys (the module's) and *count, else a failure.
typedef int (*T_AUDX_EXTRACT)(char* msg, void* context, int index, uint32_t** keys, int* count,
                              const int16_t* samples, int sample_count);
typedef int (*T_AUDR_RANKING)(char* msg, int32_t* ids, uint32_t* ranks, int* count, int capacity,
                              int32_t** key_ids, uint16_t** key_locations, int32_t* pair_counts, int key_count);

struct C_AUDX_MODULE {
  C_MODULE_SLOT slot;
  T_AUDX_INITIALIZE audx_initialize;
  T_AUDX_FINALIZE audx_finalize;
  T_AUDX_EXTRACT audx_extract_fingerprint_from_buffer;
  C_SLOT_POOL pool;
};

struct C_AUDR_MODULE {
  C_MODULE_SLOT slot;
  T_AUDR_RANKING AudioRanking;
  C_SLOT_POOL pool;
};

// What an indexing fingerprint becomes: the distinct keys ascending, how
// often each occurs and its ascending positions (the shape of the audio
// sink of the field indexer, ts-ftix0.h).
typedef void (*T_AUDX_INDEX_CALLBACK)(const uint32_t* keys, const int32_t* counts, const uint16_t* const* positions,
                                      int count, void* user);
// The keys of a query fingerprint as the module gave them. 0, or a
// negative result that the adapter returns.
typedef int (*T_AUDX_QUERY_CALLBACK)(const uint32_t* keys, int count, void* user);

void mod_audx_init(C_AUDX_MODULE* a, const char* data_location, int instances);
// Drains the pool, finalises a loaded module and lets the library go.
void mod_audx_free(C_AUDX_MODULE* a);
// 0 when loaded (now or before): "audio indexing module not installed.",
// "... corrupted.", "... not properly installed.", or the initialise
// entry's failure ("failed to load audio indexing module." when it wrote
// nothing).
int mod_audx_load(char* msg, C_AUDX_MODULE* a);

void mod_audr_init(C_AUDR_MODULE* r, const char* data_location, int instances);
void mod_audr_free(C_AUDR_MODULE* r);
// As mod_audx_load with "audio ranking module ..."; only AudioRanking is
// required.
int mod_audr_load(char* msg, C_AUDR_MODULE* r);

// The fingerprint of samples for indexing, grouped by key and handed to
// the callback (not called for a fingerprint of no keys). 0, the module's
// failure, or -1 with "cannot allocate %d bytes (C39854)", "(C39853)" or
// "(C39841)".
int mod_audx_index_samples(char* msg, C_AUDX_MODULE* a, const int16_t* samples, int sample_count,
                           T_AUDX_INDEX_CALLBACK callback, void* user);
// The fingerprint of query samples, handed to the callback when the module
// answered 0. A negative result (the module's or the callback's) is
// returned, a positive one of the module becomes 0.
int mod_audx_extract_keywords(char* msg, C_AUDX_MODULE* a, const int16_t* samples, int sample_count,
                              T_AUDX_QUERY_CALLBACK callback, void* user);

// Ranks the records of the keys' (record id, location) lists into ids and
// ranks (capacity places, ascending ids); *count the records written. 0,
// or the module's negative result.
int mod_audr_evaluate(char* msg, C_AUDR_MODULE* r, int32_t* ids, uint32_t* ranks, int* count, int capacity,
                      int32_t** key_ids, uint16_t** key_locations, int32_t* pair_counts, int key_count);

#endif
