// The item reads of a client without a batched read of its own: one
// getByID an item, each failure kept as that item's.
#include "webserver/pages/index-client.h"

int IndexClient::getByIDs(char*, IndexHandle handle, int volume, int table, const std::vector<int32_t>& ids,
                          const std::string& fields, std::vector<ItemRead>* out) {
  out->assign(ids.size(), ItemRead());
  for (size_t i = 0; i < ids.size(); i++) {
    ItemRead& item = (*out)[i];
    item.id = ids[i];
    char itemErr[INDEX_ERRBUF_SIZE] = "";
    item.read = getByID(itemErr, handle, volume, table, ids[i], fields, &item.values) == 0;
    if (!item.read) item.failure = itemErr;
  }
  return 0;
}
