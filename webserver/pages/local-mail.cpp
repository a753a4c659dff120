// The mail list: mails and their attachments of the mail volume in one
// array, narrowed by item type, sender, receiver, folder and the mail
// programs that are indexed.
#include <string>

#include "indexer-client/hwzs.h"
#include "platform/config/registry-config.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/search-page.h"
#include "websupport/ws-reg.h"

// Tells which of two mail programs is indexed in full: 0 for both, 1 or 2 for one alone, -1 for
// neither. Only a value of exactly ":ALL" counts; a missing value or a list of folders does not.
int getIndexedMailSources() {
  auto all = [](const char* name) {
    // The buffer is zeroed and one byte is held back from the size, so the text stays terminated
    // even when the value fills it.
    char buf[1024] = {};
    uint32_t type = 0, size = sizeof buf - 1;
    if (GetRegValue(kIndexKey, name, &type, buf, &size, 0) != 0) return false;
    return std::string(buf) == ":ALL";
  };
  const bool outlook = all(kRegOoFolderToIndex), express = all(kRegOeFolderToIndex);
  if (outlook && express) return 0;
  if (outlook) return 1;
  if (express) return 2;
  return -1;
}

int SearchPage::fillLocalMailResults(char* errbuf, int rows, int uploadFlag) {
  QCgi& s = *store();
  const RequestRecord& r = *record();
  // putListOff does not know the three counts by mail type, so they are zeroed here.
  if (!isMailIndexOn()) {
    putListOff(mailList());
    s.put("result_all_cnt", "0");
    s.put("result_only_mail_cnt", "0");
    s.put("result_attach_cnt", "0");
    return 0;
  }
  const int sources = getIndexedMailSources();
  // Both 0 and -1 give an empty kind, so the search is narrowed only when exactly one program is
  // indexed in full.
  const std::string kind = sources == 1 ? "O" : sources == 2 ? "E" : "";
  const std::string type = r.mail_option == 1 ? "0" : r.mail_option == 2 ? "1" : "";
  IndexFilterRecord filter;
  // Places are fixed: countMailTypes overwrites the first one, the item type.
  filter.texts = {type, r.mail_sender, r.mail_receiver, "", kind};
  // The extension facet is made only for an attachments-only search outside the combined page;
  // otherwise its variables are put empty.
  if (r.search_category != kCategoryAll && r.mail_option == 2) {
    if (fillExtensionFacet(errbuf, {"DOC", "XLS", "PPT", "HWP", "PDF"}, HWZI_VOLUME_MAIL,
                           HWZI_TABLE_MAIL, "", &filter) != 0)
      return -1;
  } else {
    declareEmptyArray(s, "special_ext");
    declareEmptyArray(s, "etc_ext");
    s.put("special_ext_cnt", 0);
    s.put("etc_ext_cnt", 0);
    s.put("total_count", 0);
  }
  if (r.search_category == kCategoryMail && countMailTypes(errbuf, rows, filter) != 0) return -1;
  if (r.search_category != kCategoryAll &&
      fillDateFacet(errbuf, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, "", &filter) != 0)
    return -1;
  return runListSearch(errbuf, mailList(), rows, uploadFlag, filter);
}

// Repeats the search once per item type and keeps only the total, so all three counts are
// available whichever type the user chose.
int SearchPage::countMailTypes(char* errbuf, int rows, const IndexFilterRecord& filter) {
  const RequestRecord& r = *record();
  IndexClient& index = services().index ? *services().index : unavailableIndexClient();
  const char* vars[] = {"result_all_cnt", "result_only_mail_cnt", "result_attach_cnt"};
  const char* types[] = {"", "0", "1"};
  for (int k = 0; k < 3; k++) {
    IndexFilterRecord counted = filter;
    // Working on a copy leaves the caller's own type intact for the date facet and the list search
    // that follow.
    counted.texts[0] = types[k];
    IndexQuery2 q;
    q.volume = HWZI_VOLUME_MAIL;
    q.table = HWZI_TABLE_MAIL;
    q.maxHits = rows < 0 ? 0 : rows;
    q.titleOnly = r.search_range == 1 ? 1 : 0;
    q.folders = r.mail_folder;
    q.startDate = r.search_s_date;
    q.endDate = r.search_e_date;
    q.filter = &counted;
    q.sortField = r.sort_field;
    q.descending = r.sort_order == 0 ? 1 : 0;
    q.words = r.search_query;
    q.excludeWords = r.ignore_query;
    IndexHits hits;
    if (index.submitQuery2(errbuf, searchHandle(), q, &hits) != 0) return -1;
    store()->put(vars[k], formatThousands(hits.total));
  }
  return 0;
}
