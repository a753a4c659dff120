// The reference adapter.
#include "src-ts/ts-mod-ref.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod.h"
#include "src-ts/ts-opref-kind.h"
#include "sys/sy-dl.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Turns reference values into file paths and into the bytes behind them, through libraries loaded
// on demand. A fetch picks the type's handler, splits off an optional offset and length, builds
// the path by its rule, opens the file below its folder where one applies and has the module read
// it. Callers share the handler table, which loading changes under the adapter's lock; user path
// functions sit in a second table with its own lock. mod_ref_init must come first, and
// mod_ref_free only after the last call and the last opref_free_data.
const int kUserFirst = 12;
// Longest file name of a user path module, without the closing NUL; path_module sizes its copy by
// it.
const int kNameMax = 127;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Null pointers are the state "no handler loaded" that opref_select_handler tests, so this serves
// the first setup, a failed load and the final release alike.
void clear_type(C_REF_MODULE* r, int t) {
  r->create[t] = nullptr;
  r->destroy[t] = nullptr;
  r->size[t] = nullptr;
  r->read[t] = nullptr;
}

// Under the adapter's lock.
int load_reference_module(char* msg, C_REF_MODULE* r) {
  void* lib;
  int opened = mod_open_library(r->data_location, REF_MODULE_FILE, &lib);
  if (opened == MOD_NOT_INSTALLED)
    return sy_msg(msg, "reference module (%s) not installed.", REF_MODULE_FILE);
  if (opened == MOD_CORRUPTED)
    return sy_msg(msg, "reference module (%s) corrupted '%s' (C27481)", REF_MODULE_FILE, "");
  // The two fast entries are optional (false): a module without them still loads, and the readers
  // test these pointers before use.
  const T_MOD_ENTRY entries[] = {
      {"create_data_for_local_file", (void**)&r->create[REF_LOCAL], true},
      {"destroy_data_for_local_file", (void**)&r->destroy[REF_LOCAL], true},
      {"get_local_file_size", (void**)&r->size[REF_LOCAL], true},
      {"read_data_from_local_file", (void**)&r->read[REF_LOCAL], true},
      {"fast_create_data_for_local_file", (void**)&r->fast_create, false},
      {"fast_read_data_from_local_file", (void**)&r->fast_read, false},
  };
  int missing = mod_bind_entries(lib, entries, 6);
  if (missing >= 0) {
    if (missing == 0) write_log_line(LOG_ERROR, "Error: %s\n", "");
    // Entries found before the missing one may already be in the handler table and would point
    // into a closed library, so they are cleared with it.
    sy_dl_close(lib);
    clear_type(r, REF_LOCAL);
    r->fast_create = nullptr;
    r->fast_read = nullptr;
    return sy_msg(msg, "reference module (%s) corrupted (%s).", REF_MODULE_FILE,
                  entries[missing].name);
  }
  r->libraries[0] = lib;
  return 0;
}

// Maps numbered functions to the types 12 to 15: for i = 2, user_defined_create_2 and
// user_defined_destroy_2 become the handler of type 14. These types get no size or read entry, so
// opref_data_size and opref_read_data refuse them.
int load_user_module(char* msg, C_REF_MODULE* r) {
  void* lib;
  int opened = mod_open_library(r->data_location, REF_USER_MODULE_FILE, &lib);
  if (opened == MOD_NOT_INSTALLED)
    return sy_msg(msg, "user reference module (%s) not installed.", REF_USER_MODULE_FILE);
  if (opened == MOD_CORRUPTED)
    return sy_msg(msg, "user reference module (%s) corrupted.", REF_USER_MODULE_FILE);
  bool any_create = false, any_destroy = false;
  for (int i = 0; i < 4; i++) {
    char name[40];
    snprintf(name, sizeof name, "user_defined_create_%d", i);
    r->create[kUserFirst + i] = (T_REF_CREATE)sy_dl_entry(lib, name);
    snprintf(name, sizeof name, "user_defined_destroy_%d", i);
    r->destroy[kUserFirst + i] = (T_REF_DESTROY)sy_dl_entry(lib, name);
    any_create = any_create || r->create[kUserFirst + i];
    any_destroy = any_destroy || r->destroy[kUserFirst + i];
  }
  if (!any_create || !any_destroy) {
    // The loop has already stored what it found; those pointers must go before the library that
    // holds them does.
    for (int i = 0; i < 4; i++) clear_type(r, kUserFirst + i);
    sy_dl_close(lib);
    return sy_msg(msg, any_create ? "no user-defined 'destroy' function in %s."
                                  : "no user-defined 'create' function in %s.",
                  REF_USER_MODULE_FILE);
  }
  r->libraries[1] = lib;
  return 0;
}

// The index of the path module that arg names, loading it when needed;
// -1 with a message.
int path_module(char* msg, C_PATH_MODULE_TABLE* t, const char* arg) {
  // Held through the search and the load, so two threads that need the same new module cannot both
  // open it or fill the same slot.
  std::lock_guard<std::mutex> hold(t->lock);
  for (int i = 0; i < t->count; i++)
    if (strncmp(arg, t->names[i], (size_t)t->name_lengths[i]) == 0 && arg[t->name_lengths[i]] == ' ')
      return i;
  const char* blank = strchr(arg, ' ');
  char shown[SY_SHORT_NAME_SIZE];
  sy_shorten_name(shown, sizeof shown, arg);
  // The argument is a file name, one blank and a function name. For "libp.so make" the blank is at
  // 7, so n is 7 and the function is "make"; everything after the first blank belongs to the
  // function's name.
  if (!blank || !blank[1]) return sy_msg(msg, "no function named in '%s'.", shown);
  int n = (int)(blank - arg);
  if (n > kNameMax) return sy_msg(msg, "user path module name too long (%d).", n);
  if (t->count == REF_PATH_MODULES)
    return sy_msg(msg, "too many user path modules (%d).", REF_PATH_MODULES);
  char file[kNameMax + 1];
  memcpy(file, arg, (size_t)n);
  file[n] = 0;
  // The name comes from a table's rule, so it must be a plain file name of
  // the data location, never a path that leaves it.
  if (strchr(file, '/') || strcmp(file, ".") == 0 || strcmp(file, "..") == 0)
    return sy_msg(msg, "cannot find '%s'.", shown);
  // This joined path only serves the messages; the library is opened from the data location and
  // the bare file name.
  char path[MOD_PATH_SIZE];
  snprintf(path, sizeof path, "%s/%s", t->data_location ? t->data_location : "", file);
  sy_shorten_name(shown, sizeof shown, path);
  void* lib;
  int opened = mod_open_library(t->data_location, file, &lib);
  if (opened == MOD_NOT_INSTALLED) return sy_msg(msg, "cannot find '%s'.", shown);
  if (opened == MOD_CORRUPTED) return sy_msg(msg, "'%s' corrupted.", shown);
  T_REF_PATH_FUNCTION fn = (T_REF_PATH_FUNCTION)sy_dl_entry(lib, blank + 1);
  if (!fn) {
    sy_dl_close(lib);
    return sy_msg(msg, "cannot resolve a function named '%s'.", blank + 1);
  }
  // The table needs its own copy of the name, with its NUL, because file is a local buffer. The
  // copy lives until mod_ref_free finalises the block list.
  char* kept = (char*)sy_mbl_alloc(&t->memory, n + 1);
  if (!kept) {
    sy_dl_close(lib);
    return sy_msg(msg, "Insufficient working memory %d (C5141).", n + 1);
  }
  memcpy(kept, file, (size_t)n + 1);
  int i = t->count;
  t->names[i] = kept;
  t->name_lengths[i] = n;
  t->libraries[i] = lib;
  t->functions[i] = fn;
  // The count goes up only once the slot is complete, so a failure further up leaves the table as
  // it was. A filled slot is not written again, which lets build_path use its function after the
  // lock is released.
  t->count = i + 1;
  return i;
}

// Reads one decimal of a PART value at *at; -3 with the message.
int read_decimal(char* msg, const char* value, int32_t n, int32_t* at, int32_t* number) {
  while (*at < n && is_blank(value[*at])) (*at)++;
  char word[64];
  int k = 0;
  while (*at < n && !is_blank(value[*at]) && k < 63) word[k++] = value[(*at)++];
  word[k] = 0;
  // Reached when the value ends too early: "100" gives an offset but no length, and the second
  // call stops here with *at at 3.
  if (k == 0) {
    char shown[SY_SHORT_NAME_SIZE];
    char copy[REF_PATH_SIZE];
    snprintf(copy, sizeof copy, "%.*s", (int)n, value);
    sy_msg(msg, "a decimal expected in a reference (%s:%d).",
           sy_shorten_name(shown, sizeof shown, copy), *at);
    return -3;
  }
  // v is at most INT32_MAX before each step, so v * 10 + 9 fits 64 bits. "2147483647" passes;
  // "2147483648" goes over the limit at its last digit. A minus sign is no digit, so a parsed
  // number is never negative and cannot be confused with the -1 that split_value sets without
  // PART.
  int64_t v = 0;
  for (int i = 0; i < k; i++) {
    // A number the 32-bit offsets and lengths cannot hold is as bad as a
    // letter.
    if (word[i] < '0' || word[i] > '9' || (v = v * 10 + (word[i] - '0')) > INT32_MAX) {
      sy_msg(msg, "invalid decimal '%s'.", word);
      return -3;
    }
  }
  *number = (int32_t)v;
  return 0;
}

// The path part and, for a PREFIX path, its folder; 0 or negative.
int split_value(char* msg, int ref_type, const char* input, int32_t input_size, const char** part,
                int32_t* part_len, int32_t* offset, int32_t* length) {
  *offset = -1;
  *length = -1;
  *part = input ? input : "";
  *part_len = input ? input_size : 0;
  // part is both source and result: the call gets its present value as the text to parse and then
  // moves it past the two numbers.
  if (ref_type & REF_PART)
    return opref_parse_decimals(msg, *part, *part_len, offset, length, part, part_len);
  return 0;
}

// A path part that a PREFIX folder must keep inside itself: no "..".
int check_below(char* msg, const char* part, int32_t n) {
  // Compares whole names between slashes: "a/../b" is refused at its second name, while "a..b"
  // passes as one name of four characters. A NUL inside a name is refused too, as it would end the
  // C path earlier than the length that was checked.
  int32_t i = 0;
  while (i < n) {
    int32_t j = i;
    while (j < n && part[j] != '/') j++;
    if ((j - i == 2 && part[i] == '.' && part[i + 1] == '.') || memchr(part + i, 0, (size_t)(j - i))) {
      char copy[REF_PATH_SIZE], shown[SY_SHORT_NAME_SIZE];
      snprintf(copy, sizeof copy, "%.*s", (int)n, part);
      return sy_msg(msg, "reference '%s' leaves its folder.", sy_shorten_name(shown, sizeof shown, copy));
    }
    i = j + 1;
  }
  return 0;
}

// Writes a NUL-ended path in one of three ways: folder, slash and part for PREFIX; the text of a
// user function for USERDEF, which sees the record's field values and not the part; otherwise the
// part alone.
int build_path(char* msg, C_REF_MODULE* r, int ref_type, int path_rule, const char* path_arg,
               const char* const* values, const int32_t* lengths, int32_t n_field, const char* part,
               int32_t part_len, char* buffer, int32_t size) {
  (void)ref_type;
  if (path_rule == REF_RULE_PREFIX) {
    int32_t arg_len = path_arg ? (int32_t)strlen(path_arg) : 0;
    // The 2 stands for the slash and the NUL: "/img" (4) and "a/b.jpg" (7) need 13 bytes.
    if (size < arg_len + part_len + 2) return sy_msg(msg, "file path too long (%d,%d).", arg_len, part_len);
    if (check_below(msg, part, part_len) < 0) return -1;
    memcpy(buffer, path_arg, (size_t)arg_len);
    buffer[arg_len] = '/';
    memcpy(buffer + arg_len + 1, part, (size_t)part_len);
    buffer[arg_len + 1 + part_len] = 0;
    return 0;
  }
  if (path_rule == REF_RULE_USERDEF) {
    // The user function is not told the buffer's size and may fill REF_PATH_SIZE bytes, so a
    // smaller buffer is refused before the call.
    if (size < REF_PATH_SIZE) return sy_msg(msg, "file path too long (%d).", size);
    int i = path_module(msg, &r->paths, path_arg ? path_arg : "");
    if (i < 0) return -1;
    buffer[0] = 0;
    int rc = r->paths.functions[i](msg, values, lengths, n_field, buffer);
    // Bounds the string for the code that reads it next, even if the function filled the buffer
    // without ending it.
    buffer[REF_PATH_SIZE - 1] = 0;
    return rc < 0 ? rc : 0;
  }
  if (size < part_len + 1) return sy_msg(msg, "file path too long (%d).", part_len);
  memcpy(buffer, part, (size_t)part_len);
  buffer[part_len] = 0;
  return 0;
}


// Opens a LOCAL reference's file inside the folder it is confined to: its
// PREFIX folder, or LOCAL_REFERENCE_ROOT for a path without the rule. 0
// with fd -1 when no folder applies, 0 with the open file, or -1.
int open_confined(char* msg, int ref_type, int path_rule, const char* path_arg, const char* part,
                  int32_t part_len, const char* path, int* fd) {
  *fd = -1;
  // For other types the path is the handler's own matter, so no file is opened here and fd stays
  // -1.
  if ((ref_type & REF_KIND_MASK) != REF_LOCAL) return 0;
  if (path_rule == REF_RULE_PREFIX) return opref_open_below(msg, path_arg, part, part_len, fd);
  // A USERDEF path comes this way too: only PREFIX brings its own folder, so any other LOCAL path
  // is held to the configured root.
  const char* root = conf_live(ts_conf()->local_reference_root);
  if (!root || !*root) return 0;
  size_t n = strlen(root);
  while (n > 1 && root[n - 1] == '/') n--;
  // The character after the root must be a slash, or a sibling with the same beginning would
  // match. With root "/data/" n becomes 5: "/data/a.txt" passes and leaves "a.txt" as the relative
  // name, "/database/a.txt" does not.
  if (strncmp(path, root, n) != 0 || path[n] != '/') {
    char shown[SY_SHORT_NAME_SIZE];
    return sy_msg(msg, "reference '%s' leaves its folder.", sy_shorten_name(shown, sizeof shown, path));
  }
  // The trimmed root has no NUL at n, so it needs a string of its own to be opened.
  std::string folder(root, n);
  return opref_open_below(msg, folder.c_str(), path + n + 1, (int32_t)strlen(path + n + 1), fd);
}
}  // namespace

// Must run before any other call on the adapter. It loads no library, and it keeps data_location
// as a pointer, so the caller's string must outlive the adapter.
int mod_ref_init(char* msg, C_REF_MODULE* r, const char* data_location, C_PAGE_HEAP* heap) {
  r->libraries[0] = r->libraries[1] = nullptr;
  for (int t = 0; t < 16; t++) clear_type(r, t);
  r->fast_create = nullptr;
  r->fast_read = nullptr;
  r->data_location = data_location;
  C_PATH_MODULE_TABLE* p = &r->paths;
  p->data_location = data_location;
  p->count = 0;
  if (sy_mbl_init(&p->memory, 2, 4096, heap) < 0)
    return sy_msg(msg, "cannot allocate %d bytes (C6881).", 2 * 4096);
  return 0;
}

// Fetched bytes must be given back before this: once the destroy entries are null, opref_free_data
// does nothing. It does not take the path table's lock, so no path may still be under
// construction. With the count at 0 the names in the finalised block list are no longer reached.
void mod_ref_free(C_REF_MODULE* r) {
  std::lock_guard<std::mutex> hold(r->lock);
  for (void*& lib : r->libraries) {
    sy_dl_close(lib);
    lib = nullptr;
  }
  for (int t = 0; t < 16; t++) clear_type(r, t);
  C_PATH_MODULE_TABLE* p = &r->paths;
  for (int i = 0; i < p->count; i++) sy_dl_close(p->libraries[i]);
  p->count = 0;
  sy_mbl_finalize(&p->memory);
}

int opref_select_handler(char* msg, C_REF_MODULE* r, int ref_type) {
  int t = ref_type & REF_KIND_MASK;
  // Covers both the test and the load, so requests for the same type cannot load it at the same
  // time. It ends with this function, before the callers use the entries.
  std::lock_guard<std::mutex> hold(r->lock);
  if (r->create[t] && r->destroy[t]) return 0;
  if (t == REF_LOCAL) return load_reference_module(msg, r);
  // Succeeds without a handler, since no library is loaded for this type here; functions that need
  // an entry test for it themselves.
  if (t == REF_REMOTE) return 0;
  if (t >= kUserFirst) return load_user_module(msg, r);
  return sy_msg(msg, "unknown locator %d (C5258).", ref_type);
}

// For "100 50 /d/a.txt" (15 bytes) the offset is 100, the length 50, and the path starts at 7 with
// length 8. Only blanks before the path are skipped, so blanks inside or after it stay part of the
// name. The path points into value and is not NUL-ended.
int opref_parse_decimals(char* msg, const char* value, int32_t n, int32_t* offset, int32_t* length,
                         const char** path, int32_t* path_len) {
  int32_t at = 0;
  if (read_decimal(msg, value, n, &at, offset) < 0) return -3;
  if (read_decimal(msg, value, n, &at, length) < 0) return -3;
  while (at < n && is_blank(value[at])) at++;
  *path = value + at;
  *path_len = n - at;
  return 0;
}

// Only builds the path and opens nothing. path_out, when given, receives the caller's own buffer,
// so there is nothing to free. The handler is selected first, so an unknown type fails before the
// value is parsed.
int opref_file_path(char* msg, C_REF_MODULE* r, int ref_type, int path_rule, const char* path_arg,
                    const char* const* values, const int32_t* lengths, int32_t n_field,
                    const char* input, int32_t input_size, char* buffer, int32_t size,
                    char** path_out, int32_t* offset, int32_t* length) {
  int rc = opref_select_handler(msg, r, ref_type);
  if (rc < 0) return rc;
  const char* part;
  int32_t part_len;
  rc = split_value(msg, ref_type, input, input_size, &part, &part_len, offset, length);
  if (rc < 0) return rc;
  rc = build_path(msg, r, ref_type, path_rule, path_arg, values, lengths, n_field, part, part_len,
                  buffer, size);
  if (rc < 0) return rc;
  if (path_out) *path_out = buffer;
  return 0;
}

// Walks down from root, opening each name relative to the folder opened before it. For "a/b.txt"
// it opens a as a folder, then b.txt inside it as the file. Repeated and trailing slashes are
// skipped. The caller owns the descriptor and must close it; on failure *fd stays -1.
int opref_open_below(char* msg, const char* root, const char* relative, int32_t n, int* fd) {
  *fd = -1;
  char shown[SY_SHORT_NAME_SIZE];
  int dir = open(root ? root : "", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return sy_msg(msg, "cannot open file '%s'.", sy_shorten_name(shown, sizeof shown, root ? root : ""));
  char name[REF_PATH_SIZE];
  int32_t i = 0;
  for (;;) {
    while (i < n && relative[i] == '/') i++;
    int32_t j = i;
    while (j < n && relative[j] != '/') j++;
    int32_t k = j;
    while (k < n && relative[k] == '/') k++;
    // Nothing but slashes follows, so this name is the file itself and is opened without
    // O_DIRECTORY.
    bool last = k >= n;
    if (j - i >= (int32_t)sizeof name) {
      close(dir);
      return sy_msg(msg, "file path too long (%d).", n);
    }
    memcpy(name, relative + i, (size_t)(j - i));
    name[j - i] = 0;
    if (strcmp(name, "..") == 0 || (j == i && !last)) {
      close(dir);
      snprintf(name, sizeof name, "%.*s", (int)n, relative);
      return sy_msg(msg, "reference '%s' leaves its folder.", sy_shorten_name(shown, sizeof shown, name));
    }
    if (j == i) {  // nothing after the folder: it names no file
      close(dir);
      return sy_msg(msg, "cannot open file '%s'.", sy_shorten_name(shown, sizeof shown, root));
    }
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
    int next = openat(dir, name, flags);
    // Saved at once because close may change errno.
    int error = errno;
    close(dir);
    if (next < 0) {
      snprintf(name, sizeof name, "%s/%.*s", root, (int)n, relative);
      sy_shorten_name(shown, sizeof shown, name);
      // O_NOFOLLOW makes a symbolic link fail: with ELOOP, or with ENOTDIR where O_DIRECTORY is
      // set as well. Both are reported as leaving the folder, and so is a plain file in the place
      // of a folder, which also gives ENOTDIR.
      if (error == ELOOP || error == ENOTDIR)
        return sy_msg(msg, "reference '%s' leaves its folder.", shown);
      return sy_msg(msg, "cannot open file '%s'.", shown);
    }
    if (last) {
      *fd = next;
      return 0;
    }
    // The parent is closed already, so the walk holds no more than two descriptors at once,
    // however deep the path.
    dir = next;
    i = k;
  }
}

// The outputs are set only on success, and the bytes then belong to the type's module until
// opref_free_data. A negative result is passed on as it came, so -3 still tells a malformed PART
// value from other failures.
int opref_fetch_data(char* msg, C_REF_MODULE* r, int ref_type, int path_rule, const char* path_arg,
                     const char* const* values, const int32_t* lengths, int32_t n_field,
                     const char* input, int32_t input_size, char** data, int32_t* size) {
  *data = nullptr;
  *size = 0;
  int rc = opref_select_handler(msg, r, ref_type);
  if (rc < 0) return rc;
  int t = ref_type & REF_KIND_MASK;
  // Needed although the selection succeeded: REF_REMOTE passes it without a handler.
  if (!r->create[t] || !r->destroy[t]) return sy_msg(msg, "no reader for reference type %d.", ref_type);
  const char* part;
  int32_t part_len, offset, length;
  rc = split_value(msg, ref_type, input, input_size, &part, &part_len, &offset, &length);
  if (rc < 0) return rc;
  char path[REF_PATH_SIZE];
  rc = build_path(msg, r, ref_type, path_rule, path_arg, values, lengths, n_field, part, part_len,
                  path, sizeof path);
  if (rc < 0) return rc;
  char* got = nullptr;
  int32_t got_size = 0;
  int fd;
  if (open_confined(msg, ref_type, path_rule, path_arg, part, part_len, path, &fd) < 0) return -1;
  if (fd >= 0) {
    // Opened here, inside the folder; the module reads the descriptor, so
    // nothing can swap a link in between.
    if (r->fast_create) {
      rc = r->fast_create(msg, fd, offset, length, path, &got, &got_size);
    } else {
      rc = r->create[t](msg, path, offset, length, &got, &got_size);
    }
    // The descriptor stays the adapter's: the module may read from it during the call but must
    // neither close nor keep it.
    close(fd);
  } else {
    rc = r->create[t](msg, path, offset, length, &got, &got_size);
  }
  if (rc < 0) {
    // A handler may fail after it has allocated; the caller sees only null, so the bytes must be
    // released here.
    if (got) r->destroy[t](got);
    return rc;
  }
  *data = got;
  *size = got_size;
  return 0;
}

// ref_type must be of the same kind as in the fetch, because each kind has its own destroy
// function. Null data is accepted, so callers may release after a failed fetch.
void opref_free_data(C_REF_MODULE* r, int ref_type, char* data) {
  int t = ref_type & REF_KIND_MASK;
  if (data && r->destroy[t]) r->destroy[t](data);
}

int opref_data_size(char* msg, C_REF_MODULE* r, int ref_type, const char* path, int32_t* size) {
  int rc = opref_select_handler(msg, r, ref_type);
  if (rc < 0) return rc;
  T_REF_SIZE fn = r->size[ref_type & REF_KIND_MASK];
  if (!fn) return sy_msg(msg, "no size for reference type %d.", ref_type);
  // Confined as a read is: the size of a file outside the allowed folder
  // would tell what is there. The size is the open descriptor's, so no
  // link swapped in after the check can change which file it is.
  int fd;
  // The path comes in already built, so there is no rule and no part to pass; without a rule
  // open_confined looks only at path.
  if (open_confined(msg, ref_type, REF_RULE_NONE, nullptr, nullptr, 0, path, &fd) < 0) return -1;
  if (fd >= 0) {
    struct stat st;
    int ok = fstat(fd, &st);
    close(fd);
    char shown[SY_SHORT_NAME_SIZE];
    sy_shorten_name(shown, sizeof shown, path);
    if (ok != 0) return sy_msg(msg, "cannot open file '%s'.", shown);
    // The result is 32 bits wide: a file of 2147483648 bytes is refused, as it would not fit.
    if (st.st_size > INT32_MAX)
      return sy_msg(msg, "file '%s' too large (%lld byte).", shown, (long long)st.st_size);
    *size = (int32_t)st.st_size;
    return 0;
  }
  rc = fn(msg, path, size);
  return rc < 0 ? rc : 0;
}

// Takes a finished path, offset and length, as opref_file_path gives them, and reads into the
// caller's buffer, so nothing has to be freed afterwards.
int opref_read_data(char* msg, C_REF_MODULE* r, int ref_type, const char* path, int32_t offset,
                    int32_t length, char* buffer, int32_t* size_read) {
  int rc = opref_select_handler(msg, r, ref_type);
  if (rc < 0) return rc;
  T_REF_READ fn = r->read[ref_type & REF_KIND_MASK];
  if (!fn) return sy_msg(msg, "no reader for reference type %d.", ref_type);
  int fd;
  if (open_confined(msg, ref_type, REF_RULE_NONE, nullptr, nullptr, 0, path, &fd) < 0) return -1;
  if (fd >= 0) {
    rc = r->fast_read ? r->fast_read(msg, fd, offset, length, path, buffer, size_read)
                      : fn(msg, path, offset, length, buffer, size_read);
    close(fd);
  } else {
    rc = fn(msg, path, offset, length, buffer, size_read);
  }
  return rc < 0 ? rc : 0;
}

int opref_run_program_on_value(char* msg, C_REF_MODULE* r, const char* program, int ref_type, int path_rule,
                               const char* path_arg, const char* const* values, const int32_t* lengths,
                               int32_t n_field, const char* input, int32_t input_size, uint8_t** output,
                               int* length) {
  *output = nullptr;
  *length = 0;
  if (input == nullptr || input_size <= 0) return 0;
  // A plain value is its own data and needs no module, so this case comes before the test of r and
  // works without an adapter.
  if ((ref_type & REF_KIND_MASK) == REF_PLAIN)
    return bop_run_program_on_bytes(msg, wsp_heap(), program, "dummy arg", input, input_size, output, length);
  if (r == nullptr) return sy_msg(msg, "kernel not initialized.");
  char* data = nullptr;
  int32_t size = 0;
  int rc = opref_fetch_data(msg, r, ref_type, path_rule, path_arg, values, lengths, n_field, input, input_size, &data,
                            &size);
  // Keeps -3 apart as the mark of a malformed PART value and folds every other fetch failure into
  // -2.
  if (rc < 0) rc = rc == -3 ? -3 : -2;
  else if (data == nullptr || size <= 0) rc = sy_msg(msg, "reference has no data.") - 1;
  else rc = bop_run_program_on_bytes(msg, wsp_heap(), program, "dummy arg", data, size, output, length);
  // Released only now because the program's input is read from these bytes, and on failure paths
  // as well.
  if (data != nullptr) opref_free_data(r, ref_type, data);
  return rc;
}
