// Parsing and checks of the volume configuration file.
#include "src-ts/ts-vconf.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src-ts/ts-conf-token.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {
// Turns a configuration text, from a file or from memory, into a checked C_VOLUME_CONF. Both entry
// points set the defaults, open a token source and pass it to parse_and_check, which gathers the
// values in a Parser and copies them to the record only after the whole text has parsed and every
// device path has proved readable. The helpers share the token source and its line number through
// the Parser, and a negative result goes straight up with its message. A filled record is released
// by vconf_finalize, and two records can be compared for common directories.
struct Parser {
  T_CONF_SRC src;
  const char* path;
  // Syntax errors are reported under path; base names the file when a well-formed entry is refused
  // or a required one is absent.
  const char* base;
  int line = 1;
  std::vector<std::string> vol, log, tmp;
  int32_t zero_kb = 16384;
  int page_checksums = 1;
};

// The next token; end of file is an error wherever a token is needed.
int next(char* msg, Parser* p, char* text, int* kind) {
  int length, offset;
  int r = read_conf_token(&p->src, text, &length, kind, &p->line, &offset);
  if (r == CONF_TK_END) return sy_msg(msg, "(%s:%d) unexpected end-of-file.", p->path, p->line);
  if (r < 0) return sy_msg(msg, "(%s:%d) token too long.", p->path, p->line);
  return 0;
}

// A device value: a string token, or the rest of the line after blanks.
int device_value(char* msg, Parser* p, std::string* out) {
  // The kind is only peeked at, because an unquoted path must be read raw and not as tokens.
  if (conf_next_token_kind_is(&p->src, CONF_TK_STRING)) {
    char text[CONF_TOKEN_SIZE];
    int kind;
    if (next(msg, p, text, &kind) < 0) return -1;
    if (kind != CONF_TK_STRING) return sy_msg(msg, "(%s:%d) '%s' misplaced (a string expected).", p->path, p->line, text);
    *out = text;
    return 0;
  }
  T_CONF_SRC* s = &p->src;
  while (s->pos < s->size && (s->data[s->pos] == ' ' || s->data[s->pos] == '\t')) s->pos++;
  // The raw scan runs to the newline, so inner blanks stay: /data/vol1 log with trailing blanks or
  // a carriage return gives "/data/vol1 log". A comment mark on the line would become part of the
  // path too.
  size_t start = s->pos;
  while (s->pos < s->size && s->data[s->pos] != '\n') s->pos++;
  size_t end = s->pos;
  // The newline is consumed here and not by the tokenizer, so the line number is advanced by hand;
  // otherwise later messages would name too low a line.
  if (s->pos < s->size) {
    s->pos++;
    p->line++;
  }
  while (end > start && (s->data[end - 1] == '\r' || s->data[end - 1] == ' ' || s->data[end - 1] == '\t')) end--;
  if (end == start) return sy_msg(msg, "(%s:%d) unexpected end-of-file.", p->path, p->line);
  out->assign(s->data + start, end - start);
  return 0;
}

int add_device(char* msg, Parser* p, std::vector<std::string>* list, const char* what) {
  std::string v;
  if (device_value(msg, p, &v) < 0) return -1;
  // With 64 entries held, the 65th is refused.
  if (list->size() >= VCONF_MAX_DEVICES) return sy_msg(msg, "(%s:%d) too many %s devices.", p->base, p->line, what);
  list->push_back(v);
  return 0;
}

int size_value(char* msg, Parser* p) {
  char text[CONF_TOKEN_SIZE];
  int kind;
  if (next(msg, p, text, &kind) < 0) return -1;
  if (kind != CONF_TK_INTEGER) return sy_msg(msg, "(%s:%d) '%s' misplaced (a number expected).", p->path, p->line, text);
  // The digits are taken up to the clamp's ceiling, so that no number of
  // any length overflows on its way to kilobytes.
  long long n = 0;
  for (const char* d = text; *d >= '0' && *d <= '9'; d++) {
    n = n * 10 + (*d - '0');
    // Stopping just above INT32_MAX keeps n far inside long long and still leaves it large enough
    // to be recognised as too big below.
    if (n > INT32_MAX) break;
  }
  if (next(msg, p, text, &kind) < 0) return -1;
  if (kind != CONF_TK_IDENT) return sy_msg(msg, "(%s:%d) '%s' misplaced (a symbol expected).", p->path, p->line, text);
  long long unit;
  if (!strcasecmp(text, "GB")) unit = 1048576;
  else if (!strcasecmp(text, "MB")) unit = 1024;
  else if (!strcasecmp(text, "KB")) unit = 1;
  else return sy_msg(msg, "(%s:%d) unknown unit.", p->base, p->line);
  // Dividing the ceiling avoids an overflow in the product. 16 MB gives 16 * 1024 = 16384; 3000 GB
  // is above 2147483647 / 1048576 = 2047 and becomes INT32_MAX, which parse_and_check later cuts
  // to 409600.
  p->zero_kb = n > INT32_MAX / unit ? INT32_MAX : (int32_t)(n * unit);
  return 0;
}

int yes_no_value(char* msg, Parser* p, int* out) {
  char text[CONF_TOKEN_SIZE];
  int kind;
  if (next(msg, p, text, &kind) < 0) return -1;
  if (kind == CONF_TK_IDENT && !strcasecmp(text, "YES")) *out = 1;
  else if (kind == CONF_TK_IDENT && !strcasecmp(text, "NO")) *out = 0;
  else return sy_msg(msg, "(%s:%d) '%s' misplaced (YES or NO expected).", p->path, p->line, text);
  return 0;
}

// Reads key, equals sign and value until the source is used up. An empty text passes here and is
// refused by parse_and_check for want of a VOLUME_DEVICE.
int parse(char* msg, Parser* p) {
  while (!conf_at_end(&p->src)) {
    char key[CONF_TOKEN_SIZE], text[CONF_TOKEN_SIZE];
    int kind;
    if (next(msg, p, key, &kind) < 0) return -1;
    if (kind != CONF_TK_IDENT) return sy_msg(msg, "(%s:%d) '%s' misplaced (a symbol expected).", p->path, p->line, key);
    if (next(msg, p, text, &kind) < 0) return -1;
    if (strcmp(text, "=") != 0)
      return sy_msg(msg, "(%s:%d) '%s' expected in place of '%s'.", p->path, p->line, "=", text);
    int r;
    // A repeated device key appends to its list, while a repeated size or checksum key overwrites
    // the value, so the last one counts.
    if (!strcasecmp(key, "VOLUME_DEVICE")) r = add_device(msg, p, &p->vol, "volume");
    else if (!strcasecmp(key, "LOG_DEVICE")) r = add_device(msg, p, &p->log, "log");
    else if (!strcasecmp(key, "TEMP_DEVICE")) r = add_device(msg, p, &p->tmp, "temp");
    else if (!strcasecmp(key, "ZERO_SEGMENT_SIZE")) r = size_value(msg, p);
    else if (!strcasecmp(key, "PAGE_CHECKSUM")) r = yes_no_value(msg, p, &p->page_checksums);
    else r = sy_msg(msg, "(%s:%d) unknown keyword '%s'.", p->base, p->line, key);
    if (r < 0) return -1;
  }
  return 0;
}

char** copy_list(const std::vector<std::string>& v) {
  // The extra slot keeps an empty list from asking for zero bytes, which may return null, so a
  // null result means only that memory ran out. It also leaves a null pointer at the end of the
  // array.
  char** a = (char**)calloc(v.size() + 1, sizeof(char*));
  if (!a) return nullptr;
  for (size_t i = 0; i < v.size(); i++) {
    a[i] = strdup(v[i].c_str());
    if (!a[i]) {
      for (size_t j = 0; j < i; j++) free(a[j]);
      free(a);
      return nullptr;
    }
  }
  return a;
}

void free_list(char** a, int n) {
  if (!a) return;
  for (int i = 0; i < n; i++) free(a[i]);
  free(a);
}
}  // namespace

// Parses p->src (named by p->path) into conf and checks the result.
static int parse_and_check(char* msg, C_VOLUME_CONF* conf, Parser& p) {
  if (parse(msg, &p) < 0) return -1;
  if (p.vol.empty()) return sy_msg(msg, "(%s) 'VOLUME_DEVICE' not specified.", p.base);
  if (p.log.empty()) return sy_msg(msg, "(%s) 'LOG_DEVICE' not specified.", p.base);
  for (auto* list : {&p.vol, &p.log, &p.tmp})
    for (const std::string& d : *list)
      if (access(d.c_str(), R_OK) != 0) return sy_msg(msg, "%s: cannot access '%s'.", p.base, d.c_str());
  // Each list's count is set with it, so that a failure frees exactly
  // what was copied.
  conf->volume_devices = copy_list(p.vol);
  if (!conf->volume_devices) return sy_msg(msg, "insufficient working memory (C495).");
  conf->volume_device_count = (int)p.vol.size();
  conf->log_devices = copy_list(p.log);
  if (!conf->log_devices) {
    // Frees the volume list, whose count is already set, and zeroes the whole record, defaults
    // included.
    vconf_finalize(conf);
    return sy_msg(msg, "insufficient working memory (C496).");
  }
  conf->log_device_count = (int)p.log.size();
  conf->temp_devices = copy_list(p.tmp);
  if (!conf->temp_devices) {
    vconf_finalize(conf);
    return sy_msg(msg, "insufficient working memory (C497).");
  }
  conf->temp_device_count = (int)p.tmp.size();
  int32_t kb = p.zero_kb;
  // 1 MB arrives as 1024 and is raised to 4096; 1 GB arrives as 1048576 and is cut to 409600.
  conf->zero_segment_kb = kb < 4096 ? 4096 : kb > 409600 ? 409600 : kb;
  conf->page_checksums = p.page_checksums;
  return 0;
}

int vconf_init(char* msg, C_VOLUME_CONF* conf, const char* path) {
  // Cleared before the first possible failure, so that vconf_finalize finds null lists and zero
  // counts if nothing was copied.
  memset(conf, 0, sizeof *conf);
  conf->zero_segment_kb = 16384;
  conf->page_checksums = 1;
  if (!path || !path[0]) return sy_msg(msg, "volume conf file not given.");
  Parser p;
  p.path = path;
  p.base = sy_path_base_name(path);
  char inner[SY_MSG_SIZE];
  // The opener's own message goes to a scratch buffer, since the caller gets the one below and the
  // distinct result -5.
  if (conf_src_open_file(inner, &p.src, path) < 0) {
    sy_msg(msg, "cannot open file '%s'.", path);
    return -5;
  }
  int r = parse_and_check(msg, conf, p);
  conf_src_close(&p.src);
  return r;
}

int vconf_init_text(char* msg, C_VOLUME_CONF* conf, const char* name, const char* text, size_t size) {
  memset(conf, 0, sizeof *conf);
  conf->zero_segment_kb = 16384;
  conf->page_checksums = 1;
  Parser p;
  p.path = name;
  p.base = sy_path_base_name(name);
  conf_src_from_text(&p.src, text, size);
  int r = parse_and_check(msg, conf, p);
  conf_src_close(&p.src);
  return r;
}

void vconf_finalize(C_VOLUME_CONF* conf) {
  free_list(conf->volume_devices, conf->volume_device_count);
  free_list(conf->log_devices, conf->log_device_count);
  free_list(conf->temp_devices, conf->temp_device_count);
  // A second call then finds null arrays, which free_list skips.
  memset(conf, 0, sizeof *conf);
}

static void real_paths(const C_VOLUME_CONF* c, std::vector<std::string>* out) {
  char* const* lists[] = {c->volume_devices, c->log_devices, c->temp_devices};
  int counts[] = {c->volume_device_count, c->log_device_count, c->temp_device_count};
  for (int k = 0; k < 3; k++)
    for (int i = 0; i < counts[k]; i++) {
      char real[PATH_MAX];
      // A path that cannot be resolved is compared as it was written.
      out->push_back(realpath(lists[k][i], real) ? std::string(real) : std::string(lists[k][i]));
    }
}

// Kinds are not kept apart: a log directory of a that is a volume directory of b counts as shared,
// and so does a common temporary directory.
int vconf_devices_shared(const C_VOLUME_CONF* a, const C_VOLUME_CONF* b) {
  std::vector<std::string> ra, rb;
  real_paths(a, &ra);
  real_paths(b, &rb);
  for (const std::string& x : ra)
    for (const std::string& y : rb)
      if (x == y) return -1;
  return 0;
}
