// The internal operations behind the lifecycle exports.
#ifndef INDEXER_HZ_LIFECYCLE_H
#define INDEXER_HZ_LIFECYCLE_H

#include <string>

int hwzi_initialize(char* err, const char* callerText);
int hwzi_finalize(char* err);
int hwzi_createVolume(char* err);
int hwzi_runScript(char* err, char* answer, const char* script);

// A script that contains "create", "copy" or "swap" in any ASCII case.
bool isVolumeChangingScript(const std::string& script);
const char* hzVersion();

#endif
