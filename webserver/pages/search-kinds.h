// The search targets and categories by name: the numbers requests, page
// variables, the menu orders of Config\View and the shared server's answers
// carry for them.
//
// Invariants: the numbers are part of those formats and never change; they
// are unscoped so that the request record's plain integers compare with
// them as they are.
#ifndef WEBSERVER_PAGES_SEARCH_KINDS_H
#define WEBSERVER_PAGES_SEARCH_KINDS_H

// Where a search looks (cgi_target): both sides, this computer's index, or
// the shared search server. The numbers are those requests and pages carry.
enum SearchTargetId : int {
  kTargetAll = 0,
  kTargetLocal = 1,
  kTargetServer = 2,
};

// What a search asks for (search_category, ui_category): 0 the overview of
// every kind, then one kind each; the numbers requests, the menu orders of
// Config\View and the shared server carry.
enum SearchCategoryId : int {
  kCategoryAll = 0,
  kCategoryDocument = 1,
  kCategoryMail = 2,
  kCategoryWeb = 3,  // visited web pages
  kCategoryImage = 4,
  kCategoryMusic = 5,
  kCategoryVideo = 6,
  kCategoryChat = 7,  // messenger logs
  kCategoryOther = 8,
};

#endif
