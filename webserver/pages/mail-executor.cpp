// The mail executor of the XML search: mails and their attachments of the
// mail volume, counted by kind before the page, each hit written as a
// MailItem or an AttachItem with the addresses that open it.
#include <stdio.h>


#include "indexer-client/hwzs.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/page-links.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/search-executor.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/search-page.h"
#include "webserver/pages/xml-address.h"
#include "webserver/pages/xml-text.h"

namespace {

constexpr int kMailVolume = HWZI_VOLUME_MAIL;
constexpr int kMailTable = HWZI_TABLE_MAIL;
constexpr int kMailBody = 210;
const char* const kAttachExtensions[5] = {"DOC", "XLS", "PPT", "HWP", "PDF"};
// The order is a contract: askPage() gets this text as its field list, and Fields pairs the n-th
// name with the n-th value of a row. The two literals join into one, so the blank after M_CC has
// to stay, or two names would run together and shift the rest.
const char kMailFields[] =
    "KEY TITLE BODY SIZE TIME TYPE A_FILE_TYPE A_EXT REC_TIME A_TITLE SENDER RECEIVER M_CC "
    "M_ATTACH_NAME_LIST A_MAIL_KEY M_TYPE M_ID M_BOX_ID A_MAIL_TITLE LABEL";

// The title as the mail was stored: what the highlight scheme marked, unmarked.
std::string unmarked(const std::string& text) { return replaceAll(replaceAll(text, "<b>", ""), "</b>", ""); }

// An attachment's name within its key: the key is the mail's key, one "\"
// and the name (which may hold "\" itself, an attachment in a folder of an
// archive); a key that does not begin with its mail's falls back to the
// part after its last "\". Empty when the key has no "\" at all.
std::string_view attachmentName(std::string_view key, std::string_view mailKey) {
  // At least one character must follow the backslash, hence the + 1. With the mail key M and the
  // key M\box\a.doc the result is box\a.doc, where the fallback below would give a.doc and lose
  // the folder.
  if (!mailKey.empty() && key.size() > mailKey.size() + 1 && key.substr(0, mailKey.size()) == mailKey &&
      key[mailKey.size()] == '\\')
    return key.substr(mailKey.size() + 1);
  size_t at = key.rfind('\\');
  return at == std::string_view::npos ? std::string_view() : key.substr(at + 1);
}

// A hit's fields by name, as views of the row the document holds.
class Fields {
 public:
  // Keeps a reference and copies nothing: the row has to outlive this object and the views taken
  // from it.
  explicit Fields(const std::vector<std::string>& values) : values_(values) {}
  std::string_view operator[](const char* name) const {
    static const std::vector<std::string> names = splitText(kMailFields, " ");
    // Both bounds are tested, so a row shorter than the field list gives the empty view for its
    // missing fields, as an unknown name does.
    for (size_t i = 0; i < names.size() && i < values_.size(); i++)
      if (names[i] == name) return values_[i];
    return std::string_view();
  }

 private:
  const std::vector<std::string>& values_;
};

}  // namespace

namespace {
// MailExecutor::facets_.
constexpr int kNoFacets = 0;
constexpr int kDateFacet = 1;
constexpr int kBothFacets = 2;
}  // namespace

// Runs the queries and leaves their answers in members that write() reads, so it has to come first
// and succeed: the counts by kind, then the facets, then the page itself through askPage(). The
// first query that fails ends it with -1.
int MailExecutor::ask(char* errbuf) {
  reset();
  if (connection_ == nullptr) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", toPageText("HttpServer Pointer가 Setting 되지 않았습니다.").c_str());
    return -1;
  }
  const int sources = getIndexedMailSources();
  const std::string kind = sources == 1 ? "O" : sources == 2 ? "E" : "";
  const int option = paramInt("mail_option");
  // mail_option 1 asks for mails, the TYPE 0 that writeHit() tests, and 2 for attachments; another
  // value leaves the condition empty and takes both kinds.
  const std::string type = option == 1 ? "0" : option == 2 ? "1" : "";
  filter_ = IndexFilterRecord();
  filter_.texts = {type, param("mail_sender"), param("mail_receiver"), "", kind};
  const int size = pageSize();
  const int first = firstHit(size);
  const int category = paramInt("search_category");
  IndexQuery2 q = baseQuery(kMailVolume, kMailTable, "", &filter_);
  q.folders = param("mail_folder");
  q.sortField = param("sort_field");
  q.descending = paramInt("sort_order") == 0 ? 1 : 0;
  q.firstHit = first;
  q.maxHits = size;
  kinds_ = category == kCategoryAll || category == kCategoryMail;
  for (IndexHits& h : kindHits_) h = IndexHits();
  if (kinds_) {
    // The counts of every match, of the mails and of the attachments,
    // whatever mail_option, the extension and the calendar say. Each call
    // takes its own copy of the filter, so the kind can change between.
    IndexQuery2 counted = q;
    counted.startDate = param("search_s_date");
    counted.endDate = param("search_e_date");
    const char* types[3] = {"", "0", "1"};
    for (int pass = 0; pass < 3; pass++) {
      // The pass number is the place in kindHits_ that write() reads: 0 for both kinds, 1 for
      // mails, 2 for attachments.
      filter_.texts[0] = types[pass];
      if (index_->submitQuery2(errbuf, handle_, counted, &kindHits_[pass]) != 0) return -1;
    }
    // The last pass left the attachment type in place; without this the facets and the page, which
    // share filter_, would be limited to attachments whatever mail_option says.
    filter_.texts[0] = type;
  }
  counts_ = FacetCounts();
  // The mail category with mail_option 2 takes both facets, any other single category or option
  // the dates alone, and the all category none. write() tests the same value, so it emits the
  // facets that were asked for here.
  facets_ = category == kCategoryMail && option == 2 ? kBothFacets : category != kCategoryAll ? kDateFacet : kNoFacets;
  if (facets_ == kBothFacets && askFacets(errbuf, &counts_, kMailVolume, kMailTable, "", &filter_) != 0) return -1;
  if (facets_ == kDateFacet && askDateFacet(errbuf, &counts_, kMailVolume, kMailTable, "", &filter_) != 0) return -1;
  // In cgi_mode 3 the calendar's dates narrow the page's rows, while the counts by kind above keep
  // the search dates.
  const bool calendar = paramInt("cgi_mode") == 3;
  q.startDate = param(calendar ? "calender_s_date" : "search_s_date");
  q.endDate = param(calendar ? "calender_e_date" : "search_e_date");
  q.extensions = param("extension");
  return askPage(errbuf, q, kMailBody, kMailFields, false);
}

int MailExecutor::write(char* errbuf, XmlDocument& document, XmlNode* result) {
  if (kinds_) {
    int32_t totals[3];
    for (int k = 0; k < 3; k++) totals[k] = (int32_t)kindHits_[k].total;
    // Takes the count of both kinds, not that of the rows listed: with mail_option 1 and counts of
    // 14, 10 and 4, the total is 14 although the rows are mails alone.
    totalCount_ = totals[0];
    if (xmlAddChild(document, result, "TotalCount", std::to_string(totals[0])) != 0) return -1;
    XmlNode* figure = document.newElement("TypeFigure", nullptr);
    if (xmlLinkChild(document, result, figure) != 0) return -1;
    const char* names[2] = {"Mail", "Attach"};
    for (int k = 0; k < 2; k++) {
      XmlNode* t = document.newElement("TypeItem", nullptr);
      // Slot 0 holds both kinds together, so name k goes with slot k + 1.
      if (xmlLinkChild(document, figure, t) != 0 || xmlAddChild(document, t, "TypeName", names[k]) != 0 ||
          xmlAddChild(document, t, "TypeCount", std::to_string(totals[k + 1])) != 0)
        return -1;
    }
  }
  if (facets_ == kBothFacets && writeFacets(errbuf, document, result, kAttachExtensions, counts_) != 0) return -1;
  if (facets_ == kDateFacet && writeDateFacet(errbuf, document, result, counts_) != 0) return -1;
  return writeRows(errbuf, document, result);
}

int MailExecutor::writeHit(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                           XmlNode* result) {
  Fields f(values);
  // A TYPE other than 0 goes to the attachment writer, a missing field included, since the lookup
  // then gives the empty view.
  return f["TYPE"] == "0" ? writeMailItem(id, values, document, result) : writeAttachItem(id, values, document, result);
}

int MailExecutor::writeMailItem(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                                XmlNode* result) {
  Fields f(values);
  const std::string_view key = f["KEY"], type = f["M_TYPE"];
  // TITLE can carry highlight marks. MailTitle passes them on, but EncTitle and MailOpenURL need
  // the title as stored, so they take this copy.
  const std::string title = unmarked(std::string(f["TITLE"]));
  const std::string base = origin();
  std::string attachLinks;
  // Rebuilds an attachment's key as mail key, backslash and name, the form attachmentName() takes
  // apart. For a.doc|b.xls the result is two addresses, each followed by a bar, the last one too;
  // an empty list gives an empty text.
  for (const std::string& name : splitText(std::string(f["M_ATTACH_NAME_LIST"]), "|"))
    attachLinks += attachOpenAddress(base, std::string(key) + "\\" + name, name) + "|";
  XmlItemWriter item(document, "MailItem");
  item.plain("RowID", std::to_string(id));
  item.view("Key", key, XML_TEXT_KEY, true);
  item.view("MailTitle", f["TITLE"], XML_TEXT_PAGE, true);
  item.plain("EncTitle", obscured(title));
  item.view("Summary", f["BODY"], XML_TEXT_PAGE, true);
  item.view("Size", f["SIZE"], XML_TEXT_PAGE);
  item.view("ReceiveTime", f["TIME"], XML_TEXT_PAGE);
  item.view("Sender", f["SENDER"], XML_TEXT_PAGE, true);
  item.view("Receiver", f["RECEIVER"], XML_TEXT_PAGE, true);
  item.view("CC", f["M_CC"], XML_TEXT_PAGE, true);
  item.view("AttachList", f["M_ATTACH_NAME_LIST"], XML_TEXT_KEY, true);
  item.cdata("AttachOpenURLList", attachLinks);
  item.view("MailType", type, XML_TEXT_PAGE);
  item.view("MailID", f["M_ID"], XML_TEXT_PAGE);
  item.view("MailBoxID", f["M_BOX_ID"], XML_TEXT_PAGE, true);
  item.view("Path", key, XML_TEXT_KEY, true);
  item.view("EncPath", key, XML_TEXT_OBSCURED);
  item.cdata("MailOpenURL", mailOpenAddress(base, std::string(key), title, std::string(type)));
  // Only a mail kept in a file of its own has a folder to open.
  const bool file = type == "L" || type == "S";
  if (file) item.address("FolderOpenURL", folderOpenPieces(base, key));
  else item.cdata("FolderOpenURL", std::string());
  item.address("PreviewOpenURL", previewPieces(base, 2, param("search_query"), id));
  item.view("Label", f["LABEL"], XML_TEXT_PAGE);
  return item.finish(result);
}

int MailExecutor::writeAttachItem(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                                  XmlNode* result) {
  Fields f(values);
  const std::string_view key = f["KEY"], mailKey = f["A_MAIL_KEY"], ext = f["A_EXT"];
  const std::string_view name = attachmentName(key, mailKey);
  // Without a name there is nothing to build the open address from, so the hit fails before an
  // item is begun.
  if (name.empty()) return -1;
  const std::string base = origin();
  XmlItemWriter item(document, "AttachItem");
  item.plain("RowID", std::to_string(id));
  item.view("Key", key, XML_TEXT_KEY, true);
  item.view("FileName", f["TITLE"], XML_TEXT_PAGE, true);
  // Taken from the key, not from the highlighted TITLE, so it also holds the inner folder of an
  // archive and matches the name used for AttachOpenURL.
  item.view("EncFileName", name, XML_TEXT_OBSCURED);
  item.view("Summary", f["BODY"], XML_TEXT_PAGE, true);
  item.view("Size", f["SIZE"], XML_TEXT_PAGE);
  item.view("FileType", f["A_FILE_TYPE"], XML_TEXT_PAGE);
  item.view("Extension", ext, XML_TEXT_PAGE);
  item.view("Icon", ext, XML_TEXT_PAGE);
  item.view("MailTitle", f["A_MAIL_TITLE"], XML_TEXT_PAGE, true);
  item.view("ReceiveTime", f["TIME"], XML_TEXT_PAGE);
  item.view("Sender", f["SENDER"], XML_TEXT_PAGE, true);
  item.view("Receiver", f["RECEIVER"], XML_TEXT_PAGE, true);
  item.view("MailKey", mailKey, XML_TEXT_KEY, true);
  item.view("EncMailKey", mailKey, XML_TEXT_OBSCURED);
  item.view("Path", key, XML_TEXT_KEY, true);
  item.view("EncPath", key, XML_TEXT_OBSCURED);
  item.cdata("AttachOpenURL", attachOpenAddress(base, std::string(key), std::string(name)));
  // Opens the mail that holds the file, so it takes that mail's key and title, with the highlight
  // marks stripped as for a mail's own title.
  item.cdata("MailOpenURL", mailOpenAddress(base, std::string(mailKey), unmarked(std::string(f["A_MAIL_TITLE"])),
                                            std::string(f["M_TYPE"])));
  item.address("PreviewOpenURL", previewPieces(base, 2, param("search_query"), id));
  item.view("Label", f["LABEL"], XML_TEXT_PAGE);
  item.empty("SharedID");
  return item.finish(result);
}
