// The grouped counts of a client without one of its own: one search for
// every match (asked once more when matches came in meanwhile), one column
// read a field, and the counts in an ordered map.
#include <stdio.h>

#include <map>

#include "webserver/pages/index-client.h"

int IndexClient::countFieldValues(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                                  const std::string& field, int prefixLength, IndexGroups* out) {
  std::vector<IndexGroups> groups;
  if (countFieldGroups(errbuf, handle, query, {{field, prefixLength}}, &groups) != 0) return 1;
  *out = std::move(groups[0]);
  return 0;
}

int IndexClient::countFieldGroups(char* errbuf, IndexHandle handle, const IndexQuery2& query,
                                  const std::vector<IndexGroupField>& fields, std::vector<IndexGroups>* out) {
  if (fields.empty() || fields.size() > (size_t)INDEX_MAX_GROUP_FIELDS) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "wrong argument");
    return 1;
  }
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
  std::vector<IndexGroups> counted;
  for (const IndexGroupField& f : fields) {
    std::vector<std::string> values;
    if (getFieldColumnByIDs(errbuf, handle, query.volume, query.table, hits.ids, f.field, &values) != 0)
      return 1;
    const size_t cut = f.prefixLength > 0 ? (size_t)f.prefixLength : std::string::npos;
    std::map<std::string, int64_t> counts;
    for (const std::string& v : values) counts[v.substr(0, cut)]++;
    IndexGroups g;
    g.groups.assign(counts.begin(), counts.end());
    g.total = (int64_t)values.size();
    counted.push_back(std::move(g));
  }
  *out = std::move(counted);
  return 0;
}
