// The working memory handed to callers and plug-in modules. Every export
// allocates with a tag of its own, so a leak report names the export and
// its line. Before start-up and after shutdown there is no working memory:
// allocations give null and 0.
#include "src-ts/ts-sys.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-heap.h"

namespace {

const char kUsrheapTag[] = "src-ts/ts-usrheap";

void set(int* out, int value) {
  if (out) *out = value;
}

// A size the caller may pass as an int: negative sizes ask for nothing.
bool size_ok(int size) { return size >= 0; }

int granted_of(size_t usable) { return usable > (size_t)INT32_MAX ? INT32_MAX : (int)usable; }

}  // namespace

void* ts_usr_heap_get(void) { return wsp_heap(); }

void* ts_usr_heap_alloc(int size, int* granted) {
  C_PAGE_HEAP* h = wsp_heap();
  size_t usable = 0;
  void* p = h && size_ok(size) ? sy_heap_alloc(h, kUsrheapTag, __LINE__, (size_t)size, &usable) : nullptr;
  set(granted, p ? granted_of(usable) : 0);
  return p;
}

void* ts_usr_heap_realloc(void* p, int size, int* granted) {
  C_PAGE_HEAP* h = wsp_heap();
  size_t usable = 0;
  void* q = h && size_ok(size) ? sy_heap_realloc(h, kUsrheapTag, __LINE__, p, (size_t)size, &usable) : nullptr;
  set(granted, q ? granted_of(usable) : 0);
  return q;
}

void* ts_usr_heap_limited_alloc(int size, int* granted, int* limited) {
  C_PAGE_HEAP* h = wsp_heap();
  size_t usable = 0;
  int clamped = 0;
  void* p = h && size_ok(size) ? sy_heap_limited_alloc(h, kUsrheapTag, __LINE__, (size_t)size, &usable, &clamped) : nullptr;
  set(granted, p ? granted_of(usable) : 0);
  set(limited, clamped);
  return p;
}

void* ts_usr_heap_limited_realloc(void* p, int size, int* granted, int* limited) {
  C_PAGE_HEAP* h = wsp_heap();
  size_t usable = 0;
  int clamped = 0;
  void* q = h && size_ok(size) ? sy_heap_limited_realloc(h, kUsrheapTag, __LINE__, p, (size_t)size, &usable, &clamped)
                               : nullptr;
  set(granted, q ? granted_of(usable) : 0);
  set(limited, clamped);
  return q;
}

void ts_usr_heap_free(void* p) {
  C_PAGE_HEAP* h = wsp_heap();
  if (h) sy_heap_free(h, p);
}

int ts_usr_heap_get_max_alloc_size(void) {
  C_PAGE_HEAP* h = wsp_heap();
  return h ? sy_heap_max_alloc(h) : 0;
}

int ts_usr_heap_get_free_size_kb(void) {
  C_PAGE_HEAP* h = wsp_heap();
  return h ? sy_heap_free_kb(h) : 0;
}

void ts_usr_heap_format_status(char* buf, int size) {
  if (!buf || size <= 0) return;
  buf[0] = 0;
  C_PAGE_HEAP* h = wsp_heap();
  if (h) sy_heap_format_status(h, buf, size);
}

void ts_usr_heap_print(FILE* stream) {
  C_PAGE_HEAP* h = wsp_heap();
  if (h && stream) sy_heap_print(h, stream);
}
