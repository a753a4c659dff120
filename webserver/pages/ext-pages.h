// The external view: /run.client* (ExtLocalPage, html/Ext/client.html)
// shows the local results of every category of the menu order in one page
// for another program's view; /run.server* (ExtServerPage,
// html/Ext/server.html) the shared server's results of all categories.
// Either renders html/Ext/ext_err.html with error_message when its lists
// fail.
//
// Both are results pages run in another form: their lists are the results
// page's lists and row builders (local-rows.h, search-server-lists.cpp),
// with the external view's columns and page sizes (10 files, 12 pictures,
// 10 music or video; 5, 6 and 5 when open_item is "000").
//
// Template cells: the html cells are those of html-src/html-cells.txt for
// the same array names (result_item_mail 2, 10-13, 21, result_item_web 3;
// the shared rows' cut names, summaries, mail titles, address links and
// joined attachment lists); every other cell is a text cell.
// Local columns, as the external view numbers them: documents 13, mail 23
// (and 23-27 of the results page's row: the obscured keys and title the
// mail opener takes), visited web 13, pictures 18 (6 and 7 the shown box),
// music 14, video 15, messenger 11 (and 11, the obscured key), other files
// 14. Shared columns: documents 16, mail 27, pictures 21, music 17, video
// 18, other files 17.
//
// Invariants:
// - Each category of the menu order runs once (its first place wins), so
//   its rows and its total are counted once; a category that does not run
//   has its empty values, so the template names every category.
// - The server page always searches with search_category 0, cgi_mode 0
//   and cgi_target 2 (sort_field "TIME" without a query) and reads the
//   answer by its own rule: only a ResponseInfo with ReturnCode 1 whose
//   ReturnMessage holds no "ACCESS" is an answer. Anything else (no server
//   set, a failed, cut or unreadable fetch, a refusal) is the no-answer
//   state (counts -100), never partial rows.
#ifndef WEBSERVER_PAGES_EXT_PAGES_H
#define WEBSERVER_PAGES_EXT_PAGES_H

#include <string>

#include "webserver/pages/search-page.h"

class ExtLocalPage : public SearchPage {
 public:
  int Run(char* errbuf) override;
  // The lists of the menu order (V4, else all eight); 0, or -1 with the
  // failing list's message.
  int fillCategoryLists(char* errbuf);
  // One category's list (1-8) with its page size.
  int listCategory(char* errbuf, int code, int pageSize);
};

class ExtServerPage : public SearchPage {
 public:
  int Run(char* errbuf) override;
  // The request, its answer and the lists or the no-answer values; 0
  // when the page can be rendered (templatePath then names the template).
  int searchSharedServer(char* errbuf, std::string& templatePath);
  int putServerTotals(char* errbuf, const ProxyResponseTree* tree);
  void putEmptyServerResult(std::string& templatePath);
};

PageBase* makeExtLocalPage();
PageBase* makeExtServerPage();

#endif
