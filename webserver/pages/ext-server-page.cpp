// /run.server*: the shared server's results of all categories in the
// external view, or its no-answer state.
#include <memory>
#include <new>

#include "webserver/pages/ext-pages.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/search-kinds.h"
#include "webserver/pages/server-key.h"
#include "websupport/ws-answer.h"

PageBase* makeExtServerPage() { return new (std::nothrow) ExtServerPage; }

// Prepares the state without an answer: the failure values are put, and the usual results template
// is named in place of the path that putServerFailureDefaults hands back.
void ExtServerPage::putEmptyServerResult(std::string& templatePath) {
  std::string ignored;
  putServerFailureDefaults(ignored);
  templatePath = pageFilePath(getAppPath(), "html/Ext/server.html");
}

// Fills the six lists one after another. The first failure ends the chain, so the totals are put
// only when all of them succeeded. runningTotal_ must be reset before the fills and read after
// them.
int ExtServerPage::putServerTotals(char* errbuf, const ProxyResponseTree* tree) {
  QCgi& s = *store();
  runningTotal_ = 0;
  const bool few = record()->open_item == "000";
  // An open_item of "000" gives 5, 6 and 5 rows, anything else 10, 12 and 10.
  const int fileRows = few ? 5 : 10, pictureRows = few ? 6 : 12, mediaRows = few ? 5 : 10;
  clearExtraCategories();
  s.put("disp_file_cnt", 0);
  s.put("disp_images_cnt", 0);
  s.put("disp_multimedia_cnt", 0);
  if (fillServerDocResults(errbuf, fileRows, tree) != 0 || fillServerMailResults(errbuf, fileRows, tree) != 0 ||
      fillServerImageResults(errbuf, pictureRows, tree) != 0 || fillServerMusicResults(errbuf, mediaRows, tree) != 0 ||
      fillServerVideoResults(errbuf, mediaRows, tree) != 0 || fillServerEtcResults(errbuf, fileRows, tree) != 0)
    return -1;
  s.put("result_total_jvn_cnt", runningTotal_);
  s.put("result_total_str_jvn_cnt", formatThousands(runningTotal_));
  return 0;
}

// Having no server or no usable answer still returns 0, since the page can be rendered in that
// state. Only a list that fails to fill gives -1.
int ExtServerPage::searchSharedServer(char* errbuf, std::string& templatePath) {
  const std::string host = readServerHost(256);
  const uint32_t port = readServerPort();
  if (host.empty() || port == 0) {
    putEmptyServerResult(templatePath);
    return 0;
  }
  store()->put("server_ip", host);
  store()->put("server_port", static_cast<int32_t>(port));
  std::string answer;
  // Stays empty until readServerAnswer succeeds, so that call must come first in the condition
  // below: its failure keeps the later tests from touching the tree. The count passed, 6 or 12, is
  // the largest page size that putServerTotals uses for the same open_item.
  std::unique_ptr<ProxyResponseTree> tree;
  // This page's own reading of the server's answer: code 1, and no
  // refusal in its message.
  if (readServerAnswer(host, port, record()->open_item == "000" ? 6 : 12, &answer, &tree) != 0 ||
      tree->responseInfo->ReturnMessage.find("ACCESS") != std::string::npos || tree->responseInfo->ReturnCode != 1) {
    putEmptyServerResult(templatePath);
    return 0;
  }
  if (putServerTotals(errbuf, tree.get()) != 0) return -1;
  templatePath = pageFilePath(getAppPath(), "html/Ext/server.html");
  return 0;
}

int ExtServerPage::Run(char* errbuf) {
  externalView_ = true;
  const std::string app = getAppPath();
  QCgi& s = *store();
  s.put("tqv_dir", app);
  runningTotal_ = 0;
  for (const char* name : {"view_file", "view_image", "view_multimedia"}) s.put(name, 0);
  RequestRecord& r = *record();
  // Changes the request record itself, ahead of both the search and the echo, so the two see the
  // same values.
  r.search_category = kCategoryAll;
  r.cgi_target = kTargetServer;
  r.cgi_mode = 0;
  // A sort field from the request is kept only when there is a query.
  if (r.ui_query.empty()) r.sort_field = "TIME";
  std::string path;
  const int rc = searchSharedServer(errbuf, path);
  // The echo once: a second one would declare the tabs' array again.
  putRequestVariables();
  if (rc == 0) {
    if (runPageScript(path) == 0) return 0;
    setPageError(errbuf, "runscript failed\n");
  }
  s.put("error_message", errbuf);
  return runPageScript(pageFilePath(app, "html/Ext/ext_err.html"));
}
