// Rendering a results page from a compiled template against building the
// same page by hand in a std::string, the floor any template engine sits on.
//
// The page: a head with the query, then a table of 50 result rows with 10
// values each (link id, title, path, folder, type, size, date, author,
// snippet, score), every value escaped for HTML or for a URL as a results
// page must. Both sides read the values from the same page store (QCgi
// variables and a 50 x 10 array) that a request has filled, append into one
// reused output text, and call the same escaping functions; the builder
// knows the layout at compile time and does nothing else.
// - page_render: the template was compiled once (as the server caches it);
//   each iteration is one QCgi::runProgram: the run's name check, a new
//   machine, and every instruction.
// - string_builder: the hand-written code.
// The last lines printed are
//   page_render_per_s <pages per second>
//   page_render_vs_string <template rate / builder rate>
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <map>
#include <string>

#include "webserver/qsp-cgi.h"
#include "webserver/qsp-filter.h"
#include "webserver/qsp-parse.h"

namespace {

constexpr int kRows = 50;
constexpr int kCols = 10;

const char kTemplate[] =
    "<html><head><title><%= encodeHtml(@query) %> - TQV</title></head>\n<body>\n"
    "<p><%= @total %> results for <b><%= encodeHtml(@query) %></b></p>\n<table>\n"
    "<% i = 0; while (i < @rows.rows) %>"
    "<tr class=\"r<%= i % 2 %>\"><td><a href=\"/run.run?cgi_mode=3&id=<%= encodeUrl(@rows[i][0]) %>\">"
    "<%= encodeHtml(@rows[i][1]) %></a></td>"
    "<td><%= encodeHtml(@rows[i][2]) %></td><td><%= encodeHtml(@rows[i][3]) %></td>"
    "<td><%= encodeHtml(@rows[i][4]) %></td><td><%= encodeHtml(@rows[i][5]) %></td>"
    "<td><%= encodeHtml(@rows[i][6]) %></td><td><%= encodeHtml(@rows[i][7]) %></td>"
    "<td><%= encodeHtml(@rows[i][8]) %></td><td><%= @rows[i][9] %></td></tr>\n"
    "<% i++; end %></table>\n</body></html>\n";

struct Fixture {
  QCgi cgi;
  QspProgram prog;
  Fixture() {
    cgi.put("query", "report <2026>");
    cgi.put("total", (int32_t)kRows);
    cgi.declareArray("rows", kRows, kCols);
    for (int r = 0; r < kRows; r++) {
      std::string n = std::to_string(r);
      const std::string cells[kCols] = {
          "C:/docs/" + n + ".hwp",
          "Quarterly report " + n + " & summary",
          "/home/user/docs/2026/reports/q" + n + ".hwp",
          "/home/user/docs/2026/reports",
          "hwp",
          std::to_string(10240 + r * 37),
          "2026-12-" + std::to_string(10 + r % 18) + " 09:30",
          "Kim <kim@example.com>",
          "...the totals for \"" + n + "\" rose by 4% over the last quarter, while costs...",
          std::to_string(1000 - r * 7)};
      for (int c = 0; c < kCols; c++) cgi.putArray("rows", r, c, cells[c]);
    }
    QspDiag diag;
    if (qspCompile(kTemplate, prog, diag) != 0) abort();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The page as hand-written code builds it.
void buildByHand(const QCgi& cgi, std::string& out) {
  const std::string& query = cgi.variables().at("query").text;
  const VMArrayData& rows = cgi.arrays().at("rows");
  out += "<html><head><title>";
  encodeHtmlTo(out, query);
  out += " - TQV</title></head>\n<body>\n<p>";
  out += cgi.variables().at("total").text;
  out += " results for <b>";
  encodeHtmlTo(out, query);
  out += "</b></p>\n<table>\n";
  for (int i = 0; i < rows.rows(); i++) {
    out += "<tr class=\"r";
    out += i % 2 ? '1' : '0';
    out += "\"><td><a href=\"/run.run?cgi_mode=3&id=";
    encodeUrlTo(out, *rows.cell(i, 0));
    out += "\">";
    encodeHtmlTo(out, *rows.cell(i, 1));
    out += "</a></td>";
    for (int c = 2; c <= 8; c++) {
      out += "<td>";
      encodeHtmlTo(out, *rows.cell(i, c));
      out += "</td>";
    }
    out += "<td>";
    out += *rows.cell(i, 9);
    out += "</td></tr>\n";
  }
  out += "</table>\n</body></html>\n";
}

void BM_page_render(benchmark::State& state) {
  Fixture& f = fixture();
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (!f.cgi.runProgram(f.prog, &out)) {
      state.SkipWithError("render failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_string_builder(benchmark::State& state) {
  Fixture& f = fixture();
  std::string out;
  for (auto _ : state) {
    out.clear();
    buildByHand(f.cgi, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_page_render);
BENCHMARK(BM_string_builder);

class RateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& reported) override {
    for (const Run& r : reported) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration)
        rates[r.run_name.str()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(reported);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Both sides must build the same page, or the comparison means nothing.
  Fixture& f = fixture();
  std::string a, b;
  if (!f.cgi.runProgram(f.prog, &a)) return 1;
  buildByHand(f.cgi, b);
  if (a != b) {
    fprintf(stderr, "page_render_bench: the two pages differ\n%s\n----\n%s\n", a.c_str(), b.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double ours = reporter.rates["BM_page_render"];
  double floor = reporter.rates["BM_string_builder"];
  fflush(stdout);
  printf("page_render_per_s %.0f\n", ours);
  printf("page_render_vs_string %.2f\n", floor > 0 ? ours / floor : 0.0);
  return 0;
}
