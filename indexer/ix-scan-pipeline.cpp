// The full scan's converting threads and its batch writer (see
// indexer/ix-scan-pipeline.h).
#include "indexer/ix-scan-pipeline.h"

#include <errno.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <utility>

#include "indexer/hwzi.h"
#include "indexer/hz-locks.h"
#include "indexer/ix-scan-progress.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kVolumeFile = HWZI_VOLUME_FILE;
// Opened before the first batch, so that no table is opened while a batch
// holds the volume.
constexpr int kFileTables[] = {HWZI_TABLE_DOC, HWZI_TABLE_ETC, HWZI_TABLE_MUL};
constexpr int kJobsPerConverter = 2;
// How much nicer than the scan's own thread its converting and writing
// threads run.
constexpr int kBackgroundNice = 10;

void log(const std::string& text) { writeLog(text, true, true); }

// The calling thread becomes kBackgroundNice nicer than the thread that
// made it (at most the nicest a thread can be), under a name that shows
// which it is in a list of the process's threads.
void runInBackground(const char* name) {
  pthread_setname_np(pthread_self(), name);
  errno = 0;
  int base = getpriority(PRIO_PROCESS, 0);
  if (base == -1 && errno != 0) base = 0;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(base + kBackgroundNice, 19));
}

}  // namespace

bool isDiskFullText(const std::string& text) {
  return text.find("disk full") != std::string::npos || text.find("No space left on device") != std::string::npos ||
         text.find("ENOSPC") != std::string::npos;
}

bool isDiskFullFailure(const std::string& text, const std::string& folder) {
  if (isDiskFullText(text)) return true;
  // The kernel's texts of a write, of a force and of a rollback's undo
  // that failed.
  bool writing = text.find("(C3727)") != std::string::npos || text.find("(C3723)") != std::string::npos ||
                 text.find("disk flush error") != std::string::npos || text.find("failed to undo") != std::string::npos;
  struct statvfs fs {};
  if (!writing || folder.empty() || statvfs(folder.c_str(), &fs) != 0) return false;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize) < kFullDiskRoom;
}

ScanPipeline::ScanPipeline(const ScanPipelineSettings& settings) : settings_(settings) {
  if (settings_.converters < 1) settings_.converters = 1;
  if (settings_.batchDocuments < 1) settings_.batchDocuments = 1;
  if (settings_.batchMs < 0) settings_.batchMs = 0;
  convertersLeft_ = settings_.converters;
  for (int i = 0; i < settings_.converters; i++) converters_.emplace_back([this] { convertLoop(); });
  writer_ = std::thread([this] { writeLoop(); });
}

ScanPipeline::~ScanPipeline() { finish(true); }

bool ScanPipeline::submit(FileWork work) {
  std::unique_lock<std::mutex> l(m_);
  jobsChanged_.wait(l, [&] {
    return stopped_ || jobs_.size() < static_cast<size_t>(kJobsPerConverter * settings_.converters);
  });
  if (stopped_ || noMoreJobs_) return false;
  jobs_.push_back(std::move(work));
  jobsChanged_.notify_all();
  return true;
}

void ScanPipeline::finish(bool cancel) {
  {
    std::lock_guard<std::mutex> l(m_);
    noMoreJobs_ = true;
    if (cancel) jobs_.clear();
    jobsChanged_.notify_all();
  }
  for (std::thread& t : converters_)
    if (t.joinable()) t.join();
  if (writer_.joinable()) writer_.join();
}

bool ScanPipeline::stopped() const {
  std::lock_guard<std::mutex> l(m_);
  return stopped_;
}

int ScanPipeline::batchesCommitted() const {
  std::lock_guard<std::mutex> l(m_);
  return batches_;
}

size_t ScanPipeline::peakBytes() const {
  std::lock_guard<std::mutex> l(m_);
  return peakBytes_;
}

void ScanPipeline::settle(const FileRecord& record, bool written) { scanProgressRecord(written, record.unread); }

void ScanPipeline::stop(const std::string& text) {
  log("\tError: the disk is full; the full scan stops\n\t\t" + text);
  std::lock_guard<std::mutex> l(m_);
  stopped_ = true;
  jobs_.clear();
  jobsChanged_.notify_all();
  recordsChanged_.notify_all();
  scanProgressStopFull();
}

void ScanPipeline::convertLoop() {
  // Reading documents is the scan's background work: a search, or the
  // writer that holds the batch, goes first when processors are short.
  runInBackground(kConverterName);
  for (;;) {
    FileWork work;
    {
      std::unique_lock<std::mutex> l(m_);
      jobsChanged_.wait(l, [&] { return !jobs_.empty() || noMoreJobs_ || stopped_; });
      if (jobs_.empty()) break;
      work = std::move(jobs_.front());
      jobs_.pop_front();
      jobsChanged_.notify_all();
    }
    FileRecord record;
    bool read = true;
    {
      LogBlock block;
      writeLogEntries(work.logged);
      try {
        convertFile(work, record);
      } catch (const std::exception& e) {
        logBulkFault(e, work.path);
        read = false;
      }
    }
    size_t bytes = record.bytes();
    std::unique_lock<std::mutex> l(m_);
    recordsChanged_.wait(l, [&] {
      return stopped_ || recordBytes_ == 0 || recordBytes_ + bytes <= settings_.queueBytes;
    });
    // A file gone while it was read keeps its record; its own change follows.
    if (!read || stopped_ || record.vanished) {
      l.unlock();
      settle(record, false);
      continue;
    }
    recordBytes_ += bytes;
    if (recordBytes_ > peakBytes_) peakBytes_ = recordBytes_;
    records_.push_back(std::move(record));
    recordsChanged_.notify_all();
  }
  std::lock_guard<std::mutex> l(m_);
  convertersLeft_--;
  recordsChanged_.notify_all();
}

void ScanPipeline::writeLoop() {
  // Writing the records is the scan's background work too: with searches
  // asking, the writer at the process's own priority took a processor's
  // share from them for as long as a batch ran.
  runInBackground(kWriterName);
  TS_TableSet tables(true);
  writerTables_ = &tables;
  for (int id : kFileTables) tableOrLog(tables, kVolumeFile, id);
  std::vector<FileRecord> batch;
  size_t batchBytes = 0;
  Clock::time_point deadline{};
  const auto limit = std::chrono::milliseconds(settings_.batchMs);
  const size_t batchBytesLimit = settings_.queueBytes / 2;
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    auto ready = [&] { return !records_.empty() || convertersLeft_ == 0; };
    if (batch.empty())
      recordsChanged_.wait(l, ready);
    else
      recordsChanged_.wait_until(l, deadline, ready);
    while (!records_.empty() && batch.size() < static_cast<size_t>(settings_.batchDocuments)) {
      if (batch.empty()) deadline = Clock::now() + limit;
      batchBytes += records_.front().bytes();
      batch.push_back(std::move(records_.front()));
      records_.pop_front();
    }
    bool done = records_.empty() && convertersLeft_ == 0;
    bool due = batch.size() >= static_cast<size_t>(settings_.batchDocuments) || batchBytes >= batchBytesLimit ||
               done || Clock::now() >= deadline;
    if (!batch.empty() && due) {
      l.unlock();
      flush(batch);
      l.lock();
      recordBytes_ -= batchBytes;
      batchBytes = 0;
      batch.clear();
      recordsChanged_.notify_all();
    }
    if (done && batch.empty()) break;
  }
  l.unlock();
  tables.CloseAll();
  writerTables_ = nullptr;
}

void ScanPipeline::writeSingly(std::vector<FileRecord>& batch, TS_TableSet& tables) {
  for (size_t i = 0; i < batch.size(); i++) {
    if (stopped()) {
      settle(batch[i], false);
      continue;
    }
    TS_Manager* table = tableOrLog(tables, kVolumeFile, batch[i].tableId);
    bool written = table != nullptr && writeFileRecord(table, batch[i]) == 0;
    if (!written && table != nullptr && isDiskFullFailure(table->GetErrorText(), volumePath(kVolumeFile)))
      stop(table->GetErrorText());
    settle(batch[i], written);
  }
}

std::string ScanPipeline::writeBatch(const std::vector<FileRecord>& batch, TS_TableSet& tables) {
  // Every call of the engine but an insert first writes back the text
  // posts the transaction's inserts gathered, so the batch asks all it
  // must ask before its first insert, and writes its updates before its
  // inserts: the posts of the whole batch then reach the posting lists once
  // a keyword, at the commit, and not a record at a time. Nothing else
  // writes the volume while the batch holds it; a key twice in the batch
  // counts as present the second time.
  std::vector<TS_Manager*> table(batch.size());
  std::vector<char> present(batch.size(), 0);
  std::set<std::string> keys;
  for (size_t i = 0; i < batch.size(); i++) {
    table[i] = tableOrLog(tables, kVolumeFile, batch[i].tableId);
    if (table[i] == nullptr) return tables.GetErrorText();
    if (batch[i].stored) continue;
    bool there = !keys.insert(batch[i].path).second;
    if (!there && fileRecordPresent(table[i], batch[i], &there) != 0) return table[i]->GetErrorText();
    present[i] = there ? 1 : 0;
  }
  for (bool updates : {true, false})
    for (size_t i = 0; i < batch.size(); i++) {
      if (batch[i].stored != updates) continue;
      int r = updates ? writeFileRecord(table[i], batch[i]) : writeNewFileRecord(table[i], batch[i], present[i] != 0);
      if (r != 0) return table[i]->GetErrorText();
    }
  return "";
}

void ScanPipeline::flush(std::vector<FileRecord>& batch) {
  TS_TableSet& tables = *writerTables_;
  // The batch's lines go to the log in one piece.
  LogBlock block;
  std::unique_lock<std::timed_mutex> lock(indexWriteMutex);
  if (stopped()) {
    for (const FileRecord& r : batch) settle(r, false);
    return;
  }
  if (batch.size() < 2 || tables.BeginBatch(kVolumeFile) != 0) {
    writeSingly(batch, tables);
    return;
  }
  std::string failure = writeBatch(batch, tables);
  if (failure.empty() && tables.EndBatch(kVolumeFile) != 0) failure = tables.GetErrorText();
  if (failure.empty()) {
    {
      std::lock_guard<std::mutex> l(m_);
      batches_++;
    }
    log("\tBatch committed: " + std::to_string(batch.size()) + " records");
    for (const FileRecord& r : batch) settle(r, true);
    return;
  }
  tables.RollbackBatch(kVolumeFile);
  log("\tError: batch of " + std::to_string(batch.size()) + " records rolled back\n\t\t" + failure);
  if (isDiskFullFailure(failure, volumePath(kVolumeFile))) {
    stop(failure);
    for (const FileRecord& r : batch) settle(r, false);
    return;
  }
  writeSingly(batch, tables);
}
