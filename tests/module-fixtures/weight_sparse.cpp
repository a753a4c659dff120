// A word weight module that answers only for the words of its dictionary
// (lines of "word weight"): for any other word it returns 1 and leaves the
// caller's weight as it was, as a module is free to. A caller that keeps a
// weight from an earlier word would see it again here.
#include <stdio.h>

#include <map>
#include <string>

#define WEI_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

struct Dictionary {
  std::map<std::string, int> weights;
};

}  // namespace

WEI_ENTRY int wei_initialize(char* msg, const char* path, int instances, void** handle) {
  (void)instances;
  FILE* f = fopen(path, "r");
  if (!f) {
    snprintf(msg, 512, "cannot open '%s'.", path);
    return -1;
  }
  auto* d = new Dictionary();
  char word[128];
  int weight;
  while (fscanf(f, "%127s %d", word, &weight) == 2) d->weights[word] = weight;
  fclose(f);
  *handle = d;
  return 0;
}

WEI_ENTRY int wei_finalize(char* msg, void* handle) {
  (void)msg;
  delete static_cast<Dictionary*>(handle);
  return 0;
}

WEI_ENTRY int wei_search(char* msg, void* handle, int index, const char* word, int* weight) {
  (void)msg;
  (void)index;
  auto* d = static_cast<Dictionary*>(handle);
  auto it = d->weights.find(word);
  if (it == d->weights.end()) return 1;
  *weight = it->second;
  return 0;
}
