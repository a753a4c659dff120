// Any bytes as the shared search server's answer: read into the answer
// tree. Checked: every text and list stays within the reader's bounds, and
// decoding the character references never lengthens a text (so a text
// read within its bound stays within it).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "websupport/ws-answer.h"

#define CHECK(c) \
  do {           \
    if (!(c)) abort(); \
  } while (0)

namespace {

void checkItems(const std::vector<ProxyItem>& items) {
  CHECK(items.size() <= ANSWER_LIST_MAX);
  for (const ProxyItem& it : items) {
    for (const std::string* t : {&it.Key, &it.Path, &it.FileName, &it.Summary, &it.Label, &it.MultiMediaMeta,
                                 &it.MailTitle, &it.Sender, &it.AttachList})
      CHECK(t->size() <= ANSWER_TEXT_MAX);
  }
}

void checkCategory(const CategoryResult* c) {
  if (c == nullptr) return;
  checkItems(c->Items);
  CHECK(c->ExtItems.size() <= ANSWER_LIST_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string decoded = text;
  DecodeAnswerReferences(&decoded);
  CHECK(decoded.size() <= text.size());
  ProxyResponseReader reader;
  ProxyResponseTree* tree = nullptr;
  char errbuf[WS_ERRBUF_SIZE] = "";
  int code = 0;
  reader.parse(errbuf, text.data(), static_cast<int>(text.size()), &code, &tree);
  if (tree != nullptr) {
    checkCategory(tree->docResult.get());
    checkCategory(tree->imageResult.get());
    checkCategory(tree->musicResult.get());
    checkCategory(tree->videoResult.get());
    checkCategory(tree->etcResult.get());
    if (tree->emailResult) {
      checkItems(tree->emailResult->MailItems);
      checkItems(tree->emailResult->AttachItems);
    }
  }
  reader.freeTree(tree);
  return 0;
}
