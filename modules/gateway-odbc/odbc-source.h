// Rows of an outside table through unixODBC, for the import programs of
// DB2 (vrx032.mod), MSSQL (vrx026.mod), SYBASE (vrx056.mod) and the ORACLE
// crawler (vrx020.mod).
//
// The data source is a DSN of the user's odbc.ini (or the system's), opened
// with SQLConnect(dsn, user, password) only: no connection string is ever
// made from statement text, and a DSN holding "=", ";", "{" or "}" (the
// marks of a connection string) is refused. The connection is read-only
// (SQL_MODE_READ_ONLY) without autocommit, and its transaction is rolled
// back at the end. The statement is one prepared SELECT of the gateway's
// columns, quoted with the driver's SQL_IDENTIFIER_QUOTE_CHAR, the SELECT
// text its "WHERE (...)"; LIMIT is SQL_ATTR_MAX_ROWS and the count read.
//
// Rows come in blocks of kOdbcBlockRows (SQL_ATTR_ROW_ARRAY_SIZE) into
// column buffers sized from the columns' declared sizes, when every column
// declares at most kOdbcBlockColumnMax bytes; a table with a longer column
// is read a row at a time with SQLGetData in pieces, to any length. A
// value longer than its column declared fails the run by the column's
// name, never cut.
#ifndef MODULES_GATEWAY_ODBC_ODBC_SOURCE_H
#define MODULES_GATEWAY_ODBC_ODBC_SOURCE_H

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "modules/gateway-common/gw-import.h"

inline constexpr SQLULEN kOdbcBlockRows = 128;
inline constexpr SQLULEN kOdbcBlockColumnMax = 65536;
inline constexpr size_t kOdbcPieceSize = 65536;

// false with the reason for a DSN that could be read as a connection
// string, or an empty one.
bool odbc_dsn_ok(const std::string& dsn, std::string* err);

class OdbcSource : public GwRowSource {
 public:
  OdbcSource() = default;
  ~OdbcSource() override;
  OdbcSource(const OdbcSource&) = delete;
  OdbcSource& operator=(const OdbcSource&) = delete;

  bool open(const GwImportJob& job, std::string* err);
  int next(GwValues* row, std::string* err) override;
  // Whether the rows come in blocks (for tests).
  bool blocks() const { return block_; }

 private:
  std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) const;
  bool fetch_block(std::string* err);
  int next_single(GwValues* row, std::string* err);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
  bool block_ = false;
  SQLSMALLINT columns_ = 0;
  std::vector<std::string> names_;
  std::vector<SQLLEN> widths_;
  std::vector<std::vector<char>> buffers_;
  std::vector<std::vector<SQLLEN>> indicators_;
  SQLULEN fetched_ = 0, at_ = 0;
  bool done_ = false;
};

#endif
