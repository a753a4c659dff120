// The code converter adapter.
#include "src-ts/ts-mod-ucc.h"

#include <stdio.h>

#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

namespace {

// Converts text between character sets through a module loaded on first use. mod_ucc_convert
// checks the pair, has mod_ucc_load bring the module in, loads that pair's table once and then
// calls its conversion. A pair number indexes kPairNames, load, conv and table_loaded alike, so
// the names must stay in the order of the UCC_ constants.
const char* const kPairNames[UCC_PAIR_COUNT] = {
    "ksc_to_utf8", "utf8_to_ksc", "gb_to_utf8",   "utf8_to_gb",   "big5_to_utf8",
    "utf8_to_big5", "big5_to_gb", "gb_to_big5",   "jis_to_utf8",  "utf8_to_jis",
    "sjis_to_utf8", "utf8_to_sjis", "sjis_to_jis", "jis_to_sjis"};

}  // namespace

const char* mod_ucc_pair_name(int pair) {
  // Out of range gives an empty string, never null.
  return pair >= 0 && pair < UCC_PAIR_COUNT ? kPairNames[pair] : "";
}

void mod_ucc_init(C_UCC_MODULE* u, const char* data_location) {
  mod_short_init(&u->head, data_location);
  u->ucc_initialize = nullptr;
  u->ucc_finalize = nullptr;
  for (int i = 0; i < UCC_PAIR_COUNT; i++) {
    u->load[i] = nullptr;
    u->conv[i] = nullptr;
    u->table_loaded[i].store(0, std::memory_order_relaxed);
  }
  u->initialized = 0;
}

void mod_ucc_free(C_UCC_MODULE* u) {
  {
    // The inner block drops the lock before mod_short_free gets the same head, as a std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(u->head.lock);
    if (u->head.library.load(std::memory_order_relaxed) && u->initialized) {
      u->ucc_finalize();
      u->initialized = 0;
    }
  }
  mod_short_free(&u->head);
}

namespace {

int initialise(char* msg, void* adapter, void*) {
  auto* u = static_cast<C_UCC_MODULE*>(adapter);
  if (u->ucc_initialize(msg) < 0) return -1;
  // Set only on success, so mod_ucc_free never finalises a module that failed to start.
  u->initialized = 1;
  return 0;
}

}  // namespace

int mod_ucc_load(char* msg, C_UCC_MODULE* u) {
  static const T_MOD_TEXTS texts = {"code converter module not installed.",
                                    "code converter module corrupted.",
                                    "code converter module corrupted."};
  // Every conversion comes through here: once the module is in, answer
  // before building the entry names.
  if (u->head.library.load(std::memory_order_acquire)) return 0;
  char names[2 * UCC_PAIR_COUNT][32];
  T_MOD_ENTRY entries[2 + 2 * UCC_PAIR_COUNT];
  entries[0] = {"ucc_initialize", (void**)&u->ucc_initialize, true};
  entries[1] = {"ucc_finalize", (void**)&u->ucc_finalize, true};
  for (int i = 0; i < UCC_PAIR_COUNT; i++) {
    // Two names per pair, after the two fixed entries: pair 2 puts "ucc_load_gb_to_utf8" in
    // names[4] and entries[6], "ucc_conv_gb_to_utf8" in names[5] and entries[7].
    snprintf(names[2 * i], sizeof names[0], "ucc_load_%s", kPairNames[i]);
    snprintf(names[2 * i + 1], sizeof names[0], "ucc_conv_%s", kPairNames[i]);
    entries[2 + 2 * i] = {names[2 * i], (void**)&u->load[i], true};
    entries[3 + 2 * i] = {names[2 * i + 1], (void**)&u->conv[i], true};
  }
  return mod_short_load(msg, &u->head, UCC_MODULE_FILE, entries, 2 + 2 * UCC_PAIR_COUNT, &texts,
                        initialise, u);
}

int mod_ucc_convert(char* msg, C_UCC_MODULE* u, int pair, const char* source, int source_len,
                    char* target, int target_size, int* out_len) {
  if (pair < 0 || pair >= UCC_PAIR_COUNT) return sy_msg(msg, "unknown code conversion %d.", pair);
  if (mod_ucc_load(msg, u) < 0) return -1;
  if (!u->table_loaded[pair].load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(u->head.lock);
    // Tested again because another thread may have loaded the table while this one waited for the
    // lock.
    if (!u->table_loaded[pair].load(std::memory_order_relaxed)) {
      int r = u->load[pair](msg, u->head.data_location);
      // The flag stays 0 after a failure, so the next conversion of this pair tries again.
      if (r < 0) return r;
      u->table_loaded[pair].store(1, std::memory_order_release);
    }
  }
  // Runs outside the lock, so conversions do not wait for one another.
  return u->conv[pair](msg, source, source_len, target, target_size, out_len);
}
