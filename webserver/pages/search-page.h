// SearchPage (cgi_mode 0, 2 and 3): the search results page. One Run turns
// the request into one rendered page: the local result lists of one
// category or the overview of all categories of the menu, the shared
// server's half (its results, or its failure defaults when it gives none),
// or both; any failure becomes the error template with its message.
//
// Template cells (every one a text cell unless named here): the html cells
// are result_item_mail columns 2, 10-13 and 21, result_item_web column 3,
// result_item_image column 19, result_item_music columns 15 and 16 and
// result_item_video columns 16 and 17; the upload columns stay empty.
//
// Invariants:
// - Each category of the menu order runs once per page (its first place
//   wins); runningTotal is the sum of the totals of the lists that ran.
// - A list whose switches are off makes no search and adds nothing.
// - The page's row offset is computed in 64 bits and clamped to int; a page
//   number below 1 counts as 1.
// - Display copies of paths are converted to the page code page; the
//   obscured keys that actions carry are made from the raw bytes.
// - The shared server's half (search-server.cpp, search-server-lists.cpp):
//   its html cells are the cut names and summaries (escapeHtmlKeepBold),
//   the media descriptions and the mail links and titles; every other
//   server text is a text cell. No row and no variable holds the request
//   key: its column stays empty, the rows carry the server's row ids.
#ifndef WEBSERVER_PAGES_SEARCH_PAGE_H
#define WEBSERVER_PAGES_SEARCH_PAGE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "webserver/pages/page-base.h"

struct LocalList;
struct ListRow;
struct ProxyResponseTree;
struct ExtItem;
struct YearItem;
struct MonthItem;

// The index switches of Config\Index: 1 when the value reads as 1, else 0.
int isFileIndexOn();
int isDocumentIndexOn();
int isImageIndexOn();
int isMusicIndexOn();
int isVideoIndexOn();
int isEtcIndexOn();
int isHistoryIndexOn();
int isMailIndexOn();
int isChatIndexOn();

// Which mail programs are indexed (I14, I15 ":ALL"): 0 both, 1 Outlook,
// 2 Outlook Express, -1 neither.
int getIndexedMailSources();
const LocalList& mailList();

// The empty values of a local category (code 1-8) that showed no list:
// its counts 0, its preview type 0 and an empty array; nothing when its
// array was declared already.
void putEmptyCategory(QCgi& store, int code);

// The category codes of a menu text ("1;2;3;"): each piece between ";"
// converted as atoi does, in order.
std::vector<int> menuCodes(const std::string& text);

class SearchPage : public PageBase {
 public:
  int Run(char* errbuf) override;

  void readViewSettings();
  int searchLocal(char* errbuf, int pageSize, std::string& templatePath);
  int searchServer(char* errbuf, int pageSize, std::string& templatePath);
  // The shared server's search (search-server.cpp): 0 with its answer, or
  // the fetch's failure (also a URL past its cap or an answer cut at its
  // limit) with the text in errbuf and one "Request Fail.. (%s)\n" line in
  // the page log.
  int requestServerSearch(char* errbuf, const std::string& host, uint32_t port, std::string& answer,
                          int pageSize);
  // The search's answer fetched and read: 0 with its text and its tree
  // (which holds a ResponseInfo); -1 for any failed fetch or an answer
  // that is none (no ProxyResponse to read).
  int readServerAnswer(const std::string& host, uint32_t port, int pageSize, std::string* answer,
                       std::unique_ptr<ProxyResponseTree>* tree);
  int checkServerWritable();
  int fillServerOverview(char* errbuf, int pageSize, const ProxyResponseTree* tree);
  int fillServerDocResults(char* errbuf, int rows, const ProxyResponseTree* tree);
  int fillServerMailResults(char* errbuf, int rows, const ProxyResponseTree* tree);
  int fillServerImageResults(char* errbuf, int rows, const ProxyResponseTree* tree);
  int fillServerMusicResults(char* errbuf, int rows, const ProxyResponseTree* tree);
  int fillServerVideoResults(char* errbuf, int rows, const ProxyResponseTree* tree);
  int fillServerEtcResults(char* errbuf, int rows, const ProxyResponseTree* tree);
  int fillLocalOverview(char* errbuf, int pageSize, int uploadFlag);
  void clearExtraCategories();

  int fillLocalDocResults(char* errbuf, int rows, int uploadFlag);
  int fillLocalMailResults(char* errbuf, int rows, int uploadFlag);
  int fillLocalWebResults(char* errbuf, int rows);
  int fillLocalImageResults(char* errbuf, int rows, int uploadFlag);
  int fillLocalMusicResults(char* errbuf, int rows, int uploadFlag);
  int fillLocalVideoResults(char* errbuf, int rows, int uploadFlag);
  int fillLocalMessengerResults(char* errbuf, int rows);
  int fillLocalEtcResults(char* errbuf, int rows, int uploadFlag);

  int fillExtensionFacet(char* errbuf, const std::vector<std::string>& special, int volume,
                         int table, const std::string& mediaType, const IndexFilterRecord* filter);
  int fillDateFacet(char* errbuf, int volume, int table, const std::string& mediaType,
                    const IndexFilterRecord* filter);

  int32_t runningTotal() const { return runningTotal_; }

 protected:
  // One list's search, rows and counts (local-lists.cpp), with the list's
  // own row builder and columns.
  int runListSearch(char* errbuf, const LocalList& list, int rows, int uploadFlag,
                    const IndexFilterRecord& filter);
  // The mail list's counts of all items, mails and attachments into
  // result_all_cnt, result_only_mail_cnt and result_attach_cnt.
  int countMailTypes(char* errbuf, int rows, const IndexFilterRecord& filter);
  // The shared server's lists (search-server-lists.cpp).
  int fillServerList(int code, int rows, const ProxyResponseTree* tree);
  void putServerFailureDefaults(std::string& templatePath);

  // The external view's forms of the lists: highlight_query holds the
  // engine's words alone, and the shared server's rows have the external
  // view's columns.
  bool externalView_ = false;
  int32_t runningTotal_ = 0;
  int32_t viewImageMode_ = 0;

 private:
  int runCategory(char* errbuf, int code, int rows, int uploadFlag);
  int runList(char* errbuf, const LocalList& list, int rows, int uploadFlag);
  void putListOff(const LocalList& list);
  int fillFacets(char* errbuf, const LocalList& list, const IndexFilterRecord& filter);
  void putServerFacets(const std::vector<ExtItem>* exts, const std::vector<YearItem>* years,
                       const std::vector<MonthItem>* months);
  void putServerCounts(const char* word, int preview, int rows, int64_t total, int items, bool capped);
  int facetGroups(char* errbuf, const IndexQuery2& query, const std::string& field,
                  int prefixLength, IndexGroups* groups);

  // What a count depends on of a query (not its page nor its order), with
  // the filter texts copied.
  struct FacetCountKey {
    int volume = 0, table = 0, titleOnly = 0;
    bool filtered = false;
    std::vector<std::string> texts;
    std::string mediaType, extensions, folders, startDate, endDate, words, excludeWords;
    bool operator==(const FacetCountKey&) const = default;
  };
  static FacetCountKey facetCountKey(const IndexQuery2& query);

  // The date facet's groups, counted beside the extensions when the two
  // facets asked the same query; taken by the next date facet of that
  // query, forgotten by the next extension facet.
  bool dateGroupsKept_ = false;
  FacetCountKey keptDateKey_;
  IndexGroups keptDateGroups_;

  int32_t viewFileMode_ = 0;
  int32_t viewMultimediaMode_ = 0;
};

PageBase* makeSearchPage();

#endif
