/*
 * Keeps the tables, fields and indexes of the file, mail and hist volumes as data, turns them into
 * create scripts, and runs scripts on the engine. A script is built for a client or for a server,
 * and a field or index marked for the other kind is left out. TS_CreateVolume makes the volume
 * folders, then hands the three scripts one by one to TS_RunScript, which cuts them at semicolons
 * and passes the statements to TS_RunStatement. These runners use the process-wide engine link: if
 * it is closed, the outermost one opens it and closes it again on return, and the calls inside
 * find it open.
 */
#include "indexer/ts-schema.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <utility>

#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/ts-engine.h"
#include "indexer/ts-manager.h"

namespace {

// Which set a field or index belongs to.
enum Set { kBoth, kClient, kServer };

// The two texts are kept as pointers, not copied, so they must outlive the field; the rows here
// pass string literals.
struct Field {
  Field(const char* n, const char* t, Set s = kBoth) : name(n), type(t), set(s) {}
  const char* name;
  const char* type;
  Set set;
};
// The name is an owned string because ownedIndexes puts it together at run time, while the field
// list stays a pointer to a literal. An index must carry the same set as the fields it covers, or
// a script would index a field its table was created without.
struct Index {
  Index(std::string n, const char* f, Set s = kBoth) : name(std::move(n)), fields(f), set(s) {}
  std::string name;
  const char* fields;
  Set set;
};
// Both lists keep the order in which script writes them, so moving a row changes the create
// statement.
struct Table {
  const char* name;
  std::vector<Field> fields;
  std::vector<Index> indexes;
};

const Field kShared = {"SHARED", "string null", kClient};
const Field kClientKey = {"CLIENT_KEY", "string null", kServer};
const Field kOwner = {"OWNER", "string null", kServer};
// SUB2 is the one field of this tail that gets no index in the tables built with owned.
const Field kTail[] = {{"DRIVE", "string verbatim null", kBoth},
                       {"MD5", "string verbatim null", kBoth},
                       {"SUB1", "string verbatim null", kBoth},
                       {"SUB2", "string verbatim null", kBoth}};

// The ownership fields and then the common tail of DOC, MUL, ETC and MAIL.
std::vector<Field> owned(std::vector<Field> head, std::vector<Field> after = {}) {
  // Both kinds of ownership field go in here, and script drops the ones that do not apply. DOC
  // starts with 15 fields, so a client table has 15 + SHARED + 4 tail fields = 20, and a server
  // table has 15 + CLIENT_KEY and OWNER + 4 = 21.
  head.push_back(kShared);
  head.push_back(kClientKey);
  head.push_back(kOwner);
  for (const Field& f : kTail) head.push_back(f);
  for (const Field& f : after) head.push_back(f);
  return head;
}

// The ownership indexes of a table, placed before its text index.
std::vector<Index> ownedIndexes(const std::string& t, std::vector<Index> head, Index text) {
  // The table name is the prefix: "DOC" gives DOC_SHARED_INDEX for a client, and
  // DOC_CLIENT_KEY_INDEX and DOC_OWNER_INDEX for a server.
  head.push_back({t + "_SHARED_INDEX", "SHARED", kClient});
  head.push_back({t + "_CLIENT_KEY_INDEX", "CLIENT_KEY", kServer});
  head.push_back({t + "_OWNER_INDEX", "OWNER", kServer});
  head.push_back(text);
  return head;
}

// These type texts reach the engine unchanged. The macros are undefined after the last table
// because names this short would rewrite unrelated identifiers; for the same reason no header may
// be included between here and there.
#define S "string verbatim null"
#define T "text null"
#define I "int32 null"
#define IM "int32 null meta"
#define TM "time null meta"
#define TI "time null"
#define L "string list null"
#define B "blob null"

// Built on the first call and then returned by reference. DOC, MUL and ETC differ between client
// and server through owned and ownedIndexes; CHAT, FOLDER, DISKINFO and DELETED list their fields
// directly and come out the same for both.
const std::vector<Table>& fileTables() {
  static const std::vector<Table> t = {
      {"DOC",
       owned({{"KEY", S}, {"TITLE", T}, {"BODY", T}, {"SIZE", I}, {"TIME", TM}, {"EXT", S}, {"EXT_INT", IM},
              {"REC_TIME", TM}, {"TITLE2", T}, {"AUTHOR", T}, {"SUBJECT", T}, {"KEYWORD", T}, {"COMMENT", T},
              {"LABEL", L}, {"ANNOTATION", T}}),
       [] {
         auto v = ownedIndexes("DOC",
                               {{"DOC_KEY_INDEX", "KEY"}, {"DOC_SIZE_INDEX", "SIZE"}, {"DOC_TIME_INDEX", "TIME"},
                                {"DOC_EXT_INDEX", "EXT"}, {"DOC_REC_TIME_INDEX", "REC_TIME"},
                                {"DOC_LABEL_INDEX", "LABEL"}},
                               // TITLE2 (the document's own title) is stored but
                               // not searched: the title search reads TITLE,
                               // the file name.
                               {"DOC_TEXT_INDEX", "TITLE, BODY, SUBJECT, KEYWORD, COMMENT, ANNOTATION"});
         // Added after the call because ownedIndexes ends its list with the text index, and these
         // three follow it in the script.
         v.insert(v.end(), {{"DOC_DRIVE_INDEX", "DRIVE"}, {"DOC_MD5_INDEX", "MD5"}, {"DOC_SUB1_INDEX", "SUB1"}});
         return v;
       }()},
      {"MUL",
       owned({{"KEY", S}, {"TITLE", T}, {"BODY", T}, {"SIZE", I}, {"TIME", TM}, {"FILE_TYPE", I}, {"EXT", S},
              {"EXT_INT", IM}, {"REC_TIME", TM}, {"RESOL_WIDTH", I}, {"RESOL_HEIGHT", I}, {"RESOL_VALUE", IM},
              {"RUNNING_TIME", IM}, {"TITLE2", T}, {"SINGER", T}, {"ALBUM", T}, {"YEAR", T}, {"COMMENT", T},
              {"LABEL", L}, {"ANNOTATION", T}},
             {{"THUMB", B}}),
       [] {
         // Unlike in DOC, TITLE2 is part of the text index here. THUMB is passed to owned as a
         // field to follow the common tail, so it is the last field of the table.
         auto v = ownedIndexes(
             "MUL",
             {{"MUL_KEY_INDEX", "KEY"}, {"MUL_SIZE_INDEX", "SIZE"}, {"MUL_TIME_INDEX", "TIME"},
              {"MUL_FILE_TYPE_INDEX", "FILE_TYPE"}, {"MUL_EXT_INDEX", "EXT"}, {"MUL_REC_TIME_INDEX", "REC_TIME"},
              {"MUL_RESOL_VALUE_INDEX", "RESOL_VALUE"}, {"MUL_RUNNING_TIME_INDEX", "RUNNING_TIME"},
              {"MUL_LABEL_INDEX", "LABEL"}},
             {"MUL_TEXT_INDEX", "TITLE, BODY, TITLE2, SINGER, ALBUM, YEAR, COMMENT, ANNOTATION"});
         v.insert(v.end(), {{"MUL_DRIVE_INDEX", "DRIVE"}, {"MUL_MD5_INDEX", "MD5"}, {"MUL_SUB1_INDEX", "SUB1"}});
         return v;
       }()},
      {"ETC",
       owned({{"KEY", S}, {"TITLE", T}, {"BODY", T}, {"SIZE", I}, {"TIME", TM}, {"FILE_TYPE", I}, {"EXT", S},
              {"EXT_INT", IM}, {"REC_TIME", TM}, {"ZIP_NAME_LIST", S}, {"LABEL", L}, {"ANNOTATION", T}}),
       [] {
         // ZIP_NAME_LIST is stored without an index of its own and is not in the text index
         // either.
         auto v = ownedIndexes("ETC",
                               {{"ETC_KEY_INDEX", "KEY"}, {"ETC_SIZE_INDEX", "SIZE"}, {"ETC_TIME_INDEX", "TIME"},
                                {"ETC_FILE_TYPE_INDEX", "FILE_TYPE"}, {"ETC_EXT_INDEX", "EXT"},
                                {"ETC_REC_TIME_INDEX", "REC_TIME"}, {"ETC_LABEL_INDEX", "LABEL"}},
                               {"ETC_TEXT_INDEX", "TITLE, BODY, ANNOTATION"});
         v.insert(v.end(), {{"ETC_DRIVE_INDEX", "DRIVE"}, {"ETC_MD5_INDEX", "MD5"}, {"ETC_SUB1_INDEX", "SUB1"}});
         return v;
       }()},
      {"CHAT",
       {{"KEY", S}, {"TITLE", T}, {"BODY", T}, {"SIZE", I}, {"TIME", TM}, {"TYPE", I}, {"REC_TIME", TM},
        {"CHATTER", T}, {"START_TIME", TI}, {"MOD_TIME", TI}, {"LABEL", L}, {"ANNOTATION", T}, {"DRIVE", S},
        {"SUB1", S}, {"SUB2", S}},
       {{"CHAT_KEY_INDEX", "KEY"}, {"CHAT_SIZE_INDEX", "SIZE"}, {"CHAT_TIME_INDEX", "TIME"},
        {"CHAT_TYPE_INDEX", "TYPE"}, {"CHAT_REC_TIME_INDEX", "REC_TIME"}, {"CHAT_CHATTER_INDEX", "CHATTER"},
        {"CHAT_MOD_TIME", "MOD_TIME"}, {"CHAT_LABEL_INDEX", "LABEL"},
        {"CHAT_TEXT_INDEX", "TITLE, BODY, ANNOTATION"}, {"CHAT_DRIVE_INDEX", "DRIVE"},
        {"CHAT_SUB1_INDEX", "SUB1"}}},
      {"FOLDER",
       {{"KEY", S}, {"TITLE", T}, {"BODY", T}, {"TIME", TM}, {"REC_TIME", TM}, {"LABEL", L}, {"ANNOTATION", T},
        {"DRIVE", S}, {"SUB1", S}, {"SUB2", S}},
       {{"FOLDER_KEY_INDEX", "KEY"}, {"FOLDER_TIME_INDEX", "TIME"}, {"FOLDER_REC_TIME_INDEX", "REC_TIME"},
        {"FOLDER_LABEL_INDEX", "LABEL"}, {"FOLDER_TEXT_INDEX", "TITLE, BODY, ANNOTATION"},
        {"FOLDER_DRIVE_INDEX", "DRIVE"}, {"FOLDER_SUB1_INDEX", "SUB1"}}},
      {"DISKINFO",
       {{"KEY", S}, {"SERIAL", S}, {"TYPE", I}, {"SUB1", S}, {"SUB2", S}},
       {{"DISKINFO_KEY_INDEX", "KEY"}, {"DISKINFO_SERIAL_INDEX", "SERIAL"}, {"DISKINFO_TYPE_INDEX", "TYPE"},
        {"DISKINFO_SUB1_INDEX", "SUB1"}}},
      {"DELETED", {{"KEY", S}}, {{"DELETED_KEY_INDEX", "KEY"}}},
  };
  return t;
}

// DELETED and its index have the same names in all three volumes, which works because each script
// selects its own volume before creating tables. Only MAIL differs between client and server.
const std::vector<Table>& mailTables() {
  static const std::vector<Table> t = {
      {"MAIL",
       owned({{"KEY", S}, {"TITLE", T}, {"BODY", T}, {"SIZE", I}, {"TIME", TM}, {"M_MOD_TIME", TI}, {"TYPE", IM},
              {"A_FILE_TYPE", I}, {"A_EXT", S}, {"A_EXT_INT", IM}, {"REC_TIME", TM}, {"A_TITLE", T},
              {"A_AUTHOR", T}, {"A_SUBJECT", T}, {"A_KEYWORD", T}, {"A_COMMENT", T}, {"A_ZIP_NAME_LIST", S},
              {"SENDER", T}, {"RECEIVER", T}, {"M_CC", T}, {"M_ATTACH_NAME_LIST", S}, {"A_MAIL_KEY", S},
              {"A_MAIL_TITLE", S}, {"M_TYPE", S}, {"M_ID", S}, {"M_BOX_ID", S}, {"LABEL", L},
              {"ANNOTATION", T}}),
       [] {
         // A_TITLE and A_AUTHOR are text fields but are left out of the text index, so a search
         // through it does not match them.
         auto v = ownedIndexes(
             "MAIL",
             {{"MAIL_KEY_INDEX", "KEY"}, {"MAIL_SIZE_INDEX", "SIZE"}, {"MAIL_TIME_INDEX", "TIME"},
              {"MAIL_TYPE_INDEX", "TYPE"}, {"MAIL_A_FILE_TYPE_INDEX", "A_FILE_TYPE"},
              {"MAIL_A_EXT_INDEX", "A_EXT"}, {"MAIL_REC_TIME_INDEX", "REC_TIME"},
              {"MAIL_A_MAIL_KEY_INDEX", "A_MAIL_KEY"}, {"MAIL_M_TYPE_INDEX", "M_TYPE"},
              {"MAIL_M_ID_INDEX", "M_ID"}, {"MAIL_M_BOX_ID_INDEX", "M_BOX_ID"}, {"MAIL_LABEL_INDEX", "LABEL"}},
             {"MAIL_TEXT_INDEX", "TITLE, BODY, A_SUBJECT, A_KEYWORD, A_COMMENT, SENDER, RECEIVER, M_CC, ANNOTATION"});
         v.insert(v.end(),
                  {{"MAIL_DRIVE_INDEX", "DRIVE"}, {"MAIL_MD5_INDEX", "MD5"}, {"MAIL_SUB1_INDEX", "SUB1"}});
         return v;
       }()},
      {"DELETED", {{"KEY", S}}, {{"DELETED_KEY_INDEX", "KEY"}}},
      {"LABEL",
       {{"NUMBER", I}, {"NAME", S}, {"DESCRIPTION", S}, {"TIME", TI}},
       {{"LABEL_NUMBER_INDEX", "NUMBER"}, {"LABEL_NAME_INDEX", "NAME"}}},
      {"UPDATE", {{"NAME", S}, {"VALUE", S}}, {{"UPDATE_NAME_INDEX", "NAME"}}},
  };
  return t;
}

// No row carries a set, so client and server get the same hist script. HIST has neither DRIVE nor
// MD5, which is why its SUB1 and SUB2 are written out instead of coming from owned.
const std::vector<Table>& histTables() {
  static const std::vector<Table> t = {
      {"HIST",
       {{"KEY", S}, {"TITLE", T}, {"BODY", T}, {"SIZE", I}, {"TIME", TM}, {"TYPE", I}, {"EXT", S},
        {"EXT_INT", IM}, {"REC_TIME", TM}, {"HTML", S}, {"CAPTURE_NAME", S}, {"CACHE_COUNT", I}, {"URL", S},
        {"LABEL", L}, {"ANNOTATION", T}, {"SUB1", S}, {"SUB2", S}, {"THUMB", B}},
       {{"HIST_KEY_INDEX", "KEY"}, {"HIST_SIZE_INDEX", "SIZE"}, {"HIST_TIME_INDEX", "TIME"},
        {"HIST_TYPE_INDEX", "TYPE"}, {"HIST_EXT_INDEX", "EXT"}, {"HIST_REC_TIME_INDEX", "REC_TIME"},
        {"HIST_URL_INDEX", "URL"}, {"HIST_LABEL_INDEX", "LABEL"}, {"HIST_TEXT_INDEX", "TITLE, BODY, ANNOTATION"},
        {"HIST_SUB1_INDEX", "SUB1"}}},
      {"HIST_HTML", {{"KEY", S}, {"HTML", S}}, {{"HIST_HTML_KEY_INDEX", "KEY"}}},
      {"DELETED", {{"KEY", S}}, {{"DELETED_KEY_INDEX", "KEY"}}},
  };
  return t;
}

#undef S
#undef T
#undef I
#undef IM
#undef TM
#undef TI
#undef L
#undef B

bool inSet(Set s, bool client) { return s == kBoth || (client ? s == kClient : s == kServer); }

// The result is a single line in which a semicolon ends each statement. DELETED, for example, adds
// "create table DELETED(KEY", a tab, "string verbatim null) ;" and then "create index
// DELETED_KEY_INDEX on DELETED (KEY) ;". No name or type may contain a semicolon, since
// TS_RunScript would cut the statement there.
std::string script(const char* volume, const std::vector<Table>& tables, bool client) {
  std::string out = std::string("create volume ") + volume + " ;use volume " + volume + " ;";
  for (const Table& t : tables) {
    out += std::string("create table ") + t.name + "(";
    // Cleared only once a field has been written, so a field skipped for this kind leaves no stray
    // comma behind.
    bool first = true;
    for (const Field& f : t.fields) {
      if (!inSet(f.set, client)) continue;
      out += std::string(first ? "" : ",") + f.name + "\t" + f.type;
      first = false;
    }
    out += ") ;";
    for (const Index& i : t.indexes)
      if (inSet(i.set, client)) out += "create index " + i.name + " on " + t.name + " (" + i.fields + ") ;";
  }
  return out;
}

// The output buffer of one run of VRXC_Query.
struct Output {
  char* buffer;
  int capacity;
};

// Writes from the start of the buffer on each call, so a later call replaces the text of an
// earlier one. Output that is too long is cut to capacity - 1 bytes to leave room for the NUL; a
// null text or a length of zero or less gives "".
void copyStatementOutput(const char*, const char*, const char* output, int length, int*, void* user) {
  Output* o = static_cast<Output*>(user);
  if (!o->buffer || o->capacity <= 0) return;
  int n = output && length > 0 ? length : 0;
  if (n > o->capacity - 1) n = o->capacity - 1;
  if (n > 0) memcpy(o->buffer, output, static_cast<size_t>(n));
  o->buffer[n] = '\0';
}

// A run that gives no output (no statement, or one that failed or printed
// nothing) leaves "" rather than whatever the caller's buffer held.
void clearOutput(char* output, int capacity) {
  if (output && capacity > 0) output[0] = '\0';
}

// Opens the link for the length of one call when nobody else has.
struct LinkScope {
  // Set only after a successful open, so the destructor never closes a link that somebody else
  // opened or that failed to open.
  bool opened = false;
  int open(char* err) {
    if (isEngineInitialized()) return 0;
    if (TS_Initialize(err, engineConfigPath().c_str()) != 0) return 1;
    opened = true;
    return 0;
  }
  ~LinkScope() {
    if (!opened) return;
    // The closing call gets its own buffer so that it cannot overwrite the error text the caller
    // is about to read.
    char scratch[VRXC_ERROR_BUFFER_SIZE];
    TS_Finalize(scratch);
  }
};

}  // namespace

std::string engineConfigPath() { return programFolder() + "/../bin/sys.rc"; }

// The kind 'c' selects the client layout and any other character the server one. The scripts come
// in volume id order: file, mail, hist.
std::vector<std::string> builtInCreateScripts(char kind) {
  bool client = kind == 'c';
  return {script("file", fileTables(), client), script("mail", mailTables(), client),
          script("hist", histTables(), client)};
}

// Builds all three scripts and returns the one whose position matches the name; an unknown name
// gives "".
std::string builtInScriptByName(char kind, const std::string& name) {
  // By volume id, as builtInCreateScripts gives them.
  static const char* const kNames[HWZI_VOLUME_COUNT] = {"CREATE_VOLUME_FILE", "CREATE_VOLUME_MAIL",
                                                        "CREATE_VOLUME_HIST"};
  for (int i = 0; i < HWZI_VOLUME_COUNT; ++i)
    if (name == kNames[i]) return builtInCreateScripts(kind)[static_cast<size_t>(i)];
  return "";
}

// A given output must have room for TS_SCRIPT_OUTPUT_SIZE bytes, while a null one discards the
// text. Returns 1 when the link cannot be opened and the engine's own code when that is negative;
// zero and positive codes both count as success and give 0.
int TS_RunStatement(char* err, char* output, const char* volume, const char* statement) {
  const int capacity = output != nullptr ? TS_SCRIPT_OUTPUT_SIZE : 0;
  clearOutput(output, capacity);
  LinkScope link;
  if (link.open(err) != 0) return 1;
  char current[512];
  snprintf(current, sizeof current, "%s", volume ? volume : "");
  Output o = {output, capacity};
  int rc = tsEngine().query(err, engineLinkHandle(), "", current, statement, copyStatementOutput, &o);
  return rc < 0 ? rc : 0;
}

// Stops at the first statement that fails and undoes nothing that ran before it. Since each
// statement clears the output, the caller is left with the text of the last one run.
int TS_RunScript(char* err, char* output, const char* script) {
  // Needed here as well, because a script without a complete statement never reaches
  // TS_RunStatement.
  clearOutput(output, output != nullptr ? TS_SCRIPT_OUTPUT_SIZE : 0);
  // Held for the whole script, so the link is not opened and closed around each statement.
  LinkScope link;
  if (link.open(err) != 0) return 1;
  writeLog("\tquery confirm: ", true, false);
  std::string volume;
  const char* p = script ? script : "";
  int number = 0;
  int result = 0;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (!*p) break;
    // A semicolon where a statement would begin starts a comment that runs to the end of the line.
    // Two semicolons in a row therefore skip the rest of that line: in "a ;;b ;" only "a ;" is
    // run.
    if (*p == ';') {
      const char* end = strchr(p, '\n');
      if (!end) break;
      p = end + 1;
      continue;
    }
    const char* end = strchr(p, ';');
    // Text after the last semicolon is not run, and the script still counts as successful.
    if (!end) break;
    std::string statement(p, static_cast<size_t>(end - p + 1));
    for (const char* head : {"create volume ", "use volume "}) {
      size_t n = strlen(head);
      // Takes exactly four characters, the length of file, mail and hist: "use volume mail ;"
      // gives "mail". The name is set before the statement runs and stays in force for those that
      // follow. The match is on lower case with single spaces, as script writes it.
      if (statement.compare(0, n, head) == 0) volume = statement.substr(n, 4);
    }
    // Numbers start at 0 and are logged before the run, so after a failure the last number is that
    // of the failing statement.
    writeLog(std::to_string(number++), false, false);
    if (TS_RunStatement(err, output, volume.c_str(), statement.c_str()) != 0) {
      size_t used = strlen(err);
      // Appends to the engine's text instead of replacing it, showing at most 64 bytes of the
      // statement. With no room left the size is 0 and nothing is written.
      snprintf(err + used, used < VRXC_ERROR_BUFFER_SIZE ? VRXC_ERROR_BUFFER_SIZE - used : 0,
               "\n\tquery is '%.64s'", statement.c_str());
      result = 1;
      break;
    }
    p = end + 1;
  }
  // Failures leave the loop by break, so this closing log call is made for them too.
  writeLog("", false, true);
  return result;
}

int createVolumeFolders(char* err) {
  for (int v = 0; v < HWZI_VOLUME_COUNT; ++v) {
    const std::string& path = volumePath(v);
    // A folder that already exists is accepted, so repeated calls do no harm. Only the last part
    // of the path is created; a missing parent is an error. New folders are open to their owner
    // alone.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      snprintf(err, VRXC_ERROR_BUFFER_SIZE, "%s", strerror(errno));
      return 1;
    }
  }
  return 0;
}

int TS_CreateVolume(char* err, char kind) {
  writeLog("TS_CreateVolume() start", true, true);
  int rc = 0;
  {
    // The engine refuses to start on a volume folder that is missing, so
    // on a closed link the folders come first, from the paths read alone.
    if (!isEngineInitialized() && (readVolumePaths(err) != 0 || createVolumeFolders(err) != 0)) return 1;
    LinkScope link;
    if (link.open(err) != 0) return 1;
    // Matters when the link was already open and the step above was skipped; otherwise the folders
    // exist by now and this changes nothing.
    if (createVolumeFolders(err) != 0) return 1;
    for (const std::string& s : builtInCreateScripts(kind)) {
      // A failing script ends the loop, so later volumes are not attempted and those already
      // created remain.
      if (TS_RunScript(err, nullptr, s.c_str()) != 0) {
        rc = 1;
        break;
      }
    }
  }
  writeLog("TS_CreateVolume() end", true, true);
  return rc;
}
