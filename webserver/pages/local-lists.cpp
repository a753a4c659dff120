// The local result lists: one search for the page's identifiers, one read
// per row, and the cells of each category's columns. The lists differ only
// in the table below and in their row builders.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "indexer-client/hwzs.h"
#include "webserver/pages/local-rows.h"
#include "webserver/pages/page-cut.h"
#include "webserver/pages/page-env.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/page-links.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/search-media.h"
#include "webserver/pages/search-page.h"
#include "websupport/ws-korean.h"

namespace {

std::string display(const std::string& raw) { return displayCopy(raw); }

std::string date(const ListRow& r) { return formatDateTime(r["TIME"]); }
// strtoll turns an empty or non-numeric SIZE into 0, so such an item is formatted as size 0 and
// does not fail the row.
std::string size(const ListRow& r) { return formatSize(strtoll(r["SIZE"].c_str(), nullptr, 10)); }
std::string icon(const ListRow& r) { return getIconName(r["EXT"].c_str()) + ".ico"; }
std::string folderTip(const ListRow& r, int n) {
  return tooltipText(display(getFolderPart(r["KEY"])), n, '\\');
}
std::string titleTip(const ListRow& r, int n) { return tooltipText(r["TITLE"], n, 0); }
std::string folder(const ListRow& r, int n) { return shortenFolderPath(display(r["KEY"]), n); }
// The empty cell keeps the last column's place in a row. runListSearch skips empty cells, so
// nothing is stored for it.
std::string upload(const ListRow&) { return std::string(); }  // the search page passes -1

// Cells are positional: runListSearch stores cell c as column c of the result array, so inserting
// one shifts every later column. The row has 17 cells, the column count given for this list in
// kLists. The obscured key stands in both columns 10 and 14.
std::vector<std::string> docRow(const ListRow& r) {
  const std::string key = obscured(r["KEY"]);
  return {std::to_string(r.id), cutHighlightedText(r["TITLE"], 40), display(r["KEY"]), r["BODY"],
          date(r), size(r), folder(r, 30), r["EXT"], icon(r), r["LABEL"], key, folderTip(r, 30),
          titleTip(r, 40), r["SHARED"], key, r["EXT"], upload(r)};
}

// Nearly the document row, but with the obscured key in columns 10 and 11 and no second EXT, so
// the tooltips and SHARED sit one column later than in docRow and the row ends at 16 cells.
std::vector<std::string> etcRow(const ListRow& r) {
  const std::string key = obscured(r["KEY"]);
  return {std::to_string(r.id), cutHighlightedText(r["TITLE"], 40), display(r["KEY"]), r["BODY"],
          date(r), size(r), folder(r, 30), r["EXT"], icon(r), r["LABEL"], key, key,
          folderTip(r, 30), titleTip(r, 40), r["SHARED"], upload(r)};
}

// Only addresses of these schemes become links; any other (javascript:,
// data:, ...) is shown as text.
bool linkableUrl(const std::string& url) {
  std::string head = url.substr(0, 8);
  toLowerCase(head);
  for (const char* s : {"http://", "https://", "ftp://", "file://"})
    if (head.compare(0, strlen(s), s) == 0) return true;
  return false;
}

std::vector<std::string> webRow(const ListRow& r) {
  const std::string url = percentEncode(r["URL"]);
  return {std::to_string(r.id), display(r["KEY"]), cutHighlightedText(r["TITLE"], 40),
          escapeHtmlText(r["BODY"]), formatSizeKb(strtoll(r["SIZE"].c_str(), nullptr, 10), false),
          date(r), linkableUrl(r["URL"]) ? url : std::string(), r["CACHE_COUNT"], icon(r),
          r["EXT"], cutText(url, 40), titleTip(r, 40), tooltipText(url, 40, 0)};
}

// Column 2 is the key as a person reads it; the open link takes column 11,
// the key obscured as every open action takes it.
std::vector<std::string> msgRow(const ListRow& r) {
  return {std::to_string(r.id), cutHighlightedText(r["TITLE"], 40), display(r["KEY"]), r["BODY"],
          date(r), size(r), shortenFolderPath(r["CHATTER"], 60), r["TYPE"], r["LABEL"],
          titleTip(r, 40), tooltipText(r["CHATTER"], 60, 0), obscured(r["KEY"])};
}

// A text test, not a numeric one: empty and exactly "0" count as no value.
bool shownNumber(const std::string& v) { return !v.empty() && v != "0"; }

std::vector<std::string> imageRow(const ListRow& r) {
  const std::string key = obscured(r["KEY"]);
  const std::string w = r["RESOL_WIDTH"], h = r["RESOL_HEIGHT"];
  // Backslashes are doubled in the whole folder, uncut, and column 17 gives the byte length of
  // this doubled text, not of the folder as displayed.
  const std::string folderText = doubleChar(display(getFolderPart(r["KEY"])), '\\');
  // Column 5 needs both sides: "800" and "600" give "800 x 600", but an empty or "0" height leaves
  // the cell empty. Columns 6 and 7 carry the raw values either way.
  return {std::to_string(r.id), display(r["KEY"]), cutHighlightedText(r["TITLE"], 15), date(r),
          size(r), shownNumber(w) && shownNumber(h) ? w + " x " + h : std::string(), w, h,
          folder(r, 20), r["EXT"], icon(r), r["LABEL"], key, key, folderText,
          std::to_string(r.viewImageMode), titleTip(r, 15), std::to_string(folderText.size()),
          r["SHARED"], describeImage(r["BODY"]), upload(r)};
}

std::vector<std::string> musicRow(const ListRow& r) {
  const std::string key = obscured(r["KEY"]);
  const std::string d = cutHighlightedText(describeAudio(r["BODY"]), 220);
  return {std::to_string(r.id), display(r["KEY"]), cutHighlightedText(r["TITLE"], 40), date(r),
          size(r), r["EXT"], r["RUNNING_TIME"], folder(r, 30), icon(r), r["LABEL"], key, key,
          folderTip(r, 30), titleTip(r, 40), r["SHARED"], d, tooltipText(d, 220, 0), upload(r)};
}

std::vector<std::string> videoRow(const ListRow& r) {
  const std::string key = obscured(r["KEY"]);
  const std::string d = cutHighlightedText(describeVideo(r["BODY"]), 175);
  const std::string w = r["RESOL_WIDTH"], h = r["RESOL_HEIGHT"];
  // The flag in column 20 is "1" for the extensions listed here, compared with exact case: "WMV"
  // gives "1", "AVI" gives "0".
  std::string flag = "0";
  for (const char* e : {"ASF", "ASX", "MPEG", "MPG", "SWF", "WMV", "FLV"})
    if (r["EXT"] == e) flag = "1";
  // Unlike the image row, the resolution is written even when unknown: atoi makes 0 of an empty
  // value, so the cell reads "0 x 0". Columns 7, 10, 18 and 19 keep the stored texts.
  return {std::to_string(r.id), display(r["KEY"]), cutHighlightedText(r["TITLE"], 40), date(r),
          size(r), r["EXT"],
          std::to_string(atoi(w.c_str())) + " x " + std::to_string(atoi(h.c_str())), w,
          folder(r, 15), icon(r), h, key, key, folderTip(r, 20), titleTip(r, 40), r["SHARED"], d,
          tooltipText(d, 175, 0), w, h, flag, upload(r)};
}

// Index text can carry the highlight markers around matched words; this gives back the plain text
// for uses other than display.
std::string withoutMarkers(const std::string& t) {
  return replaceAll(replaceAll(t, kHighlightOpen, ""), kHighlightClose, "");
}

// Columns 2, 10-13 and 21 are html cells: the subject escaped fully here,
// the address and attachment lists escaped by their link builders.
std::vector<std::string> mailRow(const ListRow& r) {
  static const std::string noSubject = toPageText("(제목없음)");
  // One array holds both mails and attachments. TYPE "0" is a mail and anything else is treated as
  // an attachment, which changes the icon and the folder cells below.
  const bool mail = r["TYPE"] == "0";
  const std::string& title = r["TITLE"];
  const std::string key = obscured(r["KEY"]);
  const std::string mailFolder = getFolderPart(r["KEY"]);
  // All 29 cells exist from the start, matching the column count in mailList. c[28] is never
  // assigned, so it stays empty and is not stored.
  std::vector<std::string> c(29);
  c[0] = std::to_string(r.id);
  c[1] = key;
  // The title is cut first and escaped afterwards, so the cut cannot fall inside an escape
  // sequence such as "&amp;".
  c[2] = title.empty() ? noSubject : escapeHtmlText(cutHighlightedText(title, 40));
  c[3] = r["BODY"];
  c[4] = size(r);
  c[5] = date(r);
  c[6] = r["TYPE"];
  c[7] = r["A_FILE_TYPE"];
  c[8] = r["A_EXT"];
  c[9] = r["A_TITLE"];
  c[10] = makeMailLinks(r["SENDER"], "tab03", 40);
  c[11] = makeMailLinks(r["RECEIVER"], "tab03", 40);
  c[12] = makeMailLinks(r["M_CC"], "tab03", 40);
  c[13] = makeAttachLinks(r["M_ATTACH_NAME_LIST"], "tab03", "|", 0, 40, r["KEY"]);
  c[14] = obscured(r["A_MAIL_KEY"]);
  c[15] = r["M_TYPE"];
  c[16] = r["M_ID"];
  c[17] = r["M_BOX_ID"];
  c[18] = cutHighlightedText(r["A_MAIL_TITLE"], 25);
  // A mail's icon is a bare name that depends on whether it has attachments; an attachment's icon
  // is named by its extension and carries ".ico".
  c[19] = mail ? (r["M_ATTACH_NAME_LIST"].empty() ? "icon_mail" : "icon_mail_attach")
               : getIconName(r["A_EXT"].c_str()) + ".ico";
  // A mail shows its own key here and that key's folder in c[24]. An attachment starts one level
  // higher: c[20] is the folder part of its key, and c[24] the folder part of that.
  c[20] = shortenFolderPath(display(mail ? r["KEY"] : mailFolder), 30);
  c[21] = title.empty() ? std::string() : tooltipText(escapeHtmlText(title), 40, 0);
  c[22] = tooltipText(r["A_MAIL_TITLE"], 25, 0);
  c[23] = r["SHARED"];
  c[24] = tooltipText(display(getFolderPart(mail ? r["KEY"] : mailFolder)), 30, '\\');
  // The markers go before the title is obscured, since afterwards they could no longer be found
  // and would remain part of the hidden name.
  c[25] = obscured(withoutMarkers(title));
  c[26] = key;
  c[27] = obscured(r["A_MAIL_TITLE"]);
  return c;
}

// Each entry ties together things that must change together: the field names asked of the index,
// the builder that reads them by those names, and the column count, which must equal the number of
// cells the builder returns because runListSearch drops any beyond it. Image, music and video
// share one index table and differ by the media type "1", "2" or "3".
const LocalList kLists[] = {
    {kCategoryDocument, "doc", isDocumentIndexOn, true, HWZI_VOLUME_FILE, HWZI_TABLE_DOC,
     "", 1, 210, true, kSearchFolder, 0, true,
     "KEY TITLE TIME SIZE EXT BODY LABEL SHARED", 17, kUiFirst, docRow},
    {kCategoryWeb, "web", isHistoryIndexOn, false, HWZI_VOLUME_HIST, HWZI_TABLE_HIST,
     "", 3, 210, false, kWebUrl, 1, false,
     "KEY TITLE TIME SIZE BODY CACHE_COUNT URL EXT", 13, kSearchFirst, webRow},
    {kCategoryImage, "image", isImageIndexOn, true, HWZI_VOLUME_FILE, HWZI_TABLE_MUL,
     "1", 4, 512, true, kSearchFolder, 0, true,
     "KEY TITLE TIME SIZE EXT RESOL_WIDTH RESOL_HEIGHT LABEL SHARED BODY", 21, kReturnedFirst,
     imageRow},
    {kCategoryMusic, "music", isMusicIndexOn, true, HWZI_VOLUME_FILE, HWZI_TABLE_MUL,
     "2", 5, 512, true, kSearchFolder, 0, true,
     "KEY TITLE TIME SIZE EXT RUNNING_TIME LABEL SHARED BODY", 18, kReturnedFirst, musicRow},
    {kCategoryVideo, "video", isVideoIndexOn, true, HWZI_VOLUME_FILE, HWZI_TABLE_MUL,
     "3", 6, 512, true, kSearchFolder, 0, true,
     "KEY TITLE TIME SIZE EXT RESOL_WIDTH RESOL_HEIGHT RUNNING_TIME LABEL SHARED THUMB BODY", 22,
     kReturnedFirst, videoRow},
    {kCategoryChat, "msg", isChatIndexOn, false, HWZI_VOLUME_FILE, HWZI_TABLE_CHAT,
     "", 7, 210, true, kSearchFolder, 2, false,
     "KEY TITLE TIME SIZE BODY CHATTER TYPE LABEL", 12, kSearchFirst, msgRow},
    {kCategoryOther, "etc", isEtcIndexOn, true, HWZI_VOLUME_FILE, HWZI_TABLE_ETC,
     "", 8, 210, true, kSearchFolder, 0, true,
     "KEY TITLE TIME SIZE EXT BODY LABEL SHARED", 16, kSearchFirst, etcRow},
};

// An unknown code falls back to the first entry, the document list, instead of failing. Mail is
// not in kLists, so its code would end there too; localList tests for it first.
const LocalList& listOf(int code) {
  for (const LocalList& l : kLists)
    if (l.code == code) return l;
  return kLists[0];
}

}  // namespace

int SearchPage::fillLocalDocResults(char* e, int rows, int up) {
  return runList(e, listOf(kCategoryDocument), rows, up);
}
// The web and messenger lists take no upload flag from the caller and hand on -1.
int SearchPage::fillLocalWebResults(char* e, int rows) {
  return runList(e, listOf(kCategoryWeb), rows, -1);
}
int SearchPage::fillLocalImageResults(char* e, int rows, int up) {
  return runList(e, listOf(kCategoryImage), rows, up);
}
int SearchPage::fillLocalMusicResults(char* e, int rows, int up) {
  return runList(e, listOf(kCategoryMusic), rows, up);
}
int SearchPage::fillLocalVideoResults(char* e, int rows, int up) {
  return runList(e, listOf(kCategoryVideo), rows, up);
}
int SearchPage::fillLocalMessengerResults(char* e, int rows) {
  return runList(e, listOf(kCategoryChat), rows, -1);
}
int SearchPage::fillLocalEtcResults(char* e, int rows, int up) {
  return runList(e, listOf(kCategoryOther), rows, up);
}

const LocalList& localList(int code) { return code == kCategoryMail ? mailList() : listOf(code); }

// Kept apart from kLists because fillLocalMailResults builds the mail filter itself and calls
// runListSearch directly. The static is made on the first call and lives on, so callers may keep
// the reference.
const LocalList& mailList() {
  static const LocalList mail = {kCategoryMail, "mail", isMailIndexOn, false, HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL,
                                 "", 2, 210, true, kMailFolder, 0, false,
                                 "KEY TITLE BODY SIZE TIME TYPE A_FILE_TYPE A_EXT REC_TIME A_TITLE "
                                 "SENDER RECEIVER M_CC M_ATTACH_NAME_LIST A_MAIL_KEY M_TYPE M_ID "
                                 "M_BOX_ID A_MAIL_TITLE SHARED",
                                 29, kSearchFirst, mailRow};
  return mail;
}

// Puts the page variables of a switched-off list as an empty result, under the names that a search
// would fill, so the template finds them defined. A variable added to runListSearch belongs here
// as well.
void SearchPage::putListOff(const LocalList& list) {
  QCgi& s = *store();
  const std::string w = list.word;
  s.declareArray("result_item_" + w, 0, 0);
  s.put("result_" + w + "_cnt", 0);
  s.put("result_" + w + "_str_cnt", "0");
  s.put("result_start_disp", "0");
  s.put("result_end_disp", "0");
  s.put("disp_" + w + "_cnt", 0);
  s.put("highlight_query", "");
  s.put("preview_type_" + w, -1);
  s.put("page_size", 0);
  declareEmptyArray(s, "date_item");
  declareEmptyArray(s, "date_mon_item");
  s.put("date_item_cnt", "0");
  s.put("date_item_mon_cnt", "0");
  // Web and messenger lists get no extension variables. Mail does, matching fillLocalMailResults,
  // which sets them on every successful search.
  if (list.code != kCategoryWeb && list.code != kCategoryChat) {
    declareEmptyArray(s, "special_ext");
    declareEmptyArray(s, "etc_ext");
    s.put("special_ext_cnt", 0);
    s.put("etc_ext_cnt", 0);
    s.put("total_count", 0);
  }
}

namespace {

// The first row of a page: rows x (page - 1), in 64 bits, page 0 counted
// as 1 and the result clamped to what an int offset holds.
int pageOffset(int rows, int32_t page) {
  int64_t p = page < 1 ? 1 : page;
  // Widening before the multiplication matters: two int values stay below 2^62, so the product
  // cannot overflow. With 10 rows, page 3 starts at 10 x 2 = 20; a negative row count gives 0.
  int64_t off = (int64_t)(rows < 0 ? 0 : rows) * (p - 1);
  return off > INT_MAX ? INT_MAX : (int)off;
}

}  // namespace

// A file category needs both the general file index switch and its own; other lists need just
// their own. A switched-off list is a normal empty result and returns 0, while -1 means an index
// call failed.
int SearchPage::runList(char* errbuf, const LocalList& list, int rows, int uploadFlag) {
  if ((list.fileCategory && !isFileIndexOn()) || !list.ownSwitch()) {
    putListOff(list);
    return 0;
  }
  const RequestRecord& r = *record();
  IndexFilterRecord filter;
  // Each text has a fixed place in the filter. Lists with filter 0 leave the texts empty, which
  // runListSearch and fillFacets turn into a null filter.
  if (list.filter == 1) filter.texts = {"2", "", ""};
  if (list.filter == 2) filter.texts = {"", r.chat_user, ""};
  // Facets belong to a page showing a single category; the combined page skips these extra index
  // calls.
  if (r.search_category != kCategoryAll && fillFacets(errbuf, list, filter) != 0) return -1;
  return runListSearch(errbuf, list, rows, uploadFlag, filter);
}

// Runs one search and puts its page of rows. The steps depend on each other: the hits size the
// array and supply the highlight words, highlighting is set before the items are read, and the
// counts come last. A -1 midway can leave the array declared without its counts, so the caller
// must treat the page as failed.
int SearchPage::runListSearch(char* errbuf, const LocalList& list, int rows, int uploadFlag,
                              const IndexFilterRecord& filter) {
  const RequestRecord& r = *record();
  QCgi& s = *store();
  IndexClient& index = services().index ? *services().index : unavailableIndexClient();
  if (rows < 0) rows = 0;
  const int offset = pageOffset(rows, r.cur_page_num);
  IndexQuery2 q;
  q.volume = list.volume;
  q.table = list.table;
  q.firstHit = offset;
  q.maxHits = rows;
  q.titleOnly = r.search_range == 1 ? 1 : 0;
  q.mediaType = list.mediaType;
  if (list.extensionFilter) q.extensions = r.extension;
  q.folders = list.folder == kWebUrl ? r.web_url : list.folder == kMailFolder ? r.mail_folder : r.search_folder;
  // Mode 3 takes its period from the calendar's own date fields; every other mode uses the search
  // form's dates.
  q.startDate = r.cgi_mode == 3 ? r.calender_s_date : r.search_s_date;
  q.endDate = r.cgi_mode == 3 ? r.calender_e_date : r.search_e_date;
  q.filter = filter.texts.empty() ? nullptr : &filter;
  q.sortField = r.sort_field;
  q.descending = r.sort_order == 0 ? 1 : 0;
  q.words = r.search_query;
  q.excludeWords = r.ignore_query;
  IndexHits hits;
  if (index.submitQuery2(errbuf, searchHandle(), q, &hits) != 0) return -1;
  // The index may return more ids than asked; trimming keeps the array and the read below within
  // one page.
  if (hits.ids.size() > (size_t)rows) hits.ids.resize(rows);
  // Adds the full match count, not the rows on this page, so successive lists add up in the page
  // object.
  runningTotal_ += hits.total;
  const std::string w = list.word;
  s.declareArray("result_item_" + w, (int32_t)hits.ids.size(), list.columns);

  const std::string& returned = hits.highlightWords;
  // The order decides what survives the 255-byte limit below, because the cut takes words from the
  // end: the list's setting puts the user's words, the search words or the index's returned words
  // first.
  std::string words = list.words == kUiFirst       ? r.ui_query + " " + returned
                      : list.words == kSearchFirst ? r.search_query + " " + returned
                                                   : returned + " " + r.search_query;
  words = distinctWords(words);
  // Cutting at a character boundary avoids leaving half of a multi-byte character at the end of
  // the words.
  if (words.size() > 255) words.resize(characterBoundary(words, 255));
  if (setHighlight(index, searchHandle(), errbuf, list.volume, list.table, words,
                   list.bodyNumber) != 0)
    return -1;

  std::vector<std::string> names = splitText(list.fields, " ");
  // With no hits the read is skipped and items stays empty, so no row is built but the counts are
  // still put.
  std::vector<ItemRead> items;
  if (!hits.ids.empty() &&
      index.getByIDs(errbuf, searchHandle(), list.volume, list.table, hits.ids, list.fields, &items) != 0)
    return -1;
  int row = 0;
  for (const ItemRead& read : items) {
    // An item gone since the search takes no row.
    if (!read.read) continue;
    const std::vector<std::string>& values = read.values.values;
    ListRow item;
    item.id = read.id;
    item.uploadFlag = uploadFlag;
    item.viewImageMode = viewImageMode_;
    // Values are matched to names by position in list.fields, so the read must use that same
    // string. The shorter of the two lists ends the loop.
    for (size_t k = 0; k < names.size() && k < values.size(); k++) item.f[names[k]] = values[k];
    std::vector<std::string> cells = list.build(item);
    for (int c = 0; c < (int)cells.size() && c < list.columns; c++)
      if (!cells[c].empty()) s.putArray("result_item_" + w, row, c, cells[c]);
    // Advances only for items that were read, so rows stay contiguous. If one of 10 ids is gone, 9
    // rows are filled and the displayed count is 9, though the array was declared with 10.
    row++;
  }
  s.put("result_" + w + "_cnt", hits.total);
  s.put("result_" + w + "_str_cnt", formatThousands(hits.total));
  // Positions are shown counting from 1: on page 3 with 10 rows the offset is 20, so a full page
  // reads 21 to 30.
  s.put("result_start_disp", formatThousands((int64_t)offset + 1));
  s.put("result_end_disp", formatThousands((int64_t)offset + row));
  s.put("disp_" + w + "_cnt", row);
  // The raw words: the template encodes them for the place it writes them.
  s.put("highlight_query", externalView_ || r.ui_query.empty() || r.ui_query == returned
                               ? returned
                               : r.ui_query + " " + returned);
  s.put("preview_type_" + w, list.previewType);
  s.put("page_size", rows);
  return 0;
}

int SearchPage::fillFacets(char* errbuf, const LocalList& list, const IndexFilterRecord& filter) {
  // Indexed directly by the list's category code, so the order of entries must follow the codes,
  // and a code above 8 would read past the end.
  static const std::vector<std::string> special[] = {
      {}, {"DOC", "XLS", "PPT", "HWP", "PDF"}, {"DOC", "XLS", "PPT", "HWP", "PDF"}, {},
      {"JPG", "GIF", "BMP", "PNG", "ICO"}, {"MP3", "OGG", "WMA", "WAV", "ASF"},
      {"MPG", "WMV", "ASF", "AVI", "FLV"}, {}, {"ZIP", "EXE", "H", "CPP", "DLL"}};
  const IndexFilterRecord* f = filter.texts.empty() ? nullptr : &filter;
  // Lists without extension facets skip straight to the date facet, which every list gets.
  if (list.facets &&
      fillExtensionFacet(errbuf, special[list.code], list.volume, list.table, list.mediaType, f) != 0)
    return -1;
  return fillDateFacet(errbuf, list.volume, list.table, list.mediaType, f);
}

