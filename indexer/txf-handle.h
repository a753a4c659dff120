// The filter client's handle and its daemon's lifetime (internal to the
// filter client; callers see only indexer/txf-client.h).
//
// Invariants: signature holds kTxfSignature from creation to destruction;
// pid is the daemon this handle started and has not yet reaped (0 none),
// and lifeline the write end of that daemon's descriptor 3 (-1 none, and
// close-on-exec, so no other child of this process keeps the daemon
// alive); a daemon is only ever killed by that pid, never by name. An
// attached handle has no pid and no lifeline, ever.
#ifndef INDEXER_TXF_HANDLE_H
#define INDEXER_TXF_HANDLE_H

#include <sys/types.h>

#include "indexer/txf-client.h"
#include "websupport/sd-buffer.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-pool.h"
#include "websupport/sd-sck.h"

struct TxfHandle {
  unsigned char signature[8];
  sd_buffer request;
  sd_buffer module;
  sd_pool call_pool;
  sd_pool list_pool;
  sd_pool message_pool;
  sd_client* client;
  int timeout_ms;
  int idle_seconds;
  int port;
  pid_t pid;
  int lifeline;
  // Serving processes the daemon is started with (1: the daemon serves).
  int workers;
  // A handle that only talks to the daemon another handle owns: it never
  // starts, stops or kills one.
  bool attached;
  // The attachment data of the EMAIL calls' records, for EMAIL_M calls on
  // one of them; at the bound no more are registered.
  const char* registry[TXF_ATTACHMENT_REGISTRY];
  int registry_count;
  char empty[1];
  char errbuf[WS_ERRBUF_SIZE];
};

int txf_check(char* errbuf, const TxfHandle* h);
// Makes sure a daemon answers PING, starting one when none does.
int txf_ensure_daemon(char* errbuf, TxfHandle* h);
int txf_stop_daemon(char* errbuf, TxfHandle* h);
// Kills and reaps this handle's daemon, if it has one.
int txf_kill_daemon(char* errbuf, TxfHandle* h);
int txf_set_module_path(char* errbuf, TxfHandle* h, const char* name);
// Makes h a handle of the daemon on port that another handle owns.
void txf_attach(TxfHandle* h, int port, int timeout_ms);
// One exchange: 0 with the reply, or -1 with the message (the daemon
// killed after a transport failure, a non-zero status given as its text).
int txf_exchange(char* errbuf, TxfHandle* h, int code, const char* body, int length, char** reply,
                 int* reply_length);

#endif
