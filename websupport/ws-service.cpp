/*
 * Asks the file-search service for one page of hits and turns its XML reply into a
 * SearchServiceAnswer. QuerySearchService builds the URL, fetches it and hands back the reply as
 * text; ParseSearchServiceAnswer is a separate step that the caller runs on that text. The parser
 * makes one forward pass, maps each tag name to a number through two parallel tables, and files
 * the element's text by that number. Hit fields gather in one open item, which joins the list when
 * its closing tag arrives.
 */
#include "websupport/ws-service.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "websupport/sd-msg.h"
#include "websupport/ws-answer.h"
#include "websupport/ws-fetch.h"
#include "websupport/ws-lookup.h"

namespace {

// Sorted by byte value for the exact search; a name's id is in SearchServiceIds.
const char* const SearchServiceTags[] = {
    "adult",   "boxno",       "dbno",       "extension", "filename",   "filesize", "filetitle", "foldername",
    "input",   "item",        "keyword",    "ordertype", "pagenum",    "pagesize", "registtm",  "returncode",
    "rowsize", "searchIndex", "searchtime", "serverno",  "totalcount", "tqvcb",    "xml",       "xml-stylesheet"};
// Parallel to SearchServiceTags, so a name added there needs its id at the same position here. For
// example, "boxno" at index 1 has id 19. Ids 14 to 22 also index the item field table in the
// parser.
const int SearchServiceIds[] = {12, 19, 20, 21, 14, 18, 15, 16, 7, 13, 8, 11, 9, 10, 17, 2, 6, 3, 5, 22, 4, 1, 0, 0};
constexpr int kServiceTagCount = sizeof SearchServiceTags / sizeof SearchServiceTags[0];
static_assert(kServiceTagCount == sizeof SearchServiceIds / sizeof SearchServiceIds[0], "one id per name");

int lookup_service_tag(const std::string& name) {
  int at = ws_exact_search(SearchServiceTags, kServiceTagCount, name.c_str());
  return at < 0 ? -1 : SearchServiceIds[at];
}

bool plain(unsigned char c) {
  // strchr also matches the terminating NUL, so byte 0 would count as plain here; PercentEncode
  // tests for 0 itself.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("!$'()*+,-._", c) != nullptr;
}

std::string encode(const char* text) {
  std::string in = text != nullptr ? text : "";
  // Worst case: every byte becomes three characters, plus the closing NUL.
  std::vector<char> out(in.size() * 3 + 1);
  PercentEncode(in.c_str(), static_cast<int>(in.size()), out.data());
  return out.data();
}

}  // namespace

int PercentEncode(const char* input, int length, char* output) {
  char* o = output;
  for (int i = 0; i < length && input[i] != '\0'; i++) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c != 0 && plain(c)) {
      *o++ = static_cast<char>(c);
    } else {
      // The unsigned byte keeps values from 0x80 up at two digits: a space gives "%20", byte 0xB0
      // gives "%B0".
      o += sprintf(o, "%%%02X", c);
    }
  }
  *o = '\0';
  return 0;
}

int QuerySearchService(char* errbuf, const char* base_url, int page_number, int page_size, char adult,
                       const char* order_type, const char* keyword, const char* uid, const char* uno,
                       const char* ticket, const char* access_control, const char* search_method,
                       char** answer) {
  *answer = nullptr;
  auto or_empty = [](const char* s) { return s != nullptr ? s : ""; };
  char url[4096];
  // Only the order type and the keyword are encoded here; the other texts go in as given. The
  // encoded temporaries live until this call ends, so their c_str pointers stay valid.
  snprintf(url, sizeof url,
           "%s?pageNum=%d&pageSize=%d&accessControl=%s&isadult=%c&searchMethod=%s&orderType=%s&kwd=%s&uid=%s"
           "&uno=%s&ticket=%s",
           or_empty(base_url), page_number, page_size, or_empty(access_control), adult, or_empty(search_method),
           encode(order_type).c_str(), encode(keyword).c_str(), or_empty(uid), or_empty(uno), or_empty(ticket));
  HTMLResult* result = nullptr;
  int r = HTMLGET(errbuf, url, &result, 524288, 1);
  if (r != 0) return r;
  *answer = strdup(result->body != nullptr ? result->body : "");
  FreeHTMLResult(result);
  return 0;
}

SearchServiceAnswer* ParseSearchServiceAnswer(char* errbuf, const char* text, int length, int* code) {
  if (text == nullptr) {
    if (errbuf != nullptr) snprintf(errbuf, WS_ERRBUF_SIZE, "%s", "Input is NULL");
    *code = -1;
    return nullptr;
  }
  SearchServiceAnswer* a = nullptr;
  std::unique_ptr<SearchServiceItem> open;
  int no_cdata_end = -1;
  for (int i = 0; i < length; i++) {
    if (text[i] != '<') continue;
    AnswerTag tag;
    int p = i;
    if (!ReadAnswerTag(text, length, &p, &tag)) continue;
    // The tag reader works on the copy p, so after a failed read the scan resumes at the byte
    // following '<'.
    i = p;
    if (a == nullptr) a = new SearchServiceAnswer;
    int id = lookup_service_tag(tag.name);
    if (id < 0) continue;
    // An item opened inside an open one is ignored, and so is a stray closing tag. An item still
    // open when the text ends is dropped.
    if (id == 13) {
      if (!tag.closing && !open) {
        open = std::make_unique<SearchServiceItem>();
      } else if (tag.closing && open) {
        if (a->items.size() < ANSWER_LIST_MAX) a->items.push_back(std::move(*open));
        open.reset();
      }
      continue;
    }
    // Container tags are passed over without reading their text, so the scan goes on into their
    // children.
    if (tag.closing || id <= 1 || id == 7) continue;
    std::string v;
    ReadElementText(text, length, &i, &v, &no_cdata_end);
    if (v.size() > ANSWER_TEXT_MAX) v.resize(ANSWER_TEXT_MAX);
    int number = AnswerNumber(v);
    switch (id) {
      case 2: a->returncode = v.empty() ? -1 : number; break;
      case 3: a->searchIndex = v.empty() ? 0 : (v == "MA" ? 0 : 1); break;
      case 4: a->totalcount = number; break;
      case 5: a->searchtime = number; break;
      case 6: a->rowsize = number; break;
      case 8: a->keyword = v; break;
      case 9: a->pagenum = number; break;
      case 10: a->pagesize = number; break;
      case 11: a->ordertype = v; break;
      case 12: a->adult = v == "Y" ? 'Y' : 'N'; break;
      default: {
        if (!open) break;
        // The order must follow ids 14 to 22: "filesize" has id 18 and lands in fields[4]. A
        // repeated element replaces the earlier value.
        std::unique_ptr<std::string>* fields[] = {&open->filename, &open->filetitle, &open->foldername,
                                                  &open->registtm, &open->filesize,  &open->boxno,
                                                  &open->dbno,     &open->extension, &open->serverno};
        *fields[id - 14] = std::make_unique<std::string>(v);
        break;
      }
    }
    // An empty keyword or order type is acceptable, but an empty element among these marks the
    // whole answer with returncode -1.
    bool numeric_or_flag = id == 2 || id == 3 || id == 4 || id == 5 || id == 6 || id == 9 || id == 10 || id == 12;
    if (numeric_or_flag && v.empty()) a->returncode = -1;
  }
  *code = 0;
  return a;
}
