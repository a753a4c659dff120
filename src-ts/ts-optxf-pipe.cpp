// The conversion both text filters share (ts-optxf-pipe.h).
#include "src-ts/ts-optxf-pipe.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-html.h"
#include "src-ts/ts-mod-ref.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kOptxfPipeTag[] = "src-ts/ts-optxf-pipe.cpp";

const char* const kFilterNames[OPTXF_LAST_FILTERED_CODE + 1] = {
    nullptr, "AUTO", "HTML", "HWP", "DOC", "XLS", "PPT", "PDF", "HWD", "MP3", "TXT", "RTF"};

void* heap_alloc(size_t n) { return sfile_mem_alloc(wsp_heap(), kOptxfPipeTag, __LINE__, n); }

// Bytes through a private temporary file and the filter, told the format
// code's name; a failed run is tried once more as AUTO when the filter
// says so for that failure.
int filter_bytes(char* msg, const T_OPTXF_FILTER* f, int code, const char* data, int32_t size, void** memory,
                 int32_t* length) {
  T_OPTXF_TEMP_FILE in;
  int fd = -1;
  if (in.create(msg, &fd) != 0) return -1;
  int r = bop_write_all(msg, fd, data, size);
  if (close(fd) != 0 && r == 0) r = sy_msg(msg, "cannot write file '%s'.", in.path);
  if (r < 0) return -1;
  r = f->run(msg, f->filter, kFilterNames[code], in.path, memory, length);
  if (r < 0 && code != OPTXF_AUTO && (f->retry_undecodable || r != OPTXF_NOT_DECODED)) {
    msg[0] = 0;
    r = f->run(msg, f->filter, kFilterNames[OPTXF_AUTO], in.path, memory, length);
  }
  return r;
}

// The format code a filter is told: the field's, or for text filter 1 the
// document file name's (AUTO when unknown). Only a LOCAL reference has a
// file name of its own; any other value reaches the filter as the private
// file, whose name has no extension.
int told_code(char* msg, const T_OPTXF_FILTER* f, int code, int ref_type, int path_rule, const char* path_arg,
              const char* const* values, const int32_t* lengths, int32_t n_field, const char* input,
              int32_t input_size, int* told) {
  *told = code;
  if (!f->format_of_file_name) return 0;
  *told = OPTXF_AUTO;
  if ((ref_type & REF_KIND_MASK) != REF_LOCAL) return 0;
  char buffer[REF_PATH_SIZE];
  char* path = nullptr;
  int32_t offset = -1, part = -1;
  int r = opref_file_path(msg, f->ref, ref_type, path_rule, path_arg, values, lengths, n_field, input, input_size,
                          buffer, sizeof buffer, &path, &offset, &part);
  if (r < 0) return r == -3 ? -3 : OPTXF_NOT_DECODED;
  int by_name = optxf_format_of_extension(path);
  if (by_name >= 0) *told = by_name;
  return 0;
}

// A value that could not be decoded: one warning, and the failure kept
// with its message so that no caller takes it for an empty document.
int not_decoded(char* msg, int ref_type, const char* input, int32_t input_size, const char* hint) {
  if (msg[0] != 0) {
    write_log_line_tagged(LOG_WARNING, "Warning: %s\n", msg);
    return OPTXF_NOT_DECODED;
  }
  char value[SY_SHORT_NAME_SIZE * 2];
  const char* shown = "---";
  if ((ref_type & REF_KIND_MASK) == REF_LOCAL && input != nullptr && input_size > 0) {
    // The value of a LOCAL reference is a file name, never document bytes.
    snprintf(value, sizeof value, "%.*s", input_size < (int)sizeof value - 1 ? (int)input_size : (int)sizeof value - 1,
             input);
    shown = value;
  } else if (hint != nullptr && hint[0] != 0) {
    shown = hint;
  }
  char name[SY_SHORT_NAME_SIZE];
  sy_shorten_name(name, sizeof name, shown);
  write_log_line_tagged(LOG_WARNING, "Warning: failed to decode '%s'.\n", name);
  sy_msg(msg, "failed to decode '%s'.", name);
  return OPTXF_NOT_DECODED;
}

}  // namespace

int optxf_format_of_extension(const char* name) {
  if (name == nullptr || strlen(name) <= 3) return -1;
  const char* dot = strrchr(name, '.');
  if (dot == nullptr) return -1;
  static const struct {
    const char* ext;
    int code;
  } kExtensions[] = {{".TXT", 10}, {".HWP", 3},  {".DOC", 4}, {".XLS", 5}, {".PPT", 6},  {".PDF", 7},
                     {".MP3", 9},  {".HTML", 2}, {".HTM", 2}, {".HWD", 8}, {".IWD", 8}, {".RTF", 11}};
  for (const auto& e : kExtensions)
    if (strcasecmp(dot, e.ext) == 0) return e.code;
  return -1;
}

const char* optxf_filter_name(int code) {
  return code >= 1 && code <= OPTXF_LAST_FILTERED_CODE ? kFilterNames[code] : nullptr;
}

int optxf_html_to_text(char* msg, C_HTML_FILTER_MODULE* html, const char* data, int32_t size, void** memory,
                       const char** text, int32_t* length) {
  *memory = nullptr;
  *text = "";
  *length = 0;
  if (size < 0 || size > 0x7fffffff - 32) return sy_msg(msg, "insufficient working memory %d (C4853).", 0x7fffffff) - 1;
  char* out = (char*)heap_alloc((size_t)size + 32);
  if (out == nullptr) return sy_msg(msg, "insufficient working memory %d (C4853).", (int)size + 32) - 1;
  int capacity = (int)size + 31;
  int n = 0;
  int r = mod_html_to_text(msg, html, out, capacity, &n, data, (int)size);
  if (r < 0) {
    sfile_mem_free(wsp_heap(), out);
    return r;
  }
  // A positive result counts as success too: the output is handed out as
  // the filter wrote it, so it is never freed first.
  *memory = out;
  *text = out;
  *length = n < 0 ? 0 : n > capacity ? capacity : n;
  return 0;
}

int optxf_convert(char* msg, const T_OPTXF_FILTER* f, int format, int ref_type, int path_rule, const char* path_arg,
                  const char* const* values, const int32_t* lengths, int32_t n_field, const char* file_name_hint,
                  const char* input, int32_t input_size, void** memory, const char** text, int32_t* length) {
  msg[0] = 0;
  *memory = nullptr;
  *text = "";
  *length = 0;
  if (input == nullptr || input_size <= 0) return 0;
  int code = format & 0x3F;
  int kind = ref_type & REF_KIND_MASK;
  bool filtered = code != 0 && code <= OPTXF_LAST_FILTERED_CODE;
  if (kind == REF_PLAIN && !filtered) {
    // Nothing to convert, or no filter for the code: the value as it is.
    *text = input;
    *length = input_size;
    return 0;
  }
  const char* data = input;
  int32_t size = input_size;
  char* fetched = nullptr;
  int r = 0;
  if (kind != REF_PLAIN) {
    if (f->ref == nullptr) return sy_msg(msg, "kernel not initialized.");
    r = opref_fetch_data(msg, f->ref, ref_type, path_rule, path_arg, values, lengths, n_field, input, input_size,
                         &fetched, &size);
    if (r < 0) r = r == -3 ? -3 : OPTXF_NOT_DECODED;
    data = fetched;
  }
  int told = code;
  if (r == 0 && filtered)
    r = told_code(msg, f, code, ref_type, path_rule, path_arg, values, lengths, n_field, input, input_size, &told);
  void* out = nullptr;
  int32_t out_length = 0;
  if (r == 0 && (data == nullptr || size <= 0)) {
    // A referenced document without bytes has no text.
  } else if (r == 0 && !filtered) {
    // The referenced bytes unchanged, in memory of the caller's.
    out = heap_alloc((size_t)size + 1);
    if (out == nullptr) r = sy_msg(msg, "insufficient working memory %d (C4857).", (int)size + 1) - 1;
    else memcpy(out, data, (size_t)size), out_length = size;
  } else if (r == 0 && code == 2 && !(f->format_of_file_name && kind == REF_LOCAL)) {
    const char* t = nullptr;
    r = optxf_html_to_text(msg, f->html, data, size, &out, &t, &out_length);
  } else if (r == 0) {
    r = filter_bytes(msg, f, told, data, size, &out, &out_length);
  }
  if (fetched != nullptr) opref_free_data(f->ref, ref_type, fetched);
  if (r < 0) {
    sfile_mem_free(wsp_heap(), out);
    if (r == OPTXF_NOT_DECODED) return not_decoded(msg, ref_type, input, input_size, file_name_hint);
    return r;
  }
  *memory = out;
  *text = out != nullptr ? (const char*)out : "";
  *length = out != nullptr ? out_length : 0;
  return 0;
}

int T_OPTXF_TEMP_FILE::create(char* msg, int* fd) {
  if (bop_create_temp_file(msg, path, sizeof path, fd) == 0) return 0;
  path[0] = 0;
  return -1;
}

T_OPTXF_TEMP_FILE::~T_OPTXF_TEMP_FILE() {
  if (path[0] != 0) unlink(path);
}

void optxf_release_text(void* memory) {
  if (memory != nullptr) sfile_mem_free(wsp_heap(), memory);
}
