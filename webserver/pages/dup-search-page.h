// DupSearchPage (cgi_mode 10): the other indexed items that carry the same
// MD5 digest as one chosen item (preview_id, its category in open_item),
// newest first, the chosen item left out.
//
// Template html/tqv_dup_search.html. Texts: title, title_t, path, path_t,
// file_type, result_str_cnt, result_start_disp, result_end_disp, ct_str,
// target_str, open_item and highlight_query (both empty) and the request
// echo; folder_path and file_path are the obscured key (hex); integers:
// link, preview_type, vid, tid, result_cnt, disp_cnt. result_item has one
// row per hit and 12 columns: 0 record id, 1 title, 2 date, 3 size, 4
// folder, 5 icon file (mail: "a" with attachments), 6 title tooltip, 7
// folder tooltip, 8 image "W x H", 9 BODY, 10 obscured key (hex), 11 the
// extension (mail: the attachment names); all text cells. Failures end on
// html/tqv_pre_n_dup_err.html with the fixed duplicate message.
//
// Invariants:
// - The digest query is built only from a stored MD5 of exactly 32
//   hexadecimal digits; any other value asks the index nothing.
// - At most 30 hits are read; sizes are 64-bit.
// - ct_str and target_str are looked up only inside their tables (empty
//   otherwise).
// - The shared server's duplicates (cgi_target 2, dup-search-server.cpp)
//   render html/jvn_dup_search.html with server_ip, server_port, title,
//   title_t, path, path_t, link and result_item rows of 10 columns (all
//   text cells; the server's "<b>" marks become the highlight markers).
//   Its rows are the smaller of the answer's TotalCount and its items; an
//   answer cut at its limit is a failed fetch. A category without
//   duplicates on the server (3, 7) renders the page with no rows. The
//   request key never reaches the page.
#ifndef WEBSERVER_PAGES_DUP_SEARCH_PAGE_H
#define WEBSERVER_PAGES_DUP_SEARCH_PAGE_H

#include <stdint.h>

#include <string>

#include "webserver/pages/page-base.h"

struct ProxyResponseTree;

class DupSearchPage : public PageBase {
 public:
  int Run(char* errbuf) override;
  // 0, or -1 with the failure in errbuf.
  int searchLocalDuplicates(char* errbuf);
  // 0 with the answer, or the fetch's failure with its text in errbuf.
  int requestServerDuplicates(char* errbuf, const std::string& host, uint32_t port, std::string& answer);
  int fillServerDuplicates(char* errbuf, const ProxyResponseTree* tree);
  // The cgi_target 2 branch: 0 when the page's variables are ready.
  int searchServerDuplicates(char* errbuf);
};

PageBase* makeDupSearchPage();

// True for a stored MD5 digest's own form, 32 hexadecimal digits: the
// only text a digest query may be built from.
bool isMd5Digest(const std::string& md5);

#endif
