// The shared server's overview answer, 512 KB of it, read and built into
// the page's six result lists, against libxml2's SAX parse of the same
// bytes.
//
// Our side does what the results page does with an answer it has fetched:
// ProxyResponseReader::parse into the answer tree, then
// SearchPage::fillServerOverview, which builds the rows, cells and counts
// of documents, mail, pictures, music, video and other files into the
// page's store (a fresh store each run). The other side is libxml2's SAX
// parser (xmlSAXUserParseMemory) with handlers that copy every text and
// count the items, its best ordinary setting for reading a document once
// without building a tree; it builds no page. Both run in this process on
// the same bytes in memory, best of seven runs each, and must agree on the
// items of each category. The last lines printed are
//   answer_read_ms <milliseconds of the reader alone>
//   jvn_overview_ms <milliseconds>
//   libxml2_sax_ms <milliseconds>
//   jvn_overview_vs_libxml2 <libxml2 time / our time>   (goal at least 0.5)
#include <libxml/parser.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "webserver/pages/search-page.h"
#include "webserver/pages/testing/fake-index-client.h"
#include "websupport/ws-answer.h"
#include "websupport/ws-reg.h"

namespace {

constexpr int kRuns = 7;

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string item(const char* tag, int i, const char* ext) {
  std::string n = std::to_string(i);
  return std::string("<") + tag + "><RowID>" + n + "</RowID><Key>\\\\srv\\share\\project " + n + "\\report " + n +
         "." + ext + "</Key><Path>\\\\srv\\share\\project " + n + "</Path><FileName><![CDATA[annual <b>report</b> " +
         n + "." + ext + "]]></FileName><DateTime>20080512101500</DateTime><Size>" + std::to_string(1000 + i * 37) +
         "</Size><Extension>" + ext + "</Extension><Icon>i</Icon><Summary><![CDATA[the <b>report</b> of the year " +
         "with its figures &amp; plans, part " + n + "]]></Summary><Label>work</Label><SharedID>s" + n +
         "</SharedID><SharedUserName>Kim</SharedUserName><SharedUserPosition>lead</SharedUserPosition>"
         "<SharedUserPhone>1234</SharedUserPhone></" + tag + ">\n";
}

std::string facets() {
  std::string f = "<ExtFigure>";
  for (const char* e : {"hwp", "doc", "pdf", "xls", "ppt", "txt", "zip"})
    f += std::string("<ExtItem><ExtName>") + e + "</ExtName><ExtCount>12</ExtCount></ExtItem>";
  return f + "</ExtFigure><DateFigure><YearSelect><YearItem><Year>2008</Year><YearCount>3</YearCount></YearItem>"
             "</YearSelect></DateFigure>";
}

// An overview answer of at least `bytes`, the items spread over the six
// categories; the item count of each category in `counts`.
std::string answer(size_t bytes, std::map<std::string, int>* counts) {
  struct Cat { const char *result, *item, *ext; } cats[] = {
      {"DocResult", "DocItem", "hwp"},     {"ImageResult", "ImageItem", "jpg"}, {"MusicResult", "MusicItem", "mp3"},
      {"VideoResult", "VideoItem", "wmv"}, {"EtcResult", "EtcItem", "zip"}};
  const size_t share = bytes / 6;
  std::string a = "<?xml version=\"1.0\" encoding=\"euc-kr\"?>\n<ProxyResponse><ResponseInfo><ReturnCode>0"
                  "</ReturnCode><ReturnMessage>OK</ReturnMessage><TotalCount>1000</TotalCount><HighlightKeyWord>"
                  "report</HighlightKeyWord></ResponseInfo>\n";
  for (const Cat& c : cats) {
    std::string part = std::string("<") + c.result + "><TotalCount>500</TotalCount>" + facets();
    int n = 0;
    while (part.size() < share) part += item(c.item, n++, c.ext);
    (*counts)[c.item] = n;
    a += part + "</" + c.result + ">\n";
  }
  std::string mail = "<EMailResult><TotalCount>500</TotalCount><TypeFigure><TypeItem><TypeName>mail</TypeName>"
                     "<TypeCount>9</TypeCount></TypeItem><TypeItem><TypeName>attach</TypeName><TypeCount>3</TypeCount>"
                     "</TypeItem></TypeFigure>";
  int n = 0;
  while (mail.size() < share) {
    std::string k = std::to_string(n++);
    mail += "<MailItem><RowID>" + k + "</RowID><Key>\\\\mail\\" + k + "</Key><MailTitle><![CDATA[the <b>report</b> " +
            k + "]]></MailTitle><Size>100</Size><Summary>summary of the mail &amp; more</Summary><Path>\\\\mail"
            "</Path><ReceiveTime>20080512101500</ReceiveTime><Sender>Lee###lee@example.com</Sender><Receiver>"
            "kim@example.com</Receiver><AttachList>a.hwp|b.doc</AttachList></MailItem>\n";
  }
  (*counts)["MailItem"] = n;
  return a + mail + "</EMailResult></ProxyResponse>\n";
}

struct SaxState {
  std::map<std::string, int> items;
  std::string text;
  size_t textBytes = 0;
};

void saxStart(void* ctx, const xmlChar* name, const xmlChar**) {
  SaxState* s = static_cast<SaxState*>(ctx);
  size_t n = strlen(reinterpret_cast<const char*>(name));
  if (n > 4 && strcmp(reinterpret_cast<const char*>(name) + n - 4, "Item") == 0)
    s->items[reinterpret_cast<const char*>(name)]++;
  s->text.clear();
}
void saxText(void* ctx, const xmlChar* ch, int len) {
  SaxState* s = static_cast<SaxState*>(ctx);
  s->text.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
  s->textBytes += static_cast<size_t>(len);
}

}  // namespace

int main() {
  std::string root = std::filesystem::temp_directory_path() / ("tqv-jvn-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(root + "/html");
  reg_set_root(root.c_str());
  reg_set_durable(0);
  std::string app = root;
  SetRegValue("SOFTWARE\\TQV", "app_path", REG_SZ, app.c_str(), (uint32_t)app.size() + 1, 0);

  // The icon list an installation holds (set-up writes it), read once.
  FILE* icons = fopen((root + "/~tmp0415").c_str(), "w");
  if (icons == nullptr) return 1;
  fputs("7\nhwp\ndoc\npdf\njpg\nmp3\nwmv\nzip\n", icons);
  fclose(icons);

  std::map<std::string, int> counts;
  const std::string text = answer(512 * 1024, &counts);

  FakeIndexClient index;
  PageServices services;
  services.index = &index;
  double ours = 1e18;
  double readMs = 1e18;  // the reader's part of our side
  std::map<std::string, int> built;
  for (int run = 0; run < kRuns; run++) {
    QCgi store;
    RequestRecord rec;
    rec.search_category = 0;
    rec.ui_query = "report";
    SearchPage page;
    page.bindServices(services);
    char errbuf[WS_ERRBUF_SIZE] = "";
    if (page.Init(errbuf, &store, &rec, 0) != 0) return 1;
    double t0 = nowMs();
    ProxyResponseReader reader;
    ProxyResponseTree* tree = nullptr;
    int code = 0;
    reader.parse(errbuf, text.data(), static_cast<int>(text.size()), &code, &tree);
    readMs = std::min(readMs, nowMs() - t0);
    if (tree == nullptr || page.fillServerOverview(errbuf, 6, tree) != 0) return 1;
    ours = std::min(ours, nowMs() - t0);
    built = {{"DocItem", (int)tree->docResult->Items.size()}, {"ImageItem", (int)tree->imageResult->Items.size()},
             {"MusicItem", (int)tree->musicResult->Items.size()}, {"VideoItem", (int)tree->videoResult->Items.size()},
             {"EtcItem", (int)tree->etcResult->Items.size()}, {"MailItem", (int)tree->emailResult->MailItems.size()}};
    // Six totals of 500 each: every builder ran.
    if (page.runningTotal() != 3000 || store.arrays().count("result_item_jvn_mail") == 0) return 1;
    reader.freeTree(tree);
    page.Exit(errbuf);
  }

  double sax = 1e18;
  SaxState state;
  for (int run = 0; run < kRuns; run++) {
    xmlSAXHandler h;
    memset(&h, 0, sizeof h);
    h.startElement = saxStart;
    h.characters = saxText;
    h.cdataBlock = saxText;
    state = SaxState();
    double t0 = nowMs();
    if (xmlSAXUserParseMemory(&h, &state, text.data(), static_cast<int>(text.size())) != 0) return 1;
    sax = std::min(sax, nowMs() - t0);
  }
  std::map<std::string, int> saxItems = state.items;
  saxItems.erase("ExtItem");
  saxItems.erase("YearItem");
  saxItems.erase("TypeItem");
  bool agree = saxItems == counts && built == counts;
  printf("answer_bytes %zu\n", text.size());
  for (const auto& c : counts) printf("items %s %d\n", c.first.c_str(), c.second);
  printf("both_sides_agree %s\n", agree ? "yes" : "NO");
  printf("answer_read_ms %.3f\n", readMs);
  printf("jvn_overview_ms %.3f\n", ours);
  printf("libxml2_sax_ms %.3f\n", sax);
  printf("jvn_overview_vs_libxml2 %.3f\n", sax / ours);
  reg_set_root(nullptr);
  std::filesystem::remove_all(root);
  return agree ? 0 : 1;
}
