// A stand-in language module for the tests of the language adapter: the
// entries of a language module under the Korean prefix (or the one given by
// LANG_PREFIX), cutting text at blanks. Found-term records (query calls)
// carry their offset as a value, merged ones (indexing calls) point to it;
// indexing calls give each word once with all its places.
//
// It watches how it is used: an extractor entered by two calls at once, an
// extraction running when the data is unloaded, the charsets and lengths it
// was handed, the options it received.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sys/sy-term-data.h"

#ifndef LANG_PREFIX
#define LANG_PREFIX MARDO_K
#endif
#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)
#define ENTRY(name) extern "C" __attribute__((visibility("default"))) int CAT(LANG_PREFIX, name)
#define VOID_ENTRY(name) \
  extern "C" __attribute__((visibility("default"))) void CAT(LANG_PREFIX, name)
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

typedef int (*T_CONVERTER)(char*, const char*, int, char*, int, int*);

struct Data {
  int magic = 0x4C414E47;
  std::string coined;
};

struct Extractor {
  std::atomic<int> busy{0};
  int options[20] = {};
};

std::atomic<int> in_flight{0};
std::atomic<int> shared_entries{0};
std::atomic<int> in_flight_at_unload{-1};
std::atomic<int> last_charset{0};
std::atomic<int> last_length{0};
std::atomic<int> extractors_made{0};
// Dictionary loads: how many run at once at most, and how many were inside
// a load when the data was unloaded.
std::atomic<int> dic_loads{0};
std::atomic<int> dic_overlaps{0};
std::atomic<int> dic_loads_at_unload{0};
T_CONVERTER utf8_to_ksc = nullptr;

// A line-by-line call numbers its places as the Korean module does: one
// run per line that holds a word (a run ends after 31 words, as a longer
// line is read in pieces), the place (run << 5 & 0x7FE0) | (word & 0x1F).
constexpr int kRunWords = 31;

int run(char* msg, void* extractor, term_callback cb, void* user, const char* text, int length,
        int charset, bool merged, bool index = false, bool lines = false) {
  auto* e = static_cast<Extractor*>(extractor);
  if (!e) {
    snprintf(msg, 512, "null handle.");
    return -1;
  }
  if (e->busy.exchange(1) != 0) shared_entries.fetch_add(1);
  in_flight.fetch_add(1);
  last_charset.store(charset);
  last_length.store(length);
  std::string input(text, length);
  if (charset == 2) {
    if (!utf8_to_ksc) {
      snprintf(msg, 512, "UTF8-to-KSC5601 utility function not registered.");
      in_flight.fetch_sub(1);
      e->busy.store(0);
      return -3;
    }
    std::vector<char> out(length * 2 + 1);
    int n = 0;
    if (utf8_to_ksc(msg, text, length, out.data(), (int)out.size() - 1, &n) < 0) n = 0;
    input.assign(out.data(), n);
  }
  // A text that starts with "slow" keeps the call inside the module a while.
  if (input.rfind("slow", 0) == 0) usleep(20000);
  std::vector<std::string> words;
  std::vector<int32_t> offsets;
  std::vector<uint16_t> places;
  int32_t run_number = 0, word_in_run = 0;
  size_t i = 0;
  while (i < input.size()) {
    while (i < input.size() && (input[i] == ' ' || (lines && input[i] == '\n'))) {
      if (lines && input[i] == '\n' && word_in_run > 0) {
        run_number++;
        word_in_run = 0;
      }
      i++;
    }
    size_t start = i;
    while (i < input.size() && input[i] != ' ' && !(lines && input[i] == '\n')) i++;
    if (i > start) {
      words.push_back(input.substr(start, i - start));
      offsets.push_back((int32_t)start);
      if (lines && word_in_run == kRunWords) {
        run_number++;
        word_in_run = 0;
      }
      places.push_back(lines ? (uint16_t)(((run_number << 5) & 0x7FE0) | (word_in_run & 0x1F))
                             : (uint16_t)(words.size() - 1));
      word_in_run++;
    }
  }
  std::vector<_term_data> terms(words.size());
  std::vector<uint16_t> positions(words.size());
  for (size_t k = 0; k < words.size(); k++) {
    positions[k] = places[k];
    terms[k].text = words[k].data();
    terms[k].length = (int32_t)words[k].size();
    terms[k].count = 1;
    terms[k].positions = merged ? (void*)&positions[k] : sy_term_slot_of((int32_t)k);
    terms[k].offsets = merged ? (void*)&offsets[k] : sy_term_slot_of(offsets[k]);
  }
  // Indexing calls get each word once (in the order of its first place)
  // with all its places, as a language module hands them over: the kernel
  // posts one term per word and record.
  std::map<std::string, size_t> first;
  std::vector<std::vector<uint16_t>> by_word;
  std::vector<std::vector<int32_t>> starts;
  if (index) {
    std::vector<_term_data> once;
    for (size_t k = 0; k < words.size(); k++) {
      auto at = first.emplace(words[k], once.size());
      if (at.second) {
        once.push_back(terms[k]);
        by_word.emplace_back();
        starts.emplace_back();
      }
      by_word[at.first->second].push_back(positions[k]);
      starts[at.first->second].push_back(offsets[k]);
    }
    for (size_t u = 0; u < once.size(); u++) {
      once[u].count = (int32_t)by_word[u].size();
      once[u].positions = by_word[u].data();
      once[u].offsets = starts[u].data();
    }
    terms = once;
  }
  if (cb) cb(terms.empty() ? nullptr : terms.data(), (int)terms.size(), user);
  in_flight.fetch_sub(1);
  e->busy.store(0);
  return 0;
}

}  // namespace

ENTRY(_load_data)(char* msg, const char* data_location, void** data) {
  if (!data_location) {
    snprintf(msg, 512, "cannot find '%s'.", "k0llf.dat");
    return -1;
  }
  *data = new Data();
  return 0;
}

ENTRY(_unload_data)(char* msg, void* data) {
  (void)msg;
  in_flight_at_unload.store(in_flight.load());
  dic_loads_at_unload.fetch_add(dic_loads.load());
  delete static_cast<Data*>(data);
  return 0;
}

#ifndef LANG_NO_DICS
ENTRY(_load_coined_word_dic)(char* msg, void* data, const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) {
    snprintf(msg, 512, "cannot open file '%s'.", path);
    return -1;
  }
  fclose(f);
  // A path whose name starts with "slow" keeps the load inside the module
  // a while, so that a second load or an unload can meet it.
  const char* base = strrchr(path, '/');
  if (dic_loads.fetch_add(1) > 0) dic_overlaps.fetch_add(1);
  if (strncmp(base != nullptr ? base + 1 : path, "slow", 4) == 0) usleep(2000);
  static_cast<Data*>(data)->coined = path;
  dic_loads.fetch_sub(1);
  return 0;
}
ENTRY(_load_stop_word_dic)(char* msg, void* data, const char* path) {
  return CAT(LANG_PREFIX, _load_coined_word_dic)(msg, data, path);
}
EXPORT const char* get_module_version(const char*) { return "stand-in 1"; }
#endif

ENTRY(_create_extractor)(char* msg, void* data, void** extractor) {
  (void)msg;
  (void)data;
  extractors_made.fetch_add(1);
  *extractor = new Extractor();
  return 0;
}

ENTRY(_destroy_extractor)(char* msg, void* extractor) {
  (void)msg;
  delete static_cast<Extractor*>(extractor);
  return 0;
}

ENTRY(_set_option)(char* msg, void* extractor, int option, int value) {
  auto* e = static_cast<Extractor*>(extractor);
  if (option == 14 && (value < 1 || value > 15)) {
    snprintf(msg, 512, "'max_keyword_occurrence' value out of range (%d)", value);
    return -1;
  }
  if (option >= 0 && option < 20) e->options[option] = value;
  return 0;
}

ENTRY(_index_document_string)(char* msg, void* x, term_callback cb, void* user, const char* text,
                              int length, int charset, int out_charset) {
  (void)out_charset;
  return run(msg, x, cb, user, text, length, charset, true, true);
}
ENTRY(_index_document_string_line_by_line)(char* msg, void* x, term_callback cb, void* user,
                                           const char* text, int length, int charset,
                                           int out_charset) {
  (void)out_charset;
  return run(msg, x, cb, user, text, length, charset, true, true, true);
}
ENTRY(_extract_keyword_from_query_string)(char* msg, void* x, term_callback cb, void* user,
                                          const char* text, int length, int charset,
                                          int out_charset) {
  (void)out_charset;
  return run(msg, x, cb, user, text, length, charset, false);
}
ENTRY(_extract_keyword_from_query_document)(char* msg, void* x, term_callback cb, void* user,
                                            const char* text, int length, int charset,
                                            int out_charset) {
  (void)out_charset;
  return run(msg, x, cb, user, text, length, charset, true);
}
ENTRY(_extract_keyword_for_highlighting)(char* msg, void* x, term_callback cb, void* user,
                                         const char* text, int length, int charset,
                                         int out_charset) {
  (void)out_charset;
  return run(msg, x, cb, user, text, length, charset, false);
}

EXPORT void MARDO_K_set_callback_utf8_to_ksc(T_CONVERTER c) { utf8_to_ksc = c; }
EXPORT void MARDO_K_set_callback_ksc_to_utf8(T_CONVERTER) {}

// What the tests read back.
EXPORT int standin_shared_entries() { return shared_entries.load(); }
EXPORT int standin_in_flight_at_unload() { return in_flight_at_unload.load(); }
EXPORT int standin_last_charset() { return last_charset.load(); }
EXPORT int standin_last_length() { return last_length.load(); }
EXPORT int standin_extractors_made() { return extractors_made.load(); }
EXPORT int standin_dic_overlaps() { return dic_overlaps.load(); }
EXPORT int standin_dic_loads_at_unload() { return dic_loads_at_unload.load(); }
EXPORT int standin_option(void* extractor, int n) {
  return static_cast<Extractor*>(extractor)->options[n];
}
