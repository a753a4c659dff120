// The index client of a build without the indexing socket client.
#include "webserver/pages/index-client.h"

#include <stdio.h>

namespace {

// Each pure virtual call of IndexClient is answered here by fail(), so results passed by pointer
// stay as the caller set them: a handle that starts as INDEX_NO_HANDLE keeps that value. The calls
// with a default body are inherited: countFieldGroups stops at getItemCount and returns its
// failure, while getByIDs stores the text in each item's failure.
class UnavailableIndexClient : public IndexClient {
  // Accepts a null buffer; any other must hold INDEX_ERRBUF_SIZE bytes, the bound given to
  // snprintf.
  static int fail(char* errbuf) {
    if (errbuf) snprintf(errbuf, INDEX_ERRBUF_SIZE, "indexing engine not available");
    return 1;
  }

 public:
  int createHandle(char* e, IndexHandle*) override { return fail(e); }
  int destroyHandle(char* e, IndexHandle) override { return fail(e); }
  int submitQuery(char* e, IndexHandle, int, int, int, int, const std::string&,
                  const std::string&, IndexHits*) override {
    return fail(e);
  }
  int submitQuery2(char* e, IndexHandle, const IndexQuery2&, IndexHits*) override { return fail(e); }
  int getByID(char* e, IndexHandle, int, int, int32_t, const std::string&,
              ItemFieldValues*) override {
    return fail(e);
  }
  int getByKey(char* e, IndexHandle, int, int, const std::string&, const std::string&,
               ItemFieldValues*) override {
    return fail(e);
  }
  int getFieldColumnByIDs(char* e, IndexHandle, int, int, const std::vector<int32_t>&,
                          const std::string&, std::vector<std::string>*) override {
    return fail(e);
  }
  int getItemCount(char* e, IndexHandle, int, int, int32_t*) override { return fail(e); }
  int setHighlightSchemeField(char* e, IndexHandle, int, const std::string&,
                              const std::vector<int32_t>&) override {
    return fail(e);
  }
  int setHighlightSchemeKeyword(char* e, IndexHandle, int, const std::string&, const std::string&,
                                const std::string&) override {
    return fail(e);
  }
  int unsetHighlightScheme(char* e, IndexHandle, int) override { return fail(e); }
  int saveItemAsFileByKey(char* e, IndexHandle, int, int, const std::string&,
                          const std::string&) override {
    return fail(e);
  }
};

}  // namespace

IndexClient& unavailableIndexClient() {
  // Built on the first call, which C++ makes thread-safe, and then shared by all callers. It has
  // no fields, so concurrent use needs no lock.
  static UnavailableIndexClient client;
  return client;
}
