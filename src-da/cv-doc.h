// CvDoc: what one conversion gathers before it is written out, and the
// budgets that bound it.
//
// Invariants: text is valid UTF-8 (readers append only through add(),
// which cuts at a character boundary) and never longer than CV_TEXT_MAX;
// once the cap is reached `full` is set and further text is dropped, so a
// huge document ends as its first CV_TEXT_MAX bytes. Summary values and
// member names are UTF-8 too. The budgets are shared by every nested
// member of one conversion: depth counts archives and containers entered,
// inflated the bytes decompressed in all, members the archive members
// visited. A conversion whose budgets left everything out answers
// CV_OVER_BUDGET rather than an empty text; one that read something keeps
// it.
#ifndef SRC_DA_CV_DOC_H
#define SRC_DA_CV_DOC_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The largest reply a conversion writes (code page 949 bytes).
#define CV_OUTPUT_MAX (32 * 1024 * 1024)
// UTF-8 kept before writing: code page 949 is never longer than its UTF-8.
#define CV_TEXT_MAX ((size_t)CV_OUTPUT_MAX + CV_OUTPUT_MAX / 2)
// Appends c (a blank or a tab) to text as a word break, unless the text is
// empty or already ends in a blank, a tab or a line end.
void cv_word_break(std::string& text, char c);

// Archive budgets of one conversion.
#define CV_DEPTH_MAX 3
#define CV_INFLATE_MAX ((int64_t)256 * 1024 * 1024)
#define CV_MEMBERS_MAX 10000

// What the caller wants of the document.
enum CvWant { CV_WANT_TEXT = 0, CV_WANT_SUMMARY = 1, CV_WANT_LIST = 2 };

struct CvSummary {
  std::string format, program, title, author, last, subject, keywords, revision, templ, comments;
};

struct CvDoc {
  int want = CV_WANT_TEXT;
  std::string text;
  bool full = false;
  CvSummary summary;
  std::vector<std::string> members;
  int depth = 0;
  int64_t inflated = 0;
  int members_seen = 0;
  // Set when a budget stopped a walk or left a member out.
  bool over_budget = false;
  // Where the conversion's own bytes (depth 0) can be opened again by
  // path, for the libraries that read only by path; none when unknown.
  const char* path = nullptr;
  // The budgets, smaller in tests.
  size_t text_max = CV_TEXT_MAX;
  int64_t inflate_max = CV_INFLATE_MAX;
  int members_max = CV_MEMBERS_MAX;

  // Appends n bytes of UTF-8, cut at the cap on a character boundary.
  void add(const char* s, size_t n);
  void add(const std::string& s) { add(s.data(), s.size()); }
  // Ends the current line unless the text is empty or already ends one.
  void line();
  // A word break between what came before and what follows (an inline
  // object between two words): a blank unless the text is empty or already
  // ends in white space.
  void gap();
  // Reserves n decompressed bytes of the budget: false when it is spent.
  bool take_inflated(int64_t n);
};

#endif
