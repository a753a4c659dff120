// SearchPage (cgi_mode 0, 2 and 3): the search results page. One Run turns
// the request into one rendered page: the local result lists of one
// category or the overview of all categories of the menu, the shared
// server's half (until that search is built, only its failure defaults),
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
#ifndef WEBSERVER_PAGES_SEARCH_PAGE_H
#define WEBSERVER_PAGES_SEARCH_PAGE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "webserver/pages/page-base.h"

struct LocalList;
struct ListRow;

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

// The category codes of a menu text ("1;2;3;"): each piece between ";"
// converted as atoi does, in order.
std::vector<int> menuCodes(const std::string& text);

class SearchPage : public PageBase {
 public:
  int Run(char* errbuf) override;

  void readViewSettings();
  int searchLocal(char* errbuf, int pageSize, std::string& templatePath);
  int searchServer(char* errbuf, int pageSize, std::string& templatePath);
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

 private:
  int runCategory(char* errbuf, int code, int rows, int uploadFlag);
  int runList(char* errbuf, const LocalList& list, int rows, int uploadFlag);
  int runListSearch(char* errbuf, const LocalList& list, int rows, int uploadFlag,
                    const IndexFilterRecord& filter);
  void putListOff(const LocalList& list);
  int fillFacets(char* errbuf, const LocalList& list, const IndexFilterRecord& filter);
  void putServerFailureDefaults(std::string& templatePath);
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

  int32_t runningTotal_ = 0;
  int32_t viewFileMode_ = 0;
  int32_t viewImageMode_ = 0;
  int32_t viewMultimediaMode_ = 0;
};

PageBase* makeSearchPage();

#endif
