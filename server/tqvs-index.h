// ShellIndex: what TQV-S itself asks of the indexing socket client (start,
// end and the item commands), behind one seam; the program's is hwzsIndex()
// (tqvs-hwzs.h), tests put fakes in its place.
//
// Every call takes an error buffer of INDEX_ERRBUF_SIZE bytes and returns 0,
// or non-zero with one line in the buffer. The object is used by the
// program's loop thread (initialize, finalize) and its item thread.
#ifndef SERVER_TQVS_INDEX_H
#define SERVER_TQVS_INDEX_H

#include <stdint.h>

#include <string>

#include "webserver/pages/index-client.h"

class ShellIndex {
 public:
  virtual ~ShellIndex() = default;
  virtual int initialize(char* errbuf, const char* launchToken) = 0;
  virtual int finalize(char* errbuf) = 0;
  virtual int createHandle(char* errbuf, IndexHandle* handle) = 0;
  virtual int destroyHandle(char* errbuf, IndexHandle handle) = 0;
  virtual int openItemByID(char* errbuf, IndexHandle h, int volume, int table, int32_t id) = 0;
  virtual int openItemByKey(char* errbuf, IndexHandle h, int volume, int table,
                            const std::string& key) = 0;
  virtual int openUpperFolderByID(char* errbuf, IndexHandle h, int volume, int table,
                                  int32_t id) = 0;
  virtual int attachFileToMailByID(char* errbuf, IndexHandle h, int volume, int table,
                                   int32_t id) = 0;
};

#endif
