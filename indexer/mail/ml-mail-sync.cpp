// What the mail store indexers share (see indexer/mail/ml-mail-sync.h).
#include "indexer/mail/ml-mail-sync.h"

#include <stdio.h>
#include <time.h>

#include <new>

#include "indexer/ix-record.h"
#include "indexer/ix-sources.h"
#include "indexer/ix-sweep.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"

namespace {

// Size of the first Select buffer; only a result larger than this costs a second query.
constexpr int kFirstRows = 10000;
constexpr int kNoMemoryCode = 12;
// Column order is a contract: insertMailRecord adds its values by position in this same order, so
// a change here needs the same change there.
const char* const kFields =
    "KEY TITLE BODY SIZE TIME TYPE SENDER RECEIVER M_CC M_ATTACH_NAME_LIST REC_TIME M_TYPE M_ID M_BOX_ID";

void log(const std::string& text) { writeLog(text, true, true); }

}  // namespace

std::string mailQuoted(const std::string& value) {
  std::string out;
  escapeQueryLiteral(value.c_str(), out);
  return "'" + out + "'";
}

// Nests the message query inside the attachment query: "KEY = 'a'" gives "A_MAIL_KEY in
// MAIL.{KEY|<KEY = 'a'>}". It finds attachments only while the message records themselves still
// exist.
std::string mailAttachmentsOf(const std::string& mailExpression) {
  return "A_MAIL_KEY in MAIL.{KEY|<" + mailExpression + ">}";
}

const char* mailModeLetter(int mode) { return mode == kIndexModeRealTime ? "T" : "B"; }

int selectMailRows(TS_Manager* table, const std::string& where, const char* order, std::vector<int>& ids) {
  int filled = 0, total = 0;
  ids.assign(kFirstRows, 0);
  bool ok = table->Select(ids.data(), &filled, &total, 0, kFirstRows, where.c_str(), order) == 0;
  // With 12,500 matches the first call fills 10,000 ids, and this one asks again from the start
  // for all 12,500.
  if (ok && total > filled) {
    ids.assign(static_cast<size_t>(total), 0);
    ok = table->Select(ids.data(), &filled, &total, 0, total, where.c_str(), order) == 0;
  }
  if (!ok) {
    log(engineFailure("Select", table));
    return 1;
  }
  // Cuts off the unused zero ids; a negative count would otherwise become a huge size_t.
  ids.resize(static_cast<size_t>(std::max(filled, 0)));
  return 0;
}

int selectMailValues(TS_Manager* table, const std::string& where, const char* order, const char* field,
                     std::vector<std::string>& values) {
  values.clear();
  std::vector<int> rows;
  if (selectMailRows(table, where, order, rows) != 0) return 1;
  if (table->BindField(field) != 0) {
    log(engineFailure("Bind", table));
    return 1;
  }
  for (int row : rows) {
    char* v[1] = {nullptr};
    int n[1] = {0};
    if (table->GetByID(row, v, n) != 0) {
      log(engineFailure("GetByID", table));
      return 1;
    }
    // A null value still adds an empty string, so values stays parallel to rows.
    values.emplace_back(v[0] != nullptr ? v[0] : "", v[0] != nullptr && n[0] > 0 ? static_cast<size_t>(n[0]) : 0);
  }
  return 0;
}

int selectMailBoxes(TS_Manager* table, const char* kind, std::vector<std::string>& boxes) {
  // TYPE '0' is what insertMailRecord stores for a message, and the grouping leaves one row for
  // each box.
  return selectMailValues(table, std::string("M_TYPE = '") + kind + "' AND TYPE = '0'", "GROUP BY M_BOX_ID", "M_BOX_ID",
                          boxes);
}

int deleteMailBox(TS_TableSet& tables, const std::string& boxExpression) {
  int deleted = 0;
  // Attachments go first because their expression looks up the box's message records. If that pass
  // returns -1, the messages stay and a later call can still find the attachments.
  if (deleteRecordsByExpr(kPassMail, tables, kMailVolume, kMailTable, mailAttachmentsOf(boxExpression).c_str(),
                          &deleted) == -1 ||
      deleteRecordsByExpr(kPassMail, tables, kMailVolume, kMailTable, boxExpression.c_str(), &deleted) == -1)
    return -1;
  return 0;
}

bool mailLocalTime(int64_t seconds, int firstYear, int lastYear, std::string* out) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) {
    *out = std::to_string(seconds);
    return false;
  }
  char text[64];
  // Widened before the addition, since tm_year near the top of int would overflow.
  long long year = static_cast<long long>(tm.tm_year) + 1900;
  // tm_year 124, tm_mon 0, day 5 at 09:03:07 gives "20240105090307".
  snprintf(text, sizeof text, "%04lld%02d%02d%02d%02d%02d", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
           tm.tm_sec);
  *out = text;
  return year >= firstYear && year <= lastYear;
}

std::string mailNowText() {
  std::string out;
  mailLocalTime(static_cast<int64_t>(time(nullptr)), 0, 9999, &out);
  return out;
}

// Matches on the key itself rather than through mailAttachmentsOf, so it works when no message
// record was stored.
void dropMailAttachments(TS_Manager* table, const std::string& key) {
  int count = 0;
  std::string expr = "A_MAIL_KEY = " + mailQuoted(key);
  if (table->DeleteByExpr(expr.c_str(), &count) != 0) log(engineFailure("Delete", table));
}

int insertMailRecord(TS_Manager* table, const MailRecord& r) {
  RecordValues v;
  for (const std::string* text : {&r.key, &r.title, &r.body, &r.size, &r.time}) v.add(*text);
  v.add("0");
  for (const std::string* text :
       {&r.sender, &r.receiver, &r.cc, &r.attachmentNames, &r.recTime, &r.kind, &r.id, &r.box})
    v.add(*text);
  // On failure the attachments already written under this key would be left without a message, so
  // they are removed before returning.
  if (writeRecord(table, "Insert", kFields, v, [&](char** p, int* n) { return table->Insert(p, n); }) != 0) {
    dropMailAttachments(table, r.key);
    return 1;
  }
  log("\tInsert record");
  return 0;
}

int beginMailAdd(TS_TableSet& tables, const std::string& item, const std::string& key, int mode,
                 const std::function<void(const std::string&)>& currentItem, const std::function<bool()>& endRequested,
                 TS_Manager** table) {
  currentItem(item);
  log(std::string(mailModeLetter(mode)) + " add: " + item);
  // Asked before the table is opened, so a pass told to end touches no record.
  if (endRequested()) return -1;
  *table = tableOrLog(tables, kMailVolume, kMailTable);
  if (*table == nullptr) return 1;
  bool stored = false;
  if ((*table)->ExistsByKey(key.c_str(), &stored) != 0) {
    log(engineFailure("ExistsByExpr", *table));
    return 1;
  }
  if (stored) {
    log("\tPass");
    return kMailStored;
  }
  return 0;
}

int deleteMailMessages(TS_TableSet& tables, const std::string& folderPath, const std::vector<VanishedMail>& gone,
                       int mode, const std::function<bool()>& endRequested) {
  TS_Manager* table = tableOrLog(tables, kMailVolume, kMailTable);
  if (table == nullptr) return 1;
  for (const VanishedMail& m : gone) {
    log(std::string(mailModeLetter(mode)) + " del: " + folderPath + " - " + m.id);
    if (endRequested()) return -1;
    int count = 0;
    if (table->DeleteByExpr(mailAttachmentsOf(m.expression).c_str(), &count) != 0) {
      log(engineFailure("Delete", table));
      // Keeps the message when its attachments could not be deleted; without its record
      // mailAttachmentsOf could no longer reach them.
      continue;
    }
    if (table->DeleteByExpr(m.expression.c_str(), &count) != 0) log(engineFailure("Delete", table));
  }
  return 0;
}

// Rethrows the stored exception so that the handlers can tell its type; fault must not be null.
int mailFaultCode(std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::bad_alloc&) {
    return kNoMemoryCode;
  } catch (const IndexingFault& f) {
    return f.code();
  } catch (...) {
    return -1;
  }
}

// Walks from the start because a trail byte can also lie in 0x81-0xFE, so looking back from the
// cut cannot tell the two apart. Two ASCII letters and two double-byte characters (6 bytes) with
// limit 5 step 0, 1, 2, 4 and return 4.
size_t cp949CutLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t at = 0;
  while (at < limit) {
    // A lead byte (0x81-0xFE) starts a character of two bytes.
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t width = c >= 0x81 && c <= 0xFE ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return at;
}
