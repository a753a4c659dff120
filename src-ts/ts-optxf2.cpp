// Text filter 2: field values to plain text (ts-optxf2.h).
#include "src-ts/ts-optxf2.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kOptxf2Tag[] = "src-ts/ts-optxf2.cpp";
const int kRequestSize = 4096;

void* heap_alloc(size_t n) { return sfile_mem_alloc(wsp_heap(), kOptxf2Tag, __LINE__, n); }

void start_filter(C_TEXT_FILTER2* tf, char* msg) {
  while (tf->lock.exchange(true, std::memory_order_acquire)) {
  }
  if (!tf->started) {
    // The pool's start hook does nothing further in this system.
    tfd_service_start(msg);
    tf->started = 1;
  }
  tf->lock.store(false, std::memory_order_release);
}

// Reads at most size bytes of the file into buffer: what the file holds
// past the size taken before (it grew meanwhile) is left out.
int read_head(const char* path, char* buffer, int64_t size, int64_t* got) {
  *got = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  while (*got < size) {
    ssize_t n = read(fd, buffer + *got, (size_t)(size - *got));
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    *got += n;
  }
  close(fd);
  return 0;
}

// One daemon request for the file at input: the text the daemon wrote.
int filter_by_daemon(char* msg, C_TEXT_FILTER2* tf, const char* name, const char* input, void** memory,
                     int32_t* length) {
  T_OPTXF_TEMP_FILE out;
  int fd = -1;
  if (out.create(msg, &fd) != 0) return -1;
  close(fd);
  char shown_input[SY_SHORT_NAME_SIZE];
  sy_shorten_name(shown_input, sizeof shown_input, input);
  char request[kRequestSize];
  int n = snprintf(request + 4, sizeof request - 4, "%s%c%s%c%s", name, 0, input, 0, out.path);
  if (n < 0 || n + 1 > (int)sizeof request - 4)
    return sy_msg(msg, "filter request too long '%s'.", shown_input) - 1;
  msg[0] = 0;
  start_filter(tf, msg);
  char pool_msg[SY_MSG_SIZE] = "";
  if (tfd_request(pool_msg, &tf->pool, request, 4 + n + 1) < 0) {
    char shown_pool[32];
    sy_shorten_name(shown_pool, sizeof shown_pool, pool_msg);
    return sy_msg(msg, "filter daemon exited abnormally '%s' '%s'.", shown_pool, shown_input) - 1;
  }
  int64_t size = sy_file_size(out.path);
  if (size <= 0) return sy_msg(msg, "exec produced no output '%s'.", shown_input) - 1;
  if (size > 0x7fffffff) return sy_msg(msg, "insufficient working memory %d (C4852).", 0x7fffffff);
  char* text = (char*)heap_alloc((size_t)size);
  if (text == nullptr) return sy_msg(msg, "insufficient working memory %d (C4852).", (int)size);
  int64_t got = 0;
  if (read_head(out.path, text, size, &got) < 0 || got <= 0) {
    sfile_mem_free(wsp_heap(), text);
    return sy_msg(msg, "cannot read exec output.") - 1;
  }
  *memory = text;
  *length = (int32_t)got;
  return 0;
}

// One run of the filter: a daemon request for the file at path.
int run_daemon(char* msg, void* filter, const char* name, const char* path, void** memory, int32_t* length) {
  return filter_by_daemon(msg, (C_TEXT_FILTER2*)filter, name, path, memory, length);
}

}  // namespace

int optxf2_init(char* msg, C_TEXT_FILTER2* tf, const char* data_location, int count, C_REF_MODULE* ref,
                C_HTML_FILTER_MODULE* html) {
  tf->data_location = data_location;
  tf->lock.store(false, std::memory_order_relaxed);
  tf->started = 0;
  tf->ref = ref;
  tf->html = html;
  if (tfd_pool_init(msg, &tf->pool, count < 1 ? 1 : count, data_location) < 0) return -1;
  tf->set_up = true;
  return 0;
}

void optxf2_free(C_TEXT_FILTER2* tf) {
  tf->started = 0;
  // A table whose set-up stopped early holds a pool of zeros, whose
  // descriptors are no sockets of its own.
  if (!tf->set_up) return;
  char msg[SY_MSG_SIZE];
  tfd_pool_destroy(msg, &tf->pool);
  tf->set_up = false;
}

int optxf2_reference_to_text(char* msg, C_TEXT_FILTER2* tf, int format, int ref_type, int path_rule,
                             const char* path_arg, const char* const* values, const int32_t* lengths,
                             int32_t n_field, const char* file_name_hint, const char* input, int32_t input_size,
                             void** memory, const char** text, int32_t* length) {
  const T_OPTXF_FILTER filter = {run_daemon, tf, false, false, tf->ref, tf->html};
  return optxf_convert(msg, &filter, format, ref_type, path_rule, path_arg, values, lengths, n_field, file_name_hint,
                       input, input_size, memory, text, length);
}

void optxf2_free_text(void* memory) { optxf_release_text(memory); }

int optxf2_value_to_text(char* msg, int format, int ref_kind, int path_rule, const char* path_text,
                         const char* const* values, const int32_t* lengths, int field_count,
                         const char* source_value, const char* value, int32_t length, void** state,
                         const char** out, int32_t* out_length) {
  *state = nullptr;
  if (opref_value_is_plain(format, ref_kind)) {
    *out = value;
    *out_length = length;
    return 0;
  }
  C_MODULE_TABLE* t = mod_table();
  if (t == nullptr) return sy_msg(msg, "kernel not initialized.");
  // The hint is a field's bytes, not ended by a zero: its own length is
  // that of the field it is.
  char hint[SY_SHORT_NAME_SIZE * 2];
  const char* hint_text = nullptr;
  for (int i = 0; source_value != nullptr && values != nullptr && i < field_count; i++) {
    if (values[i] != source_value) continue;
    int n = lengths[i] < (int)sizeof hint - 1 ? (int)lengths[i] : (int)sizeof hint - 1;
    snprintf(hint, sizeof hint, "%.*s", n < 0 ? 0 : n, source_value);
    hint_text = hint;
    break;
  }
  void* memory = nullptr;
  int r = optxf2_reference_to_text(msg, &t->textfilter2, format, ref_kind, path_rule, path_text, values, lengths,
                                   field_count, hint_text, value, length, &memory, out, out_length);
  *state = memory;
  return r;
}
