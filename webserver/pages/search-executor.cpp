// The executor base and the five file categories.
#include "webserver/pages/search-executor.h"

#include <limits.h>
#include <stdio.h>

#include <algorithm>

#include "indexer-client/hwzs.h"
#include "platform/config/registry-config.h"
#include "webserver/pages/page-cut.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-highlight.h"
#include "webserver/pages/page-links.h"
#include "webserver/pages/page-registry.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/server-key.h"
#include "webserver/pages/xml-address.h"
#include "webserver/pages/xml-text.h"

namespace {

// Each constant drives one FileExecutor. The fields string is both the list asked of the index
// and, split at its spaces, the key by which writeHit finds a value, so their order may change
// freely but a renamed field reads as empty. A field added here is fetched for each hit but
// reaches the answer only once writeHit writes it.
const XmlCategory kDoc = {kCategoryDocument, HWZI_VOLUME_FILE, HWZI_TABLE_DOC, "",
                          {"DOC", "XLS", "PPT", "HWP", "PDF"},
                          "KEY TITLE TIME SIZE EXT BODY LABEL", 210, 1};
const XmlCategory kEtc = {kCategoryOther, HWZI_VOLUME_FILE, HWZI_TABLE_ETC, "",
                          {"ZIP", "EXE", "H", "CPP", "DLL"},
                          "KEY TITLE TIME SIZE EXT BODY LABEL", 210, 8};
// Images, music and videos share one volume and table; only the media type ("1", "2", "3") keeps
// their hits apart. The preview type 0 here makes writeHit leave out PreviewOpenURL.
const XmlCategory kImage = {kCategoryImage, HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "1",
                            {"JPG", "GIF", "BMP", "PNG", "ICO"},
                            "KEY TITLE TIME SIZE EXT RESOL_WIDTH RESOL_HEIGHT LABEL BODY", 512, 0};
const XmlCategory kMusic = {kCategoryMusic, HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "2",
                            {"MP3", "OGG", "WMA", "WAV", "ASF"},
                            "KEY TITLE TIME SIZE EXT RUNNING_TIME LABEL BODY", 512, 5};
const XmlCategory kVideo = {kCategoryVideo, HWZI_VOLUME_FILE, HWZI_TABLE_MUL, "3",
                            {"MPG", "WMV", "ASF", "AVI", "FLV"},
                            "KEY TITLE TIME SIZE EXT RESOL_WIDTH RESOL_HEIGHT RUNNING_TIME LABEL BODY", 512, 6};

// A view mode DWORD of Config\View; 0 when it cannot be read.
int viewMode(const char* name) {
  int32_t v = 0;
  return readRegistryInt(kViewKey, name, &v) ? v : 0;
}

}  // namespace

void toLowerAscii(std::string& text) { toLowerCase(text); }

XmlItemWriter::XmlItemWriter(XmlDocument& document, const char* itemName)
    : document_(document), item_(document.newElement(itemName, nullptr)), failed_(item_ == nullptr) {}

// The tests run left to right, so nothing is linked to an item that could not be made. One failure
// sticks: later children are skipped and finish reports it, which lets callers add children
// without checking each one.
void XmlItemWriter::add(XmlNode* child) {
  if (failed_ || child == nullptr || xmlLinkChild(document_, item_, child) != 0) failed_ = true;
}
void XmlItemWriter::plain(const char* name, const std::string& text) {
  add(document_.newElement(name, std::string_view(text)));
}
void XmlItemWriter::cdata(const char* name, const std::string& text) {
  add(document_.newTextElement(name, {XmlPiece{text}}, true));
}
void XmlItemWriter::view(const char* name, std::string_view bytes, XmlTextSource source, bool section) {
  add(document_.newTextElement(name, {XmlPiece{bytes, source, true}}, section));
}
void XmlItemWriter::address(const char* name, const XmlAddress& a) {
  // Without a key the address is just head and tail. Otherwise the key goes between them as a
  // piece of its own, because it alone is written in obscured form.
  if (a.key.empty()) {
    add(document_.newTextElement(name, {XmlPiece{a.head}, XmlPiece{a.tail}}, true));
    return;
  }
  add(document_.newTextElement(name, {XmlPiece{a.head}, XmlPiece{a.key, XML_TEXT_OBSCURED, true}, XmlPiece{a.tail}},
                               true));
}
void XmlItemWriter::empty(const char* name) { add(document_.newElement(name, nullptr)); }
// The item joins the result only here, after its children, so a failure midway leaves no partial
// item in the answer.
int XmlItemWriter::finish(XmlNode* result) {
  if (failed_ || xmlLinkChild(document_, result, item_) != 0) return -1;
  return 0;
}

int xmlAddChild(XmlDocument& document, XmlNode* parent, const char* name, const std::string& text) {
  return xmlLinkChild(document, parent, document.newElement(name, std::string_view(text)));
}

// The arguments are checked before anything changes, so a refused call leaves the earlier binding
// in place. A successful one drops the connection: setConnection has to follow init, not precede
// it.
int SearchExecutor::init(IndexClient* index, IndexHandle handle) {
  if (index == nullptr || handle == INDEX_NO_HANDLE) return -1;
  highlightWords_.clear();
  totalCount_ = 0;
  returnCode_ = 0;
  connection_ = nullptr;
  index_ = index;
  handle_ = handle;
  return 0;
}

int SearchExecutor::setConnection(PageConnection* connection) {
  if (connection == nullptr) return -1;
  connection_ = connection;
  return 0;
}

// Leaves the bindings and the highlight words alone; the words of the last page stay until
// writeRows replaces them.
void SearchExecutor::reset() {
  totalCount_ = 0;
  returnCode_ = 0;
}

// Uses the connection without a null test, as do paramInt and origin, so setConnection must have
// succeeded first.
std::string SearchExecutor::param(const char* name) const { return connection_->getParam(name); }
int SearchExecutor::paramInt(const char* name) const { return connection_->getParamInt(name); }

// A missing page_size reads as -1 and gives 10; 250 gives 100.
int SearchExecutor::pageSize() const {
  int n = paramInt("page_size");
  if (n < 1) return XML_PAGE_SIZE_DEFAULT;
  return n > XML_PAGE_SIZE_MAX ? XML_PAGE_SIZE_MAX : n;
}

// With size 10, page 3 starts at hit 20. A missing page number reads as -1, which gives -20 and is
// raised to 0.
int SearchExecutor::firstHit(int size) const {
  const int64_t page = paramInt("cur_page_num");
  const int64_t first = (int64_t)size * (page - 1);
  if (first < 0) return 0;
  return first > INT_MAX ? INT_MAX : (int)first;
}

std::string SearchExecutor::origin() const { return connection_->serverOrigin(); }

// Sets only what the categories have in common; the caller adds page, dates, extensions and
// sorting. Only a search_range of exactly 1 limits the search to titles.
IndexQuery2 SearchExecutor::baseQuery(int volume, int table, const std::string& mediaType,
                                      const IndexFilterRecord* filter) const {
  IndexQuery2 q;
  q.volume = volume;
  q.table = table;
  q.titleOnly = paramInt("search_range") == 1 ? 1 : 0;
  q.mediaType = mediaType;
  q.folders = param("search_folder");
  q.filter = filter;
  q.words = param("search_query");
  q.excludeWords = param("ignore_query");
  return q;
}

// The base can write no hit, and its -1 makes writeRows stop at the first row; a category that
// shows hits must override this.
int SearchExecutor::writeHit(int32_t, const std::vector<std::string>&, XmlDocument&, XmlNode*) { return -1; }

// The batch is ended even when a call in it failed. In that case the text of the ending goes to a
// local buffer, so that it does not overwrite the first failure's text in errbuf.
int endIndexBatch(IndexClient& index, IndexHandle handle, char* errbuf, int asked) {
  char ended[INDEX_ERRBUF_SIZE];
  const int r = index.endBatch(asked != 0 ? ended : errbuf, handle);
  return asked != 0 || r != 0 ? -1 : 0;
}

// The query and its hits live in the member page_ because the batch is still open when this
// returns and the answer is read later. Starting from a fresh PendingPage drops the hits and rows
// of an earlier search.
int SearchExecutor::askPage(char* errbuf, const IndexQuery2& q, int bodyLength, const char* fields, bool writeTotal) {
  page_ = PendingPage();
  page_.query = q;
  page_.fields = fields;
  page_.writeTotal = writeTotal;
  if (index_->submitQuery2(errbuf, handle_, page_.query, &page_.hits) != 0) return -1;
  // The handle keeps one scheme a table, whatever the volume.
  return index_->setHighlightSchemeField(errbuf, handle_, q.table, "TITLE BODY", {0, bodyLength}) != 0 ? -1 : 0;
}

int SearchExecutor::askRows(char* errbuf) {
  const IndexQuery2& q = page_.query;
  const IndexHits& hits = page_.hits;
  std::string words = distinctWords(hits.highlightWords + " " + q.words);
  // The cut falls on a character boundary at or below 255 bytes, so a multi-byte character is not
  // split.
  words.resize(characterBoundary(words, std::min(words.size(), XML_HIGHLIGHT_MAX)));
  std::vector<int32_t> ids = hits.ids;
  // The ids are cut twice, to the page size and then to the reported total, with negative bounds
  // taken as 0. For example, 12 ids with maxHits 10 and a total of 7 become 10, then 7.
  if (ids.size() > (size_t)std::max(q.maxHits, 0)) ids.resize((size_t)std::max(q.maxHits, 0));
  if ((int64_t)ids.size() > hits.total) ids.resize((size_t)std::max<int64_t>(hits.total, 0));
  // The rows' read asks nothing of the words' answer: the words first, so
  // the rows are read with them.
  const int asked = index_->setHighlightSchemeKeyword(errbuf, handle_, q.table, words, "<b>", "</b>");
  // With no ids there is nothing to read: the result is 0, the rows stay empty and writeRows adds
  // no items.
  if (asked != 0 || ids.empty()) return asked;
  return index_->getByIDs(errbuf, handle_, q.volume, q.table, ids, page_.fields, &page_.rows);
}

// Needs the batch of askRows to have ended. The words kept for highlightWords() are those of the
// search's answer alone, while askRows also adds the request's own words.
int SearchExecutor::writeRows(char* errbuf, XmlDocument& document, XmlNode* result) {
  const IndexHits& hits = page_.hits;
  highlightWords_ = hits.highlightWords;
  highlightWords_.resize(characterBoundary(highlightWords_, std::min(highlightWords_.size(), XML_HIGHLIGHT_MAX)));
  totalCount_ = hits.total;
  if (page_.writeTotal && xmlAddChild(document, result, "TotalCount", std::to_string(hits.total)) != 0) return -1;
  // The answer's texts are views of the rows: the document keeps them.
  const std::vector<ItemRead>& items = document.hold(std::move(page_.rows));
  // The rows were moved into the document; clearing makes the moved-from vector surely empty. From
  // here on only items may be used.
  page_.rows.clear();
  for (const ItemRead& item : items) {
    if (!item.read) {
      // A hit deleted since the search is left out.
      if (isRecordGoneError(item.failure.c_str()) == 0) continue;
      snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", item.failure.c_str());
      return -1;
    }
    // A refused hit ends the loop but not the request: the items before it stay, the later rows
    // are dropped and the result is still 0.
    if (writeHit(item.id, item.values.values, document, result) != 0) break;
  }
  return 0;
}

int SearchExecutor::ask(char* errbuf) {
  snprintf(errbuf, INDEX_ERRBUF_SIZE, "no search of its own");
  return -1;
}

int SearchExecutor::write(char* errbuf, XmlDocument&, XmlNode*) {
  snprintf(errbuf, INDEX_ERRBUF_SIZE, "no search of its own");
  return -1;
}

// The file categories.

FileExecutor::FileExecutor(const XmlCategory& category)
    : category_(category), fieldNames_(splitText(category.fields, " ")) {}

// Runs inside the caller's batch, so it only collects questions: the facets' counts go to counts_,
// the search to page_. write later relies on both and on facets_, so nothing may change them in
// between.
int FileExecutor::ask(char* errbuf) {
  reset();
  // Must come before the first parameter is read, since param and paramInt use the pointer
  // unchecked.
  if (connection_ == nullptr) {
    snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", toPageText("HttpServer Pointer가 Setting 되지 않았습니다.").c_str());
    return -1;
  }
  const XmlCategory& c = category_;
  const int category = paramInt("search_category");
  const bool facets = category != kCategoryAll;
  IndexQuery2 q = baseQuery(c.volume, c.table, c.mediaType, nullptr);
  q.maxHits = pageSize();
  // Uses the bounded page size, so offset and page agree: page_size 250 with page 2 asks for 100
  // hits from hit 100.
  q.firstHit = firstHit(q.maxHits);
  // In cgi_mode 3 the date range comes from the calender parameters, and the search dates are
  // ignored.
  const bool calendar = paramInt("cgi_mode") == 3;
  q.startDate = param(calendar ? "calender_s_date" : "search_s_date");
  q.endDate = param(calendar ? "calender_e_date" : "search_e_date");
  q.extensions = param("extension");
  q.sortField = param("sort_field");
  // Only 0 sorts descending; a missing sort_order reads as -1 and therefore sorts ascending.
  q.descending = paramInt("sort_order") == 0 ? 1 : 0;
  // The facets' counts and the page's search ask nothing of each other.
  facets_ = facets;
  // Cleared before askFacets fills it, so counts of an earlier request cannot be written with this
  // one.
  counts_ = FacetCounts();
  if (facets && askFacets(errbuf, &counts_, c.volume, c.table, c.mediaType, nullptr) != 0) return -1;
  // writeRows adds TotalCount only when no facets were asked, that is for a request of all
  // categories.
  return askPage(errbuf, q, c.bodyLength, c.fields, !facets);
}

// The facets are linked before the hits, so they come first under the result element.
int FileExecutor::write(char* errbuf, XmlDocument& document, XmlNode* result) {
  if (facets_ && writeFacets(errbuf, document, result, category_.facetExtensions, counts_) != 0) return -1;
  return writeRows(errbuf, document, result);
}

int FileExecutor::writeHit(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                           XmlNode* result) {
  const XmlCategory& c = category_;
  // The fields by name, as views of the held row.
  const std::vector<std::string>& names = fieldNames_;
  // Pairs names and values by position and stops at the shorter list. A field the category does
  // not fetch, or a row that is too short, gives an empty view instead of a read past the end.
  auto field = [&](const char* name) -> std::string_view {
    for (size_t i = 0; i < names.size() && i < values.size(); i++)
      if (names[i] == name) return values[i];
    return std::string_view();
  };
  // These views point into the row held by the document and are read when the answer is written,
  // so they must not be replaced by views of local copies.
  const std::string_view key = field("KEY"), ext = field("EXT");
  const std::string_view width = field("RESOL_WIDTH"), height = field("RESOL_HEIGHT");
  const std::string base = origin();
  // Video is the fallback: a new category would be written as VideoItem until it gets a case here.
  const char* itemName = c.searchCategory == kCategoryDocument ? "DocItem"
                         : c.searchCategory == kCategoryOther  ? "EtcItem"
                         : c.searchCategory == kCategoryImage  ? "ImageItem"
                         : c.searchCategory == kCategoryMusic  ? "MusicItem"
                                                               : "VideoItem";
  const bool picture = c.searchCategory == kCategoryImage || c.searchCategory == kCategoryVideo;
  XmlItemWriter item(document, itemName);
  item.plain("RowID", std::to_string(id));
  item.view("Key", key, XML_TEXT_KEY, true);
  item.view("Path", key, XML_TEXT_KEY, true);
  item.view("EncPath", key, XML_TEXT_OBSCURED);
  item.address("FileOpenURL", fileOpenPieces(base, key, ext));
  item.address("FolderOpenURL", folderOpenPieces(base, key));
  if (c.previewType != 0) item.address("PreviewOpenURL", previewPieces(base, c.previewType, param("search_query"), id));
  if (picture) {
    const int mode = viewMode(c.searchCategory == kCategoryImage ? kRegViewImage : kRegViewMultimedia);
    item.cdata("ThumbnailOpenURL", thumbnailAddress(base, id, mode, c.searchCategory == kCategoryVideo,
                                                    std::string(width), std::string(height)));
  }
  item.view("FileName", field("TITLE"), XML_TEXT_PAGE, true);
  item.view("DateTime", field("TIME"), XML_TEXT_PAGE);
  item.view("Size", field("SIZE"), XML_TEXT_PAGE);
  item.view("Extension", ext, XML_TEXT_PAGE);
  item.view("Icon", ext, XML_TEXT_PAGE);
  if (picture) {
    // Width 800 and height 600 give "800x600". The text is joined here, so both parts are
    // converted first instead of being passed as views.
    item.plain("Resolution", xmlPageText(width) + "x" + xmlPageText(height));
    item.view("Width", width, XML_TEXT_PAGE);
    item.view("Height", height, XML_TEXT_PAGE);
  }
  if (c.searchCategory == kCategoryMusic || c.searchCategory == kCategoryVideo)
    item.view("RunningTime", field("RUNNING_TIME"), XML_TEXT_PAGE);
  // The same BODY field serves both branches: as Summary for documents and other files, as
  // MultiMediaMeta for media.
  if (c.searchCategory == kCategoryDocument || c.searchCategory == kCategoryOther) {
    item.view("Summary", field("BODY"), XML_TEXT_PAGE, true);
    item.view("Label", field("LABEL"), XML_TEXT_PAGE);
    item.empty("SharedID");
  } else {
    item.view("Label", field("LABEL"), XML_TEXT_PAGE);
    item.view("MultiMediaMeta", field("BODY"), XML_TEXT_PAGE, true);
  }
  // The documents' writer reports no failure: a hit it cannot write is
  // left out and the page goes on.
  const int r = item.finish(result);
  // For the other four categories the -1 reaches writeRows, which ends the page at this hit.
  return c.searchCategory == kCategoryDocument ? 0 : r;
}

// FileExecutor keeps a reference to the constant, not a copy, so whatever is passed must outlive
// the executor; the constants above last for the whole program.
DocExecutor::DocExecutor() : FileExecutor(kDoc) {}
EtcExecutor::EtcExecutor() : FileExecutor(kEtc) {}
ImageExecutor::ImageExecutor() : FileExecutor(kImage) {}
MusicExecutor::MusicExecutor() : FileExecutor(kMusic) {}
VideoExecutor::VideoExecutor() : FileExecutor(kVideo) {}
