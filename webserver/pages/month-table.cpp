// The month table of a search (ajax_mode 7) and the index reset
// (ajax_mode 3) of the local-action page.
#include <ctype.h>

#include <map>

#include "indexer-client/hwzs.h"
#include "platform/config/registry-config.h"
#include "webserver/pages/local-action-page.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-links.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-registry.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/search-kinds.h"

namespace {

struct MonthSource {
  int volume, table;
  const char* mediaType;
};

// By category 1 to 8: where its items are and which file type they have.
const MonthSource kSources[9] = {
    {-1, -1, ""},  // no category 0
    {HWZI_VOLUME_FILE, HWZI_TABLE_DOC, ""},
    {HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, ""},
    {HWZI_VOLUME_HIST, HWZI_TABLE_HIST, ""},
    {HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "1"},
    {HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "2"},
    {HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "3"},
    {HWZI_VOLUME_FILE, HWZI_TABLE_CHAT, ""},
    {HWZI_VOLUME_FILE, HWZI_TABLE_ETC, "4"},
};

// True for the empty text too, so the callers test the length first. The cast matters because
// isdigit() is undefined for a negative char.
bool digitsOnly(const std::string& s) {
  for (char c : s)
    if (!isdigit((unsigned char)c)) return false;
  return true;
}

std::string monthBlock(const std::string& openItem, const std::string& month,
                       const std::string& count) {
  static const std::string monthWord = toPageText("월");
  return "<table class=\"months\" width=\"150\" cellpadding=\"0\" cellspacing=\"0\" "
         "border=\"0\">\n \t\t<tr>\n \t\t<td width=\"20\">&nbsp;&nbsp;</td>\n \t\t<td height=\"23\" "
         "valign=\"bottom\">\n \t\t<a class=\"gray_dark\"" +
         callAttributes("SearchByDateUI", {openItem, month}) + ">&nbsp;&nbsp; " + month + monthWord +
         " (" + count + ")</a>\n \t\t</td>\n \t\t</tr>\n \t\t<tr>\n<td height=\"1\" colspan=\"2\"" +
         "background=\"/skin/default/image/tab_line.gif\">\n</td>\n</tr>\n \t\t</table>\n";
}

}  // namespace

// Counts the search's matches by month and puts one linked block per month of openItem's year into
// the page text. A malformed openItem is refused, a category outside the range returns 0 with the
// page text untouched, and a failed count puts the engine's message after "-1:".
int LocalActionPage::buildDateTable(char* errbuf, const std::string& openItem) {
  const RequestRecord& r = *record();
  // The year (or year and month) the table is of; anything else would go
  // into the page's links.
  if ((openItem.size() != 4 && openItem.size() != 6) || !digitsOnly(openItem))
    return LOCAL_ACTION_REFUSED;
  int category = r.ui_category;
  // kSources is indexed by this number, so the range test has to come before the lookup.
  if (category < kCategoryDocument || category > kCategoryOther) return 0;
  const MonthSource& source = kSources[category];
  IndexFilterRecord filter;
  // The filter's layout depends on the source: five texts for mail, three for history and chat.
  // The remaining categories leave texts empty, and the query then gets a null filter instead of
  // an empty one.
  if (source.volume == HWZI_VOLUME_MAIL)
    filter.texts = {r.mail_option == 1 ? "0" : r.mail_option == 2 ? "1" : "", r.mail_sender,
                    r.mail_receiver, "", ""};
  else if (source.volume == HWZI_VOLUME_HIST)
    filter.texts = {"2", "", ""};
  else if (source.table == HWZI_TABLE_CHAT)
    filter.texts = {"", r.chat_user, ""};
  IndexQuery2 q;
  q.volume = source.volume;
  q.table = source.table;
  q.titleOnly = r.search_range == 1 ? 1 : 0;
  q.mediaType = source.mediaType;
  q.extensions = r.extension;
  q.folders = r.search_folder;
  q.startDate = r.calender_s_date;
  q.endDate = r.calender_e_date;
  q.filter = filter.texts.empty() ? nullptr : &filter;
  q.words = r.search_query;
  q.excludeWords = r.ignore_query;
  IndexGroups groups;
  char engineError[INDEX_ERRBUF_SIZE] = "";
  if (services().index->countFieldValues(engineError, searchHandle(), q, "TIME", 6, &groups) !=
      0) {
    // The message goes through %s so that a percent sign in it is not read as a format.
    setPageError(errbuf, "%s", engineError);
    setPageText("-1:" + std::string(engineError));
    return LOCAL_ACTION_FAILED;
  }
  // Only the matches of that year; a time too short for its month counts
  // nowhere.
  const std::string year = openItem.substr(0, 4);
  // The keys are two-digit texts, so the map's order is the calendar's. With openItem 202403 the
  // year is 2024: the groups 202401 and 202403 give the rows 01 and 03, and 202312 is dropped. A
  // month in openItem does not narrow the table; it is just handed on to the links.
  std::map<std::string, int64_t> months;
  for (const auto& [value, n] : groups.groups)
    if (value.size() == 6 && value.compare(0, 4, year) == 0 && digitsOnly(value))
      months[value.substr(4, 2)] += n;
  std::string text;
  for (const auto& [month, n] : months) text += monthBlock(openItem, month, formatThousands(n));
  setPageText(text);
  return 0;
}

// Returns 0 on every path: the outcome is in the page text, "-1:" with a message or "00:".
int LocalActionPage::resetIndex(char*) {
  int32_t idle = 0;
  // A setting that cannot be read counts as off.
  if (!readRegistryInt(kIndexKey, kRegUseIdle, &idle) || idle != 1) {
    setPageText("-1:" + toPageText("검색 목록 초기화는 \"작업하지 않을때 검색목록 만들기\"로 "
                                   "설정되었을때만 가능합니다.\n설정 변경후 다시 시도해주세요."));
    return 0;
  }
  // Starts as a refusal, so a call that reports success without filling it in does not pass for
  // one.
  int32_t answer = -1;
  // "00:" only once the launcher said it passed the reset on to the indexer.
  if (services().launcher->notifyUiAnswer(IPC_RESET_INDEX, &answer) != 0 || answer != 0) {
    setPageText("-1:" + toPageText("검색 목록 초기화를 할 수 없습니다.\n잠시후 다시 이용해 주세요."));
    return 0;
  }
  setPageText("00:");
  return 0;
}
