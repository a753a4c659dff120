// The full scan's files after the walk has decided them: read by several
// converting threads at once (the filter daemon has as many serving
// processes), then written by one writer thread in batches, each batch one
// engine transaction of the file volume.
//
// Invariants:
// - A batch holds at most batchDocuments records, or the records that came
//   within batchMs of its first one, or half the queue's bytes; it is
//   written only once all its records are read, so its transaction holds
//   record writes alone and never waits on another process. It is written
//   under indexWriteMutex, as one item of the other indexers is.
// - The batch's transaction is held on the writer's one shared handle of
//   the volume: no other handle of the volume is used on the writer's
//   thread while it is open.
// - A batch looks up every key it must before its first write and writes
//   its updates before its inserts, so that the engine writes the text
//   posts of the batch's inserts once, at its end (ScanPipeline::writeBatch).
// - A batch that fails is rolled back whole (nothing of it stays) and its
//   records are written again one transaction each, except when the
//   engine says the disk is full: then the pipeline stops (stopped()), the
//   failure is logged with the engine's text, and the files not written
//   are left for the next scan, which finds their records missing or older
//   than the files. Nothing committed before is touched.
// - The converted records waiting for the writer, the batch being gathered
//   included, hold at most queueBytes (one record alone may exceed it); a
//   converter waits while they would hold more. The files waiting for a
//   converter are at most twice the converters.
// - Every file handed over is counted in the scan's progress once, by the
//   thread that settles it.
// - The converting threads and the writer run 10 steps nicer than the
//   process: a search is served first when processors are short. They
//   are named kConverterName and kWriterName.
#ifndef INDEXER_IX_SCAN_PIPELINE_H
#define INDEXER_IX_SCAN_PIPELINE_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "indexer/ix-file-record.h"

constexpr size_t kScanQueueBytes = 64u << 20;

struct ScanPipelineSettings {
  int converters = 1;
  int batchDocuments = 256;
  int batchMs = 1000;
  size_t queueBytes = kScanQueueBytes;
};

// Whether an engine failure text says that the disk is full.
bool isDiskFullText(const std::string& text);
// The same, or a write or force the engine could not make while the
// folder (the volume's) has less than kFullDiskRoom free: the kernel's text
// of a failed write names no cause.
bool isDiskFullFailure(const std::string& text, const std::string& folder);
// A batch's new pages come to a few times its records' bytes at most.
inline constexpr int64_t kFullDiskRoom = 64LL << 20;

// The names of the pipeline's threads (at most 15 bytes, as a thread's
// name may be).
inline constexpr const char* kConverterName = "scan-convert";
inline constexpr const char* kWriterName = "scan-write";

class ScanPipeline {
 public:
  explicit ScanPipeline(const ScanPipelineSettings& settings);
  ~ScanPipeline();
  ScanPipeline(const ScanPipeline&) = delete;
  ScanPipeline& operator=(const ScanPipeline&) = delete;

  // Hands a file over; waits while the converters are behind. false (the
  // file not taken) once the pipeline stopped.
  bool submit(FileWork work);
  // No more files. With cancel the files no converter has begun are
  // dropped; every record read is still written. Waits for all threads.
  void finish(bool cancel);
  bool stopped() const;
  // Batches committed; the most bytes the converted records waiting for
  // the writer held at once. For tests and the log.
  int batchesCommitted() const;
  size_t peakBytes() const;

 private:
  void convertLoop();
  void writeLoop();
  void flush(std::vector<FileRecord>& batch);
  void writeSingly(std::vector<FileRecord>& batch, class TS_TableSet& tables);
  // Writes the batch's records in its open transaction: "" or the failure.
  std::string writeBatch(const std::vector<FileRecord>& batch, class TS_TableSet& tables);
  void settle(const FileRecord& record, bool written);
  void stop(const std::string& text);

  ScanPipelineSettings settings_;
  mutable std::mutex m_;
  std::condition_variable jobsChanged_, recordsChanged_;
  std::deque<FileWork> jobs_;
  std::deque<FileRecord> records_;
  size_t recordBytes_ = 0;  // records_ and the batch being gathered
  size_t peakBytes_ = 0;
  bool noMoreJobs_ = false;
  int convertersLeft_ = 0;
  bool stopped_ = false;
  int batches_ = 0;
  std::vector<std::thread> converters_;
  std::thread writer_;
  class TS_TableSet* writerTables_ = nullptr;
};

#endif
