// The configure-environment worker: at most one configureEnv thread at a
// time (an atomic test-and-set of the running flag), owned by the
// interface and always joined, by the next start or by finalisation, so it
// never uses the settings or the detector after they are closed.
//
// Workers start only between hzOpenConfigureEnv (start-up) and
// hzCloseConfigureEnv (the first step of finalisation), tested under the
// lock that the close takes: a request before start-up or during or after
// finalisation is refused with "not initialized" and starts nothing, so no
// thread is ever left for the process's exit.
#ifndef INDEXER_HZ_ENVIRONMENT_H
#define INDEXER_HZ_ENVIRONMENT_H

int hwzi_configureEnvironment(char* err, int reserved);
// From now on workers may start; clears the running flag.
void hzOpenConfigureEnv();
// Refuses further requests and waits for a running configureEnv; clears
// the running flag.
void hzCloseConfigureEnv();
// Waits for a running configureEnv (requests stay allowed).
void hzJoinConfigureEnv();
bool hzConfigureEnvRunning();

#endif
