// Any bytes through the indexing engine's in-process readers of outside
// text (the first byte picks one, the second is a size where one is
// wanted): the base64 decoder of thumbnails, both tokenizers, the link
// resolver of web pages, the date pattern reader, the packet field reader
// of the indexing protocol and the statement script splitter (over an
// engine that only records). Every area handed to them is a heap block of
// exactly the size they are told, so a write or read past it is caught.
// Checked: outputs stay within their stated sizes, bounds hold, a resolved
// folder ends in '/', and every statement handed to the engine ends in ';'.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/iz-date.h"
#include "indexer/iz-log.h"
#include "indexer/iz-packet.h"
#include "indexer/iz-text.h"
#include "indexer/iz-url.h"
#include "indexer/ts-engine.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"

namespace {

int recordingQuery(char*, T_VRXC_LINK*, const char* tag, char* volume, const char* text, VRXC_QUERY_CALLBACK callback,
                   void* user) {
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] != ';' || strnlen(volume, 512) >= 512) abort();
  int more = 0;
  callback(tag, volume, text, static_cast<int>(n), &more, user);
  return 0;
}

void base64(const std::string& in, int outSize) {
  char err[HWZI_ERRBUF_SIZE];
  std::vector<char> out(static_cast<size_t>(outSize > 0 ? outSize : 1));
  char* begin = nullptr;
  unsigned length = 0;
  if (base64Decode(err, out.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()),
                   &begin, outSize, &length) == 0 &&
      (begin != out.data() || length > static_cast<unsigned>(outSize)))
    abort();
}

void tokenize(const std::string& in) {
  size_t cut = in.find('\n');
  std::string delimiters = in.substr(0, cut == std::string::npos ? 0 : cut);
  std::string text = cut == std::string::npos ? in : in.substr(cut + 1);
  StaticTokenizer* fixed = new StaticTokenizer;
  fixed->Tokenize(delimiters.c_str(), text.c_str());
  if (fixed->Count() > StaticTokenizer::kMaxTokens) abort();
  std::vector<char> token(text.size() + 1);
  int seen = 0;
  for (int r = fixed->First(token.data()); r == 0; r = fixed->Next(token.data())) {
    if (strlen(token.data()) > text.size()) abort();
    ++seen;
  }
  if (seen != fixed->Count()) abort();
  delete fixed;
  Tokenizer growing;
  growing.Tokenize(delimiters.c_str(), text.c_str());
  growing.Rewind();
  std::string t;
  int count = 0;
  while (growing.Next(t) == 0) {
    if (t.empty()) abort();
    ++count;
  }
  if (count != growing.Count()) abort();
  isBlankText(text.c_str());
}

void url(const std::string& in) {
  size_t cut = in.find('\n');
  std::string base = getUrlFolder(in.substr(0, cut));
  if (base.empty() || base.back() != '/') abort();
  resolveUrl(base, cut == std::string::npos ? "" : in.substr(cut + 1));
}

void date(const std::string& in) {
  size_t cut = in.find('\n');
  int v[6];
  parseDateByPattern(in.substr(0, cut).c_str(), cut == std::string::npos ? "" : in.c_str() + cut + 1, &v[0], &v[1],
                     &v[2], &v[3], &v[4], &v[5]);
}

void packet(const std::string& in) {
  std::vector<char> area(in.begin(), in.end());
  PacketBuffer p;
  p.Attach(area.data(), static_cast<int>(area.size()));
  std::vector<char> out(area.size() + 1);
  std::string text;
  for (int field = 0; field < 64; ++field) {
    int32_t length = 0;
    int before = p.Position();
    if (p.GetInt32(&length) != 0) break;
    int r = field % 2 ? p.GetString(static_cast<unsigned>(length), text)
                      : p.GetRaw(static_cast<unsigned>(length), out.data());
    if (r != 0 && p.Position() != before + 4) abort();
    if (p.Position() < 0 || p.Position() > static_cast<int>(area.size())) abort();
    if (r != 0) break;
  }
}

void script(const std::string& in, bool withOutput) {
  const size_t capacity = TS_SCRIPT_OUTPUT_SIZE;
  std::vector<char> output(capacity + 1, '\x7f');
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  TS_RunScript(err, withOutput ? output.data() : nullptr, in.c_str());
  if (output[capacity] != '\x7f') abort();
  if (withOutput && strnlen(output.data(), capacity) >= capacity) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TsEngineCalls calls = [] {
    TsEngineCalls c = tsEngine();
    c.query = recordingQuery;
    return c;
  }();
  if (size < 2) return 0;
  useLog = false;
  tsSetEngineCalls(&calls);
  setEngineLinkForTests(reinterpret_cast<T_VRXC_LINK*>(0x1));
  const int pick = data[0] % 6;
  const int number = data[1];
  std::string in(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (pick) {
    case 0: base64(in, number * 4); break;
    case 1: tokenize(std::string(in.c_str())); break;
    case 2: url(in); break;
    case 3: date(std::string(in.c_str())); break;
    case 4: packet(in); break;
    default: script(std::string(in.c_str()), number % 2 != 0); break;
  }
  return 0;
}
