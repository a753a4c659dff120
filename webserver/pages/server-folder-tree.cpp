// The shared server's folder tree and access test (LocalActionPage).
//
// Invariants:
// - The server's tree document never reaches the browser as sent: it is
//   parsed by libxml2 (no network, no entity expansion, no DTD loading)
//   and only tree and item elements with their id, child and text
//   attributes are written back, escaped, in UTF-8, percent-encoded like
//   the local tree; everything else (scripts, other elements and
//   attributes) is dropped.
// - The answer is read at most SERVER_ANSWER_MAX bytes; a cut answer is a
//   failed fetch.
// - "data_Result.xml" in <root>/temp is replaced whole (a reader sees the
//   old tree or the new one) and holds the re-emitted tree.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <string.h>

#include <string>

#include "platform/fs/fs-replace.h"
#include "webserver/pages/folder-tree.h"
#include "webserver/pages/local-action-page.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/server-fetch.h"
#include "webserver/pages/server-key.h"

namespace {

std::string attribute(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = v != nullptr ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

bool named(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The item elements below node, nested as they stand.
void emitItems(xmlNode* node, std::string& out, int depth) {
  if (depth > 64) return;
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (!named(c, "item")) continue;
    std::string child = attribute(c, "child");
    out += "<item child=\"" + xmlText(child == "1" ? "1" : "0") + "\" id=\"" + xmlText(attribute(c, "id")) +
           "\" text=\"" + xmlText(attribute(c, "text")) + "\">";
    emitItems(c, out, depth + 1);
    out += "</item>";
  }
}

// The tree document of a server answer, re-emitted; false when it is none.
bool reemitServerTree(const std::string& body, std::string* doc) {
  if (body.compare(0, 5, "<?xml") != 0 || body.find("<tree") == std::string::npos) return false;
  xmlDoc* parsed = xmlReadMemory(body.data(), static_cast<int>(body.size()), "tree.xml", nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (parsed == nullptr) return false;
  xmlNode* root = xmlDocGetRootElement(parsed);
  bool ok = root != nullptr && named(root, "tree");
  if (ok) {
    *doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree id=\"" + xmlText(attribute(root, "id")) + "\">";
    emitItems(root, *doc, 0);
    *doc += "</tree>";
  }
  xmlFreeDoc(parsed);
  return ok;
}

}  // namespace

int LocalActionPage::fetchServerFolderTree(char* errbuf, const std::string& host, uint32_t port,
                                           const std::string& id) {
  (void)id;  // the server names its own tree
  if (host.empty() || port == 0) {
    setPageText("error01");
    return 1;
  }
  std::string query = "http_method=POST&cgi_mode=118&dir=" + encodeServerText(record()->open_item) +
                      "&skey=" + serverSearchKey(readServerKeyParts());
  std::string body;
  int rc = fetchServerText(errbuf, serverUrl(host, port, "run.run*", query), &body);
  if (rc != 0) {
    setPageText("error03");
    log("server directory catch error : %s\n", errbuf);
    return rc;
  }
  std::string doc;
  bool tree = reemitServerTree(body, &doc);
  if (!tree) {
    setPageText("error02");
    return 0;
  }
  std::string err;
  // A copy that cannot be written changes nothing of the answer.
  fsReplaceFile(&err, getAppPath() + "/temp/data_Result.xml", doc, false);
  setPageText(percentEncode(doc));
  return 0;
}

int LocalActionPage::checkServerAccess(char* errbuf, const std::string& host, int port) {
  if (host.empty()) {
    setPageText("error_serverip");
    return 0;
  }
  if (port <= 0) {
    setPageText("error_serverport");
    return 0;
  }
  std::string body;
  int rc = fetchServerText(errbuf,
                           serverUrl(host, static_cast<uint32_t>(port), "run.check*",
                                     "skey=" + serverCheckKey(readServerKeyParts())),
                           &body);
  if (rc != 0 || body.empty()) {
    setPageText("error_connect");
    return rc;
  }
  std::string word = body.substr(0, body.find('\t'));
  setPageText(word == "ACCESS_ADMITTED"          ? "success_Admitted"
              : word == "DENIED_ENTRY_NOT_EXIST" ? "error_Notexist"
              : word == "ACCESS_DENIED"          ? "error_Deny"
                                                 : "error_result");
  return 0;
}
