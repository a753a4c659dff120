// The text of a PDF through the filter client and TQV-F against poppler's
// own pdftotext on the same file: the whole road a document takes, the
// PING, the request, the worker's start and the conversion included, since
// that is what the indexing engine waits for.
//
// The file: debian-faq.ko.pdf from the debian-faq-ko package. The daemon
// is started once before the runs (as the engine keeps it); then ten runs
// of each, side by side, and the medians compared. The last lines printed
// are
//   filter_pdf_ms <median of ours>
//   pdftotext_ms <median of pdftotext>
//   filter_pdf_vs_pdftotext <pdftotext time / ours>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_spawn.h"
#include "indexer/txf-client.h"

namespace {

constexpr int kRuns = 10;
const char kPdf[] = "/usr/share/doc/debian/FAQ/debian-faq.ko.pdf.gz";

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool gunzip_to(const char* from, const std::string& to) {
  gzFile in = gzopen(from, "rb");
  if (in == nullptr) return false;
  FILE* out = fopen(to.c_str(), "wb");
  char buf[65536];
  int n;
  while ((n = gzread(in, buf, sizeof buf)) > 0) fwrite(buf, 1, static_cast<size_t>(n), out);
  gzclose(in);
  fclose(out);
  return true;
}

double pdftotext(const std::string& path) {
  char* argv[] = {const_cast<char*>("pdftotext"), const_cast<char*>(path.c_str()), const_cast<char*>("-"), nullptr};
  double start = now_ms();
  pid_t pid = -1;
  if (bench_spawn_quiet(&pid, "pdftotext", argv, {1}) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return now_ms() - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  char dir[] = "/tmp/tqv-filter-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  setenv("XDG_RUNTIME_DIR", dir, 1);
  std::string pdf = std::string(dir) + "/debian-faq.ko.pdf";
  if (!gunzip_to(kPdf, pdf)) {
    fprintf(stderr, "filter_pdf_vs_pdftotext: %s is missing (package debian-faq-ko)\n", kPdf);
    return 1;
  }
  char err[TXF_ERRBUF_SIZE];
  TxfHandle* h = nullptr;
  TXF_CreateHandle(err, &h);
  TXF_SetModuleName(err, h, TQVF_PROGRAM);
  TXF_SetModulePort(err, h, 4900);
  TXF_SetDaemonIdleTime(err, h, 60);
  char* text = nullptr;
  int n = 0;
  if (TXF_GetBodyFromFile(err, h, &text, &n, pdf.c_str(), 0, 0) != 0) {
    fprintf(stderr, "filter_pdf_vs_pdftotext: %s\n", err);
    return 1;
  }
  std::vector<double> ours, theirs;
  for (int i = 0; i < kRuns; i++) {
    double start = now_ms();
    TXF_GetBodyFromFile(err, h, &text, &n, pdf.c_str(), 0, 0);
    ours.push_back(now_ms() - start);
    theirs.push_back(pdftotext(pdf));
  }
  TXF_DestroyHandle(err, h);
  unlink(pdf.c_str());
  rmdir((std::string(dir) + "/tqv").c_str());
  rmdir(dir);
  double a = median(ours), b = median(theirs);
  printf("filter_pdf_ms %.2f\n", a);
  printf("pdftotext_ms %.2f\n", b);
  printf("filter_pdf_vs_pdftotext %.2f\n", a > 0 ? b / a : 0.0);
  return 0;
}
