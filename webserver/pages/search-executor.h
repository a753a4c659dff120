// The category executors of the XML search (/run.xrun*): each runs the
// request's search on one table of the index and writes its hits, and for
// a single-category request its extension and date facets, under the
// category's result element of the answer.
//
// SearchExecutor is the base: the request's parameters, the page and the
// query, the facets and the duplicate search. DocExecutor, EtcExecutor,
// ImageExecutor, MusicExecutor and VideoExecutor differ only by their
// constants and item writers; MailExecutor (mail-executor.cpp) has its own
// query.
//
// Invariants:
// - Every parameter is read through the connection; page_size is 1 to
//   XML_PAGE_SIZE_MAX (below 1: 10, above: the most), the first hit is
//   computed in 64 bits and clamped to an int, a page number below 1 is
//   the first page.
// - The facets count through IndexClient::countFieldGroups (the engine
//   counts; nothing here is sized by the table): extensions as the index
//   keeps them, times cut to year and month, years summed from their
//   months. A time that does not begin with six digits counts in no year;
//   open_item selects a year only with exactly four digits, a month only
//   with exactly six.
// - Every text of the answer is converted for its source (xml-text.h): the
//   index's texts from the page code page, keys part by part; obscured
//   keys and names are the raw bytes' hexadecimal form. The texts of a hit
//   are views of its fetched row, which the document holds, converted
//   only as the answer is written.
// - The addresses of the answer (open, folder, preview, thumbnail) name the
//   connection's own origin, with every value percent-encoded and every
//   key or name obscured.
// - An executor changes only its counts, return code and highlight words.
// - A page costs the engine two batches of calls (IndexClient::beginBatch):
//   the facets' and the mail kinds' counts, the search and the highlight
//   scheme's fields, none of which asks for another's answer; then the
//   highlight words, which come from the search's answer, with the hits'
//   rows. A request of every category sends each of its two batches for
//   all the executors at once (ask, askRows, write): the engine serves a
//   handle's requests in their order, so one executor's highlight words
//   are set for the table just before its own rows are read.
#ifndef WEBSERVER_PAGES_SEARCH_EXECUTOR_H
#define WEBSERVER_PAGES_SEARCH_EXECUTOR_H

#include <stdint.h>

#include <string>
#include <vector>

#include "webserver/page-connection.h"
#include "webserver/pages/index-client.h"
#include "webserver/pages/xml-address.h"
#include "webserver/pages/xml-document.h"

// The most hits one page of the XML search asks for.
constexpr int XML_PAGE_SIZE_MAX = 100;
constexpr int XML_PAGE_SIZE_DEFAULT = 10;
// The most hits of the duplicate search.
constexpr int XML_DUPLICATES_MAX = 30;
// The most extensions listed after the five of a category.
constexpr int XML_OTHER_EXTENSIONS_MAX = 20;
// The bytes kept of the highlight words.
constexpr size_t XML_HIGHLIGHT_MAX = 255;

// What a file-category executor searches and how it writes its hits.
struct XmlCategory {
  int searchCategory;
  int volume, table;
  const char* mediaType;        // "" none
  const char* facetExtensions[5];
  const char* fields;           // fetched per hit
  int bodyLength;               // of the highlighted excerpt
  int previewType;              // 0: no preview address
};

class SearchExecutor {
 public:
  SearchExecutor() = default;
  virtual ~SearchExecutor() = default;
  SearchExecutor(const SearchExecutor&) = delete;
  SearchExecutor& operator=(const SearchExecutor&) = delete;

  // Binds the index and the request's handle; -1 for no handle or index.
  virtual int init(IndexClient* index, IndexHandle handle);
  // -1 for null.
  int setConnection(PageConnection* connection);
  virtual void reset();
  // The search in three steps, for a caller that sends several executors'
  // calls together. ask, inside the caller's batch, asks what needs no
  // other answer (the counts, the search, the highlight scheme's fields);
  // askRows, inside a second batch once the first ended, the highlight
  // words and the hits' rows; write, once that one ended, writes the
  // result element's children. Each 0, or non-zero with one line in
  // errbuf.
  virtual int ask(char* errbuf);
  int askRows(char* errbuf);
  virtual int write(char* errbuf, XmlDocument& document, XmlNode* result);

  int totalCount() const { return totalCount_; }
  const char* highlightWords() const { return highlightWords_.c_str(); }
  int returnCode() const { return returnCode_; }

  // The items with the MD5 digest of the item open_item (its category) and
  // preview_id name, newest first, at most XML_DUPLICATES_MAX. A stored
  // digest that is not 32 hexadecimal digits asks nothing (-1).
  int searchDuplicates(char* errbuf, XmlDocument& document, XmlNode* result);

 protected:
  // A text parameter ("" when missing) and a number one (-1 when missing).
  std::string param(const char* name) const;
  int paramInt(const char* name) const;
  // page_size within its bounds, the first hit of cur_page_num.
  int pageSize() const;
  int firstHit(int pageSize) const;
  // The base of the answer's addresses: the connection's origin.
  std::string origin() const;
  // The query of the request's words and conditions on the table (no page).
  IndexQuery2 baseQuery(int volume, int table, const std::string& mediaType,
                        const IndexFilterRecord* filter) const;
  // One page of hits, asked in the caller's batch: the search and the
  // highlight scheme's fields (TITLE whole, BODY as an excerpt of
  // bodyLength bytes); askRows then asks the highlight words ("<b>",
  // "</b>") and the rows of fields, writeRows writes the items through
  // writeHit (with the total when writeTotal). -1 on a failure.
  int askPage(char* errbuf, const IndexQuery2& query, int bodyLength, const char* fields, bool writeTotal);
  int writeRows(char* errbuf, XmlDocument& document, XmlNode* result);
  // Writes one fetched hit; -1 ends the page (with success). The document
  // holds the fetched rows until it is cleared, so the item's texts may be
  // views of values.
  virtual int writeHit(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                       XmlNode* result);

  IndexClient* index_ = nullptr;
  IndexHandle handle_ = INDEX_NO_HANDLE;
  PageConnection* connection_ = nullptr;
  int totalCount_ = 0;
  int returnCode_ = 0;
  std::string highlightWords_;

 private:
  int countFacetGroups(char* errbuf, const IndexQuery2& query, const std::vector<IndexGroupField>& fields,
                       std::vector<IndexGroups>* out);
  // The queries and fields the two facets count: the extensions (with
  // the months beside them when the date facet asks the same query) and
  // the months alone.
  IndexQuery2 extensionQuery(int volume, int table, const std::string& mediaType, const IndexFilterRecord* filter,
                             bool* alsoTimes) const;
  IndexQuery2 dateQuery(int volume, int table, const std::string& mediaType, const IndexFilterRecord* filter) const;
  int writeExtensionFacet(XmlDocument& document, XmlNode* result, const char* const facetExtensions[5],
                          const IndexGroups& exts);
  int writeDateFacet(XmlDocument& document, XmlNode* result, const IndexGroups& times);

 protected:
  // Both facets' counts asked in the caller's batch, written once it ended.
  struct FacetCounts {
    bool alsoTimes = false;
    std::vector<IndexGroups> exts;   // the extensions, then the months when alsoTimes
    std::vector<IndexGroups> times;  // the months, when counted alone
  };
  int askFacets(char* errbuf, FacetCounts* counts, int volume, int table, const std::string& mediaType,
                const IndexFilterRecord* filter);
  int writeFacets(char* errbuf, XmlDocument& document, XmlNode* result, const char* const facetExtensions[5],
                  const FacetCounts& counts);
  // The date facet alone: its months counted into counts->times, then
  // written (without the reset writeFacets makes).
  int askDateFacet(char* errbuf, FacetCounts* counts, int volume, int table, const std::string& mediaType,
                   const IndexFilterRecord* filter);
  int writeDateFacet(char* errbuf, XmlDocument& document, XmlNode* result, const FacetCounts& counts);

  // What ask asked, read by askRows and write.
  struct PendingPage {
    IndexQuery2 query;
    IndexHits hits;
    const char* fields = "";
    bool writeTotal = false;
    std::vector<ItemRead> rows;
  };
  PendingPage page_;
  FacetCounts counts_;

 private:
  // The time groups counted beside the extensions when both facets asked
  // the same query; taken by the date facet.
};

// The five file categories: their constants and item writers.
class FileExecutor : public SearchExecutor {
 public:
  explicit FileExecutor(const XmlCategory& category);
  int ask(char* errbuf) override;
  int write(char* errbuf, XmlDocument& document, XmlNode* result) override;

 protected:
  int writeHit(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
               XmlNode* result) override;

 private:
  const XmlCategory& category_;
  // The category's field names in the rows' order, split once, not a hit.
  const std::vector<std::string> fieldNames_;
  bool facets_ = false;
};

class DocExecutor : public FileExecutor {
 public:
  DocExecutor();
};
class EtcExecutor : public FileExecutor {
 public:
  EtcExecutor();
};
class ImageExecutor : public FileExecutor {
 public:
  ImageExecutor();
};
class MusicExecutor : public FileExecutor {
 public:
  MusicExecutor();
};
class VideoExecutor : public FileExecutor {
 public:
  VideoExecutor();
};

class MailExecutor : public SearchExecutor {
 public:
  int ask(char* errbuf) override;
  int write(char* errbuf, XmlDocument& document, XmlNode* result) override;

 protected:
  int writeHit(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
               XmlNode* result) override;

 private:
  int writeMailItem(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                    XmlNode* result);
  int writeAttachItem(int32_t id, const std::vector<std::string>& values, XmlDocument& document,
                      XmlNode* result);
  // What ask counted: every match, the mails, the attachments (kinds_),
  // and which facets (kNoFacets, kDateFacet, kBothFacets).
  IndexFilterRecord filter_;
  bool kinds_ = false;
  IndexHits kindHits_[3];
  int facets_ = 0;
};

// Ends the batch begun on the handle: 0, or -1 with the first failure's
// text (asked: the result of the calls made in the batch, whose text
// errbuf holds when it is not 0).
int endIndexBatch(IndexClient& index, IndexHandle handle, char* errbuf, int asked);

// Lower-cases the ASCII letters in place.
void toLowerAscii(std::string& text);

// The children of one item element, each linked as it is made.
class XmlItemWriter {
 public:
  XmlItemWriter(XmlDocument& document, const char* itemName);
  // A child of the text as it stands (escaped when written).
  void plain(const char* name, const std::string& text);
  // A child whose text is a CDATA section.
  void cdata(const char* name, const std::string& text);
  // A child whose text is a view of bytes the document holds (a fetched
  // row), converted from its source as it is written.
  void view(const char* name, std::string_view bytes, XmlTextSource source, bool section = false);
  // A child whose text is an address, written as a CDATA section.
  void address(const char* name, const XmlAddress& address);
  // A child without any text.
  void empty(const char* name);
  // Links the item to the result element; -1 (nothing linked) when a node
  // could not be made.
  int finish(XmlNode* result);
  XmlNode* item() const { return item_; }

 private:
  void add(XmlNode* child);
  XmlDocument& document_;
  XmlNode* item_;
  bool failed_;
};

// A child element with a plain text linked to parent; -1 when it cannot be
// made.
int xmlAddChild(XmlDocument& document, XmlNode* parent, const char* name, const std::string& text);

#endif
