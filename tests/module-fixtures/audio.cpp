// Audio modules for the adapters' and the audio evaluation's tests.
//
// The indexing build (default) gives one key per sample, the sample's
// 16-bit value, so a test knows the fingerprint of any samples; samples
// that begin with 0x7FFF 0x7FFF fail with "bad samples" (-5). The
// initialise entry keeps the instance count; AUDX_INIT_FAILS builds one
// whose initialise fails without a message.
//
// The ranking build (AUDR_MODULE) ranks each record by the number of
// (record, location) pairs it has over all keys, and gives the records in
// ascending id order, at most the capacity; AUDR_OVERFLOW builds one that
// claims one record more than the capacity.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <vector>

#define AUDIO_ENTRY extern "C" __attribute__((visibility("default")))

#ifndef AUDR_MODULE

namespace {

struct Context {
  int instances;
};
Context g_context;
thread_local std::vector<uint32_t> g_keys;

}  // namespace

AUDIO_ENTRY int audx_initialize(char* msg, int instances, void** context) {
  (void)msg;
#ifdef AUDX_INIT_FAILS
  (void)instances;
  (void)context;
  return -4;
#else
  g_context.instances = instances;
  *context = &g_context;
  return 0;
#endif
}

AUDIO_ENTRY int audx_finalize(char* msg, void* context) {
  (void)msg;
  static_cast<Context*>(context)->instances = -1;
  return 0;
}

AUDIO_ENTRY int audx_extract_fingerprint_from_buffer(char* msg, void* context, int index, uint32_t** keys,
                                                     int* count, const int16_t* samples, int sample_count) {
  Context* c = static_cast<Context*>(context);
  if (c == nullptr || index < 0 || index >= c->instances) {
    snprintf(msg, 64, "instance %d outside %d", index, c ? c->instances : -1);
    return -6;
  }
  if (sample_count >= 2 && samples[0] == 0x7FFF && samples[1] == 0x7FFF) {
    snprintf(msg, 64, "bad samples");
    return -5;
  }
  g_keys.assign((size_t)sample_count, 0);
  for (int i = 0; i < sample_count; i++) g_keys[(size_t)i] = (uint16_t)samples[i];
  *keys = g_keys.data();
  *count = sample_count;
  return 0;
}

// The instance count the module was initialised with (-1 after finalise).
AUDIO_ENTRY int audx_test_instances(void) { return g_context.instances; }

#else

AUDIO_ENTRY int AudioRanking(char* msg, int32_t* ids, uint32_t* ranks, int* count, int capacity, int32_t** key_ids,
                             uint16_t** key_locations, int32_t* pair_counts, int key_count) {
  (void)msg;
  (void)key_locations;
  std::map<int32_t, uint32_t> pairs;
  for (int k = 0; k < key_count; k++)
    for (int32_t p = 0; p < pair_counts[k]; p++) pairs[key_ids[k][p]]++;
  int n = 0;
  for (const auto& e : pairs) {
    if (n == capacity) break;
    ids[n] = e.first;
    ranks[n] = e.second;
    n++;
  }
#ifdef AUDR_OVERFLOW
  n = capacity + 1;
#endif
  *count = n;
  return 0;
}

#endif
