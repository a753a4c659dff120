// The query composer of HWZI_SubmitQuery2: the user's words and filters in,
// the where text and order text for the engine out. It touches no engine,
// so it is tested on its own; the label names of the field conditions are
// turned into numbers by the caller's lookup.
//
// Every caller value placed between apostrophes passes through
// escapeQueryLiteral; date bounds are used only when all digits, order and
// group fields only when letters, digits and '_'. A file KEY is a POSIX
// path: folder pieces on the file volume, and mail pieces that begin with
// '/', lose one trailing '/' and match the piece followed by "/*"; mail
// store folders keep the '\' form, history pieces match inside the URL.
#ifndef INDEXER_HZ_COMPOSE_H
#define INDEXER_HZ_COMPOSE_H

#include <functional>
#include <string>

#include "indexer/hwzi.h"

struct QueryRequest {
  int volumeId = 0;
  int tableId = 0;
  bool titleOnly = false;
  const char* fileType = nullptr;
  const char* extensions = nullptr;
  const char* folders = nullptr;
  const char* dateFrom = nullptr;
  const char* dateTo = nullptr;
  const QueryFieldConditions* conditions = nullptr;
  const char* orderField = nullptr;
  bool descending = false;
  const char* groupField = nullptr;
  const char* words = nullptr;
  const char* excludedWords = nullptr;
  int historyCacheCountLimit = 0;
};

// name -> decimal label number; 0, or 1 with the reason in err.
using LabelLookup = std::function<int(const std::string& name, std::string& number, std::string& err)>;

// 0, or 1 with the reason in err.
int composeQuery(const QueryRequest& request, const LabelLookup& label, std::string& where, std::string& order,
                 std::string& err);

#endif
