// The pipeline's control bound into the tables through which its callers
// reach it: the indexing interface's pipeline table (indexer/hz-pipeline.h)
// and the file indexer's hooks (indexer/ix-file-indexer.h). Each call
// overwrites only the entries this part provides and leaves the others as
// they are; the caller installs the table while no indexing thread runs.
#ifndef INDEXER_IX_BIND_H
#define INDEXER_IX_BIND_H

struct HzPipeline;
struct FileIndexerHooks;

// Settings, threads, detector and status, and the flags by which the
// threads learn which mail stores start-up found.
void bindIndexingControl(HzPipeline& pipeline);
// Settings, the file checkpoint, the current item and the record sweep.
void bindFileIndexerControl(FileIndexerHooks& hooks);
// The file indexer's hooks bound to the control and installed, and its
// bulk pass and real-time call installed in the threads' record of
// indexers (other sources kept): without it a full scan walks nothing.
// Called while no indexing thread runs.
void installFileIndexing();
// The chat log indexer's pass, real-time call and folder list installed in
// the threads' record (other sources kept). Called while no indexing
// thread runs.
void installChatIndexing();
// The web history passes, real-time call and folder list installed in the
// threads' record (other sources kept). Called while no indexing thread
// runs.
void installHistoryIndexing();
// The mail stores' indexers: the Outlook Express and Outlook bulk passes
// and real-time synchronisations, the Outlook Express store folder and
// Outlook's store files installed in the threads' record (other sources
// kept). Called while no indexing thread runs.
void installMailStoreIndexing();

#endif
