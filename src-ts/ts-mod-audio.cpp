// The audio indexing and audio ranking adapters.
#include "src-ts/ts-mod-audio.h"

#include <string.h>

#include <algorithm>
#include <mutex>

#include "src-ts/ts-log.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"

namespace {

// Turns 16-bit samples into fingerprint keys through one loadable module and ranks records through
// another. The calls load their module on first use and hold an instance index from the adapter's
// pool while it runs, and the counts it gives back are range-checked before use. For indexing, the
// keys are grouped by value before the callback sees them; for a query they pass on in the
// module's own order. An adapter must be initialised before its first load, and freeing the
// indexing adapter drains its pool before the library is closed.
const char kModAudioTag[] = "src-ts/ts-mod-audio";

int initialise(char* msg, void* adapter, void*) {
  auto* a = static_cast<C_AUDX_MODULE*>(adapter);
  void* context = nullptr;
  // Emptied first, so that an empty buffer after a failure means the module wrote no text and the
  // general one is needed.
  msg[0] = 0;
  int r = a->audx_initialize(msg, slot_pool_count(&a->pool), &context);
  if (r < 0) {
    if (msg[0] == 0) sy_msg(msg, "failed to load audio indexing module.");
    return r;
  }
  // Stored only after success; the extract and finalise entries receive this context later.
  a->slot.instance = context;
  return 0;
}

// The module's keys, checked: 0 with *count usable keys, or -1.
int checked_keys(char* msg, const uint32_t* keys, int count, int* usable) {
  *usable = 0;
  // A null array is accepted together with a count of 0, which simply yields no usable keys.
  if (count < 0 || (count > 0 && keys == nullptr))
    return sy_msg(msg, "audio indexing module gave %d keys at %p", count, (const void*)keys);
  *usable = count > AUDX_MAX_KEYS ? AUDX_MAX_KEYS : count;
  return 0;
}

// One fingerprint entry of the sort: the key and where it stood.
struct T_KEY_AT {
  uint32_t key;
  // Sixteen bits suffice because checked_keys cuts the count at 65,536, making 65,535 the highest
  // index.
  uint16_t position;
};

// Groups the keys by value and hands them to the callback.
int group_and_hand_over(char* msg, const uint32_t* keys, int count, T_AUDX_INDEX_CALLBACK callback, void* user) {
  // The caller passes a count from 1 to 65,536, so each array has at least one element and the
  // narrowing of positions loses nothing.
  C_PAGE_HEAP* heap = wsp_heap();
  size_t n = (size_t)count;
  auto* sorted = (T_KEY_AT*)sfile_mem_alloc(heap, kModAudioTag, __LINE__, n * sizeof(T_KEY_AT));
  auto* distinct = (uint32_t*)sfile_mem_alloc(heap, kModAudioTag, __LINE__, n * sizeof(uint32_t));
  auto* counts = (int32_t*)sfile_mem_alloc(heap, kModAudioTag, __LINE__, n * sizeof(int32_t));
  auto* positions = (uint16_t*)sfile_mem_alloc(heap, kModAudioTag, __LINE__, n * sizeof(uint16_t));
  auto* lists = (const uint16_t**)sfile_mem_alloc(heap, kModAudioTag, __LINE__, n * sizeof(uint16_t*));
  int r = 0;
  // Tested only after all five requests, so that success and failure share the one block of frees
  // at the end.
  if (counts == nullptr || distinct == nullptr)
    r = sy_msg(msg, "cannot allocate %d bytes (C39854)", (int)(n * 4));
  else if (positions == nullptr || sorted == nullptr)
    r = sy_msg(msg, "cannot allocate %d bytes (C39853)", (int)(n * 2));
  else if (lists == nullptr)
    r = sy_msg(msg, "cannot allocate %d bytes (C39841)", (int)(n * sizeof(uint16_t*)));
  if (r == 0) {
    for (int i = 0; i < count; i++) sorted[i] = {keys[i], (uint16_t)i};
    // Equal keys keep their positions ascending.
    std::sort(sorted, sorted + n, [](const T_KEY_AT& a, const T_KEY_AT& b) {
      return a.key != b.key ? a.key < b.key : a.position < b.position;
    });
    // Keys {7, 3, 7} sort to (3,1), (7,0), (7,2). That gives positions {1, 0, 2}, distinct {3, 7}
    // and counts {1, 2}, with the lists starting at positions 0 and 1 of the array, and d ends at
    // 2.
    int d = 0;
    for (int i = 0; i < count; i++) {
      positions[i] = sorted[i].position;
      if (i == 0 || sorted[i].key != sorted[i - 1].key) {
        distinct[d] = sorted[i].key;
        counts[d] = 0;
        // Points into the shared positions array instead of copying: after sorting, the positions
        // of one key lie next to each other, and counts[d] tells where its list ends.
        lists[d] = positions + i;
        d++;
      }
      counts[d - 1]++;
    }
    // The arrays are freed right after this call, so a callback that needs them longer must copy
    // them. It returns nothing and so cannot make the indexing fail.
    if (callback != nullptr) callback(distinct, counts, lists, d, user);
  }
  sfile_mem_free(heap, sorted);
  sfile_mem_free(heap, distinct);
  sfile_mem_free(heap, counts);
  sfile_mem_free(heap, positions);
  sfile_mem_free(heap, lists);
  return r;
}

// The module's fingerprint of the samples under an instance index.
int extract(char* msg, C_AUDX_MODULE* a, const int16_t* samples, int sample_count, uint32_t** keys, int* count,
            int* index) {
  // The index goes to the caller, who must release it whatever the result, and only after the last
  // read of the keys.
  slot_pool_acquire(&a->pool, index);
  *keys = nullptr;
  *count = 0;
  return a->audx_extract_fingerprint_from_buffer(msg, a->slot.instance, *index, keys, count, samples, sample_count);
}

}  // namespace

void mod_audx_init(C_AUDX_MODULE* a, const char* data_location, int instances) {
  mod_slot_init(&a->slot, data_location, AUDX_MODULE_FILE);
  a->audx_initialize = nullptr;
  a->audx_finalize = nullptr;
  a->audx_extract_fingerprint_from_buffer = nullptr;
  slot_pool_init(&a->pool, instances);
}

// The order matters: the pool is drained first so that no call is still inside the module, then
// the finalise entry runs while its code is still mapped, and only then is the library closed. The
// inner scope gives up the mutex before the slot that contains it is passed to mod_slot_free.
void mod_audx_free(C_AUDX_MODULE* a) {
  {
    std::lock_guard<std::mutex> hold(a->slot.lock);
    slot_pool_drain(&a->pool);
    if (a->slot.loaded.load(std::memory_order_relaxed) && a->audx_finalize != nullptr) {
      // The finalise entry needs a message buffer, but its text and result are dropped because
      // this function has no way to report them.
      char scratch[SY_MSG_SIZE] = "";
      a->audx_finalize(scratch, a->slot.instance);
    }
    a->slot.instance = nullptr;
    sy_dl_close(a->slot.library);
    a->slot.library = nullptr;
    mod_slot_set_loaded(&a->slot, 0);
    slot_pool_undrain(&a->pool);
  }
  mod_slot_free(&a->slot);
  slot_pool_destroy(&a->pool);
}

int mod_audx_load(char* msg, C_AUDX_MODULE* a) {
  // The acquire load keeps later reads of the entry pointers and the context from moving ahead of
  // this check. A loaded module also skips the trace line.
  if (a->slot.loaded.load(std::memory_order_acquire)) return 0;
  write_log_line_tagged(LOG_TRACE, "C_AUDX_MODULE::Load: %s/%s\n", a->slot.data_location ? a->slot.data_location : "",
                        AUDX_MODULE_FILE);
  static const T_MOD_TEXTS texts = {"audio indexing module not installed.", "audio indexing module corrupted.",
                                    "audio indexing module not properly installed."};
  const T_MOD_ENTRY entries[] = {
      {"audx_initialize", (void**)&a->audx_initialize, true},
      {"audx_finalize", (void**)&a->audx_finalize, true},
      {"audx_extract_fingerprint_from_buffer", (void**)&a->audx_extract_fingerprint_from_buffer, true},
  };
  // The number 3 must match the table above, whose addresses point straight at this adapter's
  // fields.
  return mod_slot_load(msg, &a->slot, entries, 3, &texts, initialise, a);
}

void mod_audr_init(C_AUDR_MODULE* r, const char* data_location, int instances) {
  mod_slot_init(&r->slot, data_location, AUDR_MODULE_FILE);
  r->AudioRanking = nullptr;
  slot_pool_init(&r->pool, instances);
}

// The null stands for the finalise entry, which this module does not have.
void mod_audr_free(C_AUDR_MODULE* r) { mod_slot_release_pooled(&r->slot, &r->pool, nullptr); }

int mod_audr_load(char* msg, C_AUDR_MODULE* r) {
  if (r->slot.loaded.load(std::memory_order_acquire)) return 0;
  write_log_line_tagged(LOG_TRACE, "C_AUDR_MODULE::Load: %s/%s\n", r->slot.data_location ? r->slot.data_location : "",
                        AUDR_MODULE_FILE);
  static const T_MOD_TEXTS texts = {"audio ranking module not installed.", "audio ranking module corrupted.",
                                    "audio ranking module not properly installed."};
  const T_MOD_ENTRY entries[] = {{"AudioRanking", (void**)&r->AudioRanking, true}};
  return mod_slot_load(msg, &r->slot, entries, 1, &texts, nullptr, nullptr);
}

int mod_audx_index_samples(char* msg, C_AUDX_MODULE* a, const int16_t* samples, int sample_count,
                           T_AUDX_INDEX_CALLBACK callback, void* user) {
  int r = mod_audx_load(msg, a);
  // No index has been taken yet, so nothing has to be given back here.
  if (r != 0) return r;
  uint32_t* keys = nullptr;
  int count = 0, index = -1;
  r = extract(msg, a, samples, sample_count, &keys, &count, &index);
  write_log_line_tagged(LOG_TRACE, "C_AUDX_MODULE::_IndexAudio: pcm_data_size=%d, new_sd=%d, rc=%d\n", sample_count,
                        index, r);
  int usable = 0;
  // Any nonzero module result, a positive one too, skips the check and the grouping and is
  // returned as it is.
  if (r == 0) r = checked_keys(msg, keys, count, &usable);
  if (r == 0 && usable > 0) r = group_and_hand_over(msg, keys, usable, callback, user);
  // Held until the grouping is done, because the keys are still read from the module's own array
  // up to that point.
  slot_pool_release(&a->pool, index);
  return r;
}

int mod_audx_extract_keywords(char* msg, C_AUDX_MODULE* a, const int16_t* samples, int sample_count,
                              T_AUDX_QUERY_CALLBACK callback, void* user) {
  int r = mod_audx_load(msg, a);
  if (r != 0) return r;
  uint32_t* keys = nullptr;
  int count = 0, index = -1;
  r = extract(msg, a, samples, sample_count, &keys, &count, &index);
  write_log_line_tagged(LOG_TRACE, "C_AUDX_MODULE::ExtractAudioKeyword: pcm_data_size=%d, rc=%d\n", sample_count, r);
  int usable = 0;
  // The callback gets the keys unsorted and with duplicates, and is called even for 0 keys, unlike
  // in indexing. Its positive result becomes 0 below.
  if (r == 0 && (r = checked_keys(msg, keys, count, &usable)) == 0 && callback != nullptr)
    r = callback(keys, usable, user);
  slot_pool_release(&a->pool, index);
  return r < 0 ? r : 0;
}

int mod_audr_evaluate(char* msg, C_AUDR_MODULE* m, int32_t* ids, uint32_t* ranks, int* count, int capacity,
                      int32_t** key_ids, uint16_t** key_locations, int32_t* pair_counts, int key_count) {
  *count = 0;
  int r = mod_audr_load(msg, m);
  if (r != 0) return r;
  int index = -1;
  slot_pool_acquire(&m->pool, &index);
  write_log_line_tagged(LOG_TRACE, "C_AUDR_MODULE::EvaluateAudio: para_count=%d, new_sd=%d\n", key_count, index);
  // A local count keeps the caller's *count at 0 unless the ranking succeeds and passes the range
  // check.
  int written = 0;
  // The entry is not told the index, which is merely held for the length of the call.
  r = m->AudioRanking(msg, ids, ranks, &written, capacity, key_ids, key_locations, pair_counts, key_count);
  slot_pool_release(&m->pool, index);
  if (r < 0) return r;
  // With 4 places, a reported 5 or -1 fails here, while 0 to 4 is passed on.
  if (written < 0 || written > capacity)
    return sy_msg(msg, "audio ranking module ranked %d records for %d places", written, capacity);
  *count = written;
  return 0;
}
