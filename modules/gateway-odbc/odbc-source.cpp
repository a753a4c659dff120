// Reading an outside table through unixODBC.
#include "modules/gateway-odbc/odbc-source.h"

#include <string.h>

#include "modules/gateway-common/gw-sql.h"

namespace {

// Reads an outside table's rows through ODBC as text, one row a call. open connects, prepares the
// SELECT and picks one of two ways of fetching from the column sizes the driver describes: blocks
// of rows into bound buffers, or single rows fetched piece by piece. next hides that choice from
// its caller and must follow a successful open. The buffers and the fetched count belong to the
// object and are written by the driver, so they must stay in place until the statement is freed.
bool ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

}  // namespace

bool odbc_dsn_ok(const std::string& dsn, std::string* err) {
  if (dsn.empty()) {
    *err = "no ODBC data source name.";
    return false;
  }
  // These characters have a meaning in ODBC connection strings, so a plain name is required:
  // "sales" passes, "DSN=sales" does not.
  if (dsn.find_first_of("=;{}") != std::string::npos) {
    *err = "ODBC data source name '" + dsn.substr(0, 32) + "' holds a connection string mark.";
    return false;
  }
  return true;
}

// ODBC wants children freed before parents and a connection closed before its handle is freed.
// Each handle is tested, so this also cleans up after an open that stopped halfway.
OdbcSource::~OdbcSource() {
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  if (connected_) {
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
  }
  if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// Returns the message of the first record only. One longer than the buffer is cut to 511 bytes and
// still counts as success.
std::string OdbcSource::diagnostics(SQLSMALLINT type, SQLHANDLE handle) const {
  SQLCHAR state[6] = "", text[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!ok(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length))) return "ODBC call failed.";
  return std::string(reinterpret_cast<char*>(text));
}

bool OdbcSource::open(const GwImportJob& job, std::string* err) {
  if (!odbc_dsn_ok(job.source, err)) return false;
  if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)) ||
      !ok(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    *err = "cannot start ODBC.";
    return false;
  }
  SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  std::string dsn = job.source, user = job.user, password = job.password;
  SQLRETURN r = SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                           reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS,
                           reinterpret_cast<SQLCHAR*>(password.data()), SQL_NTS);
  // Wipes the local copy before the result is tested, so that both outcomes pass here. The
  // caller's copy in job is left to the caller.
  explicit_bzero(password.data(), password.size());
  if (!ok(r)) {
    *err = diagnostics(SQL_HANDLE_DBC, dbc_);
    return false;
  }
  connected_ = true;
  // Some drivers take the mode only once connected.
  SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  char quote[8] = "";
  SQLSMALLINT quote_length = 0;
  if (!ok(SQLGetInfo(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quote_length))) quote[0] = '\0';
  std::string q = quote;
  // A blank is how an ODBC driver says that it has no identifier quoting.
  if (q == " ") q.clear();
  std::vector<std::string> columns;
  for (const GwField& f : job.fields) columns.push_back(f.right);
  // Without quoting, names enter the SQL text as they are, so the table and every column must be
  // plain.
  if (q.empty()) {
    std::vector<std::string> names = columns;
    names.push_back(job.outside_table);
    for (const std::string& n : names)
      if (!gw_plain_name(n)) {
        *err = "name '" + n.substr(0, 32) + "' needs quoting, which the ODBC driver does not offer.";
        return false;
      }
  }
  const std::string sql = gw_select_text(columns, job.outside_table, job.select, q);
  if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_))) {
    *err = diagnostics(SQL_HANDLE_DBC, dbc_);
    return false;
  }
  if (job.limit > 0) SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(job.limit), 0);
  std::string text = sql;
  if (!ok(SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) {
    *err = diagnostics(SQL_HANDLE_STMT, stmt_);
    return false;
  }
  // Values are matched to fields by position alone, so a different column count cannot be
  // accepted.
  if (!ok(SQLNumResultCols(stmt_, &columns_)) || columns_ != static_cast<SQLSMALLINT>(columns.size())) {
    *err = "the SELECT gives " + std::to_string(columns_) + " columns for " + std::to_string(columns.size()) + ".";
    return false;
  }
  block_ = true;
  for (SQLSMALLINT c = 1; c <= columns_; c++) {
    SQLCHAR name[256] = "";
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!ok(SQLDescribeCol(stmt_, c, name, sizeof name, &name_length, &type, &size, &digits, &nullable))) {
      *err = diagnostics(SQL_HANDLE_STMT, stmt_);
      return false;
    }
    names_.push_back(reinterpret_cast<char*>(name));
    // Room for the longest value a column declares, as text, in the
    // driver's character set; numbers and times take little.
    SQLLEN width = size == 0 ? 0 : static_cast<SQLLEN>(size) * 4 + 64;
    // One column of unknown size, or one above the limit, moves the whole result to single-row
    // fetching. Otherwise the width is the room for one value: a declared size of 20 gives 20 * 4
    // + 64 = 144 bytes.
    if (size == 0 || size > kOdbcBlockColumnMax) block_ = false;
    widths_.push_back(width);
  }
  if (!ok(SQLExecute(stmt_))) {
    *err = diagnostics(SQL_HANDLE_STMT, stmt_);
    return false;
  }
  // Single-row fetching leaves the columns unbound and the row set at its default of one, and
  // reads with SQLGetData.
  if (!block_) return true;
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kOdbcBlockRows), 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
  // Both outer vectors get their final size before binding, since the driver keeps the addresses
  // it is given and writes to them at every fetch.
  buffers_.resize(columns_);
  indicators_.resize(columns_);
  for (SQLSMALLINT c = 0; c < columns_; c++) {
    buffers_[c].assign(static_cast<size_t>(widths_[c]) * kOdbcBlockRows, '\0');
    indicators_[c].assign(kOdbcBlockRows, 0);
    if (!ok(SQLBindCol(stmt_, c + 1, SQL_C_CHAR, buffers_[c].data(), widths_[c], indicators_[c].data()))) {
      *err = diagnostics(SQL_HANDLE_STMT, stmt_);
      return false;
    }
  }
  return true;
}

bool OdbcSource::fetch_block(std::string* err) {
  fetched_ = 0;
  at_ = 0;
  SQLRETURN r = SQLFetch(stmt_);
  // The end of the data is no error: it returns true with done_ set, so next has to look at done_
  // afterwards.
  if (r == SQL_NO_DATA) {
    done_ = true;
    return true;
  }
  if (!ok(r)) {
    *err = diagnostics(SQL_HANDLE_STMT, stmt_);
    return false;
  }
  return true;
}

// Gives 1 for a row, 0 at the end and -1 on an error, the same as next.
int OdbcSource::next_single(GwValues* row, std::string* err) {
  SQLRETURN r = SQLFetch(stmt_);
  if (r == SQL_NO_DATA) return 0;
  if (!ok(r)) {
    *err = diagnostics(SQL_HANDLE_STMT, stmt_);
    return -1;
  }
  row->assign(columns_, std::nullopt);
  std::vector<char> piece(kOdbcPieceSize + 1);
  for (SQLSMALLINT c = 0; c < columns_; c++) {
    std::string value;
    for (;;) {
      SQLLEN indicator = 0;
      r = SQLGetData(stmt_, c + 1, SQL_C_CHAR, piece.data(), static_cast<SQLLEN>(piece.size()), &indicator);
      if (r == SQL_NO_DATA) break;
      if (!ok(r)) {
        *err = diagnostics(SQL_HANDLE_STMT, stmt_);
        return -1;
      }
      // Leaves the value unset. An empty string instead comes with an indicator of 0 and is stored
      // as an empty value.
      if (indicator == SQL_NULL_DATA) break;
      // A piece holds what fits before its NUL; the last one its rest.
      const size_t got = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(piece.size()))
                             ? piece.size() - 1
                             : static_cast<size_t>(indicator);
      value.append(piece.data(), got);
      (*row)[c] = value;
      // Plain success means the value is complete; success with info means that it was cut and
      // another piece follows. With room for P bytes, a value of 2P + 5 arrives as P, P and 5.
      if (r == SQL_SUCCESS) break;
    }
  }
  return 1;
}

int OdbcSource::next(GwValues* row, std::string* err) {
  if (!block_) return next_single(row, err);
  // Fetches a new block only when the current one is used up. Once done_ is set, further calls
  // keep giving 0 without asking the driver again.
  if (at_ >= fetched_) {
    if (done_) return 0;
    if (!fetch_block(err)) return -1;
    if (done_ || fetched_ == 0) return 0;
  }
  row->assign(columns_, std::nullopt);
  for (SQLSMALLINT c = 0; c < columns_; c++) {
    const SQLLEN indicator = indicators_[c][at_];
    if (indicator == SQL_NULL_DATA) continue;
    // The closing NUL takes one byte, so a width of 144 holds at most 143 bytes. A longer value
    // was cut by the driver, and the row is refused rather than passed on short.
    if (indicator == SQL_NO_TOTAL || indicator >= widths_[c]) {
      *err = "column " + names_[c] + " holds a value longer than it declares.";
      return -1;
    }
    (*row)[c] = std::string(buffers_[c].data() + static_cast<size_t>(widths_[c]) * at_, static_cast<size_t>(indicator));
  }
  at_++;
  return 1;
}
