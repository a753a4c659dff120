// The full scan's converting threads and its batch writer (see
// indexer/ix-scan-pipeline.h).
#include "indexer/ix-scan-pipeline.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <utility>

#include "indexer/hz-locks.h"
#include "indexer/ix-scan-progress.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kVolumeFile = 0;
// DOC, ETC and MUL: opened before the first batch, so that no table is
// opened while a batch holds the volume.
constexpr int kFileTables[] = {0, 1, 2};
constexpr int kJobsPerConverter = 2;
constexpr int kConverterNice = 10;

void log(const std::string& text) { writeLog(text, true, true); }

}  // namespace

bool isDiskFullText(const std::string& text) {
  return text.find("disk full") != std::string::npos || text.find("No space left on device") != std::string::npos ||
         text.find("ENOSPC") != std::string::npos;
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
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kConverterNice);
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
    if (!read || stopped_) {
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
    if (!written && table != nullptr && isDiskFullText(table->GetErrorText())) stop(table->GetErrorText());
    settle(batch[i], written);
  }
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
  std::string failure;
  for (const FileRecord& r : batch) {
    TS_Manager* table = tableOrLog(tables, kVolumeFile, r.tableId);
    if (table == nullptr) {
      failure = tables.GetErrorText();
      break;
    }
    if (writeFileRecord(table, r) != 0) {
      failure = table->GetErrorText();
      break;
    }
  }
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
  if (isDiskFullText(failure)) {
    stop(failure);
    for (const FileRecord& r : batch) settle(r, false);
    return;
  }
  writeSingly(batch, tables);
}
