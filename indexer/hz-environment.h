// The configure-environment worker: at most one configureEnv thread at a
// time (an atomic test-and-set of the running flag), owned by the
// interface and always joined, by the next start or by finalisation, so it
// never uses the settings or the detector after they are closed.
#ifndef INDEXER_HZ_ENVIRONMENT_H
#define INDEXER_HZ_ENVIRONMENT_H

int hwzi_configureEnvironment(char* err, int reserved);
// Waits for a running configureEnv; clears the running flag.
void hzJoinConfigureEnv();
bool hzConfigureEnvRunning();

#endif
