// The builders of the shared server's result lists: one category of the
// answer tree into its facets, counts and result rows.
//
// Invariants:
// - Only rows the answer holds are read: fewer than five extension rows,
//   or fewer than two mail type rows, leave empty cells and counts "0"
//   (or "XX" for no type rows at all), never a read past the list.
// - The result array has exactly as many rows as the answer has items.
// - Server texts are escaped where they become html cells (cut names,
//   summaries, mail titles, the descriptions, the mail links); all other
//   texts are text cells for the templates to encode by place.
// - The request key column of every row stays empty (see server-key.h).
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "webserver/pages/page-cut.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/page-links.h"
#include "webserver/pages/page-env.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/search-media.h"
#include "webserver/pages/search-page.h"
#include "webserver/pages/thumb-box.h"
#include "websupport/ws-answer.h"

namespace {

// The server's keys are backslash paths; display copies split them there.
std::string folderOf(const std::string& key) {
  // The key "C:\a\b.doc" gives "C:\a"; a key without a backslash is returned whole.
  size_t at = key.rfind('\\');
  return at == std::string::npos ? key : key.substr(0, at);
}

std::string slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Passes the whole key, file name included and with forward slashes; folderTip passes the folder
// alone with its backslashes.
std::string shortFolder(const ProxyItem& it, int n) { return shortenFolderPath(slashed(it.Key), n); }
std::string doubledKey(const ProxyItem& it) { return doubleChar(it.Key, '\\'); }
std::string doubledFolder(const ProxyItem& it) { return doubleChar(folderOf(it.Key), '\\'); }
std::string folderTip(const ProxyItem& it, int n) { return tooltipText(folderOf(it.Key), n, '\\'); }
std::string nameTip(const ProxyItem& it) { return tooltipText(it.FileName, 40, 0); }
// Cut first, escaped second: the other order would count entities as text and could cut one in
// half.
std::string cutName(const ProxyItem& it, int n) { return escapeHtmlKeepBold(cutBoldText(it.FileName, n)); }
std::string iconFile(const ProxyItem& it) { return getIconName(it.Extension.c_str()) + ".ico"; }
std::string contact(const ProxyItem& it) { return it.SharedUserPosition + " / " + it.SharedUserPhone; }
// Eight units for each byte, not each character: "Lead / 1234" has 11 bytes and gives 88. The
// separator remains when both parts are empty, so the least width is 24.
std::string contactWidth(const ProxyItem& it) { return std::to_string(8 * contact(it).size()); }
std::string num(int64_t v) { return std::to_string(v); }

using Row = std::vector<std::string>;

// The position in the list is the column number the templates read, so cells may only be added
// with the column counts in fillServerList and externalColumns in mind. The other files' rows have
// the doubled folder at column 11, which moves every later cell up by one: 19 columns instead of
// 18.
Row docRow(const ProxyItem& it, bool etc) {
  Row r = {num(it.RowID), cutName(it, 40), it.Key, escapeHtmlKeepBold(it.Summary), formatDateTime(it.DateTime),
           formatSize(it.Size), shortFolder(it, 30), it.Extension, iconFile(it), it.Label, doubledKey(it)};
  if (etc) r.push_back(doubledFolder(it));
  for (std::string c : {folderTip(it, 30), nameTip(it), it.SharedUserName, contact(it), contactWidth(it), it.Path,
                        std::string()})
    r.push_back(c);
  return r;
}

// Builds the 24 picture columns. adaptExternalRow overwrites columns 6, 7 and 15 (width, height
// and view mode) by number, so moving them here means changing it too.
Row imageRow(const ProxyItem& it, int viewImageMode) {
  const std::string df = doubledFolder(it);
  return {num(it.RowID), it.Key, cutName(it, 15), formatDateTime(it.DateTime), formatSize(it.Size), it.Resolution,
          num(it.Width), num(it.Height), shortFolder(it, 20), it.Extension, iconFile(it), it.Label, doubledKey(it),
          df, df, num(viewImageMode), it.FileName, num(static_cast<int64_t>(df.size())), it.SharedUserName,
          contact(it), contactWidth(it), it.Path, describeImage(it.MultiMediaMeta), std::string()};
}

// The description is built once and used twice, cut for the cell and as the tooltip text. Both
// come after the path, beyond the 17 columns the external view keeps.
Row musicRow(const ProxyItem& it) {
  const std::string d = describeAudio(it.MultiMediaMeta);
  return {num(it.RowID), it.Key, cutName(it, 40), formatDateTime(it.DateTime), formatSize(it.Size), it.Extension,
          it.RunningTime, shortFolder(it, 30), iconFile(it), it.Label, doubledKey(it), doubledFolder(it),
          folderTip(it, 30), nameTip(it), it.SharedUserName, contact(it), contactWidth(it), it.Path,
          cutHighlightedText(d, 220), tooltipText(d, 220, 0), std::string()};
}

Row videoRow(const ProxyItem& it) {
  const std::string d = describeVideo(it.MultiMediaMeta);
  static const char* const kPlayable[] = {"ASF", "ASX", "MPEG", "MPG", "SWF", "WMV", "FLV"};
  // The comparison is exact and the list is in capitals, so "WMV" gives "1" and "wmv" gives "0".
  bool playable = std::find(std::begin(kPlayable), std::end(kPlayable), it.Extension) != std::end(kPlayable);
  return {num(it.RowID), it.Key, cutName(it, 40), formatDateTime(it.DateTime), formatSize(it.Size), it.Extension,
          num(it.Width) + " x " + num(it.Height), it.RunningTime, shortFolder(it, 20), iconFile(it), it.Label,
          doubledKey(it), doubledFolder(it), folderTip(it, 20), nameTip(it), it.SharedUserName, contact(it),
          contactWidth(it), it.Path, cutHighlightedText(d, 175), tooltipText(d, 175, 0), num(it.Width),
          num(it.Height), playable ? "1" : "0", std::string()};
}

// "(제목없음)" in the page code page.
const char kNoTitle[] = "(\xC1\xA6\xB8\xF1\xBE\xF8\xC0\xBD)";

// An empty text shows the fixed no-title words instead, which hold no markup and skip the
// escaping.
std::string title(const std::string& text) {
  return text.empty() ? std::string(kNoTitle) : escapeHtmlKeepBold(cutBoldText(text, 40));
}

// Column 21 of mail and attachment rows, an html cell: the server's raw
// title, escaped here.
std::string titleTip(const std::string& text) {
  // Unlike title(), an empty text gives an empty tip and not the no-title words.
  return text.empty() ? std::string() : escapeHtmlText(tooltipText(text, 40, 0));
}

// Shares its 29 columns with attachRow, since both kinds of rows go into one array. Column 6 tells
// them apart, "0" for a mail and "1" for an attachment, and cells that only the other kind has are
// left empty to keep the later ones in place.
Row mailRow(const ProxyItem& it) {
  return {num(it.RowID), doubledKey(it), title(it.MailTitle), escapeHtmlKeepBold(it.Summary), formatSize(it.Size),
          formatDateTime(it.ReceiveTime), "0", "", "", "", makeMailLinks(it.Sender, "tab03", 40),
          makeMailLinks(it.Receiver, "tab03", 40), makeMailLinks(it.CC, "tab03", 40),
          joinList(it.AttachList, "|", 40), "", it.MailType, it.MailID, it.MailBoxID, "",
          it.AttachList.empty() ? "icon_mail" : "icon_mail_attach", shortFolder(it, 30),
          titleTip(it.MailTitle), "", folderTip(it, 30), it.SharedUserName,
          contact(it), contactWidth(it), it.Path, std::string()};
}

// Title and tooltip are made from the attachment's file name; the title of the mail it belongs to
// goes to columns 18 and 22, and that mail's key to column 14.
Row attachRow(const ProxyItem& it) {
  return {num(it.RowID), doubledKey(it), title(it.FileName), escapeHtmlKeepBold(it.Summary), formatSize(it.Size),
          formatDateTime(it.ReceiveTime), "1", it.FileType, it.Extension, it.FileName,
          makeMailLinks(it.Sender, "tab03", 40), makeMailLinks(it.Receiver, "tab03", 40), "", "",
          doubleChar(it.MailKey, '\\'), "", "", "", cutHighlightedText(it.MailTitle, 25), iconFile(it),
          shortFolder(it, 30), titleTip(it.FileName),
          tooltipText(it.MailTitle, 25, 0), folderTip(it, 30), it.SharedUserName, contact(it), contactWidth(it),
          it.Path, std::string()};
}

// Declares the array even without rows, so its name exists for the templates. Cells beyond
// `columns` are dropped, which is how the external view gets its narrower rows from the same
// builders; a row with fewer cells leaves the rest unset.
void putRows(QCgi& s, const std::string& name, int columns, const std::vector<Row>& rows) {
  s.declareArray(name, static_cast<int32_t>(rows.size()), columns);
  for (size_t i = 0; i < rows.size(); i++)
    for (size_t c = 0; c < rows[i].size() && c < static_cast<size_t>(columns); c++)
      s.putArray(name, static_cast<int32_t>(i), static_cast<int32_t>(c), rows[i][c]);
}

// An array that is already on the page keeps its declaration; the size asked for here then has no
// effect.
void declareOnce(QCgi& s, const std::string& name, int rows, int cols) {
  if (s.arrays().count(name) == 0) s.declareArray(name, rows, cols);
}

// Joins both word lists unless they are identical: "plan" and "plan" give "plan", "plan b" and
// "plan" give "plan b plan". Only the whole texts are compared, so single words may repeat.
std::string highlightText(const std::string& ui, const std::string& server) {
  return server == ui ? server : ui + " " + server;
}

// The external view's columns of the shared server's lists.
int externalColumns(int code) {
  switch (code) {
    case kCategoryDocument: return 16;
    case kCategoryMail: return 27;
    case kCategoryImage: return 21;
    case kCategoryVideo: return 18;
    default: return 17;  // music and the other files
  }
}

// Where the external view's rows differ from the results page's: the
// pictures' shown size and an unused column, the video's folder widths.
void adaptExternalRow(int code, const ProxyItem& it, Row& r) {
  // Runs on a finished row and replaces cells by index, so the numbers must follow the column
  // order of imageRow and videoRow.
  if (code == kCategoryImage) {
    ThumbBox box = thumbnailBox(!it.Resolution.empty(), it.Width, it.Height, it.Extension);
    r[6] = num(box.width);
    r[7] = num(box.height);
    r[15] = "0";
  }
  if (code == kCategoryVideo) {
    r[8] = shortFolder(it, 30);
    r[13] = folderTip(it, 30);
  }
}

}  // namespace

// A null list and an empty one mean different things: null leaves that facet's variables and
// arrays untouched, an empty one writes it with no entries. The dates need both lists, years and
// months.
void SearchPage::putServerFacets(const std::vector<ExtItem>* exts, const std::vector<YearItem>* years,
                                 const std::vector<MonthItem>* months) {
  QCgi& s = *store();
  static const std::vector<ExtItem> noExts;
  static const std::vector<YearItem> noYears;
  static const std::vector<MonthItem> noMonths;
  const std::vector<ExtItem>& e = exts ? *exts : noExts;
  const std::vector<YearItem>& y = years ? *years : noYears;
  const std::vector<MonthItem>& m = months ? *months : noMonths;
  if (exts != nullptr) {
    declareOnce(s, "special_ext", 5, 3);
    // The server's order decides: its first five rows are the special extensions, the next twenty
    // at most the others. An answer of seven rows fills five here and two in etc_ext.
    for (size_t r = 0; r < 5 && r < e.size(); r++) {
      s.putArray("special_ext", (int32_t)r, 0, e[r].ExtName);
      s.putArray("special_ext", (int32_t)r, 1, e[r].ExtName + "(" + formatThousandsText(e[r].ExtCount) + ")");
      s.putArray("special_ext", (int32_t)r, 2, e[r].ExtCount);
    }
    // Stays 5 with fewer rows in the answer, matching the declared height of the array.
    s.put("special_ext_cnt", 5);
    declareOnce(s, "etc_ext", 20, 2);
    int filled = 0;
    for (size_t r = 5; r < e.size() && filled < 20; r++, filled++) {
      s.putArray("etc_ext", filled, 0, e[r].ExtName);
      s.putArray("etc_ext", filled, 1, e[r].ExtName + "(" + formatThousandsText(e[r].ExtCount) + ")");
    }
    s.put("etc_ext_cnt", filled);
  }
  if (years == nullptr || months == nullptr) return;
  const std::string& open = record()->open_item;
  // Compared as numbers: "202403" opens year 2024 and month 3, "2024" only the year. The value -1
  // stands for nothing open.
  const int openYear = open.empty() ? -1 : atoi(open.substr(0, 4).c_str());
  const int openMonth = open.size() > 4 ? atoi(open.substr(4, 2).c_str()) : -1;
  s.put("date_item_cnt", static_cast<int32_t>(y.size()));
  s.put("date_item_mon_cnt", static_cast<int32_t>(m.size()));
  declareOnce(s, "date_item", static_cast<int>(y.size()), 5);
  declareOnce(s, "date_mon_item", static_cast<int>(m.size()), 6);
  // Rows keep the order of the answer; unlike the local date facet, nothing is reversed here.
  for (size_t i = 0; i < y.size(); i++) {
    char year[16];
    // Padded to the width open_item uses, four digits for the year and two for the month, so that
    // month 3 reads "03".
    snprintf(year, sizeof year, "%04d", y[i].Year);
    s.putArray("date_item", (int32_t)i, 0, year);
    s.putArray("date_item", (int32_t)i, 1, formatThousands(y[i].YearCount));
    s.putArray("date_item", (int32_t)i, 2, "year");
    if (openYear == y[i].Year) {
      s.putArray("date_item", (int32_t)i, 3, open.size() == 4 ? "selected" : "selected_sub");
      s.putArray("date_item", (int32_t)i, 4, "sub");
    }
  }
  for (size_t i = 0; i < m.size(); i++) {
    char month[16];
    snprintf(month, sizeof month, "%02d", m[i].Month);
    s.putArray("date_mon_item", (int32_t)i, 0, month);
    s.putArray("date_mon_item", (int32_t)i, 1, formatThousands(m[i].MonthCount));
    s.putArray("date_mon_item", (int32_t)i, 2, "month");
    if (openMonth == m[i].Month) s.putArray("date_mon_item", (int32_t)i, 3, "selected");
    s.putArray("date_mon_item", (int32_t)i, 4, "");
    s.putArray("date_mon_item", (int32_t)i, 5, monthAbbreviation(m[i].Month));
  }
}

// Puts the counts and the shown range of one list. With 15 rows a page, page 3 and 12 items, start
// is 30 and the range reads 31 to 42. `capped` limits the shown number to `rows`, although the
// array may hold more items.
void SearchPage::putServerCounts(const char* word, int preview, int rows, int64_t total, int items, bool capped) {
  QCgi& s = *store();
  const std::string w = word;
  // Widened before the multiplication, since rows times a large page number can exceed an int.
  const int64_t start = static_cast<int64_t>(rows) * (std::max(record()->cur_page_num, 1) - 1);
  const int shown = capped && items > rows ? rows : items;
  // The numeric variable is limited to INT32_MAX; the text form below still shows the full total.
  s.put("result_jvn_" + w + "_cnt", static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
  s.put("result_jvn_" + w + "_str_cnt", formatThousands(total));
  s.put("result_start_disp", formatThousands(start + 1));
  s.put("result_end_disp", formatThousands(start + shown));
  s.put("disp_jvn_" + w + "_cnt", shown);
  s.put("preview_type_jvn_" + w, preview);
  s.put("page_size", rows);
  s.put("result_folder", 1);
  s.put("result_access", 1);
}

// Takes one category from answer tree to page: facets if it was asked for alone, then rows, counts
// and highlight words. The tree is read without a null check, so the caller must pass one. Codes
// other than document, image, music and video are handled as the other files.
int SearchPage::fillServerList(int code, int rows, const ProxyResponseTree* tree) {
  const CategoryResult* c = code == kCategoryDocument ? tree->docResult.get()
                            : code == kCategoryImage  ? tree->imageResult.get()
                            : code == kCategoryMusic  ? tree->musicResult.get()
                            : code == kCategoryVideo  ? tree->videoResult.get()
                                                      : tree->etcResult.get();
  const char* word = code == kCategoryDocument ? "doc"
                     : code == kCategoryImage  ? "image"
                     : code == kCategoryMusic  ? "music"
                     : code == kCategoryVideo  ? "video"
                                               : "etc";
  const int columns = externalView_                ? externalColumns(code)
                      : code == kCategoryDocument ? 18
                      : code == kCategoryImage    ? 24
                      : code == kCategoryMusic    ? 21
                      : code == kCategoryVideo    ? 25
                                                  : 19;
  // True when the request asks for this category alone, false when the list is one part of the
  // overview.
  const bool single = record()->search_category == code;
  // Stands in for a category the answer lacks, so that the same steps still declare an empty array
  // and put zero counts.
  static const CategoryResult none;
  const CategoryResult& r = c ? *c : none;
  if (single) {
    store()->put("total_count", formatThousands(r.TotalCount));
    putServerFacets(&r.ExtItems, &r.YearItems, &r.MonthItems);
  }
  // A list on its own takes its total from the response's info, or 0 without one; in the overview
  // each category brings its own total, and only there does it add to the running sum.
  int64_t total = single ? (tree->responseInfo ? tree->responseInfo->TotalCount : 0) : r.TotalCount;
  if (!single) runningTotal_ += r.TotalCount;
  std::vector<Row> out;
  for (const ProxyItem& it : r.Items) {
    out.push_back(code == kCategoryDocument ? docRow(it, false)
                  : code == kCategoryImage  ? imageRow(it, viewImageMode_)
                  : code == kCategoryMusic  ? musicRow(it)
                  : code == kCategoryVideo  ? videoRow(it)
                                            : docRow(it, true));
    // Must follow the push and precede putRows, because it changes the stored row in place.
    if (externalView_) adaptExternalRow(code, it, out.back());
  }
  putRows(*store(), std::string("result_item_jvn_") + word, columns, out);
  // The category code doubles as the preview type. In the overview each list is limited to its
  // rows except the pictures, which count every item received.
  putServerCounts(word, code, rows, total, static_cast<int>(out.size()), !single && code != kCategoryImage);
  const std::string hk = tree->responseInfo ? tree->responseInfo->HighlightKeyWord : std::string();
  // Written again by every list of an overview, with the same value each time, since the request
  // and the tree are the same.
  store()->put("highlight_query", externalView_ ? hk : highlightText(record()->ui_query, hk));
  return 0;
}

// This and the next four only bind a category code, whose number must match SearchCategoryId. The
// error buffer goes unused because fillServerList has no failing path.
int SearchPage::fillServerDocResults(char*, int rows, const ProxyResponseTree* tree) {
  return fillServerList(1, rows, tree);
}
int SearchPage::fillServerImageResults(char*, int rows, const ProxyResponseTree* tree) {
  return fillServerList(4, rows, tree);
}
int SearchPage::fillServerMusicResults(char*, int rows, const ProxyResponseTree* tree) {
  return fillServerList(5, rows, tree);
}
int SearchPage::fillServerVideoResults(char*, int rows, const ProxyResponseTree* tree) {
  return fillServerList(6, rows, tree);
}
int SearchPage::fillServerEtcResults(char*, int rows, const ProxyResponseTree* tree) {
  return fillServerList(8, rows, tree);
}

// The mail counterpart of fillServerList, separate because the answer brings mails and attachments
// as two lists that share one result array, and because the facets depend on the mail option.
int SearchPage::fillServerMailResults(char*, int rows, const ProxyResponseTree* tree) {
  static const EMailResult none;
  const EMailResult& e = tree->emailResult ? *tree->emailResult : none;
  QCgi& s = *store();
  const bool single = record()->search_category == kCategoryMail;
  // Type rows are read by position: 0 counts the mails, 1 the attachments.
  auto typeCount = [&e](size_t i) {
    return e.TypeItems.empty() ? std::string("XX") : i < e.TypeItems.size() ? formatThousandsText(e.TypeItems[i].TypeCount)
                                                                           : std::string("0");
  };
  if (single) {
    // Only option 2, which takes its total from the attachment row, has an extension facet. The
    // other options put empty extension arrays and a zero total themselves, then pass null so that
    // putServerFacets leaves these alone and writes just the dates.
    if (record()->mail_option == 2) {
      s.put("total_count", e.TypeItems.size() > 1 ? formatThousandsText(e.TypeItems[1].TypeCount) : "0");
      putServerFacets(&e.ExtItems, &e.YearItems, &e.MonthItems);
    } else {
      declareEmptyArray(s, "special_ext");
      declareEmptyArray(s, "etc_ext");
      s.put("special_ext_cnt", 0);
      s.put("etc_ext_cnt", 0);
      s.put("total_count", 0);
      putServerFacets(nullptr, &e.YearItems, &e.MonthItems);
    }
  }
  int64_t total = single ? (tree->responseInfo ? tree->responseInfo->TotalCount : 0) : e.TotalCount;
  if (!single) runningTotal_ += e.TotalCount;
  std::vector<Row> out;
  size_t mi = 0, ai = 0;
  const size_t count = e.MailItems.size() + e.AttachItems.size();
  // Merges the two lists by sequence number, which is the row's place across both. Mails numbered
  // 0 and 2 with an attachment numbered 1 give mail, attachment, mail. Each list is only read
  // forwards, so its numbers must ascend.
  for (size_t j = 0; j < count; j++) {
    if (mi < e.MailItems.size() && e.MailItems[mi].SequenceNumber == static_cast<int>(j)) {
      out.push_back(mailRow(e.MailItems[mi++]));
    } else if (ai < e.AttachItems.size() && e.AttachItems[ai].SequenceNumber == static_cast<int>(j)) {
      out.push_back(attachRow(e.AttachItems[ai++]));
    } else {
      // A place that neither list claims becomes a row without cells, which keeps the following
      // rows at their own numbers.
      out.emplace_back();
    }
  }
  putRows(s, "result_item_jvn_mail", externalView_ ? externalColumns(2) : 29, out);
  putServerCounts("mail", 2, rows, total, static_cast<int>(out.size()), !single);
  // Uses the mail result's own total even when the category is shown alone and `total` came from
  // the response's info.
  s.put("result_jvn_all_cnt", formatThousands(e.TotalCount));
  s.put("result_jvn_only_mail_cnt", typeCount(0));
  s.put("result_jvn_attach_cnt", typeCount(1));
  const std::string hk = tree->responseInfo ? tree->responseInfo->HighlightKeyWord : std::string();
  s.put("highlight_query", externalView_ ? hk : highlightText(record()->ui_query, hk));
  return 0;
}
