// The shared server's previews (PreviewPage, cgi_target 2).
//
// Invariants:
// - The request key goes obscured into this server's own fetch (e_skey,
//   every parameter encoded, no URL past SERVER_URL_MAX), and into the
//   media rows only, where the page's player hands it to the shared server
//   as the same e_skey; no other cell or variable holds it.
// - An answer cut at SERVER_ANSWER_MAX is a failed fetch.
// - The answer text is a text cell: the template escapes it, and the
//   server's "<b>" marks become the highlight markers, so bold survives
//   and nothing else of the server's markup does.
#include <stdlib.h>

#include "webserver/pages/page-highlight.h"
#include "webserver/pages/preview-page.h"
#include "webserver/pages/server-fetch.h"
#include "webserver/pages/server-key.h"
#include "websupport/ws-scramble.h"

int PreviewPage::PreviewRemote(char* errbuf, const std::string& host, uint32_t port, std::string& answer) {
  answer.clear();
  char key[1024];
  makeObscuredRequestKey(key);
  if (key[0] == '\0') {
    log("Preview URL result error\n");
    setPageError(errbuf, "Preview URL result error");
    return -1;
  }
  const RequestRecord& r = *record();
  std::string query = "http_method=POST&preview_id=" + std::to_string(r.preview_id) +
                      "&preview_type=" + std::to_string(r.preview_type) +
                      "&highlight_query=" + encodeServerText(r.highlight_query) + "&cgi_mode=4&e_skey=" + key;
  int rc = fetchServerText(errbuf, serverUrl(host, port, "run.run*", query), &answer);
  if (rc != 0) log("Preview search result error : %s\n", errbuf);
  return rc;
}

int PreviewPage::previewServer(char* errbuf, std::string& templatePath) {
  const RequestRecord& r = *record();
  std::string host = readServerHost(256);
  uint32_t port = readServerPort();
  if (host.empty() || port == 0) {
    setPageError(errbuf, "10061");
    return -1;
  }
  const int type = r.preview_type;
  if (type == 5 || type == 6) {
    // The player fetches from the shared server itself, which serves only
    // a request that carries the key.
    char key[1024];
    makeObscuredRequestKey(key);
    store()->put("host_info", "http://" + host + ":" + std::to_string(port));
    allowMediaFrom(host, port);
    putRow(type == 5 ? "preview_result_music" : "preview_result_video", {r.open_item, key});
    templatePath = pageFilePath(templatePath, type == 5 ? "html/tqv_preview_music.html"
                                                        : "html/tqv_preview_video.html");
    return 0;
  }
  std::string answer;
  if (PreviewRemote(errbuf, host, port, answer) != 0) {
    explainServerFailure(errbuf);
    return -1;
  }
  if (answer.empty()) return -1;
  const std::string text = serverBoldAsMarkers(answer);
  switch (type) {
    case 1:
      putRow("preview_result_doc", {std::string(), text});
      store()->put("preview_name", "");  // the server's answer names no file
      templatePath = pageFilePath(templatePath, "html/tqv_preview_doc.html");
      return 0;
    case 2:
      putRow("preview_result_mail", {std::string(), text});
      templatePath = pageFilePath(templatePath, "html/tqv_preview_mail.html");
      return 0;
    case 8:
      putRow("preview_result_etc", {std::string(), std::string(), std::string(), text});
      templatePath = pageFilePath(templatePath, "html/tqv_preview_etc.html");
      return 0;
    default:
      setPageError(errbuf, "invalid category.\n");
      return -1;
  }
}
