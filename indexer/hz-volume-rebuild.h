// A volume of the index that is not whole is never served: after the
// engine starts, each of the three volumes (file, mail, hist) whose state
// is "Not Consistent" (its recovery at attach failed, or its files were
// found not whole), or in whose folder a rebuild was asked for, is moved
// aside and made anew before any search or indexing thread runs, and the
// caller starts a full scan that fills it again from the user's folders.
//
// Moving aside renames each folder of the volume (its volume and log
// devices, read from "bin/<volume>.rc") to "<folder>.damaged-YYYYMMDD-HHMMSS"
// (local time; "-2", "-3", ... after it when that exists): nothing is
// deleted. The engine is stopped while the folders move and started again
// over the new, empty ones, where the volume's own creation script runs.
// The log says what happened and where the old files are; the status
// "INDEX_REBUILT" (HWZI_GetStatus) answers one line per volume rebuilt by
// this process, newest first, "<YYYY-MM-DD HH:MM:SS>\t<volume>\t<volume
// folder kept>" (its log folder is kept under the same suffix), for the
// status page.
//
// A damaged page met while the engine runs (a read refused for its
// checksum or its format) leaves the request "ts-rebuild.request" in the
// volume's folder (so that a kill before the rebuild still rebuilds at the
// next start) and, the first time in the process only, restarts the
// interface once so that the same rebuild runs; a request left by a second
// damage waits for the next start, so a volume that keeps failing is never
// rebuilt in a loop.
//
// Invariants: the notice list and the once flag are guarded by one mutex;
// the restart runs on a thread of its own (never an indexing or a server
// thread, which the stop joins), joined by the interface's stop.
#ifndef INDEXER_HZ_VOLUME_REBUILD_H
#define INDEXER_HZ_VOLUME_REBUILD_H

#include <functional>
#include <string>

#include "indexer/hz-pipeline.h"

// The file name of a rebuild request in a volume's folder.
extern const char kRebuildRequestFile[];

// Rebuilds every volume that is not whole (see above), with the engine
// started through p; *rebuilt tells whether any was. 0, or 1 with err.
int hzRebuildDamagedVolumes(char* err, const HzPipeline& p, char kind, bool* rebuilt);

// The "INDEX_REBUILT" status text: the newest lines that fit in room bytes.
std::string hzRebuildNotice(size_t room);

// Whether an engine failure's text tells of a damaged page.
bool hzIsDamageText(const char* text);

// An engine failure on the named volume: when it tells of damage, the
// request is left in the volume's folder and, the first time in this
// process, restart runs on a thread of its own.
void hzNoteEngineFailure(const char* volume, const char* text, const std::function<void()>& restart);

// Joins the restart thread unless the caller is that thread.
void hzJoinRebuildRestart();

#endif
