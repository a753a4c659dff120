// The clustering adapters.
#include "src-ts/ts-mod-cluster.h"

#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// The module handle is kept only from an initialise entry that succeeded.
int initialise(char* msg, T_CLU_INITIALIZE init, C_MODULE_SLOT* slot, C_SLOT_POOL* pool) {
  // A local handle means that a failing entry, even one that wrote a handle, leaves the slot's
  // instance unchanged. Only a negative result counts as failure.
  void* handle = nullptr;
  int r = init(msg, slot->data_location, slot_pool_count(pool), &handle);
  if (r < 0) return r;
  slot->instance = handle;
  return 0;
}

// Adapts the untyped pointer of the load protocol to the first module's struct. It must be paired
// with a C_CLUSTER_MODULE in mod_slot_load, since the cast is not checked.
int initialise1(char* msg, void* adapter, void*) {
  auto* c = static_cast<C_CLUSTER_MODULE*>(adapter);
  return initialise(msg, c->clu_initialize, &c->slot, &c->pool);
}

// The same step for the second module; a separate function is needed because the two structs place
// their pool at different members, though their initialise entries share one type.
int initialise2(char* msg, void* adapter, void*) {
  auto* c = static_cast<C_CLUSTER2_MODULE*>(adapter);
  return initialise(msg, c->clu_initialize, &c->slot, &c->pool);
}

}  // namespace

void mod_cluster_init(C_CLUSTER_MODULE* c, const char* data_location, int instances) {
  mod_slot_init(&c->slot, data_location, CLUSTER_MODULE_FILE);
  c->clu_initialize = nullptr;
  c->clu_finalize = nullptr;
  c->clu_cluster_record = nullptr;
  // The pool has to exist before the first load, because its count is what the initialise entry is
  // told.
  slot_pool_init(&c->pool, instances);
}

void mod_cluster_free(C_CLUSTER_MODULE* c) {
  // The finalise pointer is read at the time of this call, so it is still null if no load ever
  // bound it.
  mod_slot_release_pooled(&c->slot, &c->pool, c->clu_finalize);
}

// There is no loaded check here, so every record call goes through mod_slot_load, which has to
// answer 0 for a module that is already loaded.
int mod_cluster_load(char* msg, C_CLUSTER_MODULE* c) {
  static const T_MOD_TEXTS texts = {"automatic clustering module not installed.",
                                    "automatic clustering module corrupted.",
                                    "automatic record clustering module corrupted."};
  const T_MOD_ENTRY entries[] = {
      {"clu_initialize", (void**)&c->clu_initialize, true},
      {"clu_finalize", (void**)&c->clu_finalize, true},
      {"clu_cluster_record", (void**)&c->clu_cluster_record, true},
  };
  return mod_slot_load(msg, &c->slot, entries, 3, &texts, initialise1, c);
}

void mod_cluster2_init(C_CLUSTER2_MODULE* c, const char* data_location, int instances) {
  mod_slot_init(&c->slot, data_location, CLUSTER2_MODULE_FILE);
  c->clu_initialize = nullptr;
  c->clu_finalize = nullptr;
  c->clu_cluster_record = nullptr;
  c->clu_cluster_record3 = nullptr;
  slot_pool_init(&c->pool, instances);
}

void mod_cluster2_free(C_CLUSTER2_MODULE* c) {
  mod_slot_release_pooled(&c->slot, &c->pool, c->clu_finalize);
}

int mod_cluster2_load(char* msg, C_CLUSTER2_MODULE* c) {
  static const T_MOD_TEXTS texts = {"automatic clustering module 2 not installed.",
                                    "automatic clustering module 2 corrupted.",
                                    "automatic record clustering module corrupted. (C1941)"};
  // The entry clu_cluster_record has the same name as in the first module but another argument
  // list, so the tables and structs of the two modules must not be interchanged.
  const T_MOD_ENTRY entries[] = {
      {"clu_initialize", (void**)&c->clu_initialize, true},
      {"clu_finalize", (void**)&c->clu_finalize, true},
      {"clu_cluster_record", (void**)&c->clu_cluster_record, true},
      {"clu_cluster_record3", (void**)&c->clu_cluster_record3, true},
  };
  return mod_slot_load(msg, &c->slot, entries, 4, &texts, initialise2, c);
}

int mod_cluster_record(char* msg, C_CLUSTER_MODULE* c, int* out1, char** out2, int** out3,
                       int* out4, int* ids, char** keywords, int id_count, char** in1, int in2,
                       int in4, int in5, int in6, char* in3, int in7) {
  int r = mod_cluster_load(msg, c);
  // Returning before the acquire keeps the pool balanced when the module cannot be loaded.
  if (r != 0) return r;
  int index;
  slot_pool_acquire(&c->pool, &index);
  // The order differs from this function's own parameters. Since in2, in4, in5, in6 and in7 are
  // all plain int, the compiler would not notice if two of them were swapped.
  r = c->clu_cluster_record(msg, index, c->slot.instance, out1, out2, out3, out4, ids, keywords,
                            id_count, in4, in5, in6, in3, in7, in1, in2);
  slot_pool_release(&c->pool, index);
  // The index is already back in the pool, and the module's result is returned unchanged, positive
  // values included.
  return r;
}

int mod_cluster2_record(char* msg, C_CLUSTER2_MODULE* c, int* out4, char** out1, int* out2,
                        int* out3, int* ids, char** keywords, int id_count, int in1, int in2) {
  int r = mod_cluster2_load(msg, c);
  if (r != 0) return r;
  int index;
  slot_pool_acquire(&c->pool, &index);
  // The argument list starts with out4, ahead of out1, as in this function's signature; out4, out2
  // and out3 share the type int*, so a mix-up would compile.
  r = c->clu_cluster_record(msg, index, c->slot.instance, out4, out1, out2, out3, ids, keywords,
                            id_count, in1, in2);
  slot_pool_release(&c->pool, index);
  return r;
}

int mod_cluster_by_text(char* msg, C_CLUSTER2_MODULE* c, char** texts, int text_count, int a1,
                        int* a2, char** a3, int a4, int* a5, int* a6) {
  int r = mod_cluster2_load(msg, c);
  if (r != 0) return r;
  int index;
  slot_pool_acquire(&c->pool, &index);
  // Uses the text entry of the second module with the same pool and handle as mod_cluster2_record,
  // so both kinds of call draw on the same instance indices.
  r = c->clu_cluster_record3(msg, index, c->slot.instance, texts, text_count, a1, a2, a3, a4, a5,
                             a6);
  slot_pool_release(&c->pool, index);
  return r;
}

TS_EXPORT int ts_mod_cluster_by_text(char* msg, char** const texts, int text_count, int a1, int* a2,
                                     char** a3, int a4, int* const a5, int* const a6) {
  // Settled first, because both the missing table below and the adapter itself write their
  // messages into this buffer.
  if (!msg) msg = wsp_current()->default_message;
  C_MODULE_TABLE* t = mod_table();
  // Without a module table there is no adapter to load, so the call ends with a message instead of
  // reaching the module.
  if (!t) return sy_msg(msg, "kernel not initialized.");
  return mod_cluster_by_text(msg, &t->cluster2, texts, text_count, a1, a2, a3, a4, a5, a6);
}
