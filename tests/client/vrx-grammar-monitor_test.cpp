// The grammars of the MONITOR, PROBE and VERIFY statements: the codes and
// slots they fill, and the refusals (a number the statement needs refuses
// it when missing).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/statements/parse/vrx-grammars.h"
#include "tests/client/vrx_parser_fixture.h"

namespace {

using MonitorGrammar = ParserText;

// The slots tell an omitted number from a written 0: MONITOR VOLUME has -1 without a page number
// and 0 for "file 0". PROBE PAGE starts with how many numbers were given, so "page 7" gives 1, 7,
// 0 and "page 1, 7" gives 2, 1, 7, followed by offset and length, 0 and 16384 by default. MONITOR
// FREE PAGE keeps the leading path part in its first slot, while VERIFY POST has no slot for it:
// "/v/DOC" leaves just DOC.
TEST_F(MonitorGrammar, CodesAndSlots) {
  const struct {
    const char* text;
    int code;
    std::vector<Slot> slots;
  } cases[] = {
      {"monitor threads ;", VRX_MONITOR_THREADS, {}},
      {"monitor handles ;", VRX_MONITOR_HANDLES, {T("ALL")}},
      {"monitor session handles ;", VRX_MONITOR_HANDLES, {T("SESSION")}},
      {"monitor volume handles ;", VRX_MONITOR_HANDLES, {T("VOLUME")}},
      {"monitor table handles ;", VRX_MONITOR_HANDLES, {T("TABLE")}},
      {"monitor volume file ;", VRX_MONITOR_VOLUME, {T("file"), N(-1), T("PAGEMAP")}},
      {"monitor volume file 2 age ;", VRX_MONITOR_VOLUME, {T("file"), N(2), T("PAGEAGE")}},
      {"monitor volume file 0 ;", VRX_MONITOR_VOLUME, {T("file"), N(0), T("PAGEMAP")}},
      {"monitor buffer cache ;", VRX_MONITOR_BUFFER_CACHE, {}},
      {"monitor working memory ;", VRX_MONITOR_WORKING_MEMORY, {}},
      {"monitor key cache ;", VRX_MONITOR_KEY_CACHE, {}},
      {"monitor post cache ;", VRX_MONITOR_POST_CACHE, {}},
      {"monitor free page for /file/DOC.BODY ;", VRX_MONITOR_FREE_PAGE, {T("file"), T("DOC"), T("BODY")}},
      {"monitor free page for DOC ;", VRX_MONITOR_FREE_PAGE, {T(""), T("DOC"), T("")}},
      {"probe page 7 ;", VRX_PROBE_PAGE, {N(1), N(7), N(0), N(0), N(16384)}},
      {"probe page 1, 7 pagelength = 64 ;", VRX_PROBE_PAGE, {N(2), N(1), N(7), N(0), N(64)}},
      {"probe page 3 pageoffset = 8 pagelength = 20 ;", VRX_PROBE_PAGE, {N(1), N(3), N(0), N(8), N(20)}},
      {"probe record 4, 5 ;", VRX_PROBE_RECORD, {N(4), N(5)}},
      {"probe table record 4, 5 ;", VRX_PROBE_TABLE_RECORD, {N(4), N(5)}},
      {"probe post chain for key 3 in DOC.BODY ;", VRX_PROBE_POST_CHAIN, {T("DOC"), T("BODY"), N(3)}},
      {"probe free pages for DOC ;", VRX_PROBE_FREE_PAGES, {T("DOC"), T("")}},
      {"probe free pages for DOC.BODY ;", VRX_PROBE_FREE_PAGES, {T("DOC"), T("BODY")}},
      {"probe clob for DOC ;", VRX_PROBE_CLOB, {T("DOC"), N(0), N(20)}},
      {"probe clob for DOC pageoffset = 5 pagelength = 2 ;", VRX_PROBE_CLOB, {T("DOC"), N(5), N(2)}},
      {"probe undo log 2 ;", VRX_PROBE_UNDO_LOG, {N(2)}},
      {"probe redo log 3 ;", VRX_PROBE_REDO_LOG, {N(3)}},
      {"verify post for DOC.BODY offset = 100 limit 10 verbose ;", VRX_VERIFY_POST,
       {T("DOC"), T("BODY"), N(100), N(10), N(1)}},
      {"verify post for /v/DOC ;", VRX_VERIFY_POST, {T("DOC"), T(""), N(0), N(0), N(0)}},
      {"verify clob for DOC limit 4 ;", VRX_VERIFY_CLOB, {T("DOC"), N(4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Stops at the first statement that is refused, since its slots could not be compared.
    ASSERT_EQ(parse(c.text), 0) << err_;
    expect_slots(c.code, c.slots);
  }
}

// Several rows pin which parts depend on others. AGE is accepted after a volume's page number but
// not directly after the volume name. PROBE RECORD needs both numbers, so a single one fails for
// want of the comma, whereas PROBE PAGE may take one but must have a second once the comma is
// there. PAGEOFFSET needs its '=' sign.
TEST_F(MonitorGrammar, Refusals) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"monitor session ;", "'HANDLES' expected in place of ';'."},
      {"monitor volume file age ;", "';' expected in place of 'age'."},
      {"monitor disks ;", "(1:7) unexpected input."},
      {"monitor free page DOC ;", "'FOR' expected in place of 'DOC'."},
      {"probe page ;", "';' misplaced (a number expected)."},
      {"probe page 1, ;", "';' misplaced (a number expected)."},
      {"probe page 1 pageoffset 8 ;", "'=' expected in place of '8'."},
      {"probe record 1 ;", "',' expected in place of ';'."},
      {"probe post chain for key x in D.B ;", "'x' misplaced (a number expected)."},
      {"probe undo log ;", "';' misplaced (a number expected)."},
      {"verify clob DOC ;", "'FOR' expected in place of 'DOC'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_LT(parse(c.text), 0);
    // Matching a fragment leaves the position prefix out of most rows; the parser's full message
    // is printed when the fragment is not found.
    EXPECT_NE(strstr(err_, c.message), nullptr) << err_;
  }
}

}  // namespace
