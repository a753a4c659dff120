// The results page as the browser asks for it, from connecting to
// 127.0.0.1 to the answer's last byte: the product's HttpServer with the
// page entries bound, over the fake index holding a documents folder and
// a few items of every other category, so that what is timed is the page
// layer itself (the request, the lists, the facets and one run of each
// cached template) and not an engine's search.
//
// Two pages, each asked kRequests times one after the other by one client
// after kWarmup untimed requests: the all-categories page (every list of
// the menu, the tabs with their counts) and the documents page (its list,
// both facets). Every answer is checked to be the page of the first answer
// (its length), so a page that turned into the error page is not timed.
//
//   results_page_bench [SOURCE]
//
// SOURCE is a source tree whose html-src templates are installed (the
// build's own by default), so that two sets of templates can be timed
// against each other on the same build. The last lines printed are
//   results_page_all_p50_ms <ms>   results_page_all_p99_ms <ms>
//   results_page_doc_p50_ms <ms>   results_page_doc_p99_ms <ms>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/page_server.h"

namespace {

constexpr int kDocuments = 300;
constexpr int kOthers = 20;  // of every other category
constexpr int kWarmup = 20;
constexpr int kRequests = 400;

// The percentile p (0..1) of the sorted times, in milliseconds.
double percentile(std::vector<double> t, double p) {
  std::sort(t.begin(), t.end());
  return t.empty() ? 0 : t[std::min(t.size() - 1, (size_t)(p * (double)t.size()))] * 1000;
}

// The times of kRequests answers; false when one differs from the first.
bool timePage(int port, const std::string& path, std::vector<double>& times, size_t& length) {
  length = httpGet(port, path).size();
  for (int i = 0; i < kWarmup; i++) httpGet(port, path);
  for (int i = 0; i < kRequests; i++) {
    auto start = std::chrono::steady_clock::now();
    size_t got = httpGet(port, path).size();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (got != length) return false;
  }
  return true;
}

void setDword(const char* key, const char* name, int32_t v) {
  SetRegValue(key, name, REG_DWORD, &v, sizeof v, 0);
}

// "자료" in the page code page, as the query (percent-encoded) and in the
// items: the word every item holds.
const char kWord[] = "%C0%DA%B7%E1";
const char kWordBytes[] = "\xC0\xDA\xB7\xE1";

void fill(FakeIndexClient& index) {
  const char* exts[] = {"HWP", "DOC", "PDF", "TXT", "XLS", "PPT"};
  for (int n = 1; n <= kDocuments; n++) {
    char time[16];
    snprintf(time, sizeof time, "%04d%02d15093000", 2004 + n % 5, 1 + n % 12);
    std::string ext = exts[n % 6];
    index.addRecord({0, 0, n, {{"KEY", "/home/kim/docs/report " + std::to_string(n) + "." + ext},
                               {"TITLE", std::string(kWordBytes) + " report " + std::to_string(n)},
                               {"BODY", std::string("the ") + kWordBytes + " of the quarter, line " +
                                            std::to_string(n)},
                               {"EXT", ext}, {"EXT_INT", ext}, {"TIME", time},
                               {"SIZE", std::to_string(1024 * n)}}});
  }
  for (int n = 1; n <= kOthers; n++) {
    const std::string t = std::string(kWordBytes) + " item " + std::to_string(n);
    int id = 100000 + n * 10;
    index.addRecord({0, 1, id, {{"KEY", "/home/kim/zip/" + std::to_string(n) + ".zip"}, {"TITLE", t},
                                {"BODY", t}, {"EXT", "ZIP"}, {"EXT_INT", "ZIP"}, {"TIME", "20080101120000"},
                                {"SIZE", "2048"}}});
    const char* kinds[][2] = {{"1", "JPG"}, {"2", "MP3"}, {"3", "AVI"}};
    for (int k = 0; k < 3; k++)
      index.addRecord({0, 2, id + 1 + k, {{"KEY", "/home/kim/media/" + std::to_string(id + k) + "." + kinds[k][1]},
                                          {"TITLE", t}, {"FILE_TYPE", kinds[k][0]}, {"EXT", kinds[k][1]},
                                          {"EXT_INT", kinds[k][1]}, {"TIME", "20080301120000"},
                                          {"SIZE", "2048000"}, {"BODY", "x|#||#|Canon|#||#|EOS"}}});
    index.addRecord({0, 5, id + 4, {{"KEY", "/home/kim/chat/" + std::to_string(n)}, {"TITLE", t}, {"BODY", t},
                                    {"TIME", "20080601120000"}, {"SIZE", "500"}}});
    index.addRecord({2, 4, id + 5, {{"KEY", "w" + std::to_string(n)}, {"TITLE", t}, {"TYPE", "2"},
                                    {"URL", "https://example.com/" + std::to_string(n)}, {"BODY", t},
                                    {"TIME", "20080701120000"}, {"SIZE", "1000"}}});
    index.addRecord({1, 3, id + 6, {{"KEY", "/m/box\\" + std::to_string(n)}, {"TITLE", t}, {"TYPE", "0"},
                                    {"BODY", t}, {"SENDER", "kim###kim@example.com"},
                                    {"TIME", "20080801120000"}, {"SIZE", "1000"}}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = argc > 1 ? argv[1] : TQV_SOURCE_DIR;
  BenchPageServer server(source);
  if (!server.ok()) {
    fprintf(stderr, "results_page_bench: no templates under %s/html-src\n", source.c_str());
    return 1;
  }
  for (const char* s : {"I1", "I2", "I3", "I4", "I32", "I33", "I34", "I35", "I36"})
    setDword("SOFTWARE\\TQV\\Config\\Index", s, 1);
  fill(server.index());
  if (!server.start(4)) return 1;
  const int port = server.port();
  const std::string base = std::string("/run.run*?cgi_mode=0&cgi_target=1&ui_query=") + kWord + "&ui_category=";
  struct {
    const char* name;
    std::string path;
    std::vector<double> times;
    size_t length = 0;
  } pages[] = {{"all", base + "0", {}}, {"doc", base + "1", {}}};
  int status = 0;
  for (auto& p : pages) {
    if (!timePage(port, p.path, p.times, p.length) || p.length < 1000) {
      fprintf(stderr, "results_page_bench: the %s page changed or failed (%zu bytes)\n", p.name, p.length);
      status = 1;
    }
  }
  printf("results pages of %s over %d documents and %d items of every other category, %d requests each\n",
         source.c_str(), kDocuments, kOthers, kRequests);
  for (auto& p : pages) {
    printf("%s page: %zu bytes\n", p.name, p.length);
    printf("results_page_%s_p50_ms %.3f\n", p.name, percentile(p.times, 0.5));
    printf("results_page_%s_p99_ms %.3f\n", p.name, percentile(p.times, 0.99));
  }
  return status;
}
