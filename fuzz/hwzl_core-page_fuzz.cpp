// One damaged page of a small real volume, read as a user of the kernel
// reads it: the volume, written here once at start-up without page
// checksums (so that only the decoders stand between the damage and the
// reader), holds a table of records short and long (plain records and CLOBs),
// a primary key, a number index whose two keys hold long rowid lists and a
// verbatim word index. The input names a page of the volume that was
// written (record pages, B-tree and posting pages, free-size and page-array
// pages, the catalog, the file table and the header) and the bytes changed
// in it; the kernel then starts over the files, checks the volume, opens
// the table, reads every record by its key and by its id, selects on both
// indexes, verifies the postings and the records, and stops. Any call may
// refuse, always with a text; none may read or write outside what it
// owns, overflow, hang or leak. The page is put back after each input.
//
// Input: two bytes (little-endian) choosing the page among those written,
// then up to 64 changes of three bytes each, an offset in the page
// (little-endian, modulo 4096) and a byte XORed there.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"

namespace {

const int kPage = 4096, kRecords = 300, kMaxChanges = 64;

struct Page {
  std::string file;
  int64_t at;
  std::string image;
};

std::string g_dir, g_conf;
std::vector<Page> g_pages;

std::string key_of(int i) { return "k" + std::to_string(i); }
std::string word_of(int i) { return "w" + std::to_string(i * 7919 % 100000); }
std::string body_of(int i) {
  std::string b;
  size_t length = 20 + (size_t)(i * 997 % 12000);
  while (b.size() < length) b += "body " + std::to_string(i) + " ";
  b.resize(length);
  return b;
}

void write_text(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::string read_file(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char b[65536];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
  fclose(f);
  return out;
}

void put(const std::string& path, int64_t at, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, bytes.data(), bytes.size(), at) != (ssize_t)bytes.size()) abort();
  close(fd);
}

void must(int rc, const char* msg) {
  if (rc < 0) {
    fprintf(stderr, "building the volume: %s\n", msg);
    abort();
  }
}

void build_volume() {
  char tmpl[] = "/tmp/hwzl-page-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_dir = tmpl;
  // Registered before the kernel starts, so that it runs after whatever the
  // kernel does at exit: each run would otherwise leave a volume in /tmp.
  atexit([] { std::filesystem::remove_all(g_dir); });
  mkdir((g_dir + "/v").c_str(), 0700);
  mkdir((g_dir + "/l").c_str(), 0700);
  write_text(g_dir + "/docs.rc", "VOLUME_DEVICE = \"" + g_dir + "/v\"\nLOG_DEVICE = \"" + g_dir +
                                     "/l\"\nPAGE_CHECKSUM = NO\n");
  g_conf = g_dir + "/sys.rc";
  write_text(g_conf, "SYS_LOG = \"/dev/null\"\nVOLUME = DOCS, \"" + g_dir + "/docs.rc\"\n");
  char msg[1024] = "", docs[] = "DOCS";
  int session = -1, volume = -1, table = -1, fields = 0;
  must(ts_sys_initialize(msg, g_conf.c_str()), msg);
  must(ts_sys_create_volume(msg, docs, 0), msg);
  must(ts_session_connect(msg, &session), msg);
  must(ts_volume_open(msg, session, docs, 0, &volume), msg);
  must(ts_volume_bot(msg, volume, 1, 0, 0), msg);
  char* names[] = {(char*)"id", (char*)"n", (char*)"word", (char*)"body"};
  char* types[] = {(char*)"STRING PRIMARY", (char*)"INT32", (char*)"STRING VERBATIM", (char*)"TEXT"};
  must(ts_volume_create_table(msg, volume, (char*)"T", names, types, 4, nullptr, 0), msg);
  must(ts_table_open(msg, volume, (char*)"T", &table, &fields), msg);
  char* by_n[] = {(char*)"n"};
  char* by_word[] = {(char*)"word"};
  must(ts_table_create_index(msg, table, (char*)"ix_n", by_n, 1), msg);
  must(ts_table_create_index(msg, table, (char*)"ix_word", by_word, 1), msg);
  for (int i = 0; i < kRecords; i++) {
    std::string key = key_of(i), n = std::to_string(i % 2), word = word_of(i), body = body_of(i);
    char* values[] = {key.data(), n.data(), word.data(), body.data()};
    int lengths[] = {(int)key.size(), (int)n.size(), (int)word.size(), (int)body.size()};
    must(ts_table_insert_record(msg, table, values, lengths, 0, 0), msg);
  }
  // A few deleted, so that the trash box has pages too.
  for (int i = 0; i < kRecords; i += 37) {
    std::string key = key_of(i);
    char* keys[] = {key.data()};
    must(ts_table_delete_record_by_key(msg, table, keys, 1, 1), msg);
  }
  must(ts_volume_eot(msg, volume), msg);
  ts_table_close(msg, table);
  ts_sys_finalize();
  // Every page that holds anything: the header segment's and the data
  // segment's.
  for (const char* name : {"/v/ts00000.vdf", "/v/ts00001.vdf"}) {
    std::string path = g_dir + name, data = read_file(path);
    for (size_t at = 0; at + kPage <= data.size(); at += kPage) {
      std::string image = data.substr(at, kPage);
      if (image.find_first_not_of('\0') != std::string::npos) g_pages.push_back({path, (int64_t)at, image});
    }
  }
  if (g_pages.empty()) abort();
}

// A failure must say why.
void said(int rc, const char* msg) {
  if (rc < 0 && !msg[0]) {
    fprintf(stderr, "a call failed without a text\n");
    abort();
  }
}

void read_everything() {
  char msg[1024] = "", docs[] = "DOCS";
  int session = -1, volume = -1, table = -1, fields = 0, flag = 0;
  int rc = ts_sys_initialize(msg, g_conf.c_str());
  said(rc, msg);
  if (rc < 0) return;
  if ((rc = ts_session_connect(msg, &session)) < 0 || (rc = ts_volume_open(msg, session, docs, 0, &volume)) < 0) {
    said(rc, msg);
    ts_sys_finalize();
    return;
  }
  said(ts_volume_check_consistency(msg, volume, &flag), msg);
  said(ts_volume_table_created(msg, volume, (char*)"T", &flag), msg);
  if ((rc = ts_table_open(msg, volume, (char*)"T", &table, &fields)) < 0) {
    said(rc, msg);
    ts_sys_finalize();
    return;
  }
  int count = 0;
  said(ts_table_get_record_count(msg, table, &count), msg);
  for (int i = 0; i < kRecords; i++) {
    char* values[4] = {};
    int lengths[4] = {}, rowid = -1, got = 0;
    std::string key = key_of(i);
    char* keys[] = {key.data()};
    said(ts_table_read_row_by_key(msg, table, keys, 1, values, lengths, &rowid, &got), msg);
    said(ts_table_read_row(msg, table, i, values, lengths, &got), msg);
  }
  for (const std::string& where : {std::string("[n = 0]"), std::string("[n = 1]"), "[word = '" + word_of(5) + "']",
                                   std::string("[word like 'w1*']")}) {
    int ids[64] = {}, returned = 0, total = 0;
    char words[64] = "";
    said(ts_table_select(msg, table, (char*)where.c_str(), nullptr, 0, 0, 0, ids, 64, &returned, &total, words,
                         sizeof words),
         msg);
  }
  said(ts_table_verify_post(msg, table, (char*)"", 0, 0, 0), msg);
  said(ts_table_verify_clob(msg, table, 0), msg);
  ts_table_close(msg, table);
  ts_sys_finalize();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  build_volume();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Page& page = g_pages[(size_t)(data[0] | data[1] << 8) % g_pages.size()];
  std::string changed = page.image;
  for (size_t i = 2, n = 0; i + 3 <= size && n < kMaxChanges; i += 3, n++)
    changed[(size_t)(data[i] | data[i + 1] << 8) % kPage] ^= (char)data[i + 2];
  if (changed == page.image) return 0;
  put(page.file, page.at, changed);
  read_everything();
  put(page.file, page.at, page.image);
  return 0;
}
