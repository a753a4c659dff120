// The text-analysis statements: EXTRACT KEYWORDS (the keywords the
// kernel's language module finds in a document text or a query string,
// one page a run) and EXPAND QUERY (the synonyms of a term), and MONITOR
// THREADS (the accelerator's and the engine daemon's threads).
//
// Invariants: they use no volume and change nothing; EXTRACT KEYWORDS
// keeps nothing between its runs but the displayed count and the more
// flag, and extracts the whole text again on every page; a line of a
// keyword is at most VRX_KEYWORD_LINE_SIZE - 1 bytes.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_KEYWORD_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_KEYWORD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"

constexpr int VRX_KEYWORD_LINE_SIZE = 256;
constexpr int VRX_EXTRACT_MIN_PAGE = 1;
constexpr int VRX_EXTRACT_MAX_PAGE = 100000;
// What EXPAND QUERY asks the kernel for: the room of the alias texts and
// the most aliases.
constexpr int VRX_ALIAS_TEXT_SIZE = 1024;
constexpr int VRX_MAX_ALIASES = 128;

// The page of one EXTRACT KEYWORDS run, handed to the keyword callback.
struct VrxKeywordPage {
  int status;          // 0, or the negative code of an output failure
  int* displayed;      // keywords shown by the runs before; grows by this page
  int page_length;     // clamped to VRX_EXTRACT_MIN_PAGE..VRX_EXTRACT_MAX_PAGE
  int* more;           // 1 while keywords remain
  VrxOutput* out;
  int start;           // the output length before the run
  int* out_length;     // the output length after it
  const char* source;  // "DOCUMENT" or "QUERY"
};

// The kernel's term callback: prints the page's lines of all n keywords
// and the prompt or the total line. A DOCUMENT line shows the occurrence
// count; a QUERY line the keyword's position, which the kernel keeps in the
// record's position slot.
void vrx_keyword_page_callback(_term_data* terms, int count, void* page);

// EXTRACT KEYWORDS with the grammar's slots (vrx-grammars.h);
// *displayed is the interpreter's first continuation word.
int vrx_exec_extract_keyword(char* err, const intptr_t* args, int* displayed, VrxOutput* out, int* more);
// EXPAND QUERY with the grammar's slots.
int vrx_exec_expand_query(char* err, const intptr_t* args, VrxOutput* out);

// One row of the thread table, its cells as printed.
struct VrxThreadRow {
  std::string type, id, pid, state, age, stack;
};
// The accelerator's threads (none while no accelerator is loaded).
std::vector<VrxThreadRow> vrx_accelerator_thread_rows();
// The boxed table of the rows: each column as wide as its header and its
// widest cell; ID and AGE right-aligned, PID right-aligned in the rows
// but left in the header.
int vrx_print_thread_table(char* err, const std::vector<VrxThreadRow>& rows, VrxOutput* out);
// MONITOR THREADS: "managing threads not created.\n" in a process without
// the engine daemon.
int vrx_exec_monitor_threads(char* err, VrxOutput* out);

#endif
