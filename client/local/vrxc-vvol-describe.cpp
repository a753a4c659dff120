// Aggregated tables: the description merged over the members (see
// vrxc-vvol.h). The first member gives the schema; every further member
// must have the same fields, constraints and indexes, by name, type and
// text, or the description fails with "tables differ.". Record counts add
// up, the high-water mark and the field statistics take the largest, and
// each field's mean is weighted by the members' record counts (0.00 while
// the members merged so far hold no records). An aggregated table reports
// no gateways.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/local/vrxc-vvol.h"
#include "client/rpc/vrxc-rpc.h"

namespace {

struct FieldStats {
  int first = 0, second = 0;
  double mean = 0;
};

struct Merge {
  bool merged = false;
  int64_t records = 0;
  int hwm = 0;
  std::vector<std::string> field_names, field_types, constraint_names, constraint_texts, index_names, index_fields;
  std::vector<FieldStats> stats;
};

// One member's description, in arrays of its own counts.
struct MemberDescription {
  int records = 0, hwm = 0, fields = 0, constraints = 0, indexes = 0, gateways = 0;
  std::vector<char*> names, types, stats, constraint_names, constraint_texts, index_names, index_fields;
};

// A member's "%s%d %s%d %.2f" statistics text: two numbers, each after an
// optional "*", and the mean.
FieldStats parse_stats(const char* text) {
  FieldStats s;
  const char* p = text != nullptr ? text : "";
  char* end = nullptr;
  if (*p == '*') p++;
  s.first = static_cast<int>(strtol(p, &end, 10));
  p = end;
  while (*p == ' ') p++;
  if (*p == '*') p++;
  s.second = static_cast<int>(strtol(p, &end, 10));
  p = end;
  s.mean = strtod(p, nullptr);
  return s;
}

const char* kind_name(int list) {
  static const char* const names[3] = {"fields", "constraints", "indexes"};
  return names[list];
}

// The counts first (no arrays: one request), then the lists in arrays of
// exactly those counts; a list above VRXC_VVOL_DESCRIBE_MAX entries is
// refused before anything is asked for it.
int describe_member(char* err, T_VRXC_VVOL_TABLE* t, size_t i, MemberDescription* m) {
  T_VRXC_TABLE* table = t->members[i];
  const char* member_err = t->volume->members[i].err;
  VrxcTableDescription counts = {&m->records, &m->hwm,     &m->fields, nullptr, nullptr,  nullptr,
                                 &m->constraints, nullptr, nullptr,    &m->indexes, nullptr, nullptr,
                                 &m->gateways, nullptr,    nullptr};
  int rc = vrxc_rpc_table_describe(table, &counts);
  if (rc < 0) return vrxc_copy_message(err, member_err), rc;
  const int sizes[3] = {m->fields, m->constraints, m->indexes};
  for (int k = 0; k < 3; k++) {
    if (sizes[k] > VRXC_VVOL_DESCRIBE_MAX) {
      return vrxc_set_message(err, "the table of member %d has %d %s, more than an aggregated table takes (%d).",
                              static_cast<int>(i) + 1, sizes[k], kind_name(k), VRXC_VVOL_DESCRIBE_MAX);
    }
  }
  auto sized = [](std::vector<char*>* v, int n) { v->assign(static_cast<size_t>(n > 0 ? n : 1), nullptr); };
  sized(&m->names, m->fields);
  sized(&m->types, m->fields);
  sized(&m->stats, m->fields);
  sized(&m->constraint_names, m->constraints);
  sized(&m->constraint_texts, m->constraints);
  sized(&m->index_names, m->indexes);
  sized(&m->index_fields, m->indexes);
  int fields = 0, constraints = 0, indexes = 0, gateways = 0;
  VrxcTableDescription lists = {&m->records,
                                &m->hwm,
                                &fields,
                                m->names.data(),
                                m->types.data(),
                                m->stats.data(),
                                &constraints,
                                m->constraint_names.data(),
                                m->constraint_texts.data(),
                                &indexes,
                                m->index_names.data(),
                                m->index_fields.data(),
                                &gateways,
                                nullptr,
                                nullptr};
  rc = vrxc_rpc_table_describe(table, &lists);
  if (rc < 0) return vrxc_copy_message(err, member_err), rc;
  // The stub holds the lists to the counts it delivered first; the counts
  // of this answer are what it filled.
  m->fields = fields;
  m->constraints = constraints;
  m->indexes = indexes;
  return 0;
}

bool same_texts(const std::vector<std::string>& merged, const std::vector<char*>& member, int n) {
  for (int i = 0; i < n; i++) {
    const char* text = member[static_cast<size_t>(i)] != nullptr ? member[static_cast<size_t>(i)] : "";
    if (merged[static_cast<size_t>(i)] != text) return false;
  }
  return true;
}

void copy_texts(std::vector<std::string>* merged, const std::vector<char*>& member, int n) {
  merged->clear();
  for (int i = 0; i < n; i++) {
    merged->emplace_back(member[static_cast<size_t>(i)] != nullptr ? member[static_cast<size_t>(i)] : "");
  }
}

int merge_member(char* err, Merge* g, const MemberDescription& m) {
  if (!g->merged) {
    copy_texts(&g->field_names, m.names, m.fields);
    copy_texts(&g->field_types, m.types, m.fields);
    copy_texts(&g->constraint_names, m.constraint_names, m.constraints);
    copy_texts(&g->constraint_texts, m.constraint_texts, m.constraints);
    copy_texts(&g->index_names, m.index_names, m.indexes);
    copy_texts(&g->index_fields, m.index_fields, m.indexes);
    g->stats.assign(static_cast<size_t>(m.fields), FieldStats());
  } else if (static_cast<int>(g->field_names.size()) != m.fields ||
             static_cast<int>(g->constraint_names.size()) != m.constraints ||
             static_cast<int>(g->index_names.size()) != m.indexes || !same_texts(g->field_names, m.names, m.fields) ||
             !same_texts(g->field_types, m.types, m.fields) ||
             !same_texts(g->constraint_names, m.constraint_names, m.constraints) ||
             !same_texts(g->constraint_texts, m.constraint_texts, m.constraints) ||
             !same_texts(g->index_names, m.index_names, m.indexes) ||
             !same_texts(g->index_fields, m.index_fields, m.indexes)) {
    return vrxc_set_message(err, "tables differ.");
  }
  const int64_t before = g->records, here = m.records > 0 ? m.records : 0;
  for (int i = 0; i < m.fields; i++) {
    FieldStats x = parse_stats(m.stats[static_cast<size_t>(i)]);
    FieldStats& s = g->stats[static_cast<size_t>(i)];
    if (!g->merged || x.first > s.first) s.first = x.first;
    if (!g->merged || x.second > s.second) s.second = x.second;
    s.mean = before + here > 0 ? (static_cast<double>(before) * s.mean + static_cast<double>(here) * x.mean) /
                                     static_cast<double>(before + here)
                               : 0.0;
  }
  g->records = before + here;
  if (!g->merged || m.hwm > g->hwm) g->hwm = m.hwm;
  g->merged = true;
  return 0;
}

// A text into out[i] from the caller's list.
int put(char* err, C_MBL* pool, char** out, int i, const std::string& text) {
  if (out == nullptr) return 0;
  int32_t size = static_cast<int32_t>(text.size()) + 1;
  char* p = static_cast<char*>(sy_mbl_alloc(pool, size));
  if (p == nullptr) return vrxc_set_message(err, "insufficient working memory %d (C2764).", size);
  memcpy(p, text.c_str(), static_cast<size_t>(size));
  out[i] = p;
  return 0;
}

// How many entries of a list the caller's arrays take (as in process).
int fill_count(const VrxcTableDescription* d, int n, int capacity) {
  if (!d->capped) return n;
  return capacity < n ? (capacity < 0 ? 0 : capacity) : n;
}

}  // namespace

int vrxc_vvol_describe(char* err, T_VRXC_VVOL_TABLE* t, C_MBL* pool, const VrxcTableDescription* d) {
  Merge g;
  for (size_t i = 0; i < t->members.size(); i++) {
    MemberDescription m;
    int rc = describe_member(err, t, i, &m);
    if (rc < 0) return rc;
    if ((rc = merge_member(err, &g, m)) < 0) return rc;
  }
  const int fields = static_cast<int>(g.field_names.size());
  const int constraints = static_cast<int>(g.constraint_names.size());
  const int indexes = static_cast<int>(g.index_names.size());
  if (d->record_count) *d->record_count = g.records > INT32_MAX ? INT32_MAX : static_cast<int>(g.records);
  if (d->record_count_hwm) *d->record_count_hwm = g.hwm;
  if (d->field_count) *d->field_count = fields;
  if (d->constraint_count) *d->constraint_count = constraints;
  if (d->index_count) *d->index_count = indexes;
  if (d->gateway_count) *d->gateway_count = 0;
  for (int i = 0; i < fill_count(d, fields, d->field_capacity); i++) {
    const FieldStats& s = g.stats[static_cast<size_t>(i)];
    char stats[96];
    snprintf(stats, sizeof stats, "%d %d %.2f", s.first, s.second, s.mean);
    if (put(err, pool, d->field_names, i, g.field_names[static_cast<size_t>(i)]) < 0 ||
        put(err, pool, d->field_types, i, g.field_types[static_cast<size_t>(i)]) < 0 ||
        put(err, pool, d->field_stats, i, stats) < 0)
      return -1;
  }
  for (int i = 0; i < fill_count(d, constraints, d->constraint_capacity); i++) {
    if (put(err, pool, d->constraint_names, i, g.constraint_names[static_cast<size_t>(i)]) < 0 ||
        put(err, pool, d->constraint_texts, i, g.constraint_texts[static_cast<size_t>(i)]) < 0)
      return -1;
  }
  for (int i = 0; i < fill_count(d, indexes, d->index_capacity); i++) {
    if (put(err, pool, d->index_names, i, g.index_names[static_cast<size_t>(i)]) < 0 ||
        put(err, pool, d->index_fields, i, g.index_fields[static_cast<size_t>(i)]) < 0)
      return -1;
  }
  return 0;
}
