// A database agent: the program the engine starts once and then reaches
// for every watcher command of its family.
//
//   vrxNNN.mod PORT LOG [DATA_LOCATION]
//
// The start run takes <runtime>/dbwc-<port>.lock (one agent a port) and
// binds the Unix stream socket <runtime>/dbwc-<port>.sock (0600); the agent,
// a child process of its own session, listens on it (so that the engine
// sees the agent itself as the socket's peer, the process that writes the
// status lines), and only then does the start run end with 0; when an
// agent already holds the port it ends with 0 as soon as that agent's
// socket answers. The agent takes each connection of a
// peer of its own user (SO_PEERCRED; any other is closed unread) on a
// thread of its own, at most kGwAgentThreads at a time; it reads the
// 16-byte request, the request file's lines (gw-request.h), writes
// "DBWCSTAT B <pid>", runs the command, writes "DBWCSTAT E <pid>", writes an
// answer file when there is something to say, and replies. It ends after a
// Q (once the running commands finished) or after kGwAgentIdleSeconds
// without a request. Its log (LOG, relative names under <root>/temp) never
// shows a password.
#ifndef MODULES_GATEWAY_COMMON_GW_AGENT_H
#define MODULES_GATEWAY_COMMON_GW_AGENT_H

#include <functional>
#include <string>
#include <vector>

#include "modules/gateway-common/gw-vectors.h"

class GwLog;

inline constexpr int kGwAgentThreads = 8;
inline constexpr int kGwAgentIdleSeconds = 600;
// How long a peer may take to send its 16 bytes, in milliseconds.
inline constexpr int kGwAgentReadMs = 30000;
// How long a start run waits for an agent that holds the port to answer.
inline constexpr int kGwAgentStartWaitMs = 10000;

// Runs one command with the request file's lines; the answer text (a
// count for COUNT, a message after a failure) in answer. true: success.
using GwAgentCommand =
    std::function<bool(GwCommand command, const std::vector<std::string>& lines, GwLog* log, std::string* answer)>;

// The agent program's main.
int gw_agent_main(int argc, char** argv, const char* family, const GwAgentCommand& run);

#endif
