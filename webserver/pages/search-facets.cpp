// The extension and date facets: a grouped count of the category's matches
// (the engine counts; only the groups come back), arranged as the templates
// show them. When the two facets ask the same query (no extension filter:
// the only condition one has and the other not), the extension facet
// counts both fields over one search and keeps the months for the date
// facet, so a category view searches its matches twice, not three times.
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "indexer-client/hwzs.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/search-page.h"

// Counts the values of one field over the query's matches. Without an index service the call goes
// to unavailableIndexClient(), so there is no null case here, and any nonzero result becomes -1.
int SearchPage::facetGroups(char* errbuf, const IndexQuery2& query, const std::string& field,
                            int prefixLength, IndexGroups* groups) {
  IndexClient& index = services().index ? *services().index : unavailableIndexClient();
  return index.countFieldValues(errbuf, searchHandle(), query, field, prefixLength, groups) != 0 ? -1 : 0;
}

// Builds the key by value, so that it can outlive the query and its filter pointer. A new query
// field that narrows the matches must be copied here as well; otherwise two different queries
// compare equal and the date facet takes months counted for the other one.
SearchPage::FacetCountKey SearchPage::facetCountKey(const IndexQuery2& q) {
  FacetCountKey k;
  k.volume = q.volume;
  k.table = q.table;
  k.titleOnly = q.titleOnly;
  // Keeps a null filter apart from a filter without texts: both leave `texts` empty.
  k.filtered = q.filter != nullptr;
  if (q.filter != nullptr) k.texts = q.filter->texts;
  k.mediaType = q.mediaType;
  k.extensions = q.extensions;
  k.folders = q.folders;
  k.startDate = q.startDate;
  k.endDate = q.endDate;
  k.words = q.words;
  k.excludeWords = q.excludeWords;
  return k;
}

namespace {

// The conditions both facets share. The extensions stay unset, so the extension facet keeps
// counting all of them while one is selected; dateQuery adds them. The filter is held by pointer
// and must outlive the query.
IndexQuery2 facetQuery(const RequestRecord& r, int volume, int table, const std::string& media,
                       const IndexFilterRecord* filter) {
  IndexQuery2 q;
  q.volume = volume;
  q.table = table;
  q.titleOnly = r.search_range == 1 ? 1 : 0;
  q.mediaType = media;
  q.folders = r.search_folder;
  q.startDate = r.search_s_date;
  q.endDate = r.search_e_date;
  q.filter = filter;
  q.words = r.search_query;
  q.excludeWords = r.ignore_query;
  return q;
}

// The date facet's query: the request's extension filter, newest first.
IndexQuery2 dateQuery(const RequestRecord& r, int volume, int table, const std::string& media,
                      const IndexFilterRecord* filter) {
  IndexQuery2 q = facetQuery(r, volume, table, media, filter);
  q.extensions = r.extension;
  q.descending = 1;
  return q;
}

// Counted by month: the years are their months' sums.
const char kTimeField[] = "TIME";
// Six characters hold year and month: "20240315" counts under "202403". fillDateFacet cuts the
// group back at offsets 0 and 4, so the two must change together.
constexpr int kMonthPrefix = 6;

std::string cut255(std::string text) {
  if (text.size() > 255) text.resize(255);
  return text;
}

}  // namespace

// Splits the extension counts in two: the `special` names in their given order, then the most
// frequent of the rest. It must run before fillDateFacet for the months to be shared; a failed
// count returns -1 before any page value is put.
int SearchPage::fillExtensionFacet(char* errbuf, const std::vector<std::string>& special,
                                   int volume, int table, const std::string& mediaType,
                                   const IndexFilterRecord* filter) {
  const RequestRecord& r = *record();
  QCgi& s = *store();
  IndexQuery2 q = facetQuery(r, volume, table, mediaType, filter);
  q.sortField = r.sort_field;
  q.descending = r.sort_order == 0 ? 1 : 0;
  const std::string field = volume == HWZI_VOLUME_MAIL ? "A_EXT_INT" : "EXT_INT";
  // Dropped before anything can fail, so that months kept for an earlier list do not reach a later
  // date facet.
  dateGroupsKept_ = false;
  IndexGroups groups;
  const IndexQuery2 dates = dateQuery(r, volume, table, mediaType, filter);
  // The two queries may still differ in sort field and direction here, as the key leaves both out.
  if (facetCountKey(dates) == facetCountKey(q)) {
    IndexClient& index = services().index ? *services().index : unavailableIndexClient();
    std::vector<IndexGroups> both;
    if (index.countFieldGroups(errbuf, searchHandle(), q, {{field, 0}, {kTimeField, kMonthPrefix}}, &both) != 0)
      return -1;
    // The results are taken by position, in the order the fields were asked for: extensions first,
    // months second.
    groups = std::move(both[0]);
    keptDateGroups_ = std::move(both[1]);
    keptDateKey_ = facetCountKey(dates);
    dateGroupsKept_ = true;
  } else if (facetGroups(errbuf, q, field, 0, &groups) != 0) {
    return -1;
  }
  s.put("total_count", formatThousands(groups.total));
  std::map<std::string, int64_t> counts(groups.groups.begin(), groups.groups.end());
  s.declareArray("special_ext", 5, 3);
  for (int i = 0; i < 5 && i < (int)special.size(); i++) {
    std::string lower = special[i];
    toLowerCase(lower);
    // Looked up in the caller's spelling; the lower-case copy is for display alone.
    auto it = counts.find(special[i]);
    int64_t n = it == counts.end() ? 0 : it->second;
    // Erased so that the extension does not appear a second time among the others below.
    if (it != counts.end()) counts.erase(it);
    s.putArray("special_ext", i, 0, lower);
    s.putArray("special_ext", i, 1, cut255(lower + "(" + formatThousands(n) + ")"));
    s.putArray("special_ext", i, 2, std::to_string(n));
  }
  s.put("special_ext_cnt", 5);
  // Most frequent first; among equal counts the later value in byte order.
  std::multimap<int64_t, std::string> byCount;
  for (const auto& [value, n] : counts) byCount.emplace(n, value);
  static const std::string noExtension = toPageText("확장자 없음");
  s.declareArray("etc_ext", 20, 2);
  int row = 0;
  // Walked from the back: with AVI 3, DOC 7 and PDF 7 the rows are pdf, doc, avi. Values past the
  // twentieth get no row but remain part of total_count.
  for (auto it = byCount.rbegin(); it != byCount.rend() && row < 20; ++it, ++row) {
    std::string name = it->second;
    toLowerCase(name);
    if (name.empty()) name = noExtension;
    s.putArray("etc_ext", row, 0, name);
    s.putArray("etc_ext", row, 1, cut255(name + " (" + formatThousands(it->first) + ")"));
  }
  s.put("etc_ext_cnt", row);
  return 0;
}

// Works with or without a preceding extension facet: it takes the kept months if they answer this
// very query, else it counts them itself.
int SearchPage::fillDateFacet(char* errbuf, int volume, int table, const std::string& mediaType,
                              const IndexFilterRecord* filter) {
  const RequestRecord& r = *record();
  QCgi& s = *store();
  const IndexQuery2 q = dateQuery(r, volume, table, mediaType, filter);
  IndexGroups groups;
  if (dateGroupsKept_ && keptDateKey_ == facetCountKey(q)) {
    groups = std::move(keptDateGroups_);
    // The groups were moved out, so a second date facet of the same query has to count again.
    dateGroupsKept_ = false;
  } else if (facetGroups(errbuf, q, kTimeField, kMonthPrefix, &groups) != 0) {
    return -1;
  }
  const std::string& open = r.open_item;
  const std::string openYear = open.substr(0, 4);
  std::map<std::string, int64_t> years, months;
  for (const auto& [v, n] : groups.groups) {
    // A time shorter than its month counts under an empty year or month,
    // which the templates skip.
    std::string year = v.size() >= 6 ? v.substr(0, 4) : std::string();
    // Groups 202401 with 5 and 202403 with 7 give year 2024 the sum 12; with 2024 open, the months
    // are 01 with 5 and 03 with 7.
    years[year] += n;
    // A match with a four-character open year means the year is not empty, so the value has at
    // least six characters and the cut at offset 4 is in range.
    if (!open.empty() && open.size() >= 4 && year == openYear)
      months[v.substr(4, 2)] += n;
  }
  s.put("date_item_cnt", (int32_t)years.size());
  s.put("date_item_mon_cnt", (int32_t)months.size());
  s.declareArray("date_item", (int32_t)years.size(), 5);
  s.declareArray("date_mon_item", (int32_t)months.size(), 6);
  // The map ascends, so filling from the last row upwards puts the newest year in row 0 and an
  // empty year at the end.
  int row = (int)years.size() - 1;
  for (const auto& [year, n] : years) {
    const bool sub = !year.empty() && open.size() >= 4 && openYear == year;
    if (sub) {
      // An open item "2024" marks the year itself as "selected"; "202403" marks the year
      // "selected_sub" and leaves "selected" to month 03.
      s.putArray("date_item", row, 3, open.size() == 4 ? "selected" : "selected_sub");
      s.putArray("date_item", row, 4, "sub");
    }
    s.putArray("date_item", row, 0, year);
    s.putArray("date_item", row, 1, cut255(formatThousands(n)));
    s.putArray("date_item", row, 2, "year");
    row--;
  }
  const std::string openMonth = open.size() >= 6 ? open.substr(4, 2) : std::string();
  row = (int)months.size() - 1;
  for (const auto& [month, n] : months) {
    if (!openMonth.empty() && month == openMonth) s.putArray("date_mon_item", row, 3, "selected");
    s.putArray("date_mon_item", row, 0, month);
    s.putArray("date_mon_item", row, 1, cut255(formatThousands(n)));
    s.putArray("date_mon_item", row, 2, "month");
    s.putArray("date_mon_item", row, 5, monthAbbreviation(atoi(month.c_str())));
    row--;
  }
  return 0;
}
