// The list-valued keys: VOLUME (with virtual volumes), LISTENER,
// INDEX_SUMMARY, FILE_SERVER, SERVER_HOST, DATABASE_CRAWLER and
// _MEAN_RECORD_SIZE.
//
//   VOLUME = name , path | name , { member [,] member ... }
//     member: //host:port/name | /name | name
//   LISTENER = host , port          INDEX_SUMMARY = table.field , path
//   FILE_SERVER = host : port       SERVER_HOST = identifier : port
//   DATABASE_CRAWLER = kind , port [, log]
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "src-ts/ts-conf-parse.h"
#include "sys/sy-msg.h"

namespace {

// Reads the settings whose value has several parts and stores them in the parser's C_CONF.
// Volumes, listeners and index summaries are appended, so repeated keys add up, whereas the file
// server, server host, agent entries and mean record size are overwritten by the last one read.
// The growing arrays live in the pool; their counts are kept in the record, their capacities in
// the parser. An error ends a reader at once with a nonzero result.
constexpr int kHostSize = 512;

// Grows a pool array of elements of size bytes to hold count + 1.
bool grow(T_CONF_PARSER* p, void** array, int count, int* capacity, size_t size) {
  // Growth goes in steps of 16: a first entry makes room for 16, the 17th for 32. On failure the
  // array and its capacity stay as they were.
  if (count < *capacity) return true;
  int cap = *capacity + 16;
  void* grown = conf_pool_realloc(p->pool, *array, (size_t)*capacity * size, (size_t)cap * size);
  if (!grown) return false;
  *array = grown;
  *capacity = cap;
  return true;
}

char g_empty[1] = "";

// A member without a host part gets the shared empty text and port 0, so host is never null.
int read_member(T_CONF_PARSER* p, T_VOLUME_MEMBER* m) {
  m->host = g_empty;
  m->port = 0;
  m->volume = nullptr;
  if (conf_peek_is(p, "//")) {
    if (conf_next(p) != 0) return -1;
    char host[kHostSize];
    size_t n = 0;
    // The host may come as several tokens, which are joined without a gap up to the colon.
    for (;;) {
      if (conf_next(p) != 0) return -1;
      if (strcmp(p->tok, ":") == 0) break;
      // The >= keeps one byte free for the terminator, so 511 characters fit and 512 are refused.
      if (n + (size_t)p->tok_len >= sizeof host) return conf_error(p, "host name too long (more than %d).", kHostSize - 1);
      memcpy(host + n, p->tok, (size_t)p->tok_len);
      n += (size_t)p->tok_len;
    }
    host[n] = '\0';
    if (conf_read_int(p, &m->port) != 0) return -1;
    if (!conf_peek_is(p, "/")) {
      if (conf_next(p) != 0) return -1;
      return conf_error(p, "'/' expected.");
    }
    if (conf_next(p) != 0) return -1;
    if (n > 0) {
      m->host = conf_pool_strndup(p->pool, host, n);
      if (!m->host) return conf_error(p, "too many args %d (C918).", (int)n + 1);
    }
  } else if (conf_peek_is(p, "/")) {
    if (conf_next(p) != 0) return -1;
  }
  return conf_read_symbol(p, &m->volume);
}

int read_member_block(T_CONF_PARSER* p, T_VOLUME_MEMBER** out, int* count) {
  if (conf_expect(p, "{") != 0) return -1;
  // One buffer per thread, reused by the next block, which is why the members are copied to the
  // pool before returning.
  static thread_local T_VOLUME_MEMBER members[CONF_MAX_MEMBERS];
  int n = 0;
  for (;;) {
    // Tested before each read, so exactly CONF_MAX_MEMBERS members are accepted and one more is
    // refused before it can overrun the buffer.
    if (n == CONF_MAX_MEMBERS) return conf_error(p, "too many volume partitions.");
    if (read_member(p, &members[n]) != 0) return -1;
    ++n;
    // The comma is optional and may also stand before the closing brace. An empty block fails,
    // since a member is read first.
    if (conf_peek_is(p, ",") && conf_next(p) != 0) return -1;
    if (conf_peek_is(p, "}")) {
      if (conf_next(p) != 0) return -1;
      break;
    }
  }
  size_t bytes = (size_t)n * sizeof(T_VOLUME_MEMBER);
  T_VOLUME_MEMBER* array = (T_VOLUME_MEMBER*)conf_pool_alloc(p->pool, bytes);
  if (!array) return conf_error(p, "too many args %d (C1982).", (int)bytes);
  memcpy(array, members, bytes);
  *out = array;
  *count = n;
  return 0;
}

}  // namespace

int conf_read_volume(T_CONF_PARSER* p) {
  C_CONF* c = p->conf;
  char* name = nullptr;
  if (conf_read_symbol(p, &name) != 0) return -1;
  if (conf_expect(p, ",") != 0) return -1;
  if (conf_peek_is(p, "{")) {
    T_VOLUME_MEMBER* members = nullptr;
    int count = 0;
    if (read_member_block(p, &members, &count) != 0) return -1;
    if (!grow(p, (void**)&c->virtual_volumes, c->virtual_volume_count, &p->virtual_capacity, sizeof(T_VIRTUAL_VOLUME)))
      return conf_error(p, "too many virtual volumes(%d).", c->virtual_volume_count);
    T_VIRTUAL_VOLUME* v = &c->virtual_volumes[c->virtual_volume_count++];
    v->name = name;
    v->member_count = count;
    v->members = members;
    return 0;
  }
  // Names and paths are parallel arrays with one shared capacity. Each grows from its own copy, or
  // the second call would take the room as already made; the parser's value changes only after
  // both succeed.
  int names_cap = p->volume_capacity, paths_cap = p->volume_capacity;
  if (!grow(p, (void**)&c->volume_names, c->volume_count, &names_cap, sizeof(char*)) ||
      !grow(p, (void**)&c->volume_paths, c->volume_count, &paths_cap, sizeof(char*)))
    return conf_error(p, "too many volumes(%d).", c->volume_count);
  p->volume_capacity = names_cap;
  char* path = nullptr;
  if (conf_read_path(p, &path) != 0) return -1;
  c->volume_names[c->volume_count] = name;
  c->volume_paths[c->volume_count] = path;
  // Counted only once both entries are set, so an error in the path leaves no half-filled volume.
  c->volume_count++;
  return 0;
}

int conf_read_listener(T_CONF_PARSER* p) {
  C_CONF* c = p->conf;
  char* host = nullptr;
  int32_t port = 0;
  if (conf_read_string_or_line(p, ',', &host) != 0) return -1;
  if (conf_expect(p, ",") != 0) return -1;
  if (conf_read_int(p, &port) != 0) return -1;
  // Two copies again, as for the volumes: hosts and ports must grow by the same step and stay
  // index for index together.
  int hosts_cap = p->listener_capacity, ports_cap = p->listener_capacity;
  if (!grow(p, (void**)&c->listener_hosts, c->listener_count, &hosts_cap, sizeof(char*)) ||
      !grow(p, (void**)&c->listener_ports, c->listener_count, &ports_cap, sizeof(int32_t)))
    return conf_error(p, "too many listeners(%d).", c->listener_count);
  p->listener_capacity = hosts_cap;
  c->listener_hosts[c->listener_count] = host;
  c->listener_ports[c->listener_count] = port;
  c->listener_count++;
  return 0;
}

int conf_read_index_summary(T_CONF_PARSER* p) {
  C_CONF* c = p->conf;
  char* item = nullptr;
  char* path = nullptr;
  if (conf_read_string_or_line(p, ',', &item) != 0) return -1;
  if (conf_expect(p, ",") != 0) return -1;
  if (conf_read_path(p, &path) != 0) return -1;
  int names_cap = p->summary_capacity, paths_cap = p->summary_capacity;
  if (!grow(p, (void**)&c->index_summary_names, c->index_summary_count, &names_cap, sizeof(char*)) ||
      !grow(p, (void**)&c->index_summary_paths, c->index_summary_count, &paths_cap, sizeof(char*)))
    return conf_error(p, "too many volumes(%d).", c->index_summary_count);
  p->summary_capacity = names_cap;
  c->index_summary_names[c->index_summary_count] = item;
  c->index_summary_paths[c->index_summary_count] = path;
  c->index_summary_count++;
  return 0;
}

int conf_read_file_server(T_CONF_PARSER* p) {
  char* host = nullptr;
  int32_t port = 0;
  if (conf_read_string_or_line(p, ':', &host) != 0) return -1;
  if (conf_expect(p, ":") != 0) return -1;
  if (conf_read_int(p, &port) != 0) return -1;
  p->conf->file_server_host = host;
  p->conf->file_server_port = port;
  return 0;
}

int conf_read_server_host(T_CONF_PARSER* p) {
  char* host = nullptr;
  int32_t port = 0;
  if (conf_read_symbol(p, &host) != 0) return -1;
  if (conf_expect(p, ":") != 0) return -1;
  if (conf_read_int(p, &port) != 0) return -1;
  p->conf->server_host = host;
  p->conf->server_port = port;
  return 0;
}

int conf_read_database_agent(T_CONF_PARSER* p) {
  // The order must match kAgentLogs, because the position found here selects the agents entry
  // whose default log that table supplied.
  static const char* const kinds[CONF_AGENT_COUNT] = {"ORACLE", "DB2", "SYBASE", "MSSQL", "MYSQL", "EXCHANGE", "CUBRID"};
  char* kind = nullptr;
  char* log = nullptr;
  int32_t port = 0;
  if (conf_read_symbol(p, &kind) != 0) return -1;
  if (conf_expect(p, ",") != 0) return -1;
  if (conf_read_int(p, &port) != 0) return -1;
  if (conf_peek_is(p, ",")) {
    if (conf_next(p) != 0) return -1;
    if (conf_read_path(p, &log) != 0) return -1;
  }
  for (int i = 0; i < CONF_AGENT_COUNT; ++i) {
    if (strcasecmp(kind, kinds[i]) != 0) continue;
    p->conf->agents[i].port = port;
    // Without a third part the log name set earlier stays.
    if (log) p->conf->agents[i].log = log;
    return 0;
  }
  return conf_error(p, "ORACLE|DB2|MSSQL|MYSQL|SYBASE|EXCHANGE|CUBRID expected.");
}

int conf_read_mean_record_size(T_CONF_PARSER* p) {
  // The value itself begins with a colon, which is why this number has a reader of its own and not
  // a plain integer row.
  if (conf_expect(p, ":") != 0) return -1;
  return conf_read_int(p, &p->conf->mean_record_size);
}
