// A client process for the two-process test: reads the port and the pass
// phrase from this user's settings (HWZS_Initialize), runs the results
// page through hwzs and writes its transcript to standard output. Built
// twice: against libhwzs.so (a handle keeps its connection), and against
// the same code linked in with kept connections off (one connection a
// call). Exit 0 when the transcript was written.
#include <stdio.h>

#include "indexer-client/hwzs.h"
#include "tests/hwzs-engine/hwzs-page.h"
#ifdef HWZS_PAGE_ONE_SHOT
#include "indexer-client/hwzs-frame.h"
#endif

namespace {

struct ViaSocket {
  using Handle = HwzsHandle;
  static int CreateHandle(char* e, Handle** h) { return HWZS_CreateHandle(e, h); }
  static int DestroyHandle(char* e, Handle* h) { return HWZS_DestroyHandle(e, h); }
  static int UnsetHighlightScheme(char* e, Handle* h, int v, int t) { return HWZS_UnsetHighlightScheme(e, h, v, t); }
  static int SetHighlightSchemeKeyword(char* e, Handle* h, int v, int t, const char* w, const char* s,
                                       const char* x) {
    return HWZS_SetHighlightSchemeKeyword(e, h, v, t, w, s, x);
  }
  static int SetHighlightSchemeField(char* e, Handle* h, int v, int t, const char* f, const int* sizes) {
    return HWZS_SetHighlightSchemeField(e, h, v, t, f, sizes);
  }
  static int SubmitQuery2(char* e, Handle* h, int* ids, unsigned* ranks, int* filled, int* total, char* terms,
                          int capacity, const char* words) {
    return HWZS_SubmitQuery2(e, h, 0, 0, ids, ranks, filled, total, terms, capacity, 0, 20, 0, 0, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, words, nullptr);
  }
  static int GetByID(char* e, Handle* h, int id, const char* f, const char** v, int* l) {
    return HWZS_GetByID(e, h, 0, 0, id, f, v, l);
  }
  static int GetByKey(char* e, Handle* h, const char* k, const char* f, const char** v, int* l) {
    return HWZS_GetByKey(e, h, 0, 0, k, f, v, l);
  }
  static int GetFieldColumnByIDs(char* e, Handle* h, int n, const int* ids, const char* f, const char** v) {
    return HWZS_GetFieldColumnByIDs(e, h, 0, 0, n, ids, f, v);
  }
  static int GetItemCount(char* e, Handle* h, int* n) { return HWZS_GetItemCount(e, h, 0, 0, n); }
  static int GetLabelList(char* e, Handle* h, int* n, const char*** a, const char*** b, const char*** c) {
    return HWZS_GetLabelList(e, h, n, a, b, c);
  }
  static int GetLabelByLabelNO(char* e, Handle* h, int no, const char** a, const char** b, const char** c) {
    return HWZS_GetLabelByLabelNO(e, h, no, a, b, c);
  }
  static int LabelItemByID(char* e, Handle* h, int id, const char* label, int flag) {
    return HWZS_LabelItemByID(e, h, 0, 0, id, label, static_cast<unsigned char>(flag));
  }
};

}  // namespace

int main() {
  char err[HWZ_ERRBUF_SIZE] = "";
  if (HWZS_Initialize(err, "") != 0) {
    fprintf(stderr, "HWZS_Initialize: %s\n", err);
    return 1;
  }
#ifdef HWZS_PAGE_ONE_SHOT
  hwzs::setKeepConnections(false);
#endif
  std::string text = hwzspage::transcript<ViaSocket>();
  fwrite(text.data(), 1, text.size(), stdout);
  HWZS_Finalize(err);
  return fflush(stdout) == 0 ? 0 : 1;
}
