// The XML search's answer: one ProxyResponse of six categories and 100
// items (Korean titles and summaries in the page code page, keys in UTF-8
// with Korean names, texts holding "&", "<", ">" and "]]>", CDATA
// sections, obscured keys and addresses) written by our XmlDocument
// against libxml2's xmlTextWriter into memory, its best ordinary way of
// writing a document without building a tree.
//
// What each side does, from the same hits (texts in CP949, keys of file
// system bytes), which both leave in place:
// - ours builds the answer's tree: the hits' texts as views with their
//   sources, the addresses in pieces (a shared head, the key as a view
//   written obscured, a copied tail), numbers copied; then writes it in
//   one walk into a block grown 4 KB at a time by realloc and cut to the
//   text at the end, converting and escaping every text as it goes. Its
//   result is that block, as the server sends it.
// - libxml2 writes the same elements in the same order with
//   xmlTextWriter into an xmlBuffer, converting each item's texts with the
//   same converters just before it writes them, two blanks a level as
//   ours. Its result is the buffer's text, detached (no copy: its best
//   form); the copied form (the text copied out into a string, as the
//   earlier figure took it) is measured beside it.
// Both answers are read back with libxml2 and must give the same texts;
// the bytes differ only by the blanks of the root's level (ours puts the
// root element one level in).
//
// Speed: each side writes kDocuments documents a pass, best of kPasses,
// the two sides' passes taken in turn so that a busy moment of the
// machine falls on both; the "writer" run does the same from texts
// converted beforehand (the writers alone). Heap: the peak of one
// document above what was live before it, counted by this program's own
// malloc (every allocation of either side goes through it; a block that
// realloc moves by a copy counts twice for the moment of the copy), the
// median of kLayouts heap layouts with the least and the most beside it.
// Each side's heap is measured in fresh processes of this program
// (kHeapProcesses each, the sides taken in turn), so that both start from
// the same allocator state: the same hits made, one document written to
// make the converters and the parser state, nothing of the speed runs or
// of the other side left in the heap. The figure is the median of the
// processes' medians; the range of those medians is printed beside it.
//
// The last lines printed are
//   xml_answer_docs_per_s <ours, converted>
//   libxml2_writer_docs_per_s <libxml2's, converted>
//   xml_answer_vs_libxml2 <ours / libxml2's, converted>   (goal at least 1.0)
//   xml_writer_vs_libxml2 <the same, texts converted beforehand>
//   xml_answer_peak_heap_kb, libxml2_writer_peak_heap_kb,
//   libxml2_writer_copied_peak_heap_kb,
//   libxml2_writer_in_place_peak_heap_kb (its moves by realloc not counted:
//   its floor, every growth in place)
//   xml_answer_heap_vs_libxml2 <ours / libxml2's detached>   (goal at most 1.0)
//   xml_answer_heap_vs_libxml2_copied <ours / libxml2's copied out>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <malloc.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iconv.h>
#include <string>
#include <vector>

#include "webserver/pages/page-links.h"
#include "webserver/pages/search-executor.h"
#include "webserver/pages/xml-address.h"
#include "webserver/pages/xml-document.h"
#include "webserver/pages/xml-text.h"
#include "tests/pages/xml-answer-sample.h"

// The heap of this process, counted: live bytes and their peak.
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
// Off: a block realloc moves counts once (as if every growth were in
// place), the floor of a side that grows its buffer.
bool g_countMoves = true;
void counted(void* p) {
  if (p == nullptr) return;
  long long now = g_live += (long long)malloc_usable_size(p);
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void released(void* p) {
  if (p != nullptr) g_live -= (long long)malloc_usable_size(p);
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  counted(p);
  return p;
}
void free(void* p) {
  released(p);
  __libc_free(p);
}
void* calloc(size_t n, size_t m) {
  void* p = __libc_calloc(n, m);
  counted(p);
  return p;
}
// glibc marks a block it mapped on its own (a large one) in the size word
// before it; such a block grows by remapping its pages, never by a copy.
bool mappedBlock(void* p) { return (((const size_t*)p)[-1] & 2) != 0; }

// A block that moves by a copy is counted twice for the moment of the
// copy: the old one is freed only after the new one holds the bytes.
void* realloc(void* p, size_t n) {
  const long long before = p != nullptr ? (long long)malloc_usable_size(p) : 0;
  const bool remapped = p != nullptr && mappedBlock(p);
  void* q = __libc_realloc(p, n);
  if (q == nullptr) {
    if (n == 0) g_live -= before;
    return q;
  }
  if (q != p && !remapped && g_countMoves) {
    counted(q);
    g_live -= before;
  } else {
    g_live -= before;
    counted(q);
  }
  return q;
}
void* memalign(size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  counted(p);
  return p;
}
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
  *out = memalign(a, n);
  return *out != nullptr ? 0 : 12;
}
}

namespace {

using xml_sample::Hit;
using xml_sample::kCategories;
using xml_sample::kItems;
using xml_sample::kOrigin;
using xml_sample::kQuery;
using xml_sample::makeHits;
using xml_sample::Category;

constexpr int kDocuments = 400;
constexpr int kPasses = 9;

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The texts of one item, in element order, each with its form.
struct Field {
  const char* name;
  std::string text;
  bool cdata;
};

std::vector<Field> fieldsOf(const Hit& h, bool convert, const std::string& query) {
  auto page = [&](const std::string& t) { return convert ? xmlPageText(t) : t; };
  auto key = [&](const std::string& t) { return convert ? xmlKeyText(t) : t; };
  const std::string ext = page(h.ext);
  return {{"RowID", std::to_string(h.id), false},
          {"Key", key(h.key), true},
          {"Path", key(h.key), true},
          {"EncPath", obscured(h.key), false},
          {"FileOpenURL", fileOpenAddress(kOrigin, h.key, h.ext), true},
          {"FolderOpenURL", folderOpenAddress(kOrigin, h.key), true},
          {"PreviewOpenURL", previewAddress(kOrigin, 1, query, h.id), true},
          {"FileName", page(h.title), true},
          {"DateTime", page(h.time), false},
          {"Size", page(h.size), false},
          {"Extension", ext, false},
          {"Icon", ext, false},
          {"Summary", page(h.body), true},
          {"Label", page(h.label), false}};
}

// The hits with their texts already converted (the "writer" run).
std::vector<Hit> converted(const std::vector<Hit>& hits) {
  std::vector<Hit> out = hits;
  for (Hit& h : out) {
    h.key = xmlKeyText(h.key);
    h.title = xmlPageText(h.title);
    h.body = xmlPageText(h.body);
    h.label = xmlPageText(h.label);
  }
  return out;
}

// One side's answer as it stays in memory.
struct Answer {
  std::string kept;
  XmlText written;
  xmlChar* detached = nullptr;
  size_t size = 0;
  Answer() = default;
  Answer(std::string s) : kept(std::move(s)) {}
  Answer(XmlText t) : written(std::move(t)) {}
  Answer(Answer&& o) noexcept
      : kept(std::move(o.kept)), written(std::move(o.written)), detached(o.detached), size(o.size) {
    o.detached = nullptr;
  }
  Answer& operator=(Answer&&) = delete;
  ~Answer() { xmlFree(detached); }
  std::string text() const {
    if (detached) return std::string((const char*)detached, size);
    if (!written.empty()) return std::string(written.data(), written.size());
    return kept;
  }
  size_t bytes() const { return detached ? size : !written.empty() ? written.size() : kept.size(); }
};

// Its answer as the server sends it: the one-walk text.
Answer ours(const std::vector<Hit>& hits, bool convert) {
  XmlDocument d;
  if (xml_sample::buildAnswer(d, hits, convert) == nullptr) abort();
  return d.writeText();
}

// Its answer detached from its buffer (its best form: no copy), or copied
// out of it into a string (as ours returns one).
Answer theirs(const std::vector<Hit>& hits, bool convert, bool copied = false) {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
  xmlTextWriterSetIndent(w, 1);
  // Two blanks a level, as ours (ours puts the root element one level in).
  xmlTextWriterSetIndentString(w, BAD_CAST "  ");
  xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
  xmlTextWriterStartElement(w, BAD_CAST "ProxyResponse");
  xmlTextWriterStartElement(w, BAD_CAST "ResponseInfo");
  xmlTextWriterWriteElement(w, BAD_CAST "ReturnCode", BAD_CAST "0");
  xmlTextWriterWriteElement(w, BAD_CAST "ReturnMessage", BAD_CAST "ACCESS_ADMITTED");
  xmlTextWriterWriteElement(w, BAD_CAST "TotalCount", BAD_CAST std::to_string(kItems).c_str());
  xmlTextWriterWriteElement(w, BAD_CAST "HighlightKeyWord", BAD_CAST "보고서");
  xmlTextWriterEndElement(w);
  size_t at = 0;
  for (const Category& c : kCategories) {
    xmlTextWriterStartElement(w, BAD_CAST c.result);
    xmlTextWriterWriteElement(w, BAD_CAST "TotalCount", BAD_CAST std::to_string(c.items).c_str());
    for (int i = 0; i < c.items; i++, at++) {
      xmlTextWriterStartElement(w, BAD_CAST c.item);
      for (const Field& f : fieldsOf(hits[at], convert, kQuery)) {
        xmlTextWriterStartElement(w, BAD_CAST f.name);
        if (f.cdata) {
          // libxml2 refuses a section holding "]]>": the same stand-in.
          std::string t = f.text;
          for (size_t p; (p = t.find("]]>")) != std::string::npos;) t.replace(p, 3, "]]&#62;");
          xmlTextWriterWriteCDATA(w, BAD_CAST t.c_str());
        } else {
          xmlTextWriterWriteString(w, BAD_CAST f.text.c_str());
        }
        xmlTextWriterEndElement(w);
      }
      xmlTextWriterStartElement(w, BAD_CAST "SharedID");
      xmlTextWriterEndElement(w);
      xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndElement(w);
  }
  xmlTextWriterEndDocument(w);
  xmlFreeTextWriter(w);
  Answer out;
  if (!copied) {
    out.size = (size_t)xmlBufferLength(buffer);
    out.detached = xmlBufferDetach(buffer);
  } else {
    out.kept.assign((const char*)xmlBufferContent(buffer), (size_t)xmlBufferLength(buffer));
  }
  xmlBufferFree(buffer);
  return out;
}

// libxml2's own tree of the same answer (its names in a dictionary, as
// its parser keeps them; its texts copied in, each item's converted just
// before it is added), dumped with two blanks a level. The tree against
// ours, beside the figure against its writer.
Answer theirsTree(const std::vector<Hit>& hits) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  doc->dict = xmlDictCreate();
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "ProxyResponse", nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNodePtr info = xmlNewChild(root, nullptr, BAD_CAST "ResponseInfo", nullptr);
  xmlNewTextChild(info, nullptr, BAD_CAST "ReturnCode", BAD_CAST "0");
  xmlNewTextChild(info, nullptr, BAD_CAST "ReturnMessage", BAD_CAST "ACCESS_ADMITTED");
  xmlNewTextChild(info, nullptr, BAD_CAST "TotalCount", BAD_CAST std::to_string(kItems).c_str());
  xmlNewTextChild(info, nullptr, BAD_CAST "HighlightKeyWord", BAD_CAST "보고서");
  size_t at = 0;
  for (const Category& c : kCategories) {
    xmlNodePtr result = xmlNewChild(root, nullptr, BAD_CAST c.result, nullptr);
    xmlNewTextChild(result, nullptr, BAD_CAST "TotalCount", BAD_CAST std::to_string(c.items).c_str());
    for (int i = 0; i < c.items; i++, at++) {
      xmlNodePtr item = xmlNewChild(result, nullptr, BAD_CAST c.item, nullptr);
      for (const Field& f : fieldsOf(hits[at], true, kQuery)) {
        if (f.cdata) {
          std::string t = f.text;
          for (size_t p; (p = t.find("]]>")) != std::string::npos;) t.replace(p, 3, "]]&#62;");
          xmlNodePtr e = xmlNewChild(item, nullptr, BAD_CAST f.name, nullptr);
          xmlAddChild(e, xmlNewCDataBlock(doc, BAD_CAST t.data(), (int)t.size()));
        } else {
          xmlNewTextChild(item, nullptr, BAD_CAST f.name, BAD_CAST f.text.c_str());
        }
      }
      xmlNewChild(item, nullptr, BAD_CAST "SharedID", nullptr);
    }
  }
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &text, &size, "UTF-8", 1);
  xmlFreeDoc(doc);
  Answer out;
  out.detached = text;
  out.size = (size_t)size;
  return out;
}

// Every item's texts as libxml2 reads the answer.
std::vector<std::string> itemTexts(const std::string& xml) {
  std::vector<std::string> out;
  xmlDocPtr doc = xmlReadMemory(xml.data(), (int)xml.size(), "a.xml", nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return out;
  for (xmlNodePtr r = xmlDocGetRootElement(doc)->children; r; r = r->next)
    for (xmlNodePtr item = r->children; item; item = item->next)
      for (xmlNodePtr f = item->children; f; f = f->next)
        if (f->type == XML_ELEMENT_NODE) {
          xmlChar* t = xmlNodeGetContent(f);
          out.push_back(std::string((const char*)f->name) + "=" + (t ? (const char*)t : ""));
          xmlFree(t);
        }
  xmlFreeDoc(doc);
  return out;
}

// Documents a second of each side, best of kPasses, their passes in turn.
template <typename A, typename B>
void docsPerSecond(A a, B b, double* perSecondA, double* perSecondB) {
  double bestA = 1e300, bestB = 1e300;
  for (int p = 0; p < kPasses; p++) {
    for (int side = 0; side < 2; side++) {
      const double t0 = nowMs();
      size_t bytes = 0;
      for (int i = 0; i < kDocuments; i++) bytes += side == 0 ? a().bytes() : b().bytes();
      double& best = side == 0 ? bestA : bestB;
      best = std::min(best, nowMs() - t0);
      if (bytes == 0) abort();
    }
  }
  *perSecondA = kDocuments / (bestA / 1000.0);
  *perSecondB = kDocuments / (bestB / 1000.0);
}

// The peak of one document above what was live before it, as the median
// of kLayouts heaps: whether a growing buffer can grow in place depends on
// what lies after it, so each run first leaves a block of another size
// live (the same sizes for both sides).
constexpr int kLayouts = 16;
constexpr size_t kLayoutStep = 4096;

struct Peaks {
  double median, least, most;
};

template <typename Write>
Peaks peakHeapKb(Write write) {
  write();  // converters and parser state made once, as a running server has them
  std::vector<double> kb;
  for (int k = 0; k < kLayouts; k++) {
    void* spacer = malloc(64 + (size_t)k * kLayoutStep);
    const long long base = g_live.load();
    g_peak = base;
    {
      Answer out = write();
    }
    kb.push_back((double)(g_peak.load() - base) / 1024.0);
    free(spacer);
  }
  std::sort(kb.begin(), kb.end());
  return {kb[kLayouts / 2], kb.front(), kb.back()};
}

// The heap measures, each run in a fresh process ("--heap <name>"), which
// prints "<median> <least> <most>".
constexpr int kHeapProcesses = 5;
const char* const kHeapSides[] = {"ours", "libxml2", "libxml2-copied", "libxml2-in-place", "libxml2-tree"};

int heapChild(const char* side) {
  xmlInitParser();
  const std::vector<Hit> hits = makeHits();
  Peaks p{};
  if (strcmp(side, "ours") == 0) p = peakHeapKb([&] { return ours(hits, true); });
  else if (strcmp(side, "libxml2") == 0) p = peakHeapKb([&] { return theirs(hits, true); });
  else if (strcmp(side, "libxml2-tree") == 0) p = peakHeapKb([&] { return theirsTree(hits); });
  else if (strcmp(side, "libxml2-copied") == 0) p = peakHeapKb([&] { return theirs(hits, true, true); });
  else if (strcmp(side, "libxml2-in-place") == 0) {
    g_countMoves = false;
    p = peakHeapKb([&] { return theirs(hits, true); });
  } else {
    return 2;
  }
  printf("%.1f %.1f %.1f\n", p.median, p.least, p.most);
  return 0;
}

// One side's measure in a fresh process of this program.
Peaks heapInFreshProcess(const char* side) {
  int out[2];
  if (pipe(out) != 0) abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char self[] = "/proc/self/exe", flag[] = "--heap";
  std::string name = side;
  char* argv[] = {self, flag, name.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) abort();
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Peaks p{};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || sscanf(text.c_str(), "%lf %lf %lf", &p.median, &p.least, &p.most) != 3) {
    fprintf(stderr, "the heap measure of %s failed\n", side);
    exit(1);
  }
  return p;
}

// Each side's median over kHeapProcesses fresh processes, and the range
// of the processes' medians.
std::vector<Peaks> heapOfFreshProcesses() {
  const size_t sides = sizeof kHeapSides / sizeof kHeapSides[0];
  std::vector<std::vector<double>> medians(sides);
  for (int k = 0; k < kHeapProcesses; k++)
    for (size_t i = 0; i < sides; i++) medians[i].push_back(heapInFreshProcess(kHeapSides[i]).median);
  std::vector<Peaks> out;
  for (std::vector<double>& m : medians) {
    std::sort(m.begin(), m.end());
    out.push_back({m[m.size() / 2], m.front(), m.back()});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--heap") == 0) return heapChild(argv[2]);
  xmlInitParser();
  const std::vector<Hit> hits = makeHits();
  const std::vector<Hit> ready = converted(hits);
  const std::string a = ours(hits, true).text(), b = theirs(hits, true).text();
  const std::vector<std::string> ta = itemTexts(a), tb = itemTexts(b);
  if (ta.empty() || ta != tb || itemTexts(ours(ready, false).text()) != ta || itemTexts(theirsTree(hits).text()) != ta) {
    fprintf(stderr, "the two answers differ (%zu and %zu texts)\n", ta.size(), tb.size());
    return 1;
  }
  printf("answer_bytes %zu\nlibxml2_answer_bytes %zu\nitem_texts %zu\n", a.size(), b.size(), ta.size());
  double oursConverted = 0, theirsConverted = 0, oursWriter = 0, theirsWriter = 0;
  docsPerSecond([&] { return ours(hits, true); }, [&] { return theirs(hits, true); }, &oursConverted, &theirsConverted);
  docsPerSecond([&] { return ours(ready, false); }, [&] { return theirs(ready, false); }, &oursWriter, &theirsWriter);
  const std::vector<Peaks> heaps = heapOfFreshProcesses();
  const Peaks oursPeaks = heaps[0], theirsPeaks = heaps[1], copiedPeaks = heaps[2], inPlacePeaks = heaps[3], treePeaks = heaps[4];
  printf("heap_processes_per_side %d\n", kHeapProcesses);
  printf("libxml2_writer_in_place_peak_heap_kb %.1f\n", inPlacePeaks.median);
  const double oursHeap = oursPeaks.median, theirsHeap = theirsPeaks.median, theirsCopiedHeap = copiedPeaks.median;
  printf("xml_answer_peak_heap_kb_range %.1f-%.1f\n", oursPeaks.least, oursPeaks.most);
  printf("libxml2_writer_peak_heap_kb_range %.1f-%.1f\n", theirsPeaks.least, theirsPeaks.most);
  printf("libxml2_writer_copied_peak_heap_kb_range %.1f-%.1f\n", copiedPeaks.least, copiedPeaks.most);
  printf("xml_answer_docs_per_s %.0f\n", oursConverted);
  printf("libxml2_writer_docs_per_s %.0f\n", theirsConverted);
  printf("xml_writer_docs_per_s %.0f\n", oursWriter);
  printf("libxml2_writer_only_docs_per_s %.0f\n", theirsWriter);
  printf("xml_answer_peak_heap_kb %.1f\n", oursHeap);
  printf("libxml2_writer_peak_heap_kb %.1f\n", theirsHeap);
  printf("libxml2_writer_copied_peak_heap_kb %.1f\n", theirsCopiedHeap);
  printf("xml_answer_vs_libxml2 %.2f\n", oursConverted / theirsConverted);
  printf("xml_writer_vs_libxml2 %.2f\n", oursWriter / theirsWriter);
  printf("libxml2_tree_peak_heap_kb %.1f (%.1f-%.1f)\n", treePeaks.median, treePeaks.least, treePeaks.most);
  printf("xml_answer_heap_vs_libxml2_tree %.2f\n", oursHeap / treePeaks.median);
  printf("xml_answer_heap_vs_libxml2 %.2f\n", oursHeap / theirsHeap);
  printf("xml_answer_heap_vs_libxml2_copied %.2f\n", oursHeap / theirsCopiedHeap);
  return 0;
}
