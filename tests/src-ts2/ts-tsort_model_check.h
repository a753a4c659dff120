// The model side of key conditions over the model table: what a key
// condition keeps, decided from the value texts alone (numbers by their
// value, dates and times by their digits, texts byte-wise), and the ids a
// scan of the model keeps.
#ifndef TESTS_SRC_TS2_TS_TSORT_MODEL_CHECK_H
#define TESTS_SRC_TS2_TS_TSORT_MODEL_CHECK_H

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "src-ts/ts-kcond.h"
#include "tests/src-ts2/ts-tsort_model_table.h"

// A condition as the filter takes it, in value texts.
struct ModelCond {
  int field;
  int kind;
  std::string lower;
  int lower_kind;
  std::string key, key2;
  int count1, count2;
  int upper_kind;
  std::string upper;
  int negate;
};

inline bool model_is_number(int field) { return field <= MF_I64; }

inline int model_compare(int field, const std::string& a, const std::string& b) {
  if (model_is_number(field)) {
    uint64_t x = strtoull(a.c_str(), nullptr, 10), y = strtoull(b.c_str(), nullptr, 10);
    return x < y ? -1 : x > y;
  }
  int r = a.compare(b);
  return r < 0 ? -1 : r > 0;
}

inline bool starts(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0 && s.size() >= p.size(); }
inline bool ends(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

inline bool model_pattern(const ModelCond& c, const std::string& v) {
  const size_t la = c.key.size(), lb = c.key2.size();
  switch (c.kind) {
    case FIND_ALL: return true;
    case FIND_EXACT: return model_compare(c.field, v, c.key) == 0;
    case FIND_R_TRUNC: return starts(v, c.key) && (c.count1 < 0 || v.size() == la + c.count1);
    case FIND_L_TRUNC: return ends(v, c.key) && (c.count1 < 0 || v.size() == la + c.count1);
    case FIND_M_TRUNC:
      return starts(v, c.key) && ends(v, c.key2) &&
             (c.count1 < 0 ? v.size() >= la + lb : v.size() == la + lb + c.count1);
    case FIND_LR_TRUNC:
      if (c.count1 < 0 && c.count2 < 0) return v.find(c.key) != std::string::npos;
      if (c.count1 < 0) return v.size() >= la + c.count2 && v.compare(v.size() - c.count2 - la, la, c.key) == 0;
      if (c.count2 < 0) return v.size() >= la + c.count1 && v.compare(c.count1, la, c.key) == 0;
      return v.size() == c.count1 + la + c.count2 && v.compare(c.count1, la, c.key) == 0;
  }
  return false;
}

inline bool model_keeps(const ModelCond& c, const std::string& v) {
  bool in = true;
  if (c.lower_kind != KCOND_BOUND_NONE) {
    int r = model_compare(c.field, v, c.lower);
    in = c.lower_kind == KCOND_BOUND_INCLUSIVE ? r >= 0 : r > 0;
  }
  if (in && c.upper_kind != KCOND_BOUND_NONE) {
    int r = model_compare(c.field, v, c.upper);
    in = c.upper_kind == KCOND_BOUND_INCLUSIVE ? r <= 0 : r < 0;
  }
  in = in && model_pattern(c, v);
  return in != (c.negate != 0);
}

// The ids of the model table that every condition keeps, in id order.
inline std::vector<int32_t> model_scan(const std::vector<ModelCond>& conds) {
  std::vector<int32_t> out;
  for (int i = 0; i < ModelTable::records(); i++) {
    bool keep = true;
    for (const ModelCond& c : conds) keep = keep && model_keeps(c, ModelTable::value(i, c.field));
    if (keep) out.push_back(i);
  }
  return out;
}

#endif
