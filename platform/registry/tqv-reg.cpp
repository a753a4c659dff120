// tqv-reg: reads and sets values of the system's registry from the command
// line, for tests and for users.
//
//   tqv-reg [--root DIR] [--hkcu] get KEY NAME
//   tqv-reg [--root DIR] [--hkcu] set KEY NAME sz|dword|hex VALUE
//   tqv-reg [--root DIR] [--hkcu] delete KEY NAME
//   tqv-reg [--root DIR] [--hkcu] list KEY
//
// NAME "@" is the key's default value. get prints a text as it is stored, a
// dword in decimal and anything else as hex bytes; list prints the key's
// values in the hive's own form. Exit status: 0 done, 1 no such key or
// value, 2 wrong usage, 3 failure (with the message on standard error).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/registry/reg-store.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: tqv-reg [--root DIR] [--hkcu] get KEY NAME\n"
          "       tqv-reg [--root DIR] [--hkcu] set KEY NAME sz|dword|hex VALUE\n"
          "       tqv-reg [--root DIR] [--hkcu] delete KEY NAME\n"
          "       tqv-reg [--root DIR] [--hkcu] list KEY\n");
  return 2;
}

const char* value_name(const char* arg) { return strcmp(arg, "@") == 0 ? "" : arg; }

bool parse_hex(const char* text, std::string* out) {
  out->clear();
  std::string digits;
  for (const char* p = text; *p; p++) {
    if (*p == ',' || *p == ' ') continue;
    digits += *p;
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char two[3] = {digits[i], digits[i + 1], 0};
    char* end = nullptr;
    long b = strtol(two, &end, 16);
    if (end != two + 2) return false;
    out->push_back(static_cast<char>(b));
  }
  return true;
}

void print_value(const RegValue& v) {
  if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && !v.data.empty() && v.data.back() == '\0') {
    printf("%s\n", v.data.c_str());
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; i--) n = (n << 8) | static_cast<unsigned char>(v.data[i]);
    printf("%u\n", n);
  } else {
    for (size_t i = 0; i < v.data.size(); i++) {
      printf("%s%02x", i ? "," : "", static_cast<unsigned char>(v.data[i]));
    }
    printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int hive = REG_HKLM;
  int i = 1;
  for (; i < argc; i++) {
    if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      reg_set_root(argv[++i]);
    } else if (strcmp(argv[i], "--hkcu") == 0) {
      hive = REG_HKCU;
    } else {
      break;
    }
  }
  if (i >= argc) return usage();
  std::string command = argv[i++];
  int rest = argc - i;
  char msg[REG_MSG_SIZE] = "";
  int r;
  if (command == "get" && rest == 2) {
    std::vector<RegValue> values;
    r = reg_list_values(msg, hive, argv[i], &values);
    if (r == 0) {
      r = 1;
      for (const RegValue& v : values) {
        if (reg_same_name(v.name, value_name(argv[i + 1]))) {
          print_value(v);
          r = 0;
        }
      }
    }
  } else if (command == "set" && rest == 4) {
    std::string type = argv[i + 2];
    const char* text = argv[i + 3];
    if (type == "sz") {
      r = reg_set_value(msg, hive, argv[i], value_name(argv[i + 1]), REG_SZ, text,
                        static_cast<uint32_t>(strlen(text)));
    } else if (type == "dword") {
      char* end = nullptr;
      unsigned long n = strtoul(text, &end, 0);
      if (*text == '\0' || *end != '\0' || n > 0xFFFFFFFFul) return usage();
      uint8_t bytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                          static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
      r = reg_set_value(msg, hive, argv[i], value_name(argv[i + 1]), REG_DWORD, bytes, 4);
    } else if (type == "hex") {
      std::string bytes;
      if (!parse_hex(text, &bytes)) return usage();
      r = reg_set_value(msg, hive, argv[i], value_name(argv[i + 1]), REG_BINARY, bytes.data(),
                        static_cast<uint32_t>(bytes.size()));
    } else {
      return usage();
    }
  } else if (command == "delete" && rest == 2) {
    r = reg_delete_value(msg, hive, argv[i], value_name(argv[i + 1]));
  } else if (command == "list" && rest == 1) {
    std::vector<RegValue> values;
    r = reg_list_values(msg, hive, argv[i], &values);
    if (r == 0) {
      RegHive h;
      RegKey* k = reg_hive_add_key(&h, "K");
      k->values = values;
      std::string text = reg_hive_format(h);
      // Only the value lines: the header and the placeholder key go.
      size_t start = text.find("]\n");
      fputs(text.c_str() + start + 2, stdout);
    }
  } else {
    return usage();
  }
  if (r < 0) {
    fprintf(stderr, "tqv-reg: %s\n", msg);
    return 3;
  }
  return r == 1 ? 1 : 0;
}
