/*
 * Decides whether a path is the key of an indexed music or video item by fetching that key's KEY
 * and FILE_TYPE over a handle opened and closed within the call; an empty path or a failure
 * answers 0.
 */
#include "webserver/pages/media-key.h"

#include <string.h>

#include "indexer-client/hwzs.h"

int isIndexedMediaKey(IndexClient& index, const char* path) {
  if (path == nullptr || *path == 0) return 0;
  char errbuf[INDEX_ERRBUF_SIZE] = "";
  IndexHandle handle = INDEX_NO_HANDLE;
  if (index.createHandle(errbuf, &handle) != 0) return 0;
  ItemFieldValues v;
  // The size test comes before the two values are read, so a short row gives 0 instead of a read
  // past its end.
  int found = index.getByKey(errbuf, handle, HWZI_VOLUME_FILE, HWZI_TABLE_MUL, path, "KEY FILE_TYPE",
                             &v) == 0 &&
              v.values.size() == 2 && v.values[0] == path &&
              (v.values[1] == "2" || v.values[1] == "3");
  index.destroyHandle(errbuf, handle);
  return found ? 1 : 0;
}
