// The duplicate-file search as XML: the items whose MD5 digest is that of
// one given item, newest first. No route leads here; it answers in the
// form of the XML search for whoever calls it.
#include <stdio.h>

#include "indexer-client/hwzs.h"
#include "webserver/pages/dup-search-page.h"
#include "webserver/pages/search-executor.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/xml-proxy.h"
#include "webserver/pages/xml-text.h"

namespace {

// One category's side of the duplicate search: where its rows lie in the index and what its
// elements are called in the answer.
struct DuplicateTable {
  int category;
  const char* result;
  const char* item;
  int volume, table;
  const char* indexPrefix;
  // Read back by position, so the order is fixed: 0 key, 1 title, 2 time, 3 size, 4 extension
  // (attachment names for mail), 5 digest, 6 body. Positions 7 and 8 are width and height in the
  // image and video rows only.
  const char* fields;
};

const DuplicateTable kTables[] = {
    {kCategoryDocument, "DocResult", "DocItem", HWZI_VOLUME_FILE, HWZI_TABLE_DOC, "DOC_",
     "KEY TITLE TIME SIZE EXT MD5 BODY UID"},
    {kCategoryMail, "EMailResult", "MailItem", HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL, "MAIL_",
     "KEY TITLE TIME SIZE M_ATTACH_NAME_LIST MD5 BODY UID"},
    {kCategoryImage, "ImageResult", "ImageItem", HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "MUL_",
     "KEY TITLE TIME SIZE EXT MD5 BODY RESOL_WIDTH RESOL_HEIGHT UID BODY"},
    {kCategoryMusic, "MusicResult", "MusicItem", HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "MUL_",
     "KEY TITLE TIME SIZE EXT MD5 BODY UID"},
    {kCategoryVideo, "VideoResult", "VideoItem", HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "MUL_",
     "KEY TITLE TIME SIZE EXT MD5 BODY RESOL_WIDTH RESOL_HEIGHT UID BODY"},
    {kCategoryOther, "EtcResult", "EtcItem", HWZI_VOLUME_FILE, HWZI_TABLE_ETC, "ETC_",
     "KEY TITLE TIME SIZE EXT MD5 BODY UID"},
};

// Null for a category without a row; both callers turn that into an error before they touch the
// index.
const DuplicateTable* tableOf(int category) {
  for (const DuplicateTable& t : kTables)
    if (t.category == category) return &t;
  return nullptr;
}

// A row that came back short reads as empty text instead of past its end. The shared empty string
// is static because a reference to it is returned.
const std::string& at(const ItemFieldValues& v, size_t i) {
  static const std::string none;
  return i < v.values.size() ? v.values[i] : none;
}

}  // namespace

// Reads the chosen item for its digest, queries the same table for that digest, then fetches each
// hit and writes it under result. On failure result may already hold some items;
// runDuplicateSearch then drops the whole document.
int SearchExecutor::searchDuplicates(char* errbuf, XmlDocument& document, XmlNode* result) {
  const DuplicateTable* t = tableOf(paramInt("open_item"));
  if (t == nullptr) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "no duplicate search for this category");
    return -1;
  }
  ItemFieldValues chosen;
  if (index_->getByID(errbuf, handle_, t->volume, t->table, paramInt("preview_id"), t->fields, &chosen) != 0)
    return -1;
  // The stored digest goes into a query text: only a digest's own form may.
  const std::string& md5 = at(chosen, 5);
  if (!isMd5Digest(md5)) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "no digest of the item");
    return -1;
  }
  IndexHits hits;
  if (index_->submitQuery(errbuf, handle_, t->volume, t->table, 0, XML_DUPLICATES_MAX,
                          std::string(t->indexPrefix) + "MD5_INDEX = '" + md5 + "'", "ORDER BY TIME DESC",
                          &hits) != 0)
    return -1;
  // The count is taken after this cut, so TotalCount is the number of items listed, at most
  // XML_DUPLICATES_MAX, and not the number of all matches.
  if (hits.ids.size() > (size_t)XML_DUPLICATES_MAX) hits.ids.resize(XML_DUPLICATES_MAX);
  totalCount_ = (int)hits.ids.size();
  if (xmlAddChild(document, result, "TotalCount", std::to_string(totalCount_)) != 0) return -1;
  // In the other categories position 7 is the UID, so the size in pixels must be written for
  // pictures only.
  const bool mail = t->category == kCategoryMail,
             picture = t->category == kCategoryImage || t->category == kCategoryVideo;
  for (int32_t id : hits.ids) {
    ItemFieldValues v;
    const int r = index_->getByID(errbuf, handle_, t->volume, t->table, id, t->fields, &v);
    if (r != 0) return r;
    XmlItemWriter item(document, t->item);
    item.plain("RowID", std::to_string(id));
    item.plain("Key", xmlKeyText(at(v, 0)));
    if (mail) {
      item.cdata("MailTitle", xmlPageText(at(v, 1)));
      item.plain("ReceiveTime", xmlPageText(at(v, 2)));
      item.plain("AttachList", xmlKeyText(at(v, 4)));
    } else {
      item.cdata("FileName", xmlPageText(at(v, 1)));
      item.plain("DateTime", xmlPageText(at(v, 2)));
      item.plain("Extension", xmlPageText(at(v, 4)));
      item.plain("Icon", xmlPageText(at(v, 4)));
    }
    item.plain("Path", xmlKeyText(at(v, 0)));
    item.plain("Size", xmlPageText(at(v, 3)));
    item.cdata("Summary", xmlPageText(at(v, 6)));
    // The element's name is the answer format's own spelling.
    if (picture) item.plain("Resonlution", xmlPageText(at(v, 7)) + "x" + xmlPageText(at(v, 8)));
    if (item.finish(result) != 0) return -1;
  }
  return 0;
}

// Looks the category up before the executor does, because the result element's name comes from the
// table. The total is added before ResponseInfo is written from it, and result is linked last so
// that it follows both info elements.
int XmlProxy::runDuplicateSearch(char* errbuf) {
  if (connection_ == nullptr || root_ == nullptr) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "no request");
    return -1;
  }
  const DuplicateTable* t = tableOf(connection_->getParamInt("open_item"));
  if (t == nullptr) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "no duplicate search for this category");
    reset();
    return -1;
  }
  XmlNode* result = document_.newElement(t->result, nullptr);
  int r = result == nullptr ? -1 : duplicates_.searchDuplicates(errbuf, document_, result);
  if (r == 0) {
    totalCount_ += duplicates_.totalCount();
    writeResponseInfo(returnCode_, false);
    r = writeRequestInfo();
  }
  if (r == 0) r = xmlLinkChild(document_, root_, result);
  if (r != 0) reset();
  return r;
}
