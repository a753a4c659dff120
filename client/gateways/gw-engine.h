// What the gateways take from the engine around a command: the settings
// that bound their waits, and the address at which the outside programs
// store records into this engine.
//
// Invariants: a run that stores records (an import or crawler program, a
// buffered import's engine step, a one-run import, a NOTES import) starts
// only when this process runs an engine daemon with a transaction handler
// idle besides the one that may run the statement, and never inside a
// compound statement of its volume, whose open write transaction the
// program's writes would wait for until the run's time limit.
#ifndef CLIENT_GATEWAYS_GW_ENGINE_H
#define CLIENT_GATEWAYS_GW_ENGINE_H

#include <string>

// An integer setting of the kernel configuration, fallback when unknown.
int gw_conf_int(const char* item, int fallback);
// PEER_WAIT_TIME in ms (the socket library's default when not set).
int gw_peer_wait_ms();
// AGENT_WAIT_TIME, GATEWAY_RUN_TIME_LIMIT and AGENT_START_TIME_LIMIT in s.
int gw_agent_wait_s();
int gw_run_limit_s();
int gw_start_limit_s();

// H and P for a command: where this process's daemon listens, or, for a
// command that stores nothing, entry 0 of the configured listener list
// when there is no daemon. A storing run is refused: "gateway imports need
// the engine daemon (tqv-engined).", "no transaction handler free for the
// gateway program.", "gateway imports cannot run inside a compound
// statement.". 0 or -1.
int gw_engine_address(char* err, const char* volume, bool storing, std::string* host, std::string* port);

#endif
