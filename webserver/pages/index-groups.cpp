// The grouped count of a client without one of its own: one search for
// every match (asked once more when matches came in meanwhile), one column
// read, and the counts in an ordered map.
#include <map>

#include "webserver/pages/index-client.h"

int IndexClient::countFieldValues(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                                  const std::string& field, int prefixLength, IndexGroups* out) {
  int32_t n = 0;
  if (getItemCount(errbuf, handle, query.volume, query.table, &n) != 0) return 1;
  IndexQuery2 q = query;
  q.firstHit = 0;
  q.maxHits = n;
  IndexHits hits;
  if (submitQuery2(errbuf, handle, q, &hits) != 0) return 1;
  // While indexing runs the count read before the search is already short:
  // ask once more for all the matches the search reports.
  if (hits.total > (int32_t)hits.ids.size() && hits.total > n) {
    q.maxHits = hits.total;
    if (submitQuery2(errbuf, handle, q, &hits) != 0) return 1;
  }
  std::vector<std::string> values;
  if (getFieldColumnByIDs(errbuf, handle, query.volume, query.table, hits.ids, field, &values) != 0)
    return 1;
  std::map<std::string, int64_t> counts;
  for (const std::string& v : values)
    counts[prefixLength > 0 && v.size() > (size_t)prefixLength ? v.substr(0, prefixLength) : v]++;
  out->groups.assign(counts.begin(), counts.end());
  out->total = (int64_t)values.size();
  return 0;
}
