// The statement parser of the configuration file and the life of the
// record: initialise, load, reconfigure, finalise.
//
//   file      := { section | statement }
//   section   := "[" language "]"
//   statement := key "=" value        (the value's form depends on the key)
//
// A reconfiguration is parsed from memory into a copy of the record and
// validated there; only when the whole text parses and validates are the
// changed settings published to the live record, one member at a time. A
// failed reconfiguration leaves the record as it was.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "src-ts/ts-conf-parse.h"
#include "src-ts/ts-conf-sched.h"
#include "sys/sy-msg.h"
#include "sys/sy-file.h"

namespace {

constexpr int kPoolBuffers = 512;
constexpr int kPoolBufferSize = 16384;

std::mutex g_reconfigure_lock;

void set_base_name(T_CONF_PARSER* p, const char* path) {
  const char* base = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  sy_shorten_name(p->base, sizeof p->base, base);
}

int parse_statements(T_CONF_PARSER* p) {
  for (;;) {
    if (conf_at_end(&p->src)) return 0;
    if (conf_peek_is(p, "[")) {
      if (conf_next(p) != 0) return -1;
      int8_t lang = 0;
      if (conf_read_language(p, &lang) != 0) return -1;
      p->lang = lang;
      if (conf_expect(p, "]") != 0) return -1;
      continue;
    }
    if (conf_next(p) != 0) return -1;
    char shown[64];
    if (p->tok_kind != CONF_TK_IDENT)
      return conf_error(p, "'%s' misplaced (a symbol expected).", conf_shown_token(p, shown, sizeof shown));
    // No key is as long as the key buffer; a longer word is an unknown key.
    const T_CONF_KEY* key = p->tok_len < CONF_KEY_SIZE ? conf_find_key(p->tok) : nullptr;
    char written[CONF_KEY_SIZE];
    sy_shorten_name(written, sizeof written, p->tok);
    conf_shown_token(p, shown, sizeof shown);
    if (conf_expect(p, "=") != 0) return -1;
    if (p->reconfigure && key && !key->reconfigurable) return sy_msg(p->msg, "'%s' not reconfigurable.", shown);
    if (!key) return conf_error(p, "unknown parameter '%s'.", shown);
    if (conf_read_key_value(p, key) != 0) return -1;
  }
}

// Puts the file's location in front of a message that lacks it (normal
// mode), or takes the location of the in-memory text away (reconfigure).
void place_message(T_CONF_PARSER* p) {
  if (!p->msg) return;
  char old[SY_MSG_SIZE];
  snprintf(old, sizeof old, "%s", p->msg);
  if (!p->reconfigure) {
    size_t bl = strlen(p->base);
    if (old[0] == '(' && strncmp(old + 1, p->base, bl) == 0) return;
    int head = snprintf(p->msg, SY_MSG_SIZE, "(%s:%d) ", p->base, p->line);
    if (head < 0 || head >= SY_MSG_SIZE) return;
    size_t room = (size_t)(SY_MSG_SIZE - head - 1), n = strlen(old);
    if (n > room) n = room;
    memcpy(p->msg + head, old, n);
    p->msg[head + (int)n] = '\0';
    return;
  }
  if (old[0] != '(') return;
  const char* close = strchr(old, ')');
  if (!close) return;
  ++close;
  if (*close == ' ') ++close;
  snprintf(p->msg, SY_MSG_SIZE, "%s", close);
}

}  // namespace

int conf_parse(T_CONF_PARSER* p) {
  p->line = 1;
  p->lang = -1;
  p->has_ident = 0;
  int rc = parse_statements(p);
  if (rc != 0) {
    place_message(p);
    return -1;
  }
  return 0;
}

// Parses the source into the kernel's record, then applies the profile,
// the derived bounds and the checks; name is the file shown in messages.
static int load_source(char* msg, const char* name, T_CONF_SRC* src) {
  C_CONF* c = ts_conf();
  T_CONF_PARSER* p = (T_CONF_PARSER*)calloc(1, sizeof(T_CONF_PARSER));
  if (!p) return sy_msg(msg, "cannot allocate %d bytes (C202).", (int)sizeof(T_CONF_PARSER));
  p->msg = msg;
  p->conf = c;
  p->pool = &c->pool;
  p->src = *src;
  set_base_name(p, name);
  // The handle pools are the file's alone: what an earlier load or the
  // built-in defaults held must not count as asked for (conf_apply_profile).
  c->max_no_of_volume_handles = c->max_no_of_connections = c->max_no_of_table_handles = 0;
  int rc = conf_parse(p);
  free(p);
  if (rc != 0) return -1;
  if (conf_apply_profile(c, msg) != 0) return -1;
  if (conf_derive_settings(c, msg) != 0) return -1;
  return conf_validate(c, msg);
}

int conf_load_file(char* msg, const char* path) {
  T_CONF_SRC src;
  if (conf_src_open_file(msg, &src, path) != 0) return -1;
  int rc = load_source(msg, path, &src);
  conf_src_close(&src);
  return rc;
}

int conf_load_text(char* msg, const char* name, const char* text, size_t size) {
  T_CONF_SRC src;
  conf_src_from_text(&src, text, size);
  return load_source(msg, name, &src);
}

int conf_init(char* msg, const char* path) {
  C_CONF* c = ts_conf();
  conf_finalize();
  if (sched_table_init(&c->sched) != 0 || conf_pool_init(&c->pool, kPoolBuffers, kPoolBufferSize) != 0) {
    conf_finalize();
    return sy_msg(msg, "cannot allocate memory (C201).");
  }
  conf_set_defaults(c);
  if (path && conf_load_file(msg, path) != 0) {
    conf_finalize();
    return -1;
  }
  return 0;
}

int conf_reconfigure(char* msg, const char* text) {
  C_CONF* live = ts_conf();
  if (!live->pool.buffers) return sy_msg(msg, "configuration not initialized.");
  if (!text) text = "";
  std::lock_guard<std::mutex> hold(g_reconfigure_lock);
  C_CONF* staging = (C_CONF*)malloc(sizeof(C_CONF));
  T_CONF_PARSER* p = (T_CONF_PARSER*)calloc(1, sizeof(T_CONF_PARSER));
  if (!staging || !p) {
    free(staging);
    free(p);
    return sy_msg(msg, "reconfiguration failed (%s).", "out of memory");
  }
  memcpy((void*)staging, (const void*)live, sizeof(C_CONF));
  p->msg = msg;
  p->conf = staging;
  p->pool = &live->pool;
  p->reconfigure = 1;
  snprintf(p->base, sizeof p->base, "reconfigure");
  conf_src_from_text(&p->src, text, strlen(text));
  int rc = conf_parse(p);
  if (rc == 0) rc = conf_validate(staging, msg);
  if (rc == 0) conf_publish_reconfigurable(live, staging);
  conf_src_close(&p->src);
  free(p);
  free(staging);
  return rc;
}

int conf_finalize(void) {
  C_CONF* c = ts_conf();
  conf_pool_finalize(&c->pool);
  sched_table_destroy(&c->sched);
  memset((void*)c, 0, sizeof *c);
  return 0;
}
