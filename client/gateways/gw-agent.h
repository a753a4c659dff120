// The database agent exchange: one request to a family's agent over its
// private socket, the agent's start on demand, its probe and its stop.
//
// A request: the engine writes the command's parameter lines into a new
// request file of the agents' folder, connects to the agent's socket,
// sends the 16-byte request "DBWC", letter, the file's name, 0, 0, 0,
// and reads the 16-byte reply (gw-replies.h). The agent writes its status
// line into the request file while it works; the engine removes that file
// when the request ends, whatever its outcome.
//
// Invariants:
// - both ends of the socket are this user's (SO_PEERCRED); a process
//   counts as the agent only by gw_agent_alive;
// - every wait is bounded: the connection, the send and a silent agent by
//   the peer wait time; an agent that shows state B (working) in the
//   request file with its own process id, up to AGENT_WAIT_TIME from the
//   request's start; one that shows E (finished, its reply on the way),
//   one peer wait more; only the socket's peer is waited for so: a status
//   of another agent process refuses the peer;
// - an answer file is read only under a name gw_reply_answer_name accepts,
//   from the agents' folder, as gw_read_text_file reads files.
#ifndef CLIENT_GATEWAYS_GW_AGENT_H
#define CLIENT_GATEWAYS_GW_AGENT_H

#include <string>
#include <vector>

#include "client/gateways/gw-family.h"

// The family's configured agent port; 0 when it is not configured.
int gw_agent_port(const GwFamily& f);
// The configured log name, or the family's default.
std::string gw_agent_log_name(const GwFamily& f);

// One exchange: 0, or -1 with the message (the letters P and Q with no live
// agent known give -1 and leave err as it was). For T and O the agent's
// answer text is left in err on success too.
int gw_agent_request(char* err, const GwFamily& f, int port, char letter, const std::vector<std::string>& lines);
// P: *answered 1 when the agent answered with status 0.
void gw_agent_probe(char* err, const GwFamily& f, int port, int* answered);
void gw_agent_quit(char* err, const GwFamily& f, int port);
// Makes sure the family's agent runs: 0, or -1 with the family's message
// or the start run's.
int gw_start_agent(char* err, const GwFamily& f, int port);
// Quits the family's agent when its port is configured and it runs
// (gw_stop_all_agents, gw-gateways.h, does so for every family).
void gw_stop_agent(const GwFamily& f);

#endif
