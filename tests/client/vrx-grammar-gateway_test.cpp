// The grammars of the utility statements (RUN, SYNC, ECHO, EXEC, PING,
// EXTRACT FEATURES), the gateway definitions, EXPORT RECORDS, the imports
// and the watcher statements: the node fields they fill and their
// messages.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "client/statements/parse/vrx-grammars.h"
#include "src-ts/hwzl.h"
#include "tests/client/vrx_parser_fixture.h"

namespace {

using UtilityGrammar = ParserText;
using GatewayGrammar = ParserText;
using ImportGrammar = ParserText;

// A node's argument slots are plain intptr_t values that hold a number, a string pointer or a list
// pointer depending on the statement, so the test must pick the reader that fits the slot.
// EXPECT_STREQ tells a null pointer from "", so an expected "" also proves that the slot was
// filled with an empty string.
const char* text(intptr_t v) { return (const char*)v; }
// For slots that hold an array of strings. The index is not checked, so a test must stay below the
// count the node keeps in another slot.
const char* text_at(intptr_t list, int i) { return ((char**)list)[i]; }
// For slots that hold an array of 32-bit numbers; reading such a list through intptr_t elements
// would take two entries as one on a 64-bit build.
int32_t int_at(intptr_t list, int i) { return ((int32_t*)list)[i]; }

// Each statement is parsed into the same node_, so the checks after a parse must come before the
// next one.
TEST_F(UtilityGrammar, NodesOfTheSmallStatements) {
  ASSERT_EQ(parse("run /a/b-c/d.vrx ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_RUN);
  EXPECT_STREQ(node_.text, "/a/b-c/d.vrx");
  ASSERT_EQ(parse("run 'a folder/s.vrx' ;"), 0) << err_;
  EXPECT_STREQ(node_.text, "a folder/s.vrx");
  ASSERT_EQ(parse("sync out ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_SYNC);
  // Slot 0 is a flag: 1 when OUT is given, 0 for the bare statement below.
  EXPECT_EQ(node_.args[0], 1);
  ASSERT_EQ(parse("SYNC ;"), 0) << err_;
  EXPECT_EQ(node_.args[0], 0);
  ASSERT_EQ(parse("echo 'hello there' ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_ECHO);
  EXPECT_STREQ(node_.text, "hello there");
  ASSERT_EQ(parse("exec 'ls -l' ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_EXEC);
  EXPECT_STREQ(text(node_.args[0]), "ls -l");
  ASSERT_EQ(parse("ping 127.0.0.1:6176 limit 5 ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_PING);
  // PING fills host, port and limit in slots 0 to 2. Without a host the first is an empty string,
  // and without LIMIT the last is 0.
  EXPECT_STREQ(text(node_.args[0]), "127.0.0.1");
  EXPECT_EQ(node_.args[1], 6176);
  EXPECT_EQ(node_.args[2], 5);
  ASSERT_EQ(parse("ping :6176 ;"), 0) << err_;
  EXPECT_STREQ(text(node_.args[0]), "");
  EXPECT_EQ(node_.args[2], 0);
  ASSERT_EQ(parse("ping 'my-host':7 ;"), 0) << err_;
  EXPECT_STREQ(text(node_.args[0]), "my-host");
  ASSERT_EQ(parse("extract features from record 7 F ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_EXTRACT_FEATURES);
  EXPECT_EQ(node_.args[0], 7);
  EXPECT_STREQ(text(node_.args[1]), "F");
  ASSERT_EQ(parse("extract features from record 7 ;"), 0) << err_;
  // The name after the record number is optional and becomes an empty string, not a null pointer,
  // when left out.
  EXPECT_STREQ(text(node_.args[1]), "");
}

// The column in a message is not always that of the word it names. In "echo hello ;" column 10 is
// the last letter of hello, but in "ping h: ;" column 7 is the colon, the last character before
// the refused semicolon.
TEST_F(UtilityGrammar, Refusals) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"echo hello ;", "(1:10) 'hello' misplaced (a string expected)."},
      {"exec ls ;", "(1:7) 'ls' misplaced (a string expected)."},
      // No ":" before the end: the host runs on to the end of the text.
      {"ping host ;", "(1:11) unexpected end of input."},
      {"ping " + std::string(VRX_MAX_HOST_LENGTH + 1, 'h') + ":1 ;", "host name too long (at most 511 characters)."},
      {"ping h: ;", "(1:7) ';' misplaced (a number expected)."},
      {"extract features from record ;", "(1:28) ';' misplaced (a number expected)."},
      {"sync now ;", "(1:6) ';' expected in place of 'now'."},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters because the host name case is more than 500 long.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_LT(parse(c.text), 0);
    // The expected text may stand anywhere in the message, which lets a case leave out the place
    // in front of it.
    EXPECT_NE(strstr(err_, c.message), nullptr) << err_;
  }
  // At the host's limit it parses.
  ASSERT_EQ(parse("ping " + std::string(VRX_MAX_HOST_LENGTH, 'h') + ":1 ;"), 0) << err_;
  // The refused case above is one letter longer than this one, so the two together fix the limit
  // as inclusive.
  EXPECT_EQ(strlen(text(node_.args[0])), (size_t)VRX_MAX_HOST_LENGTH);
}

// Field names and mark groups are counted apart. Slots 2 to 4 describe the names (the names, the
// group of each, their count), and slots 5 to 8 the groups (start marks, end marks, kinds, their
// count). The last slot holds the line format.
TEST_F(GatewayGrammar, AFileSystemLayoutOfFieldMarks) {
  ASSERT_EQ(parse("create gateway G on T to file system format field line starts with TITLE = 'T:', BODY = 'B:' "
                  "'E.' reference ;"),
            0)
      << err_;
  EXPECT_EQ(node_.code, VRX_CREATE_GATEWAY);
  EXPECT_EQ(node_.variant, VRX_SOURCE_FILE_SYSTEM);
  EXPECT_STREQ(node_.table_name, "T");
  EXPECT_STREQ(node_.object_name, "G");
  // The number of argument slots this layout fills, here 0 to 9; the database layouts fill fewer.
  EXPECT_EQ(node_.item_count, 10);
  const intptr_t* a = node_.args;
  EXPECT_EQ(a[0], 0);
  EXPECT_STREQ(text(a[1]), "G");
  // The names are one string parted by blanks, while the marks are arrays of strings.
  EXPECT_STREQ(text(a[2]), "TITLE BODY");
  EXPECT_EQ(int_at(a[3], 0), 0);
  EXPECT_EQ(int_at(a[3], 1), 1);
  EXPECT_EQ(a[4], 2);
  EXPECT_STREQ(text_at(a[5], 0), "T:");
  EXPECT_STREQ(text_at(a[5], 1), "B:");
  // A group without an end mark still has an entry, an empty string, so that the end marks keep
  // the same index as the start marks.
  EXPECT_STREQ(text_at(a[6], 0), "");
  EXPECT_STREQ(text_at(a[6], 1), "E.");
  EXPECT_EQ(int_at(a[7], 0), VRX_MARK_LITERAL);
  EXPECT_EQ(int_at(a[7], 1), VRX_MARK_REFERENCE);
  EXPECT_EQ(a[8], 2);
  EXPECT_EQ(a[9], VRX_FORMAT_LINE_STARTS);

  // Names sharing a group; "\n" as a line feed; groups without commas.
  ASSERT_EQ(parse("create gateway G on T to file system format TITLE, SUBJECT = '\\\\n' short reference A = 'a' ;"),
            0)
      << err_;
  EXPECT_STREQ(text(node_.args[2]), "TITLE SUBJECT A");
  // TITLE and SUBJECT share group 0 and A has group 1, so three names go with two groups: slot 4
  // is 3 and slot 8 is 2.
  EXPECT_EQ(int_at(node_.args[3], 1), 0);
  EXPECT_EQ(int_at(node_.args[3], 2), 1);
  EXPECT_EQ(node_.args[4], 3);
  EXPECT_EQ(node_.args[8], 2);
  // The four backslashes in the C++ literal reach the parser as two before the n, and the mark
  // comes out as a single line feed character.
  EXPECT_STREQ(text_at(node_.args[5], 0), "\n");
  EXPECT_EQ(int_at(node_.args[7], 0), VRX_MARK_SHORT_REFERENCE);

  // The last two rows are the shortened forms: FIELD alone, or no layout words at all, mean the
  // same as FIELD LINE STARTS WITH.
  const struct {
    const char* words;
    int format;
  } formats[] = {
      {"field line ends with", VRX_FORMAT_LINE_ENDS},
      {"field starts with", VRX_FORMAT_STARTS},
      {"field ends with", VRX_FORMAT_ENDS},
      {"field", VRX_FORMAT_LINE_STARTS},
      {"", VRX_FORMAT_LINE_STARTS},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.words);
    ASSERT_EQ(parse(std::string("create gateway G on T to file system format ") + f.words + " A = 'a' ;"), 0) << err_;
    EXPECT_EQ(node_.args[9], f.format);
  }
}

// Variables and MARC tags use the slots of the field marks, with the variable or tag in place of
// the start mark. The format in slot 9 tells a reader of the node how to take them.
TEST_F(GatewayGrammar, VariableAndMarcLayouts) {
  ASSERT_EQ(parse("create gateway G on T to file system format field value takes A = $xml.name, B = $XML.BODY ;"), 0)
      << err_;
  EXPECT_EQ(node_.args[9], VRX_FORMAT_XML_VARIABLES);
  EXPECT_EQ(node_.args[8], 2);
  // The variable is kept with its dollar sign and prefix, as written.
  EXPECT_STREQ(text_at(node_.args[5], 1), "$XML.BODY");
  EXPECT_STREQ(text_at(node_.args[6], 1), "");
  ASSERT_EQ(parse("create gateway G on T to file system format field value takes A = $FILE.NAME ;"), 0) << err_;
  EXPECT_EQ(node_.args[9], VRX_FORMAT_FILE_VARIABLES);
  ASSERT_EQ(parse("create gateway G on T to file system format marc TITLE = 245 (a b), LEN = $recordlength ;"), 0)
      << err_;
  EXPECT_EQ(node_.args[9], VRX_FORMAT_MARC);
  // The tag and its subfields become one string parted by blanks, without the parentheses: 245 (a
  // b) gives "245 a b".
  EXPECT_STREQ(text_at(node_.args[5], 0), "245 a b");
  EXPECT_STREQ(text_at(node_.args[5], 1), "$recordlength");
  // MARC has no end mark list at all, whereas the variable layout above has a list of empty
  // strings. Reading an entry here would go through a null pointer.
  EXPECT_EQ(node_.args[6], 0);
  EXPECT_EQ(node_.args[4], 2);
}

// For these sources the slots hold the source object, the field count, the source columns, their
// formats and the field names, in that order from slot 2 on.
TEST_F(GatewayGrammar, DatabaseSources) {
  int known = ts_intern_format("HTML");
  // A column without a format is stored as 0, so the known format must have another number for the
  // checks below to tell the two apart.
  ASSERT_GT(known, 0);
  ASSERT_EQ(parse("create gateway G on T to oracle EMP format KEY = EMPNO, TITLE = ENAME (HTML) ;"), 0) << err_;
  EXPECT_EQ(node_.variant, VRX_SOURCE_ORACLE);
  EXPECT_EQ(node_.item_count, 7);
  EXPECT_STREQ(text(node_.args[2]), "EMP");
  EXPECT_EQ(node_.args[3], 2);
  EXPECT_STREQ(text_at(node_.args[4], 1), "ENAME");
  EXPECT_EQ(((int*)node_.args[5])[0], 0);
  EXPECT_EQ(((int*)node_.args[5])[1], known);
  EXPECT_STREQ(text_at(node_.args[6], 0), "KEY");
  ASSERT_EQ(parse("create gateway G on T to sqlserver db.dbo.emp format A = c1 ;"), 0) << err_;
  EXPECT_STREQ(text(node_.args[2]), "db.dbo.emp");
  ASSERT_EQ(parse("create gateway G on T to notes 'names.nsf' format A = 'Subject' ;"), 0) << err_;
  EXPECT_EQ(node_.variant, VRX_SOURCE_NOTES);
  // NOTES has a text of zeros in slot 2 that the statement does not give. The name therefore moves
  // to slot 3, and the count and the source fields each move one slot up as well.
  EXPECT_STREQ(text(node_.args[2]), "00000000000000");
  EXPECT_STREQ(text(node_.args[3]), "names.nsf");
  EXPECT_EQ(node_.args[4], 1);
  EXPECT_STREQ(text_at(node_.args[5], 0), "Subject");
  ASSERT_EQ(parse("create gateway G on T to exchange //host/box format A = subject ;"), 0) << err_;
  EXPECT_STREQ(text(node_.args[2]), "//host/box");
  ASSERT_EQ(parse("drop gateway G on T ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_DROP_GATEWAY);
  // The table comes first and the gateway second, the reverse of their order in the statement.
  EXPECT_STREQ(text(node_.args[0]), "T");
  EXPECT_STREQ(text(node_.args[1]), "G");
}

// Slots 4 to 6 are parallel lists of names, start marks and end marks, and slot 7 is their length.
TEST_F(GatewayGrammar, ExportRecords) {
  ASSERT_EQ(parse("export records in T to c:\\out\\t.txt format A = 'a:', B = 'b:' ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_EXPORT_RECORDS);
  EXPECT_STREQ(text(node_.args[0]), "T");
  // An unquoted path keeps its backslashes as they are: the \t in it stays two characters and does
  // not become a tab.
  EXPECT_STREQ(text(node_.args[1]), "c:\\out\\t.txt");
  EXPECT_EQ(node_.args[2], 0);
  // Without FILESIZE the size is this default, while a missing LIMIT is stored as 0.
  EXPECT_EQ(node_.args[3], VRX_EXPORT_FILE_SIZE);
  EXPECT_STREQ(text_at(node_.args[4], 1), "B");
  EXPECT_STREQ(text_at(node_.args[5], 1), "b:");
  EXPECT_EQ(node_.args[7], 2);
  ASSERT_EQ(parse("export records in T to '/a b' limit 3 filesize 100 format A = 'a:' 'z' ;"), 0) << err_;
  EXPECT_STREQ(text(node_.args[1]), "/a b");
  EXPECT_EQ(node_.args[2], 3);
  EXPECT_EQ(node_.args[3], 100);
  EXPECT_STREQ(text_at(node_.args[6], 0), "z");
}

TEST_F(GatewayGrammar, Refusals) {
  // Some cases are refused for what stands before them. $XML.BODY is a valid variable by itself
  // but unknown after a $FILE one, since a layout takes its variables from one family. Two names
  // may share a mark in a gateway, but not in an export.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"create gateway G on T to odbc x ;", "(1:24) unknown gateway type."},
      {"create gateway G on T to oracle EMP format A = c (NOSUCHFORMAT) ;", "unknown format 'NOSUCHFORMAT'"},
      {"create gateway G on T to file system format A = '' ;", "null field mark not allowed."},
      {"create gateway G on T to file system format A = 'a', A = 'b' ;", "field 'A' duplicated."},
      // Names of one group are checked too (the design checked only as
      // many names as there were groups).
      {"create gateway G on T to file system format A, A = 'a' ;", "field 'A' duplicated."},
      {"create gateway G on T to file system format A = 'a' short ;", "REFERENCE expected."},
      {"create gateway G on T to file system format field line A = 'a' ;", "[STARTS | ENDS] expected."},
      {"create gateway G on T to file system format field value takes A = $FILE.NAME, B = $XML.BODY ;",
       "unknown variable '$XML.BODY'."},
      {"create gateway G on T to file system format field value takes A = $NOSUCH ;", "no such variable '$NOSUCH'."},
      {"create gateway G on T to file system format marc A = 1 (x), A = 2 (y) ;", "field 'A' duplicated."},
      {"export records in T to x format A, B = 'a:' ;", "duplicate association of field marks not allowed."},
      {"export records in T format A = 'a:' ;", "'TO' expected in place of 'format'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_LT(parse(c.text), 0);
    EXPECT_NE(strstr(err_, c.message), nullptr) << err_;
  }
  // The export's message has no place in front.
  parse("export records in T to x format A, B = 'a:' ;");
  // Compares the whole message, because the search in the loop would also pass with a place in
  // front.
  EXPECT_STREQ(err_, "duplicate association of field marks not allowed.");
}

// The file system and database imports take several targets. Slot 5 counts them, and slots 6 to 11
// are parallel lists with one entry for each target.
TEST_F(ImportGrammar, FromTheFileSystemAndDatabases) {
  ASSERT_EQ(parse("import records from file system to T through G select c:\\docs *.txt, to U through H "
                  "operation update limit 10 ;"),
            0)
      << err_;
  EXPECT_EQ(node_.code, VRX_IMPORT_RECORDS);
  const intptr_t* a = node_.args;
  EXPECT_EQ(a[0], VRX_SOURCE_FILE_SYSTEM);
  EXPECT_EQ(a[5], 2);
  EXPECT_STREQ(text_at(a[6], 1), "U");
  EXPECT_STREQ(text_at(a[7], 0), "G");
  EXPECT_STREQ(text_at(a[8], 0), "c:\\docs");
  EXPECT_STREQ(text_at(a[9], 0), "*.txt");
  // A target without SELECT gets an empty string here, one without OPERATION gets INSERT, and one
  // without LIMIT gets 0, so the lists stay aligned.
  EXPECT_STREQ(text_at(a[8], 1), "");
  EXPECT_STREQ(text_at(a[10], 0), "INSERT");
  EXPECT_STREQ(text_at(a[10], 1), "UPDATE");
  EXPECT_EQ(int_at(a[11], 0), 0);
  EXPECT_EQ(int_at(a[11], 1), 10);

  ASSERT_EQ(parse("import records from oracle ('user', 'pw', 'svc') to T through G select 'select 1' ;"), 0) << err_;
  EXPECT_EQ(node_.args[0], VRX_SOURCE_ORACLE);
  // The connection texts are not stored in the order written: the third goes to slot 1, ahead of
  // the user and the password in slots 2 and 3.
  EXPECT_STREQ(text(node_.args[1]), "svc");
  EXPECT_STREQ(text(node_.args[2]), "user");
  EXPECT_STREQ(text(node_.args[3]), "pw");
  EXPECT_STREQ(text_at(node_.args[8], 0), "select 1");
  EXPECT_STREQ(text_at(node_.args[10], 0), "INSERT");
  ASSERT_EQ(parse("import records from db2 ('a', 'b', 'c', 'd') to T through G ;"), 0) << err_;
  EXPECT_STREQ(text(node_.args[4]), "d");
  ASSERT_EQ(parse("import records from db2 ('a', 'b', 'c') to T through G ;"), 0) << err_;
  // The fourth text of DB2 is optional and is stored as an empty string when missing.
  EXPECT_STREQ(text(node_.args[4]), "");
  ASSERT_EQ(parse("import records from notes ('a', 'b', 'c') to T through G select latest limit 5 ;"), 0) << err_;
  EXPECT_EQ(node_.args[0], VRX_SOURCE_NOTES);
  // NOTES takes the table and gateway as plain strings in slots 4 and 5, not as lists, so text_at
  // must not be used on them.
  EXPECT_STREQ(text(node_.args[4]), "T");
  EXPECT_STREQ(text(node_.args[5]), "G");
  EXPECT_STREQ(text(node_.args[6]), "LATEST");
  EXPECT_EQ(node_.args[7], 5);
}

// The slots after the connection texts depend on the source. MYSQL and CUBRID keep a fourth text
// and the SELECT string in slots 4 and 5, which puts the table at slot 6; for ORACLE and SYBASE it
// is at slot 4.
TEST_F(ImportGrammar, WatcherStatements) {
  ASSERT_EQ(parse("import records using watcher from mysql ('h', 'u', 'p', 'd') to T through G select 'q' "
                  "timelimit 30 sec write_method = buffered handling 'k' on update by ignore ;"),
            0)
      << err_;
  EXPECT_EQ(node_.code, VRX_IMPORT_USING_WATCHER);
  const intptr_t* a = node_.args;
  EXPECT_EQ(a[0], VRX_SOURCE_MYSQL);
  EXPECT_STREQ(text(a[4]), "d");
  EXPECT_STREQ(text(a[5]), "q");
  EXPECT_STREQ(text(a[6]), "T");
  EXPECT_STREQ(text(a[7]), "G");
  EXPECT_EQ(a[8], 0);
  EXPECT_EQ(a[9], 30);
  EXPECT_EQ(a[12], VRX_WRITE_BUFFERED);
  // The key, the event and the action are joined into one string, each followed by "###", with the
  // keywords in upper case.
  EXPECT_STREQ(text(a[13]), "k###UPDATE###IGNORE###");
  // ORACLE reads the SELECT string and keeps it not; CUBRID's watcher takes
  // it as MYSQL's does, after the fourth text.
  ASSERT_EQ(parse("import records using watcher from oracle ('u', 'p', 's') to T through G select 'q' ;"), 0) << err_;
  EXPECT_STREQ(text(node_.args[4]), "T");
  ASSERT_EQ(parse("import records using watcher from cubrid ('h', 'u', 'p', 'd') to T through G select 'q' ;"), 0)
      << err_;
  EXPECT_STREQ(text(node_.args[4]), "d");
  EXPECT_STREQ(text(node_.args[5]), "q");
  EXPECT_STREQ(text(node_.args[6]), "T");
  EXPECT_STREQ(text(node_.args[7]), "G");
  ASSERT_EQ(parse("update T watching sybase ('a', 'b', 'c') through G ;"), 0) << err_;
  // UPDATE with WATCHING is another spelling of the watcher import and gives the same node code.
  EXPECT_EQ(node_.code, VRX_IMPORT_USING_WATCHER);
  EXPECT_EQ(node_.args[0], VRX_SOURCE_SYBASE);
  EXPECT_STREQ(text(node_.args[4]), "T");
  EXPECT_STREQ(text(node_.args[5]), "G");
  // The handling string, two slots earlier than for MYSQL as the table is; it is empty when the
  // statement has no HANDLING.
  EXPECT_STREQ(text(node_.args[11]), "");
  ASSERT_EQ(parse("create watcher on 'x' at oracle ('u', 'p', 's') ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_CREATE_WATCHER);
  EXPECT_STREQ(text(node_.args[4]), "x");
  ASSERT_EQ(parse("create watcher on 'x' at sqlserver ('a', 'b', 'c') ;"), 0) << err_;
  // The text after ON is accepted for SQLSERVER too, but the slot that holds it for ORACLE stays
  // 0.
  EXPECT_EQ(node_.args[4], 0);
  ASSERT_EQ(parse("restart watcher at db2 ('a', 'b', 'c', 'd') 'tail' ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_RESTART_WATCHER);
  EXPECT_STREQ(text(node_.args[3]), "c");
  // The trailing string follows directly after the third connection text, so slot 4 does not hold
  // the fourth one as it does in an import from DB2.
  EXPECT_STREQ(text(node_.args[4]), "tail");
  ASSERT_EQ(parse("notify watcher at oracle ('u', 'p', 's') get key field K from EMP.ID get view field A, B from EMP, "
                  "* from DEPT put to T of G ;"),
            0)
      << err_;
  EXPECT_EQ(node_.code, VRX_NOTIFY_WATCHER);
  a = node_.args;
  EXPECT_STREQ(text_at(a[4], 0), "K");
  EXPECT_STREQ(text_at(a[5], 0), "ID");
  EXPECT_STREQ(text_at(a[6], 0), "EMP");
  EXPECT_EQ(a[7], 1);
  // For PUT TO T OF G the name after OF comes first, in slot 8, and the table follows in slot 9.
  EXPECT_STREQ(text(a[8]), "G");
  EXPECT_STREQ(text(a[9]), "T");
  // A comma parts both the fields of a group and the groups themselves; FROM and its table end a
  // group. "A, B from EMP, * from DEPT" is thus two groups, "A B" and "*", and slot 12 is 2.
  EXPECT_STREQ(text_at(a[10], 0), "A B");
  EXPECT_STREQ(text_at(a[10], 1), "*");
  EXPECT_STREQ(text_at(a[11], 1), "DEPT");
  EXPECT_EQ(a[12], 2);
}

TEST_F(ImportGrammar, Refusals) {
  std::string many_groups = "notify watcher at oracle ('u', 'p', 's') get key field K from E.I get view field ";
  // The loop includes the limit itself, so it writes 257 groups, one more than the 256 allowed.
  // The first goes without the leading comma.
  for (int i = 0; i <= VRX_MAX_VIEW_GROUPS; i++) many_groups += (i ? ", A from E" : "A from E");
  many_groups += " put to T of G ;";
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"import records from odbc ('a') to T through G ;", "unknown source."},
      {"import records from oracle (u, 'p', 's') to T through G ;", "'u' misplaced (a string expected)."},
      {"import records from file system to T through G operation merge ;", "INSERT|UPDATE|DELETE expected."},
      {"import records from notes ('a', 'b', 'c') to T through G select some ;", "ALL|LATEST|(<time>,<time>) expected."},
      {"import records using watcher from mysql ('h', 'u', 'p', 'd') to T through G write_method = slow ;",
       "BUFFERED|UNBUFFERED expected."},
      {"import records using watcher from mysql ('h', 'u', 'p', 'd') to T through G handling 'k' on x by fail ;",
       "INSERT|UPDATE|DELETE expected."},
      {"import records using watcher from mysql ('h', 'u', 'p', 'd') to T through G handling 'k' on insert by x ;",
       "INSERT|UPDATE|IGNORE|FAIL expected."},
      {"create watcher at odbc ('a') ;", "ORACLE|SQLSERVER|DB2|SYBASE|NOTES|MYSQL|EXCHANGE|CUBRID expected."},
      {"notify watcher at oracle ('u', 'p', 's') get key field K from E.I get view field A from E T ;",
       "',' or 'PUT' expected."},
      {many_groups, "too many view groups (at most 256)."},
  };
  for (const auto& c : cases) {
    // The statement with too many groups runs to thousands of characters, so the trace shows just
    // its start.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_LT(parse(c.text), 0);
    EXPECT_NE(strstr(err_, c.message), nullptr) << err_;
  }
}

}  // namespace
