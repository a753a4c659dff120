// The calls a results page makes, written out as one text: every call's
// result and every answer it gave (values with their zero bytes shown as
// \0), so that two runs of the page through different carriers compare as
// two strings. Api adapts one carrier to the same signatures (handle type
// Api::Handle, answers as const char*).
//
// The page leaves the index as it found it: the label it puts on an item
// it takes off again, and it reads only labels that exist before it runs
// ("work" and "home", made by the test), so that their numbers and times
// are the same in every run.
#ifndef TESTS_HWZS_ENGINE_HWZS_PAGE_H
#define TESTS_HWZS_ENGINE_HWZS_PAGE_H

#include <string>

namespace hwzspage {

// The items the tests index (TITLE BODY EXT): three that match "report",
// the second's body with a zero byte, since values travel by length.
struct Doc {
  std::string key, title, body;
};
inline const Doc kDocs[] = {
    {"/home/u/a.doc", "quarterly report", "the report of sales"},
    {"/home/u/b.hwp", "report draft", std::string("a report\0with a zero", 20)},
    {"/home/u/work/c.txt", "notes", "report notes"},
};

inline std::string shown(const char* v, int length) {
  std::string out;
  if (v == nullptr) return "(null)";
  for (int i = 0; i < length; i++) out += v[i] == '\0' ? std::string("\\0") : std::string(1, v[i]);
  return out;
}

template <typename Api>
std::string transcript() {
  std::string out;
  char err[1024] = "";
  auto call = [&](const char* what, int rc) {
    out += std::string(what) + " " + std::to_string(rc) + (rc ? std::string(" ") + err : std::string()) + "\n";
    return rc == 0;
  };
  typename Api::Handle* h = nullptr;
  if (!call("CreateHandle", Api::CreateHandle(err, &h))) return out;
  int sizes[1] = {0};
  call("UnsetHighlightScheme", Api::UnsetHighlightScheme(err, h, 0, 0));
  call("SetHighlightSchemeKeyword", Api::SetHighlightSchemeKeyword(err, h, 0, 0, "report", "<b>", "</b>"));
  call("SetHighlightSchemeField", Api::SetHighlightSchemeField(err, h, 0, 0, "TITLE", sizes));

  int ids[20] = {}, filled = 0, total = 0;
  unsigned ranks[20] = {};
  char terms[255] = "";
  if (call("SubmitQuery2", Api::SubmitQuery2(err, h, ids, ranks, &filled, &total, terms, sizeof terms, "report"))) {
    out += std::to_string(filled) + " of " + std::to_string(total) + " [" + terms + "]";
    for (int i = 0; i < filled; i++) out += " " + std::to_string(ids[i]) + ":" + std::to_string(ranks[i]);
    out += "\n";
  }
  for (int round = 0; filled > 0 && round < 20; round++) {
    const char* v[3] = {};
    int l[3] = {};
    if (!call("GetByID", Api::GetByID(err, h, ids[round % filled], "KEY TITLE BODY", v, l))) continue;
    for (int f = 0; f < 3; f++) out += " " + shown(v[f], l[f]);
    out += "\n";
  }
  const char* column[20] = {};
  if (call("GetFieldColumnByIDs", Api::GetFieldColumnByIDs(err, h, filled, ids, "KEY", column))) {
    for (int i = 0; i < filled; i++) out += std::string(" ") + (column[i] ? column[i] : "(null)");
    out += "\n";
  }
  int count = -1;
  if (call("GetItemCount", Api::GetItemCount(err, h, &count))) out += std::to_string(count) + "\n";

  int labels = 0;
  const char **a = nullptr, **b = nullptr, **c = nullptr;
  if (call("GetLabelList", Api::GetLabelList(err, h, &labels, &a, &b, &c)))
    for (int i = 0; i < labels; i++) out += std::string(" ") + a[i] + "|" + b[i] + "|" + c[i] + "\n";
  const char *name = nullptr, *second = nullptr, *third = nullptr;
  if (call("GetLabelByLabelNO", Api::GetLabelByLabelNO(err, h, 0, &name, &second, &third)))
    out += std::string(" ") + name + "|" + second + "|" + third + "\n";
  call("GetLabelByLabelNO", Api::GetLabelByLabelNO(err, h, 999, &name, &second, &third));
  if (filled > 0) {
    call("LabelItemByID", Api::LabelItemByID(err, h, ids[0], "work", 0));
    call("LabelItemByID", Api::LabelItemByID(err, h, ids[0], "work", 0));
    call("LabelItemByID", Api::LabelItemByID(err, h, ids[0], "work", 1));
  }
  const char* none[1] = {};
  int noneLength[1] = {};
  call("GetByKey", Api::GetByKey(err, h, "/no/such/key", "TITLE", none, noneLength));
  call("DestroyHandle", Api::DestroyHandle(err, h));
  return out;
}

}  // namespace hwzspage

#endif
