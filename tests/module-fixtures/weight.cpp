// A word weight module for the adapter's tests: the dictionary is lines of
// "word weight"; a file whose first line is "bad" fails to load. It counts
// the searches inside it, to show that a reload waits for them.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

#define WEI_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

struct Dictionary {
  std::map<std::string, int> weights;
};

std::atomic<int> inside{0};
std::atomic<int> inside_at_finalize{-1};

}  // namespace

WEI_ENTRY int wei_initialize(char* msg, const char* path, int instances, void** handle) {
  (void)instances;
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  auto* d = new Dictionary();
  char word[128];
  int weight;
  while (fscanf(f, "%127s %d", word, &weight) == 2) d->weights[word] = weight;
  fclose(f);
  if (d->weights.empty()) {
    delete d;
    snprintf(msg, 512, "weight dictionary '%s' is empty.", path);
    return -2;
  }
  *handle = d;
  return 0;
}

WEI_ENTRY int wei_finalize(char* msg, void* handle) {
  (void)msg;
  inside_at_finalize.store(inside.load());
  delete static_cast<Dictionary*>(handle);
  return 0;
}

WEI_ENTRY int wei_search(char* msg, void* handle, int index, const char* word, int* weight) {
  (void)msg;
  (void)index;
  inside.fetch_add(1);
  usleep(2000);
  auto* d = static_cast<Dictionary*>(handle);
  auto it = d->weights.find(word);
  *weight = it == d->weights.end() ? 0 : it->second;
  inside.fetch_sub(1);
  return it == d->weights.end() ? 1 : 0;
}

WEI_ENTRY int weight_inside_at_finalize() { return inside_at_finalize.load(); }
