/*
 * Builds the server's operations table out of the HWZI_ calls and installs it. Each entry is a
 * small lambda that bridges two signatures: the table speaks void* handles, const pointers and
 * bool, the interface speaks HwziHandle*, non-const pointers and int flags. Results and error
 * texts pass through unchanged, so 0 still means success to the code that calls through the table.
 * hsInterfaceOps makes the table without installing it, and hsBindInterface hands it to hsSetOps,
 * after which requests can reach it.
 */
#include "indexer/hs-bind.h"

#include "indexer/hs-handlers.h"
#include "indexer/hs-wire.h"
#include "indexer/hs-ops.h"
#include "indexer/hwzi.h"
#include "indexer/hz-item-ops.h"
#include "indexer/hz-kept-matches.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// The lambdas pass the server's error buffer straight to the interface, so a smaller server buffer
// could be written past its end; the build stops instead.
static_assert(HS_ERROR_SIZE >= HWZI_ERRBUF_SIZE, "a server error text holds any interface text");

namespace {

// Undoes the void* under which the table carries handles. The cast holds just for pointers that
// came out of this table's CreateHandle.
HwziHandle* H(void* h) { return static_cast<HwziHandle*>(h); }
// Drops const to fit the interface's signature. The array itself is passed, not a copy, so
// pointers that a read stores in it land in the caller's array.
char** V(const char** v) { return const_cast<char**>(v); }
// For lengths that go in with an update or set. The reads pass their lengths without it, since
// there the array is an output and already non-const.
int* L(const int* l) { return const_cast<int*>(l); }

}  // namespace

HsIndexOps hsInterfaceOps() {
  // Value-initialised, so an operation left unassigned below is null, which the dispatcher takes
  // as a code it cannot serve.
  HsIndexOps o{};
  o.CreateHandle = [](char* err, void** out) {
    // A typed local is needed because a void** cannot stand in for a HwziHandle**. It starts as
    // null, so a failed call that leaves it alone gives the caller null and not a stray pointer.
    HwziHandle* h = nullptr;
    int r = HWZI_CreateHandle(err, &h);
    *out = h;
    return r;
  };
  o.DestroyHandle = [](char* err, void* h) { return HWZI_DestroyHandle(err, H(h)); };
  o.GetStatus = [](char* err, void* h, const char* name, char* value) { return HWZI_GetStatus(err, H(h), name, value); };
  o.UpdateItemByKey = [](char* err, void* h, int vol, int table, const char* key, const char* fields,
                         const char** values, const int* lengths) {
    return HWZI_UpdateItemByKey(err, H(h), vol, table, key, fields, V(values), L(lengths));
  };
  o.UpdateItemByID = [](char* err, void* h, int vol, int table, int id, const char* fields, const char** values,
                        const int* lengths) {
    return HWZI_UpdateItemByID(err, H(h), vol, table, id, fields, V(values), L(lengths));
  };
  o.SetItemByKey = [](char* err, void* h, int vol, int table, const char* key, const char* fields,
                      const char** values, const int* lengths) {
    return HWZI_SetItemByKey(err, H(h), vol, table, key, fields, V(values), L(lengths));
  };
  o.GetByKey = [](char* err, void* h, int vol, int table, const char* key, const char* fields, const char** values,
                  int* lengths) { return HWZI_GetByKey(err, H(h), vol, table, key, fields, V(values), lengths); };
  o.GetByID = [](char* err, void* h, int vol, int table, int id, const char* fields, const char** values,
                 int* lengths) { return HWZI_GetByID(err, H(h), vol, table, id, fields, V(values), lengths); };
  o.SubmitQuery = [](char* err, void* h, int vol, int table, int* ids, unsigned* ranks, int* filled, int* total,
                     char* hl, int cap, int start, int count, const char* where, const char* order) {
    return HWZI_SubmitQuery(err, H(h), vol, table, ids, ranks, filled, total, hl, cap, start, count, where, order);
  };
  o.SubmitQuery2 = [](char* err, void* h, int vol, int table, int* ids, unsigned* ranks, int* filled, int* total,
                      char* hl, int cap, int start, int count, int reserved, bool titleOnly, const char* fileType,
                      const char* extensions, const char* folders, const char* from, const char* to,
                      const char* const* cond, int condCount, const char* orderField, bool descending,
                      const char* group, const char* words, const char* excluded) {
    // The conditions travel as an array and a count, while the interface wants a struct. It starts
    // zeroed and the copy stops at five: with condCount 2, value[0] and value[1] are set and the
    // rest stay null. A null cond is passed on as a null struct pointer, which keeps "no
    // conditions" distinct from "empty conditions".
    QueryFieldConditions c{};
    for (int i = 0; cond && i < condCount && i < 5; i++) c.value[i] = cond[i];
    return HWZI_SubmitQuery2(err, H(h), vol, table, ids, ranks, filled, total, hl, cap, start, count, reserved,
                             titleOnly ? 1 : 0, fileType, extensions, folders, from, to, cond ? &c : nullptr,
                             orderField, descending ? 1 : 0, group, words, excluded);
  };
  o.SetHighlightSchemeKeyword = [](char* err, void* h, int vol, int table, const char* words, const char* start,
                                   const char* end) {
    return HWZI_SetHighlightSchemeKeyword(err, H(h), vol, table, words, start, end);
  };
  o.SetHighlightSchemeField = [](char* err, void* h, int vol, int table, const char* fields, const int* sizes) {
    return HWZI_SetHighlightSchemeField(err, H(h), vol, table, fields, sizes);
  };
  o.UnsetHighlightScheme = [](char* err, void* h, int vol, int table) {
    return HWZI_UnsetHighlightScheme(err, H(h), vol, table);
  };
  // The handle is dropped here because the interface call takes none; the table keeps the
  // parameter so that the entry has the same shape as its neighbours.
  o.ConfigureEnvironment = [](char* err, void*) { return HWZI_ConfigureEnvironment(err, 0); };
  o.GetFieldColumnByIDs = [](char* err, void* h, int vol, int table, int count, const int* ids, const char* field,
                             const char** values) {
    return HWZI_GetFieldColumnByIDs(err, H(h), vol, table, count, ids, field, V(values));
  };
  o.CountFieldValues = [](char* err, void* h, int vol, int table, bool titleOnly, const char* fileType,
                          const char* extensions, const char* folders, const char* from, const char* to,
                          const char* const* cond, int condCount, const char* words, const char* excluded,
                          const char* field, int prefix, int* groups, const char*** values, const int** counts,
                          int* total) {
    // Same conversion of the conditions as in SubmitQuery2; a change to the limit of five has to
    // be made in all three places.
    QueryFieldConditions c{};
    for (int i = 0; cond && i < condCount && i < 5; i++) c.value[i] = cond[i];
    // Receives the one counts array as a plain int*, then is stored as const int*. It starts as
    // null, so *counts is defined after a failure too.
    int* n = nullptr;
    int r = HWZI_CountFieldValues(err, H(h), vol, table, titleOnly ? 1 : 0, fileType, extensions, folders, from, to,
                                  cond ? &c : nullptr, words, excluded, field, prefix, groups, const_cast<char***>(values), &n,
                                  total);
    *counts = n;
    return r;
  };
  o.CountFieldGroups = [](char* err, void* h, int vol, int table, bool titleOnly, const char* fileType,
                          const char* extensions, const char* folders, const char* from, const char* to,
                          const char* const* cond, int condCount, const char* words, const char* excluded,
                          int fieldCount, const char* const* fields, const int* prefixes, int* groups,
                          const char*** values, const int** counts, int* total) {
    // Here values and counts are arrays with one slot per field, so they are cast and filled in
    // place; a single local pointer, as in CountFieldValues, could hold just one field's counts.
    QueryFieldConditions c{};
    for (int i = 0; cond && i < condCount && i < 5; i++) c.value[i] = cond[i];
    return HWZI_CountFieldGroups(err, H(h), vol, table, titleOnly ? 1 : 0, fileType, extensions, folders, from, to,
                                 cond ? &c : nullptr, words, excluded, fieldCount, fields, prefixes, groups,
                                 const_cast<char***>(values), const_cast<int**>(counts), total);
  };
  o.GetItemCount = [](char* err, void* h, int vol, int table, int* count) {
    return HWZI_GetItemCount(err, H(h), vol, table, count);
  };
  o.RequestStarts = [](bool nextIsSearch) { hzRequestStarts(nextIsSearch); };
  o.RunEnds = [] { hzRunEnds(); };
  o.RunScript = [](char* err, char* answer, const char* script) { return HWZI_RunScript(err, answer, script); };
  o.LabelItemByID = [](char* err, void* h, int vol, int table, int id, const char* label, bool on) {
    return HWZI_LabelItemByID(err, H(h), vol, table, id, label, on ? 1 : 0);
  };
  o.LabelItemByKey = [](char* err, void* h, int vol, int table, const char* key, const char* label, bool on) {
    return HWZI_LabelItemByKey(err, H(h), vol, table, key, label, on ? 1 : 0);
  };
  // Gives back three parallel arrays and their common length through the pointers; the texts are
  // not copied here.
  o.GetLabelList = [](char* err, void* h, int* count, const char*** a, const char*** b, const char*** c) {
    return HWZI_GetLabelList(err, H(h), count, const_cast<char***>(a), const_cast<char***>(b),
                             const_cast<char***>(c));
  };
  // Unlike the list, each of the three outputs is a single text pointer, hence V and not a cast of
  // an array of arrays.
  o.GetLabelByLabelNO = [](char* err, void* h, int number, const char** a, const char** b, const char** c) {
    return HWZI_GetLabelByLabelNO(err, H(h), number, V(a), V(b), V(c));
  };
  o.SetLabel = [](char* err, void* h, const char* name, const char* description) {
    return HWZI_SetLabel(err, H(h), name, description);
  };
  o.DeleteLabel = [](char* err, void* h, const char* name) { return HWZI_DeleteLabel(err, H(h), name); };
  // Ownership of the records object moves to the caller, who must test it for null before use. The
  // handle is not needed to make it.
  o.ItemRecordsFor = [](char* err, void*) -> std::unique_ptr<ItemRecords> { return hzItemRecords(err); };
  return o;
}

// The local table may end with this function because hsSetOps copies it. Calling this again
// replaces whatever table was installed, including a test's.
void hsBindInterface() {
  HsIndexOps o = hsInterfaceOps();
  hsSetOps(&o);
}
