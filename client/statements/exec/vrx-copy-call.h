// The request of a volume download (7032, 7034, 7036) on a connection of
// its own to an engine daemon on this machine, its stream read by a hook,
// and the reply read after it; and the checks every kind of copy shares.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_COPY_CALL_H
#define CLIENT_STATEMENTS_EXEC_VRX_COPY_CALL_H

#include "client/rpc/rpc-client.h"
#include "sys/sy-msg.h"

// The most a download's reply holds: its head and a message.
constexpr int32_t VRX_COPY_REPLY_MAX = RPC_REPLY_MIN + SY_MSG_SIZE;

// A download request: 7032 names the source alone; 7034 and 7036 the
// source, the target and the target's id and age.
struct VrxCopyRequest {
  int opcode;
  const char* source;
  const char* target;
  unsigned int target_id;
  unsigned int target_age;
};

// Sends the request to host:port (connect time-out: the peer wait), runs
// the hook on the connection, reads the reply. Returns the hook's or the
// transport's failure, or the daemon's code with its message in err. A
// reply that stood where the stream went on (*reply_instead, set by the
// hook) is reported with its code when that is negative; one that claims
// success copied nothing: -1 "incremental copy with change log not
// supported by the engine daemon." for 7036, "engine daemon ended the
// volume stream early." otherwise.
int vrx_copy_call(char* err, const char* host, int port, const VrxCopyRequest& request, RpcStreamHook hook,
                  void* data, const bool* reply_instead);

// -1 "volume '%s' virtual." for an aggregated volume, else 0.
int vrx_copy_refuse_virtual(char* err, const char* volume);
// -1 "volume '%s' copied onto itself." when source and target name one
// volume (the kernel's names are told apart without regard to case).
int vrx_copy_refuse_same(char* err, const char* source, const char* target);
// The rate of a remote copy's receive: the option, or RECV_VOLUME_BIT_RATE
// when the option is 0.
int vrx_copy_receive_rate(int option);

#endif
