// Inserting DOC records through the engine table layer against inserting
// the same records through the kernel's exports directly. Each side has an
// installation root of its own (bin/ with sys.rc, file.rc, mail.rc and
// hist.rc), made with TS_CreateVolume and the client schema, and runs in a
// process of its own. The layer side is TS_Manager::Insert on the DOC table
// of a TS_TableSet (its busy rule, the client library and its transaction
// per call beneath it); the kernel side opens the volume file and DOC with
// the same field list and runs ts_volume_bot, ts_table_insert_record and
// ts_volume_eot for each record, as the client library does. Only the
// inserts are timed. The records are Korean (code page 949) with a path key,
// a title, a body of a few dozen words, a size, a time and an extension.
//
// Both sides are ours and end every transaction with the same sync, so
// they have the same durability wherever the roots lie; what differs is
// only the layer's work above the kernel. On a disk the 100,000 syncs
// would be most of each side's time and their noise larger than the
// layer's cost, so the roots lie in memory (/dev/shm) unless TMPDIR names
// another folder: the one benchmark of the kernel's own layers that keeps
// a memory file system on purpose. TSLAYER_RECORDS overrides the number of
// records (100,000).
//
// Prints both times and last the ratio, the kernel's time over the layer's
// (1.0: the layer costs nothing; the goal is at least 0.9):
//   tslayer_insert_vs_kernel <ratio>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/engine_root.h"
#include "bench/gimp_corpus.h"
#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"
#include "src-ts/hwzl.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kFields[] = "KEY TITLE BODY SIZE TIME EXT";

const char* const kWords[] = {"검색", "문서", "색인", "파일", "메일", "이미지", "레이어", "채널",
                              "도구", "경로", "필터", "글꼴", "텍스트", "메뉴", "픽셀", "팔레트"};

struct Record {
  std::string key, title, body, size, time, ext;
  std::vector<char*> values;
  std::vector<int> lengths;
};

std::vector<Record> makeRecords(size_t count) {
  std::vector<std::string> words;
  for (const char* w : kWords) words.push_back(gimp_convert(w, "CP949", "UTF-8", 2));
  std::vector<Record> out(count);
  for (size_t i = 0; i < count; i++) {
    Record& r = out[i];
    r.key = "/home/user/docs/" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".txt";
    r.title = words[i % 16] + " " + words[(i / 16) % 16] + " " + std::to_string(i);
    for (size_t w = 0; w < 40; w++) r.body += words[(i * 7 + w * (i % 5 + 1)) % 16] + " ";
    r.size = std::to_string(1000 + i % 50000);
    char time[16];
    snprintf(time, sizeof time, "%04d%02d%02d%02d%02d%02d", 2000 + static_cast<int>(i % 27),
             1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28), static_cast<int>(i % 24),
             static_cast<int>(i % 60), static_cast<int>(i / 60 % 60));
    r.time = time;
    r.ext = "TXT";
    r.values = {r.key.data(), r.title.data(), r.body.data(), r.size.data(), r.time.data(), r.ext.data()};
    for (char* v : r.values) r.lengths.push_back(static_cast<int>(strlen(v)));
  }
  return out;
}

std::vector<double> layerSide(const std::string& root, std::vector<Record>& records) {
  bench_installation(root);
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  if (TS_Initialize(err, engineConfigPath().c_str()) != 0) bench_fail("layer, start", err);
  double seconds = 0;
  {
    TS_TableSet set;
    TS_Manager* doc = set.GetTable(HWZI_VOLUME_FILE, HWZI_TABLE_DOC);
    if (doc == nullptr) bench_fail("layer, open", set.GetErrorText());
    if (doc->BindField(kFields) != 0) bench_fail("layer, bind", doc->GetErrorText());
    auto t0 = Clock::now();
    for (Record& r : records)
      if (doc->Insert(r.values.data(), r.lengths.data()) != 0) bench_fail("layer, insert", doc->GetErrorText());
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    set.CloseAll();
  }
  if (TS_Finalize(err) != 0) bench_fail("layer, stop", err);
  return {seconds};
}

std::vector<double> kernelSide(const std::string& root, std::vector<Record>& records) {
  std::string conf = bench_installation(root) + "/sys.rc";
  char msg[1024] = "";
  char file[] = "file", docName[] = "DOC";
  std::string fields = kFields;
  int session = -1, volume = -1, table = -1, count = 0;
  if (ts_sys_initialize(msg, conf.c_str()) < 0 || ts_session_connect(msg, &session) < 0 ||
      ts_volume_open(msg, session, file, 3, &volume) < 0 || ts_table_open(msg, volume, docName, &table, &count) < 0 ||
      ts_table_bind_field(msg, table, fields.data(), &count) < 0)
    bench_fail("kernel, open", msg);
  auto t0 = Clock::now();
  for (Record& r : records) {
    if (ts_volume_bot(msg, volume, 1, 0, 1) < 0 ||
        ts_table_insert_record(msg, table, r.values.data(), r.lengths.data(), 1, 1) < 0 ||
        ts_volume_eot(msg, volume) < 0)
      bench_fail("kernel, insert", msg);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (ts_table_close(msg, table) < 0 || ts_volume_close(msg, volume) < 0 || ts_session_disconnect(msg, session) < 0)
    bench_fail("kernel, close", msg);
  ts_sys_finalize();
  return {seconds};
}

}  // namespace

int main() {
  const char* env = getenv("TSLAYER_RECORDS");
  size_t count = env != nullptr ? strtoul(env, nullptr, 10) : 100000;
  if (getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  std::vector<Record> records = makeRecords(count);
  std::string root = bench_temp_folder("tslayer-insert-bench");
  double kernel = in_child([&] { return kernelSide(root + "/kernel", records); }, 1)[0];
  double layer = in_child([&] { return layerSide(root + "/layer", records); }, 1)[0];
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  printf("records %zu, DOC of the client schema, one write transaction each\n", records.size());
  printf("kernel_insert_ms %.1f\ntslayer_insert_ms %.1f\n", kernel * 1e3, layer * 1e3);
  printf("tslayer_insert_vs_kernel %.2f\n", kernel / layer);
  return 0;
}
