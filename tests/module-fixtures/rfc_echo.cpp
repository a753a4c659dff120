// An rfc module for the adapter's tests, with no server behind it. A
// connection records the host and port it was made for; the text of a
// value is "table|field|format|value,value|input@host:port#calls", so that
// a test sees every argument in its place and which connection served it.
// The input "fail" fails with "server said no", the host "down" refuses
// every connection with "no server at down". Connections and texts live in
// memory of the allocate function handed to rfc_override; rfc_connections
// tells how many connections were ever made, rfc_texts how many texts are
// not given back yet.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#include "src-ts/ts-mod-rfc.h"

#define RFC_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

T_RFC_ALLOC g_alloc = nullptr;
T_RFC_FREE g_free = nullptr;
std::atomic<int> g_made{0};
std::atomic<int> g_texts{0};

struct Connection {
  char host[64];
  int32_t port;
  int32_t calls;
};

}  // namespace

RFC_ENTRY void rfc_override(T_RFC_ALLOC allocate, T_RFC_FREE release) {
  g_alloc = allocate;
  g_free = release;
}

RFC_ENTRY int rfc_connections(void) { return g_made.load(); }

RFC_ENTRY int rfc_texts(void) { return g_texts.load(); }

RFC_ENTRY int rfc_connect(char* msg, const char* host, int32_t port, void** connection) {
  if (strcmp(host, "down") == 0) {
    snprintf(msg, 64, "no server at %s", host);
    return -4;
  }
  Connection* c = (Connection*)g_alloc(sizeof(Connection));
  if (!c) return -1;
  snprintf(c->host, sizeof c->host, "%s", host);
  c->port = port;
  c->calls = 0;
  *connection = c;
  g_made++;
  return 0;
}

RFC_ENTRY void rfc_disconnect(void* connection) { g_free(connection); }

RFC_ENTRY int rfc_create_text(char* msg, void* connection, const char* table, const char* field,
                              const char* format, const char* const* values, const int32_t* lengths,
                              int32_t count, const char* input, int32_t input_size, char** text,
                              int32_t* text_size) {
  Connection* c = (Connection*)connection;
  std::string in(input, (size_t)input_size);
  c->calls++;
  if (in == "fail") {
    snprintf(msg, 64, "server said no");
    return -2;
  }
  std::string out = std::string(table) + "|" + field + "|" + format + "|";
  for (int32_t i = 0; i < count; i++) out += (i ? "," : "") + std::string(values[i], (size_t)lengths[i]);
  out += "|" + in + "@" + c->host + ":" + std::to_string(c->port) + "#" + std::to_string(c->calls);
  char* t = (char*)g_alloc(out.size() + 1);
  if (!t) return -1;
  memcpy(t, out.c_str(), out.size() + 1);
  *text = t;
  *text_size = (int32_t)out.size();
  g_texts++;
  return 0;
}

RFC_ENTRY void rfc_destroy_text(void* connection, char* text) {
  (void)connection;
  g_texts--;
  g_free(text);
}
