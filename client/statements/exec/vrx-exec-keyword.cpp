// EXTRACT KEYWORDS and EXPAND QUERY (see vrx-exec-keyword.h).
#include "client/statements/exec/vrx-exec-keyword.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"

namespace {

// A null slot becomes an empty string, so the strcasecmp and strlen calls below never receive a
// null pointer.
const char* text_of(intptr_t v) { return v != 0 ? (const char*)v : ""; }

// The kernel's callback returns nothing, so a failed append leaves its code in page->status, where
// vrx_exec_extract_keyword finds it once the kernel call has returned.
int append(VrxKeywordPage* page, const char* text) {
  int rc = vrx_out_append(page->out, text);
  if (rc < 0) page->status = rc;
  return rc;
}

}  // namespace

void vrx_keyword_page_callback(_term_data* terms, int count, void* user) {
  VrxKeywordPage* page = (VrxKeywordPage*)user;
  page->status = 0;
  *page->more = 0;
  // Rewinds the output to where the run began, so the page replaces whatever was written after
  // that point instead of following it.
  page->out->length = page->start;
  if (append(page, "") < 0) return;
  const bool document = strcasecmp(page->source, "DOCUMENT") == 0;
  int shown = 0;
  char line[VRX_KEYWORD_LINE_SIZE];
  // The index runs over the whole term list, so ordinals continue across pages. With 20 displayed,
  // a page length of 10 and 25 terms, it prints 20 to 24, and the displayed count becomes 25.
  for (int i = *page->displayed < 0 ? 0 : *page->displayed; i < count && shown < page->page_length; i++) {
    const _term_data& t = terms[i];
    const char* text = t.text != nullptr ? t.text : "";
    // A query's found-term records keep the word's position in the pointer
    // slot itself; the design printed that slot as the record's fourth
    // 32-bit word.
    int n = document ? snprintf(line, sizeof line, "%d: '%s' (%d)\n", i, text, t.count)
                     : snprintf(line, sizeof line, "%d: '%s' %d\n", i, text, sy_term_slot_value(t.positions));
    // A line cut to its room keeps its line end, so that the next keyword
    // still starts a line of its own.
    if (n >= (int)sizeof line) line[sizeof line - 2] = '\n';
    // Leaving here skips the update of *displayed, so a page that failed halfway does not count as
    // shown.
    if (append(page, line) < 0) return;
    shown++;
  }
  *page->displayed += shown;
  // Tests the count already advanced by this page: a page ending exactly on the last keyword
  // prints the total, not a prompt with nothing behind it.
  if (*page->displayed < count) {
    snprintf(line, sizeof line, "%d of %d keywords displayed. Continue(Y/n)? ", *page->displayed, count);
    if (append(page, line) < 0) return;
    *page->more = 1;
  } else if (vrx_out_total(page->out, count, "keyword", false) < 0) {
    page->status = -8;
    return;
  }
  *page->out_length = page->out->length;
}

// Runs one page: the kernel extracts from the whole text and hands the terms to
// vrx_keyword_page_callback, which prints through the page record built here.
int vrx_exec_extract_keyword(char* err, const intptr_t* a, int* displayed, VrxOutput* out, int* more) {
  err[0] = 0;
  *more = 0;
  int page_length = (int)a[4];
  if (page_length < VRX_EXTRACT_MIN_PAGE) page_length = VRX_EXTRACT_MIN_PAGE;
  if (page_length > VRX_EXTRACT_MAX_PAGE) page_length = VRX_EXTRACT_MAX_PAGE;
  int length = 0;
  out->length = 0;
  const char* source = text_of(a[0]);
  // Filled by position, so the values must follow the field order of VrxKeywordPage. The start is
  // 0 because the output was emptied just above.
  VrxKeywordPage page = {0, displayed, page_length, more, out, 0, &length, source};
  const char* text = text_of(a[1]);
  int language = (int)a[2], charset = (int)a[3], level = (int)a[5];
  VrxKernelText k(err);
  int rc;
  if (strcasecmp(source, "DOCUMENT") == 0)
    rc = ts_mod_extract_keyword_from_document(k.text, vrx_keyword_page_callback, &page, text, (int)strlen(text),
                                              language, charset, level);
  else if (strcasecmp(source, "QUERY") == 0)
    rc = ts_mod_extract_keyword_from_query_string(k.text, vrx_keyword_page_callback, &page, text, (int)strlen(text),
                                                  language, charset, level);
  else
    return vrxc_set_message(err, "DOCUMENT|QUERY expected.");
  if (rc < 0) return k.done(rc);
  // The kernel call can succeed although printing failed inside the callback, so the page's own
  // status is checked separately.
  if (page.status < 0) {
    *more = 0;
    // The comma operator sets the message first and then returns the callback's code, not the
    // result of vrxc_set_message.
    return vrxc_set_message(err, "insufficient working memory (C1256)."), page.status;
  }
  return 0;
}

int vrx_exec_expand_query(char* err, const intptr_t* a, VrxOutput* out) {
  err[0] = 0;
  out->length = 0;
  auto memory = [&]() { return vrxc_set_message(err, "insufficient working memory (C1255)."), -8; };
  if (vrx_out_append(out, "") < 0) return memory();
  const char* term = text_of(a[0]);
  char texts[VRX_ALIAS_TEXT_SIZE];
  char* aliases[VRX_MAX_ALIASES];
  int lengths[VRX_MAX_ALIASES];
  int count = 0;
  VrxKernelText k(err);
  int rc = ts_mod_get_term_aliases(k.text, term, (int)strlen(term), (int)a[1], (int)a[2], texts, sizeof texts, aliases,
                                   lengths, VRX_MAX_ALIASES, &count);
  if (rc < 0) return k.done(rc);
  if (count < 0) count = 0;
  // Both clamps keep the loop below inside the aliases array, whatever count the kernel reports.
  if (count > VRX_MAX_ALIASES) count = VRX_MAX_ALIASES;
  char line[VRX_KEYWORD_LINE_SIZE];
  for (int i = 0; i < count; i++) {
    snprintf(line, sizeof line, "%d : '%s'\n", i, aliases[i] != nullptr ? aliases[i] : "");
    if (vrx_out_append(out, line) < 0) return memory();
  }
  // The plural starts at two: a count of 0 prints "Total 0 synonym.", a count of 2 "Total 2
  // synonyms."
  snprintf(line, sizeof line, "Total %d synonym%s.\n", count, count > 1 ? "s" : "");
  if (vrx_out_append(out, line) < 0) return memory();
  return 0;
}
