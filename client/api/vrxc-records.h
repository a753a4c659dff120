// The four handle records of the client interface and the check of a
// handle chain.
//
// Invariants:
// - a record is in the live registry from the moment its make returns
//   until its free begins; the registry is tested before any field of a
//   pointer from outside is read, so a freed or foreign pointer is refused
//   without touching its memory;
// - the validity word is set last when a record is made and cleared first
//   when it is freed;
// - a link's kind is fixed when the link is handed out: every handle of its
//   chain follows the same branch for its whole life;
// - a session's error buffer is never null: the default buffer until the
//   caller binds one.
#ifndef CLIENT_API_VRXC_RECORDS_H
#define CLIENT_API_VRXC_RECORDS_H

#include <stdint.h>

#include <string>

#include "client/hwzm.h"
#include "sys/sy-buf-mbl.h"
#include "sys/sy-sock.h"

// Validity words, first character in the most significant byte.
constexpr uint32_t vrxc_word(const char (&w)[5]) {
  return (uint32_t)(uint8_t)w[0] << 24 | (uint32_t)(uint8_t)w[1] << 16 | (uint32_t)(uint8_t)w[2] << 8 |
         (uint32_t)(uint8_t)w[3];
}
constexpr uint32_t VRXC_LINK_WORD = vrxc_word("MOKO");
constexpr uint32_t VRXC_SESSION_WORD = vrxc_word("ZUV.");
constexpr uint32_t VRXC_VOLUME_WORD = vrxc_word("moko");
constexpr uint32_t VRXC_TABLE_WORD = vrxc_word("zuv.");

constexpr int8_t VRXC_LINK_REMOTE = 0;
constexpr int8_t VRXC_LINK_LOCAL = 1;

// Room of a link's host name, terminator included.
constexpr int VRXC_HOST_SIZE = 512;

struct T_VRXC_LINK {
  int8_t kind;
  int32_t link_id;     // the daemon's id of a remote link; 0 for a local one
  void* daemon;        // the managing threads of a local link; null until they exist
  char host[VRXC_HOST_SIZE];  // empty without listener
  int32_t port;
  C_MBL pool;
  uint32_t validity;
  // A remote link: the daemon's address, looked up once (in 127.0.0.0/8),
  // and the packet buffer of the link-bound requests (2003's texts point
  // into it until the link's next call).
  C_SOCK_ADDR address;
  std::string* packet;
};

struct T_VRXC_SESSION {
  T_VRXC_LINK* link;
  // A remote session: the kept-open connection of _VRXC_Connect, or the
  // one-shot connection of a split call's request half until its reply
  // half; no descriptor otherwise.
  C_SOCKET connection;
  C_MBL pool;           // texts handed out by VRXC_ListTables
  C_MBL describe_pool;  // texts handed out by VRXC_DescribeTable
  char* error_buffer;
  int32_t handle;
  uint32_t validity;
  std::string* packet;  // requests and replies of the session's remote calls
  // Kept open (3001); cleared when the daemon closed an idle connection,
  // after which every call goes one-shot.
  int32_t kept;
  // A request half was sent and its reply not read: nothing else may use
  // the session until the reply half ran.
  int32_t reply_pending;
  // The kept-open connection failed with a request in flight: every later
  // call fails at once.
  int32_t broken;
};

struct T_VRXC_VOLUME {
  T_VRXC_LINK* link;
  T_VRXC_SESSION* session;
  C_MBL pool;
  int32_t handle;
  uint32_t validity;
};

struct T_VRXC_TABLE {
  T_VRXC_LINK* link;
  T_VRXC_SESSION* session;
  T_VRXC_VOLUME* volume;
  int32_t handle;
  int32_t field_count;
  int32_t reply_pending;
  int32_t connection_choice;
  uint32_t validity;
  C_MBL pool;
  // A remote table: VRXC_Get's own buffer, and the description's counts
  // last delivered (the capacities of the caller's arrays); described is
  // 0 until the first description.
  std::string* packet;
  int32_t described;
  int32_t described_counts[4];  // fields, constraints, indexes, gateways
};

// Makers: a zeroed record with its pool, registered and marked valid; null
// with "cannot allocate memory (C438x)." in err when the pool cannot be had.
// A session's buffer starts as the default error buffer.
T_VRXC_LINK* vrxc_make_link(char* err);
T_VRXC_SESSION* vrxc_make_session(char* err, T_VRXC_LINK* link);
T_VRXC_VOLUME* vrxc_make_volume(char* err, T_VRXC_SESSION* session);
T_VRXC_TABLE* vrxc_make_table(char* err, T_VRXC_VOLUME* volume);

// Clear the word, leave the registry, release the pool, free the record.
void vrxc_free_link(T_VRXC_LINK* link);
void vrxc_free_session(T_VRXC_SESSION* session);
void vrxc_free_volume(T_VRXC_VOLUME* volume);
void vrxc_free_table(T_VRXC_TABLE* table);

// 1 when the pointer is a live record of that kind with its word, else 0.
// The chain forms also check every record above it (a table: its volume,
// its session and the link of its volume) and that the link's kind is one
// that is ever stored.
int vrxc_link_ok(const T_VRXC_LINK* link);
int vrxc_session_ok(const T_VRXC_SESSION* session);
int vrxc_session_chain_ok(const T_VRXC_SESSION* session);
int vrxc_volume_chain_ok(const T_VRXC_VOLUME* volume);
int vrxc_table_chain_ok(const T_VRXC_TABLE* table);

// The number of live records of every kind (for the tests of the
// library's own bookkeeping).
int vrxc_live_record_count(void);

#endif
