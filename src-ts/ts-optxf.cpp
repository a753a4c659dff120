// Text filter 1 and the user format conversion (ts-optxf.h).
#include "src-ts/ts-optxf.h"

#include <string.h>

#include <mutex>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

// Turns field values and in-memory documents into plain text by two separate routes. The reference
// route packs a program runner and the two borrowed adapters into a filter description and leaves
// the rest to the shared conversion. The user route copies the bytes or passes them to a loaded
// library function, retrying under the caller's own code when a guess from the file name fails.
// Set-up must come before either route, since both read the adapters stored there.
const char kOptxfTag[] = "src-ts/ts-optxf.cpp";

void* heap_alloc(size_t n) { return sfile_mem_alloc(wsp_heap(), kOptxfTag, __LINE__, n); }

// One run of the filter program over the file at path; its output is
// kernel heap memory of the workspace.
int run_program(char* msg, void*, const char* name, const char* path, void** memory, int32_t* length) {
  uint8_t* out = nullptr;
  int n = 0;
  // The output goes to locals first, so a failed run leaves the caller's pointer and length
  // untouched.
  int r = bop_run_program_output(msg, wsp_heap(), TEXT_FILTER1_PROGRAM, name, path, &out, &n);
  if (r < 0) return r;
  *memory = out;
  *length = n;
  return 0;
}

// One conversion by the user function of code.
int user_convert(char* msg, C_TEXT_FILTER1* tf, int code, const char* input, int32_t size, void** memory,
                 int32_t* length) {
  if (mod_user_filter_ensure(msg, &tf->user, code) < 0) return -1;
  // Keeps the doubling below within an int: the largest size let through, 1073741823, gives a
  // capacity of 2147483646.
  if (size > 0x7fffffff / 2) return sy_msg(msg, "insufficient working memory %d (C48522).", 0x7fffffff) - 1;
  const int capacity = (int)size * 2;
  char* out = (char*)heap_alloc((size_t)capacity);
  if (out == nullptr) return sy_msg(msg, "insufficient working memory %d (C48522).", capacity) - 1;
  int n = 0;
  int r;
  {
    // Held for the call alone; loading the library and allocating the buffer happen before it.
    std::lock_guard<std::mutex> hold(tf->user.lock);
    r = tf->user.convert[code & 0x3F](msg, input, (int)size, out, capacity, &n);
  }
  if (r < 0) {
    // The buffer has not been handed over yet, so a failed call must free it here.
    sfile_mem_free(wsp_heap(), out);
    return r;
  }
  // A function that claims more than its room wrote past it or miscounted;
  // either way only the room is the text.
  *memory = out;
  *length = n < 0 ? 0 : n > capacity ? capacity : n;
  return 0;
}

}  // namespace

void optxf_init(C_TEXT_FILTER1* tf, const char* data_location, C_REF_MODULE* ref, C_HTML_FILTER_MODULE* html) {
  tf->ref = ref;
  tf->html = html;
  mod_user_filter_init(&tf->user, data_location);
}

void optxf_free(C_TEXT_FILTER1* tf) { mod_user_filter_free(&tf->user); }

int optxf_reference_to_text(char* msg, C_TEXT_FILTER1* tf, int format, int ref_type, int path_rule,
                            const char* path_arg, const char* const* values, const int32_t* lengths,
                            int32_t n_field, const char* file_name_hint, const char* input, int32_t input_size,
                            void** memory, const char** text, int32_t* length) {
  // The null is the runner's context, which run_program ignores.
  const T_OPTXF_FILTER filter = {run_program, nullptr, true, true, tf->ref, tf->html};
  return optxf_convert(msg, &filter, format, ref_type, path_rule, path_arg, values, lengths, n_field, file_name_hint,
                       input, input_size, memory, text, length);
}

int optxf_user_to_text(char* msg, C_TEXT_FILTER1* tf, int format, const char* file_name, const char* input,
                       int32_t size, void** memory, const char** text, int32_t* length) {
  msg[0] = 0;
  *memory = nullptr;
  *text = "";
  *length = 0;
  if (input == nullptr || size <= 0) return 0;
  const int code = format & 0x3F;
  void* out = nullptr;
  int32_t n = 0;
  int r;
  if (code == 0) {
    // The extra byte holds the closing zero and is not counted: 5 input bytes take 6 and report a
    // length of 5.
    char* copy = (char*)heap_alloc((size_t)size + 1);
    if (copy == nullptr) return sy_msg(msg, "insufficient working memory %d (C48521).", (int)size + 1) - 1;
    memcpy(copy, input, (size_t)size);
    copy[size] = 0;
    out = copy;
    n = size;
    r = 0;
  } else {
    const int by_name = code == OPTXF_AUTO ? optxf_format_of_extension(file_name) : -1;
    // The -1 is never returned, because a negative by_name always leads to the call below.
    r = by_name >= 0 ? user_convert(msg, tf, by_name, input, size, &out, &n) : -1;
    if (by_name < 0 || r < 0) {
      // Drops the message of a failed first try, so that a successful second one does not return
      // with it.
      msg[0] = 0;
      r = user_convert(msg, tf, code, input, size, &out, &n);
    }
  }
  if (r < 0) return r;
  *memory = out;
  *text = (const char*)out;
  *length = n;
  return 0;
}

void optxf_free_text(void* memory) { optxf_release_text(memory); }
