// The client of the outside file-search service: the query URL, the fetch of
// its answer with HTMLGET, and the reader of that XML answer (a sibling of
// the shared-server answer reader, on the same tag scanner).
//
// Bounds: the keyword and order type are percent-encoded into buffers sized
// to any input; the URL is cut at 4096 bytes; texts of the answer are cut at
// ANSWER_TEXT_MAX and its item list holds at most ANSWER_LIST_MAX items.
#ifndef WEBSUPPORT_WS_SERVICE_H
#define WEBSUPPORT_WS_SERVICE_H

#include <memory>
#include <string>
#include <vector>

#include "websupport/sd-msg.h"

// One hit; a field is none (null) when its element was absent and the empty
// text when it was present but empty.
struct SearchServiceItem {
  std::unique_ptr<std::string> filename, filetitle, foldername, registtm, filesize, boxno, dbno, extension,
      serverno;
};

struct SearchServiceAnswer {
  int returncode = 0;  // also -1 when a numeric or flag element was empty
  int searchIndex = 0;  // 0 when searchIndex is exactly "MA", else 1
  int totalcount = 0;
  int searchtime = 0;
  int rowsize = 0;
  std::string keyword;
  int pagenum = 0;
  int pagesize = 0;
  std::string ordertype;
  char adult = 'N';
  std::vector<SearchServiceItem> items;
};

// Builds the query URL, fetches it (at most 524288 bytes) and gives a copy
// of the answer's text (the caller frees it); otherwise HTMLGET's result
// with its message in errbuf (WS_ERRBUF_SIZE bytes).
int QuerySearchService(char* errbuf, const char* base_url, int page_number, int page_size, char adult,
                       const char* order_type, const char* keyword, const char* uid, const char* uno,
                       const char* ticket, const char* access_control, const char* search_method,
                       char** answer);

// Letters, digits and ! $ ' ( ) * + , - . _ are copied, every other byte
// becomes "%XX"; up to length bytes or the first NUL. output holds
// 3 x length + 1 bytes. 0.
int PercentEncode(const char* input, int length, char* output);

// The answer (none when the text held no tag) with code 0; no text:
// "Input is NULL" in errbuf, code -1, none. The caller deletes it.
SearchServiceAnswer* ParseSearchServiceAnswer(char* errbuf, const char* text, int length, int* code);

#endif
