// A MARC parser module for the tests of document storing. It reads no
// MARC: its input is one record a line of "tag=value" parts separated by
// '|', and a record's values are those of the tags the parser was created
// with (the text array, ended by a null), in that order; a tag the line
// lacks gives an empty value. A line "BAD" fails with "bad marc record".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#define MARC_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

struct Parser {
  std::vector<std::string> tags;
  FILE* in = nullptr;
  std::vector<std::string> fields;  // of the last record
  std::vector<char*> values;
  std::vector<int> lengths;
};

}  // namespace

MARC_ENTRY void marc_override_memory_function(void) {}

MARC_ENTRY int marc_create(char* msg, char** texts, char* text, void** parser) {
  (void)msg;
  (void)text;
  Parser* p = new Parser();
  for (int i = 0; texts != nullptr && texts[i] != nullptr; i++) p->tags.push_back(texts[i]);
  *parser = p;
  return 0;
}

MARC_ENTRY void marc_close(void* parser) {
  Parser* p = (Parser*)parser;
  if (p->in) fclose(p->in);
  p->in = nullptr;
}

MARC_ENTRY void marc_destroy(void* parser) {
  marc_close(parser);
  delete (Parser*)parser;
}

MARC_ENTRY int marc_open_file(char* msg, void* parser, const char* path) {
  Parser* p = (Parser*)parser;
  marc_close(p);
  p->in = fopen(path, "rb");
  if (!p->in) {
    snprintf(msg, 64, "cannot open marc file");
    return -1;
  }
  return 0;
}

MARC_ENTRY int marc_open_string(char* msg, void*, const char*, int) {
  snprintf(msg, 64, "not in this stand-in");
  return -1;
}

MARC_ENTRY int marc_parse(char* msg, void* parser, char*** values, int** lengths) {
  Parser* p = (Parser*)parser;
  char line[4096];
  if (!p->in || !fgets(line, sizeof line, p->in)) return 1;
  std::string l(line);
  while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
  if (l == "BAD") {
    snprintf(msg, 64, "bad marc record");
    return -3;
  }
  p->fields.assign(p->tags.size(), std::string());
  size_t at = 0;
  while (at <= l.size()) {
    size_t end = l.find('|', at);
    std::string part = l.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t eq = part.find('=');
    for (size_t t = 0; eq != std::string::npos && t < p->tags.size(); t++)
      if (part.compare(0, eq, p->tags[t]) == 0 && eq == p->tags[t].size()) p->fields[t] = part.substr(eq + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  p->values.clear();
  p->lengths.clear();
  for (std::string& f : p->fields) {
    p->values.push_back(f.data());
    p->lengths.push_back((int)f.size());
  }
  *values = p->values.data();
  *lengths = p->lengths.data();
  return 0;
}
