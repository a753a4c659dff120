/*
 * Answers a request for an open action with a page naming the item, and performs no action itself.
 * The request must pass the action and lock checks before an index handle is opened; the item is
 * then revealed and looked up, and the handle released. Only an item that was found is put into
 * the store, from which the template is rendered. Each failure on the way ends in refuseForbidden.
 */
#include "webserver/pages/action-confirm.h"

#include <stdlib.h>

#include "webserver/pages/item-open.h"
#include "webserver/pages/page-base.h"
#include "webserver/pages/page-gate.h"
#include "webserver/pages/page-text.h"
#include "websupport/ws-lockstate.h"
#include "websupport/ws-scramble.h"

namespace {

// Empty input and a failed reveal both give an empty string, which the callers treat as no item.
std::string revealed(const std::string& hex) {
  char* t = hex.empty() ? nullptr : RevealText(hex.c_str());
  std::string out = t ? t : "";
  free(t);
  return out;
}

// The item the action names, when the index holds it; "" otherwise.
std::string indexedItem(IndexClient& index, IndexHandle handle, const RequestRecord& rec) {
  // Mode 6 is looked up as a mail key from open_item; modes 4 and 5 use open_file_path.
  if (rec.ajax_mode == 6) {
    std::string key = revealed(rec.open_item);
    return !key.empty() && isIndexedMailKey(index, handle, key, false) ? key : std::string();
  }
  std::string path = revealed(rec.open_file_path);
  if (path.empty()) return path;
  // A folder need not be indexed under its own path: it also counts when indexed items lie in it.
  bool held = isIndexedFileKey(index, handle, path) ||
              (rec.open_file_type == "FOLDER" && holdsIndexedItems(index, handle, path));
  return held ? path : std::string();
}

}  // namespace

bool isConfirmableAction(const RequestRecord& rec) {
  return rec.cgi_mode == 8 && rec.ajax_mode >= 4 && rec.ajax_mode <= 6;
}

int confirmLocalAction(PageConnection& conn, const PageServices& services, const RequestRecord& rec,
                       QCgi& store) {
  if (!isConfirmableAction(rec) || ReadLockIsOn()) return refuseForbidden(conn);
  IndexClient& index = services.index != nullptr ? *services.index : unavailableIndexClient();
  char errbuf[INDEX_ERRBUF_SIZE] = "";
  IndexHandle handle = INDEX_NO_HANDLE;
  if (index.createHandle(errbuf, &handle) != 0) return refuseForbidden(conn);
  const std::string item = indexedItem(index, handle, rec);
  // Released before the result is tested, so a refusal does not leak the handle.
  index.destroyHandle(errbuf, handle);
  if (item.empty()) return refuseForbidden(conn);
  store.put("item_name", displayCopy(item));
  store.put("ajax_mode", rec.ajax_mode);
  // The path and item go back in the obscured form they arrived in; only item_name comes from the
  // revealed text.
  store.put("open_file_path", rec.open_file_path);
  store.put("open_file_type", rec.open_file_type);
  store.put("open_item", rec.open_item);
  store.put("open_mail_name", rec.open_mail_name);
  store.put("open_mail_type", rec.open_mail_type);
  std::string out;
  QspTemplateCache& templates = services.templates != nullptr ? *services.templates : pageTemplateCache();
  const std::string path = pageFilePath(PageBase::getAppPath(), "html/Ext/ext_action.html");
  // Rendering comes before the headers and body are set, so a template failure can still become a
  // plain refusal.
  if (!store.runScript(templates, path.c_str(), &out)) return refuseForbidden(conn);
  conn.addHeader("Content-Type", "text/html; charset=euc-kr");
  conn.addNoCacheHeaders();
  conn.setBodyText(numericMarkersToHtml(out).c_str());
  conn.setBodyKind(BODY_MEMORY);
  return conn.setStatus(200);
}
