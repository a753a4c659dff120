// The rfc adapter: the text of a REMOTE reference value, asked of a remote
// filter server through the rfc module ("vrx060.mod"), at the host and
// port of FILE_SERVER.
//
// Invariants:
// - The module loads on first use and stays until the adapter is freed; a
//   failed load is tried again by the next call. Once loaded, it allocates
//   from the kernel heap the adapter was set up with (one such heap per
//   process), through the functions handed to its rfc_override entry.
// - Up to 8 connections, one per instance index of the adapter's pool: a
//   connection opens on the first use of its index, stays open between
//   calls (also after a failed one) and is used by the one thread that
//   holds the index; a ninth caller waits for a free index. Freeing the
//   adapter drains the pool, disconnects every open connection and
//   releases the library.
// - A text belongs to the module until oprfc_destroy_text gives it back.
// - Every failure of oprfc_create_text ends its message with "(C48152)".
//
// The entry types are the module's own: the module includes this header.
#ifndef SRC_TS_TS_MOD_RFC_H
#define SRC_TS_TS_MOD_RFC_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-mod.h"
#include "src-ts/ts-probe-slot.h"

struct C_PAGE_HEAP;

#define RFC_MODULE_FILE "vrx060.mod"
#define RFC_CONNECTIONS 8

typedef void* (*T_RFC_ALLOC)(size_t n);
typedef void (*T_RFC_FREE)(void* p);
typedef void (*T_RFC_OVERRIDE)(T_RFC_ALLOC allocate, T_RFC_FREE release);
typedef int (*T_RFC_CONNECT)(char* msg, const char* host, int32_t port, void** connection);
typedef void (*T_RFC_DISCONNECT)(void* connection);
typedef int (*T_RFC_CREATE_TEXT)(char* msg, void* connection, const char* table, const char* field,
                                 const char* format, const char* const* values,
                                 const int32_t* lengths, int32_t count, const char* input,
                                 int32_t input_size, char** text, int32_t* text_size);
typedef void (*T_RFC_DESTROY_TEXT)(void* connection, char* text);

struct C_RFC_MODULE {
  C_MODULE_SHORT_HEAD head;
  C_PAGE_HEAP* heap;
  void* connections[RFC_CONNECTIONS];  // by instance index; null: not connected
  C_SLOT_POOL pool;
  T_RFC_CONNECT rfc_connect;
  T_RFC_DISCONNECT rfc_disconnect;
  T_RFC_CREATE_TEXT rfc_create_text;
  T_RFC_DESTROY_TEXT rfc_destroy_text;
  T_RFC_OVERRIDE rfc_override;
};

void mod_rfc_init(C_RFC_MODULE* m, const char* data_location, C_PAGE_HEAP* heap);
// Disconnects, unloads (oprfc_unload) and finalises the pool.
void mod_rfc_free(C_RFC_MODULE* m);
int mod_rfc_load(char* msg, C_RFC_MODULE* m);
void oprfc_unload(C_RFC_MODULE* m);

// The text of a REMOTE value, owned by the module until oprfc_destroy_text;
// null and 0 on failure (and on an ignored server failure, which counts as
// success when IGNORE_REMOTE_FILTER_SERVER_FAILURE is set).
int oprfc_create_text(char* msg, C_RFC_MODULE* m, const char* table, const char* field,
                      const char* format, const char* const* values, const int32_t* lengths,
                      int32_t count, const char* input, int32_t input_size, char** text,
                      int32_t* text_size);
// Gives a text back; a null text does nothing.
void oprfc_destroy_text(C_RFC_MODULE* m, char* text);

// The record layer's text of a REMOTE field (ts-trec0-eval.h) through the
// rfc adapter of the current workspace's module table, and its release
// there.
int oprfc_value_to_text(char* msg, const char* table, const char* field, const char* format_name,
                        const char* const* sources, const int32_t* source_lengths, int source_count,
                        const char* value, int32_t length, char** out, int32_t* out_length);
void oprfc_free_value_text(char* text);

#endif
