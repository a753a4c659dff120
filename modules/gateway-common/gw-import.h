// An import run: rows from an outside source into the engine table.
//
// The source (a MariaDB statement, an ODBC cursor) hands rows in the order
// of the job's fields; the run stores them by the job's operation: INSERT
// in bulk batches, UPDATE and DELETE by the table's primary key (a row
// whose key the table lacks is passed over). A null value is stored as an
// empty one; every other value unchanged. The answer is "%d records
// imported." or the failure with the count stored before it.
#ifndef MODULES_GATEWAY_COMMON_GW_IMPORT_H
#define MODULES_GATEWAY_COMMON_GW_IMPORT_H

#include <string>

#include "modules/gateway-common/gw-store.h"
#include "modules/gateway-common/gw-vectors.h"

class GwRowSource {
 public:
  virtual ~GwRowSource() = default;
  // The next row in row: 1, 0 at the end, -1 on failure (reason in err).
  virtual int next(GwValues* row, std::string* err) = 0;
};

// The charset the engine is told for text of a source that reads UTF-8,
// unless the statement named one.
int gw_store_charset(int statement_charset);

// Stores the source's rows (at most job.limit when not 0); the answer text
// in answer. true when every row was stored.
bool gw_import_rows(const GwImportJob& job, const std::string& client, GwRowSource* source, std::string* answer);

#endif
