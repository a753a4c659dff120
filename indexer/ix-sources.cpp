// The process-wide record of the indexers the threads call.
#include "indexer/ix-sources.h"

#include <mutex>

namespace {

std::mutex& sourcesLock() {
  static std::mutex m;
  return m;
}

IndexSources& sourcesRecord() {
  static IndexSources s;
  return s;
}

}  // namespace

void setIndexSources(const IndexSources& sources) {
  std::lock_guard<std::mutex> guard(sourcesLock());
  sourcesRecord() = sources;
}

IndexSources getIndexSources() {
  std::lock_guard<std::mutex> guard(sourcesLock());
  return sourcesRecord();
}
