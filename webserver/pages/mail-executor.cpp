// The mail executor of the XML search: mails and their attachments of the
// mail volume, counted by kind before the page, each hit written as a
// MailItem or an AttachItem with the addresses that open it.
#include <stdio.h>

#include <map>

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
const char kMailFields[] =
    "KEY TITLE BODY SIZE TIME TYPE A_FILE_TYPE A_EXT REC_TIME A_TITLE SENDER RECEIVER M_CC "
    "M_ATTACH_NAME_LIST A_MAIL_KEY M_TYPE M_ID M_BOX_ID A_MAIL_TITLE LABEL";

// The title as the mail was stored: what the highlight scheme marked, unmarked.
std::string unmarked(const std::string& text) { return replaceAll(replaceAll(text, "<b>", ""), "</b>", ""); }

// An attachment's name within its key: the key is the mail's key, one "\"
// and the name (which may hold "\" itself, an attachment in a folder of an
// archive); a key that does not begin with its mail's falls back to the
// part after its last "\". Empty when the key has no "\" at all.
std::string attachmentName(const std::string& key, const std::string& mailKey) {
  if (!mailKey.empty() && key.size() > mailKey.size() + 1 && key.compare(0, mailKey.size(), mailKey) == 0 &&
      key[mailKey.size()] == '\\')
    return key.substr(mailKey.size() + 1);
  size_t at = key.rfind('\\');
  return at == std::string::npos ? std::string() : key.substr(at + 1);
}

using Fields = std::map<std::string, std::string>;

Fields byName(const std::vector<std::string>& values) {
  Fields f;
  std::vector<std::string> names = splitText(kMailFields, " ");
  for (size_t i = 0; i < names.size() && i < values.size(); i++) f[names[i]] = values[i];
  return f;
}

}  // namespace

int MailExecutor::init(IndexClient* index, IndexHandle handle) {
  mailCount_ = attachCount_ = 0;
  return SearchExecutor::init(index, handle);
}

void MailExecutor::reset() {
  SearchExecutor::reset();
  mailCount_ = attachCount_ = 0;
}

int MailExecutor::query(char* errbuf, XmlDocument& document, XmlNode* result) {
  reset();
  if (connection_ == nullptr) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", toPageText("HttpServer Pointer가 Setting 되지 않았습니다.").c_str());
    return -1;
  }
  const int sources = getIndexedMailSources();
  const std::string kind = sources == 1 ? "O" : sources == 2 ? "E" : "";
  const int option = paramInt("mail_option");
  const std::string type = option == 1 ? "0" : option == 2 ? "1" : "";
  IndexFilterRecord filter;
  filter.texts = {type, param("mail_sender"), param("mail_receiver"), "", kind};
  const int size = pageSize();
  const int first = firstHit(size);
  const int category = paramInt("search_category");
  IndexQuery2 q = baseQuery(kMailVolume, kMailTable, "", &filter);
  q.folders = param("mail_folder");
  q.sortField = param("sort_field");
  q.descending = paramInt("sort_order") == 0 ? 1 : 0;
  q.firstHit = first;
  q.maxHits = size;
  if (category == kCategoryAll || category == kCategoryMail) {
    // The counts of every match, of the mails and of the attachments,
    // whatever mail_option, the extension and the calendar say.
    IndexQuery2 counted = q;
    counted.startDate = param("search_s_date");
    counted.endDate = param("search_e_date");
    int32_t totals[3] = {0, 0, 0};
    const char* types[3] = {"", "0", "1"};
    for (int pass = 0; pass < 3; pass++) {
      filter.texts[0] = types[pass];
      IndexHits hits;
      if (index_->submitQuery2(errbuf, handle_, counted, &hits) != 0) return -1;
      totals[pass] = hits.total;
    }
    filter.texts[0] = type;
    totalCount_ = totals[0];
    mailCount_ = totals[1];
    attachCount_ = totals[2];
    if (xmlAddChild(document, result, "TotalCount", std::to_string(totals[0])) != 0) return -1;
    XmlNode* figure = document.newElement("TypeFigure", nullptr);
    if (xmlLinkChild(result, figure) != 0) return -1;
    const char* names[2] = {"Mail", "Attach"};
    for (int k = 0; k < 2; k++) {
      XmlNode* t = document.newElement("TypeItem", nullptr);
      if (xmlLinkChild(figure, t) != 0 || xmlAddChild(document, t, "TypeName", names[k]) != 0 ||
          xmlAddChild(document, t, "TypeCount", std::to_string(totals[k + 1])) != 0)
        return -1;
    }
  }
  if (category == kCategoryMail && option == 2 &&
      extensionFacet(errbuf, document, result, kAttachExtensions, kMailVolume, kMailTable, "", &filter) != 0)
    return -1;
  if (category != kCategoryAll &&
      dateFacet(errbuf, document, result, kMailVolume, kMailTable, "", &filter) != 0)
    return -1;
  const bool calendar = paramInt("cgi_mode") == 3;
  q.startDate = param(calendar ? "calender_s_date" : "search_s_date");
  q.endDate = param(calendar ? "calender_e_date" : "search_e_date");
  q.extensions = param("extension");
  const int mails = mailCount_, attachments = attachCount_;
  const int r = searchPage(errbuf, document, result, q, kMailFields, kMailBody, false);
  mailCount_ = mails;
  attachCount_ = attachments;
  return r;
}

int MailExecutor::writeHit(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                           XmlNode* result) {
  Fields f = byName(values);
  return f["TYPE"] == "0" ? writeMailItem(id, values, document, result) : writeAttachItem(id, values, document, result);
}

int MailExecutor::writeMailItem(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                                XmlNode* result) {
  Fields f = byName(values);
  const std::string& key = f["KEY"];
  const std::string title = unmarked(f["TITLE"]);
  const std::string base = origin();
  std::string attachLinks;
  for (const std::string& name : splitText(f["M_ATTACH_NAME_LIST"], "|"))
    attachLinks += attachOpenAddress(base, key + "\\" + name, name) + "|";
  XmlItemWriter item(document, "MailItem");
  item.plain("RowID", std::to_string(id));
  item.cdata("Key", xmlKeyText(key));
  item.cdata("MailTitle", xmlPageText(f["TITLE"]));
  item.plain("EncTitle", obscured(title));
  item.cdata("Summary", xmlPageText(f["BODY"]));
  item.plain("Size", xmlPageText(f["SIZE"]));
  item.plain("ReceiveTime", xmlPageText(f["TIME"]));
  item.cdata("Sender", xmlPageText(f["SENDER"]));
  item.cdata("Receiver", xmlPageText(f["RECEIVER"]));
  item.cdata("CC", xmlPageText(f["M_CC"]));
  item.cdata("AttachList", xmlKeyText(f["M_ATTACH_NAME_LIST"]));
  item.cdata("AttachOpenURLList", attachLinks);
  item.plain("MailType", xmlPageText(f["M_TYPE"]));
  item.plain("MailID", xmlPageText(f["M_ID"]));
  item.cdata("MailBoxID", xmlPageText(f["M_BOX_ID"]));
  item.cdata("Path", xmlKeyText(key));
  item.plain("EncPath", obscured(key));
  item.cdata("MailOpenURL", mailOpenAddress(base, key, title, f["M_TYPE"]));
  // Only a mail kept in a file of its own has a folder to open.
  const bool file = f["M_TYPE"] == "L" || f["M_TYPE"] == "S";
  item.cdata("FolderOpenURL", file ? folderOpenAddress(base, key) : std::string());
  item.cdata("PreviewOpenURL", previewAddress(base, 2, param("search_query"), id));
  item.plain("Label", xmlPageText(f["LABEL"]));
  return item.finish(result);
}

int MailExecutor::writeAttachItem(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                                  XmlNode* result) {
  Fields f = byName(values);
  const std::string& key = f["KEY"];
  const std::string& mailKey = f["A_MAIL_KEY"];
  const std::string name = attachmentName(key, mailKey);
  if (name.empty()) return -1;
  const std::string base = origin();
  const std::string ext = xmlPageText(f["A_EXT"]);
  XmlItemWriter item(document, "AttachItem");
  item.plain("RowID", std::to_string(id));
  item.cdata("Key", xmlKeyText(key));
  item.cdata("FileName", xmlPageText(f["TITLE"]));
  item.plain("EncFileName", obscured(name));
  item.cdata("Summary", xmlPageText(f["BODY"]));
  item.plain("Size", xmlPageText(f["SIZE"]));
  item.plain("FileType", xmlPageText(f["A_FILE_TYPE"]));
  item.plain("Extension", ext);
  item.plain("Icon", ext);
  item.cdata("MailTitle", xmlPageText(f["A_MAIL_TITLE"]));
  item.plain("ReceiveTime", xmlPageText(f["TIME"]));
  item.cdata("Sender", xmlPageText(f["SENDER"]));
  item.cdata("Receiver", xmlPageText(f["RECEIVER"]));
  item.cdata("MailKey", xmlKeyText(mailKey));
  item.plain("EncMailKey", obscured(mailKey));
  item.cdata("Path", xmlKeyText(key));
  item.plain("EncPath", obscured(key));
  item.cdata("AttachOpenURL", attachOpenAddress(base, key, name));
  item.cdata("MailOpenURL", mailOpenAddress(base, mailKey, unmarked(f["A_MAIL_TITLE"]), f["M_TYPE"]));
  item.cdata("PreviewOpenURL", previewAddress(base, 2, param("search_query"), id));
  item.plain("Label", xmlPageText(f["LABEL"]));
  item.empty("SharedID");
  return item.finish(result);
}
