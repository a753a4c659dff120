// The extension and date facets of the XML search: grouped counts of the
// category's matches, as the results page counts them (the engine counts;
// only the groups come back), written as ExtFigure and DateFigure. When
// the two facets ask the same query (no extension filter and no dates:
// the only conditions one has and the other not) the extension facet
// counts both fields over one search and keeps the months for the date
// facet.
#include <ctype.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "indexer-client/hwzs.h"
#include "webserver/pages/search-executor.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/xml-text.h"

namespace {

// Counted by month: the years are their months' sums.
const char kTimeField[] = "TIME";
constexpr int kMonthPrefix = 6;
const char kNoExtension[] = "확장자 없음";

bool allDigits(const std::string& text) {
  for (char c : text)
    if (!isdigit((unsigned char)c)) return false;
  return true;
}

}  // namespace

int SearchExecutor::countFacetGroups(char* errbuf, const IndexQuery2& query,
                                     const std::vector<IndexGroupField>& fields, std::vector<IndexGroups>* out) {
  return index_->countFieldGroups(errbuf, handle_, query, fields, out) != 0 ? -1 : 0;
}

IndexQuery2 SearchExecutor::extensionQuery(int volume, int table, const std::string& mediaType,
                                           const IndexFilterRecord* filter, bool* alsoTimes) const {
  IndexQuery2 q = baseQuery(volume, table, mediaType, filter);
  q.startDate = param("search_s_date");
  q.endDate = param("search_e_date");
  q.sortField = param("sort_field");
  q.descending = paramInt("sort_order") == 0 ? 1 : 0;
  // The date facet's query is this one with the extension filter and
  // without the dates: the same when neither is given.
  *alsoTimes = param("extension").empty() && q.startDate.empty() && q.endDate.empty();
  return q;
}

IndexQuery2 SearchExecutor::dateQuery(int volume, int table, const std::string& mediaType,
                                      const IndexFilterRecord* filter) const {
  IndexQuery2 q = baseQuery(volume, table, mediaType, filter);
  q.extensions = param("extension");
  q.descending = 1;
  return q;
}

namespace {

std::vector<IndexGroupField> extensionFields(int volume, bool alsoTimes) {
  std::vector<IndexGroupField> fields = {{volume == HWZI_VOLUME_MAIL ? "A_EXT_INT" : "EXT_INT", 0}};
  if (alsoTimes) fields.push_back({kTimeField, kMonthPrefix});
  return fields;
}

}  // namespace

int SearchExecutor::askFacets(char* errbuf, FacetCounts* counts, int volume, int table,
                              const std::string& mediaType, const IndexFilterRecord* filter) {
  const IndexQuery2 q = extensionQuery(volume, table, mediaType, filter, &counts->alsoTimes);
  if (countFacetGroups(errbuf, q, extensionFields(volume, counts->alsoTimes), &counts->exts) != 0) return -1;
  if (counts->alsoTimes) return 0;
  return askDateFacet(errbuf, counts, volume, table, mediaType, filter);
}

int SearchExecutor::askDateFacet(char* errbuf, FacetCounts* counts, int volume, int table,
                                 const std::string& mediaType, const IndexFilterRecord* filter) {
  counts->alsoTimes = false;
  return countFacetGroups(errbuf, dateQuery(volume, table, mediaType, filter), {{kTimeField, kMonthPrefix}},
                          &counts->times);
}

int SearchExecutor::writeDateFacet(char* errbuf, XmlDocument& document, XmlNode* result, const FacetCounts& counts) {
  if (counts.times.empty()) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "no facet counts");
    return -1;
  }
  return writeDateFacet(document, result, counts.times[0]);
}

int SearchExecutor::writeFacets(char* errbuf, XmlDocument& document, XmlNode* result,
                                const char* const facetExtensions[5], const FacetCounts& counts) {
  const IndexGroups* times = counts.alsoTimes ? (counts.exts.size() > 1 ? &counts.exts[1] : nullptr)
                                              : (counts.times.empty() ? nullptr : &counts.times[0]);
  if (counts.exts.empty() || times == nullptr) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "no facet counts");
    return -1;
  }
  reset();
  writeExtensionFacet(document, result, facetExtensions, counts.exts[0]);
  return writeDateFacet(document, result, *times);
}

int SearchExecutor::writeExtensionFacet(XmlDocument& document, XmlNode* result, const char* const facetExtensions[5],
                                        const IndexGroups& exts) {
  if (paramInt("search_category") != kCategoryMail &&
      xmlAddChild(document, result, "TotalCount", std::to_string(exts.total)) != 0)
    return 0;
  XmlNode* figure = document.newElement("ExtFigure", nullptr);
  if (xmlLinkChild(document, result, figure) != 0) return 0;
  std::map<std::string, int64_t> counts(exts.groups.begin(), exts.groups.end());
  auto item = [&](const std::string& name, int64_t n) {
    XmlNode* e = document.newElement("ExtItem", nullptr);
    return xmlLinkChild(document, figure, e) == 0 && xmlAddChild(document, e, "ExtName", name) == 0 &&
           xmlAddChild(document, e, "ExtCount", std::to_string(n)) == 0;
  };
  for (int i = 0; i < 5; i++) {
    std::string name = facetExtensions[i];
    auto it = counts.find(name);
    const int64_t n = it == counts.end() ? 0 : it->second;
    if (it != counts.end()) counts.erase(it);
    toLowerAscii(name);
    if (!item(name, n)) return 0;
  }
  // Most frequent first; among equal counts the later extension in byte
  // order first, so "no extension" (the empty text, first in byte order)
  // comes last among its equals.
  std::multimap<int64_t, std::string> byCount;
  for (const auto& [ext, n] : counts) byCount.emplace(n, ext);
  int listed = 0;
  for (auto it = byCount.rbegin(); it != byCount.rend() && listed < XML_OTHER_EXTENSIONS_MAX; ++it, ++listed) {
    std::string name = it->second;
    toLowerAscii(name);
    if (!item(name.empty() ? std::string(kNoExtension) : xmlPageText(name), it->first)) return 0;
  }
  return 0;
}

int SearchExecutor::writeDateFacet(XmlDocument& document, XmlNode* result, const IndexGroups& times) {
  // The selected date: a year of four digits or a month of six; anything
  // else selects nothing.
  const std::string open = param("open_item");
  const bool openYear = open.size() == 4 && allDigits(open);
  const bool openMonth = open.size() == 6 && allDigits(open);
  const std::string selectedYear = openYear || openMonth ? open.substr(0, 4) : std::string();
  std::map<std::string, int64_t> years, months;
  for (const auto& [value, n] : times.groups) {
    if (value.size() != (size_t)kMonthPrefix || !allDigits(value)) continue;
    const std::string year = value.substr(0, 4);
    years[year] += n;
    if (year == selectedYear) months[value.substr(4, 2)] += n;
  }
  XmlNode* figure = document.newElement("DateFigure", nullptr);
  if (xmlLinkChild(document, result, figure) != 0) return -1;
  for (auto it = years.rbegin(); it != years.rend(); ++it) {
    XmlNode* y = document.newElement("YearItem", nullptr);
    if (xmlLinkChild(document, figure, y) != 0 || xmlAddChild(document, y, "Year", it->first) != 0 ||
        xmlAddChild(document, y, "YearCount", std::to_string(it->second)) != 0)
      return -1;
    if (it->first == selectedYear && xmlAddChild(document, y, "YearSelect", openYear ? "2" : "1") != 0) return -1;
  }
  for (auto it = months.rbegin(); it != months.rend(); ++it) {
    XmlNode* m = document.newElement("MonthItem", nullptr);
    if (xmlLinkChild(document, figure, m) != 0 || xmlAddChild(document, m, "Month", it->first) != 0 ||
        xmlAddChild(document, m, "MonthCount", std::to_string(it->second)) != 0)
      return -1;
    if (openMonth && it->first == open.substr(4, 2) && xmlAddChild(document, m, "MonthSelect", "1") != 0) return -1;
  }
  return 0;
}
