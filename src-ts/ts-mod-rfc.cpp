// The rfc adapter.
#include "src-ts/ts-mod-rfc.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-heap.h"
#include "src-ts/ts-mod-table.h"
#include "sys/sy-dl.h"
#include "sys/sy-file.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

// Turns a REMOTE reference value into text by asking a remote filter server through a library
// loaded on first use. oprfc_create_text loads the module, takes an instance index from the pool,
// gets the connection kept under that index and calls the module; oprfc_destroy_text takes the
// same path to give the text back. While the adapter is in service, a connection entry is touched
// only by the holder of its index, or by oprfc_unload once the pool is drained, so the array needs
// no lock of its own. mod_rfc_init has to come first and mod_rfc_free last.
const char kModRfcTag[] = "src-ts/ts-oprfc.cpp";
const char kSuffix[] = "(C48152)";
// Value and error texts in the warning of an ignored failure.
const size_t kShown = 33;

using ModuleHeap = T_MODULE_HEAP<kModRfcTag>;

// Every entry is bound as optional so that a missing one reaches this
// check, which logs it as a load the loader refuses is logged.
int after_bind(char* msg, void* adapter, void*) {
  C_RFC_MODULE* m = (C_RFC_MODULE*)adapter;
  const void* entries[] = {(void*)m->rfc_connect, (void*)m->rfc_disconnect, (void*)m->rfc_create_text,
                           (void*)m->rfc_destroy_text, (void*)m->rfc_override};
  for (const void* e : entries)
    if (!e) {
      write_log_line(LOG_ERROR, "Error: %s\n", "");
      return sy_msg(msg, "rfc module corrupted.");
    }
  // The heap is set before the override, because the module may allocate as soon as it holds the
  // two functions. Both steps run before mod_short_load publishes the library, so no connect or
  // text call of this adapter comes earlier.
  ModuleHeap::set(m->heap);
  m->rfc_override(ModuleHeap::alloc, ModuleHeap::free);
  return 0;
}

// The connection of the index the caller holds, opened when it has none.
int connection(char* msg, C_RFC_MODULE* m, int index, void** out) {
  *out = m->connections[index];
  if (*out) return 0;
  const C_CONF* c = ts_conf();
  void* made = nullptr;
  int rc = m->rfc_connect(msg, c->file_server_host ? c->file_server_host : "", c->file_server_port, &made);
  // The entry is filled only after a successful connect, so a failure leaves it null and the next
  // holder of the index tries again.
  if (rc < 0) return rc;
  m->connections[index] = made;
  *out = made;
  return 0;
}

void append_suffix(char* msg) {
  size_t n = strnlen(msg, SY_MSG_SIZE - 1);
  // The suffix takes 9 bytes with its NUL, so it is added while n is at most SY_MSG_SIZE - 9 and
  // is not written in part.
  if (n + sizeof kSuffix <= SY_MSG_SIZE) memcpy(msg + n, kSuffix, sizeof kSuffix);
}

}  // namespace

void mod_rfc_init(C_RFC_MODULE* m, const char* data_location, C_PAGE_HEAP* heap) {
  mod_short_init(&m->head, data_location);
  m->heap = heap;
  for (void*& c : m->connections) c = nullptr;
  slot_pool_init(&m->pool, RFC_CONNECTIONS);
  m->rfc_connect = nullptr;
  m->rfc_disconnect = nullptr;
  m->rfc_create_text = nullptr;
  m->rfc_destroy_text = nullptr;
  m->rfc_override = nullptr;
}

// Connections go before the library, because rfc_disconnect lives in it. The head's lock keeps a
// load out meanwhile, and the pool is reopened at the end so that a later load can use it again.
void oprfc_unload(C_RFC_MODULE* m) {
  std::lock_guard<std::mutex> hold(m->head.lock);
  if (!m->head.library.load(std::memory_order_relaxed)) return;
  // No caller holds an index meanwhile, so no connection is in use.
  slot_pool_drain(&m->pool);
  for (void*& c : m->connections) {
    if (c) m->rfc_disconnect(c);
    c = nullptr;
  }
  sy_dl_close(m->head.library.exchange(nullptr));
  slot_pool_undrain(&m->pool);
}

// The unload comes first because it needs the head's lock and the pool; the pool is destroyed
// last.
void mod_rfc_free(C_RFC_MODULE* m) {
  oprfc_unload(m);
  mod_short_free(&m->head);
  slot_pool_destroy(&m->pool);
}

int mod_rfc_load(char* msg, C_RFC_MODULE* m) {
  static const T_MOD_TEXTS texts = {"rfc module not installed.", "rfc module corrupted.",
                                    "rfc module corrupted."};
  const T_MOD_ENTRY entries[] = {
      {"rfc_connect", (void**)&m->rfc_connect, false},
      {"rfc_disconnect", (void**)&m->rfc_disconnect, false},
      {"rfc_create_text", (void**)&m->rfc_create_text, false},
      {"rfc_destroy_text", (void**)&m->rfc_destroy_text, false},
      {"rfc_override", (void**)&m->rfc_override, false},
  };
  return mod_short_load(msg, &m->head, RFC_MODULE_FILE, entries, 5, &texts, after_bind, m);
}

int oprfc_create_text(char* msg, C_RFC_MODULE* m, const char* table, const char* field,
                      const char* format, const char* const* values, const int32_t* lengths,
                      int32_t count, const char* input, int32_t input_size, char** text,
                      int32_t* text_size) {
  *text = nullptr;
  *text_size = 0;
  int rc = mod_rfc_load(msg, m);
  // A null input passes only with size 0 and then reaches the module as an empty string.
  if (rc == 0 && (count < 0 || input_size < 0 || (input_size > 0 && !input)))
    rc = sy_msg(msg, "invalid remote reference (%d,%d).", count, input_size);
  if (rc == 0) {
    int index = 0;
    slot_pool_acquire(&m->pool, &index);
    void* c = nullptr;
    msg[0] = 0;
    rc = connection(msg, m, index, &c);
    if (rc == 0) {
      char* got = nullptr;
      int32_t got_size = 0;
      rc = m->rfc_create_text(msg, c, table, field, format, values, lengths, count, input ? input : "",
                              input_size, &got, &got_size);
      if (rc >= 0) {
        *text = got;
        *text_size = got ? got_size : 0;
        rc = 0;
      } else {
        // A failed call may still have set a text; it goes back on the same connection while the
        // index is held.
        if (got) m->rfc_destroy_text(c, got);
        // The setting covers a failure of the text call alone: a failed load, bad arguments or a
        // failed connect still return an error. An ignored failure returns 0 with the null text
        // and size 0 set at the start.
        if (conf_live(ts_conf()->ignore_remote_filter_server_failure)) {
          std::string value(input ? input : "", input ? (size_t)input_size : 0);
          char shown_value[kShown], shown_error[kShown];
          sy_shorten_name(shown_value, sizeof shown_value, value.c_str());
          sy_shorten_name(shown_error, sizeof shown_error, msg);
          write_log_line_tagged(LOG_WARNING, "Warning: filter server produced no output '%s','%s'.\n",
                                shown_value, shown_error);
          rc = 0;
        }
      }
    }
    slot_pool_release(&m->pool, index);
  }
  if (rc != 0) append_suffix(msg);
  return rc;
}

void oprfc_destroy_text(C_RFC_MODULE* m, char* text) {
  // A text exists only once the module is loaded.
  if (!text || !m->head.library.load(std::memory_order_acquire)) return;
  int index = 0;
  // Whichever index is free is taken, so the text may go back over another connection than the one
  // it was made on, and a connection may be opened just for this.
  slot_pool_acquire(&m->pool, &index);
  char scratch[SY_MSG_SIZE] = "";
  void* c = nullptr;
  // Without a connection the text cannot be handed back: it is dropped.
  if (connection(scratch, m, index, &c) == 0) m->rfc_destroy_text(c, text);
  slot_pool_release(&m->pool, index);
}

int oprfc_value_to_text(char* msg, const char* table, const char* field, const char* format_name,
                        const char* const* sources, const int32_t* source_lengths, int source_count,
                        const char* value, int32_t length, char** out, int32_t* out_length) {
  *out = nullptr;
  *out_length = 0;
  C_MODULE_TABLE* t = mod_table();
  if (t == nullptr) return sy_msg(msg, "kernel not initialized.");
  return oprfc_create_text(msg, &t->rfc, table, field, format_name, sources, source_lengths, source_count, value,
                           length, out, out_length);
}

void oprfc_free_value_text(char* text) {
  C_MODULE_TABLE* t = mod_table();
  // Without the table the module and its heap are gone with it.
  if (t != nullptr) oprfc_destroy_text(&t->rfc, text);
}
