// The document fetch module through the kernel's reference adapter: byte
// ranges and whole files of LOCAL references, paths by rule, a prefix
// folder that no value can leave, PART values, the failures with their
// texts, and the URL fetch against a local server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-ref.h"
#include "src-ts/ts-opref-kind.h"
#include "sys/sy-dl.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

// No test writes below this folder; those that need links or further files create them under their
// own ModuleDir.
std::string data_dir() { return std::string(TQV_SOURCE_DIR) + "/tests/data/docfetch"; }

// Owns the three things a fetch needs, namely a data location, a page heap and the adapter set up
// over both, so each test starts with an adapter that has loaded nothing yet. The result and text
// of the last fetch stay readable through result() and msg() until the next one overwrites them.
class Refs {
 public:
  // With installed false the module file is absent, yet mod_ref_init must still return 0: the
  // absence shows only when a fetch needs the module. A test can therefore put the file in place
  // later and go on with the same adapter.
  explicit Refs(bool installed = true) {
    if (installed) dir_.install_product(REF_MODULE_FILE);
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(sy_heap_init(msg, &heap_, 1, 1 << 20, 256, 0), 0) << msg;
    EXPECT_EQ(mod_ref_init(msg, &r_, dir_.path(), &heap_), 0) << msg;
  }
  // The adapter was initialised with the heap and the folder, so it is freed first, then the heap.
  // The folder goes last, because members are destroyed after this body has run.
  ~Refs() {
    mod_ref_free(&r_);
    sy_heap_finalize(&heap_);
  }
  // Fetches a value; the bytes, or "!" and the result with msg().
  std::string fetch(int type, int rule, const char* arg, const std::string& value) {
    char* data = nullptr;
    // Starting at -1 makes the failure check below meaningful: a size of 0 then proves that the
    // failed call wrote it.
    int32_t size = -1;
    msg_[0] = 0;
    result_ = opref_fetch_data(msg_, &r_, type, rule, arg, nullptr, nullptr, 0, value.data(),
                               (int32_t)value.size(), &data, &size);
    if (result_ < 0) {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(size, 0);
      return "!";
    }
    // The byte after the data must be a terminator that size does not count, so text can be used
    // as a C string while the copy below still goes by size and keeps embedded zero bytes.
    EXPECT_EQ(data[size], 0);
    std::string out(data, (size_t)size);
    // The block belongs to the adapter and goes back with the type it was fetched with, after its
    // bytes have been copied out.
    opref_free_data(&r_, type, data);
    return out;
  }
  int result() const { return result_; }
  const char* msg() const { return msg_; }
  C_REF_MODULE* get() { return &r_; }
  ModuleDir& dir() { return dir_; }

 private:
  ModuleDir dir_;
  C_PAGE_HEAP heap_{};
  C_REF_MODULE r_;
  char msg_[SY_MSG_SIZE] = "";
  int result_ = 0;
};

TEST(Docfetch, RangesAndWholeFilesOfLocalReferences) {
  Refs refs;
  std::string twelve = data_dir() + "/root/sub/twelve.txt";
  const int part = REF_LOCAL | REF_PART;
  // A PART value reads as offset, length, path. In "twelve bytes" the offset 7 is the 'b' after
  // the space, and 5 bytes from there give "bytes".
  EXPECT_EQ(refs.fetch(part, REF_RULE_NONE, nullptr, "7 5 " + twelve), "bytes");
  // Blanks, tabs and line ends all separate the numbers, in front of them too. A length of 0 is a
  // valid request with an empty result, not a failure.
  EXPECT_EQ(refs.fetch(part, REF_RULE_NONE, nullptr, " \t0\r\n0  " + twelve), "");
  EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_NONE, nullptr, twelve), "twelve bytes");
  EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_PREFIX, (data_dir() + "/root").c_str(), "sub/twelve.txt"),
            "twelve bytes");
  EXPECT_EQ(refs.fetch(part, REF_RULE_PREFIX, (data_dir() + "/root").c_str(), "0 6 sub/twelve.txt"),
            "twelve");
  // 10 + 5 = 15 passes the end of the 12-byte file. Such a range is refused as a whole rather than
  // cut down to the 2 bytes that exist.
  EXPECT_EQ(refs.fetch(part, REF_RULE_NONE, nullptr, "10 5 " + twelve), "!");
  EXPECT_EQ(std::string(refs.msg()).rfind("incorrect offset, length (10, 5) for file '", 0), 0u) << refs.msg();
}

TEST(Docfetch, APrefixFolderKeepsEveryValueInside) {
  Refs refs;
  // A folder of the test's own with links out of it.
  std::filesystem::path root = std::filesystem::path(refs.dir().path()) / "root";
  std::filesystem::create_directories(root / "in");
  std::filesystem::copy_file(data_dir() + "/root/sub/twelve.txt", root / "in" / "ok.txt");
  std::filesystem::create_symlink(data_dir() + "/outside.txt", root / "link.txt");
  std::filesystem::create_directory_symlink(data_dir(), root / "linkdir");
  std::string arg = root.string();
  EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_PREFIX, arg.c_str(), "in/ok.txt"), "twelve bytes");
  // Under a prefix a leading slash does not make the value absolute; it still names a file below
  // the folder, and doubled slashes count as one.
  EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_PREFIX, arg.c_str(), "/in//ok.txt"), "twelve bytes");
  // The first value ends up at a file inside the folder and is refused all the same, since it
  // steps out on the way. The last two contain no ".." at all, so they are caught only if links
  // are followed before the check. A null text means that only the ending of the message is
  // compared.
  struct {
    const char* value;
    const char* expected;
  } refused[] = {
      {"../root/in/ok.txt", "reference '../root/in/ok.txt' leaves its folder."},
      {"in/../../outside.txt", "reference 'in/../../outside.txt' leaves its folder."},
      {"link.txt", nullptr},
      {"linkdir/outside.txt", nullptr},
  };
  for (auto& c : refused) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_PREFIX, arg.c_str(), c.value), "!");
    if (c.expected) {
      EXPECT_STREQ(refs.msg(), c.expected);
    }
    EXPECT_NE(strstr(refs.msg(), "leaves its folder."), nullptr) << refs.msg();
  }
  // The path of a PREFIX value is checked the same way.
  char buffer[REF_PATH_SIZE], msg[SY_MSG_SIZE] = "";
  char* path = nullptr;
  int32_t offset, length;
  const char value[] = "../outside.txt";
  // Only the path is built here, and no outside.txt exists beside this root, so the refusal cannot
  // depend on finding the file.
  EXPECT_EQ(opref_file_path(msg, refs.get(), REF_LOCAL, REF_RULE_PREFIX, arg.c_str(), nullptr, nullptr,
                            0, value, (int32_t)strlen(value), buffer, sizeof buffer, &path, &offset,
                            &length),
            -1);
  EXPECT_STREQ(msg, "reference '../outside.txt' leaves its folder.");
}

TEST(Docfetch, TheConfiguredRootConfinesPathsWithoutAPrefix) {
  Refs refs;
  std::string root = data_dir() + "/root";
  C_CONF* c = ts_conf();
  const char* saved = c->local_reference_root;
  // The configuration is shared by the whole process and now points into the local string, so the
  // saved pointer must be put back before this test returns. The checks up to that point are
  // EXPECTs, which do not leave the function on a failure.
  c->local_reference_root = root.c_str();
  std::filesystem::path link = std::filesystem::path(refs.dir().path()) / "link";
  EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_NONE, nullptr, root + "/sub/twelve.txt"), "twelve bytes");
  EXPECT_EQ(refs.fetch(REF_LOCAL | REF_PART, REF_RULE_NONE, nullptr, "0 3 " + root + "/sub/twelve.txt"),
            "twe");
  // The last path starts with the same characters as the root, ".../root" against ".../rootx/a",
  // but lies in another folder. A plain comparison of the leading text would let it through.
  for (std::string outside : {data_dir() + "/outside.txt", root + "/../outside.txt", root + "x/a"}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_NONE, nullptr, outside), "!");
    EXPECT_NE(strstr(refs.msg(), "leaves its folder."), nullptr) << refs.msg();
  }
  char buffer[64], msg[SY_MSG_SIZE] = "";
  int32_t size = 0;
  std::string out = data_dir() + "/outside.txt";
  // Reading by path skips the value and rule handling of a fetch, so the root has to be enforced
  // on this way in as well.
  EXPECT_EQ(opref_read_data(msg, refs.get(), REF_LOCAL, out.c_str(), 0, -1, buffer, &size), -1);
  EXPECT_NE(strstr(msg, "leaves its folder."), nullptr) << msg;
  c->local_reference_root = saved;
  // Unset, a path without a prefix names any file.
  EXPECT_EQ(opref_data_size(msg, refs.get(), REF_LOCAL, out.c_str(), &size), 0) << msg;
  // The 16 characters of "outside the root" and the line end.
  EXPECT_EQ(size, 17);
  EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_NONE, nullptr, out), "outside the root\n");
}

TEST(Docfetch, PathsAndPartValues) {
  Refs refs;
  char buffer[1024], msg[SY_MSG_SIZE];
  char* path = nullptr;
  int32_t offset = 0, length = 0;
  // Gives the path, or "!" with the result code, so that one string comparison covers both
  // outcomes. The size passed on is the case's own and not that of the buffer, which lets a case
  // set the limit; offset and length are left in the captured variables.
  auto path_of = [&](int type, int rule, const char* arg, const std::string& value, int32_t size) {
    msg[0] = 0;
    int r = opref_file_path(msg, refs.get(), type, rule, arg, nullptr, nullptr, 0, value.data(),
                            (int32_t)value.size(), buffer, size, &path, &offset, &length);
    return r < 0 ? "!" + std::to_string(r) : std::string(path);
  };
  const int part = REF_LOCAL | REF_PART;
  // The file need not exist: this call only splits the value and builds the path.
  EXPECT_EQ(path_of(part, REF_RULE_NONE, nullptr, "  12 345 C:/docs/a.hwp", 1024), "C:/docs/a.hwp");
  EXPECT_EQ(offset, 12);
  EXPECT_EQ(length, 345);
  EXPECT_EQ(path_of(REF_LOCAL, REF_RULE_PREFIX, "D:/data", "a.txt", 1024), "D:/data/a.txt");
  // Without PART there is no range, and -1 in both marks the whole file, the same length that
  // opref_read_data takes for it.
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(length, -1);
  // Malformed numbers give -3, everything else here -1. 99999999999 is refused because it exceeds
  // the int32_t maximum of 2147483647. A joined path needs room for the slash and the terminator:
  // 1000 + 1 + 30 + 1 = 1032 is over 1024. The locator in the text keeps the PART bit, hence 67
  // where the plain type shows 3.
  struct {
    int type, rule;
    std::string arg, value;
    int32_t size;
    std::string result, message;
  } failures[] = {
      {part, REF_RULE_NONE, "", "12 x5 a", 1024, "!-3", "invalid decimal 'x5'."},
      {part, REF_RULE_NONE, "", "12", 1024, "!-3", "a decimal expected in a reference (12:2)."},
      {part, REF_RULE_NONE, "", "99999999999 1 a", 1024, "!-3", "invalid decimal '99999999999'."},
      {REF_LOCAL, REF_RULE_PREFIX, std::string(1000, 'd'), std::string(30, 'v'), 1024, "!-1",
       "file path too long (1000,30)."},
      {REF_LOCAL, REF_RULE_NONE, "", std::string(1023, 'v'), 1024, "!-1", ""},
      {REF_LOCAL, REF_RULE_NONE, "", std::string(1024, 'v'), 1024, "!-1", "file path too long (1024)."},
      {REF_INTERNAL, REF_RULE_NONE, "", "x", 1024, "!-1", "unknown locator 3 (C5258)."},
      {REF_PLAIN, REF_RULE_NONE, "", "x", 1024, "!-1", "unknown locator 0 (C5258)."},
      {REF_INTERNAL | REF_PART, REF_RULE_NONE, "", "x", 1024, "!-1", "unknown locator 67 (C5258)."},
      {REF_LOCAL, REF_RULE_USERDEF, "mods.so", "x", REF_PATH_SIZE, "!-1", "no function named in 'mods.so'."},
  };
  for (auto& f : failures) {
    SCOPED_TRACE(f.message);
    std::string got = path_of(f.type, f.rule, f.arg.c_str(), f.value, f.size);
    // An empty message marks the one case that succeeds: 1023 characters and the terminator fill
    // the 1024 bytes exactly. Its result field is not looked at.
    if (f.message.empty()) {  // one byte shorter than the buffer fits
      EXPECT_EQ(got, f.value);
      continue;
    }
    EXPECT_EQ(got, f.result);
    EXPECT_EQ(msg, f.message);
  }
}

// A user path module's name comes from a table's rule and names a file of
// the data location only: a name with a folder in it, or "." and "..", is
// never loaded, though a loadable module lies where it points.
TEST(Docfetch, AUserPathModuleNameNeverLeavesTheDataLocation) {
  Refs refs;
  std::string dir = refs.dir().path();
  std::filesystem::create_directory(dir + "/sub");
  // A real copy of the module waits in the subfolder, so a refusal cannot be put down to a missing
  // file.
  std::filesystem::copy_file(dir + "/" + REF_MODULE_FILE, dir + "/sub/" + REF_MODULE_FILE);
  char buffer[REF_PATH_SIZE], msg[SY_MSG_SIZE];
  char* path = nullptr;
  int32_t offset = 0, length = 0;
  // The argument is a module name, a blank and a function name. The third case climbs out and
  // comes straight back to the data location, to the very module that loads by its plain name, and
  // is still refused. An empty message leaves only the start of the text to be compared.
  struct {
    std::string arg;
    std::string message;
  } cases[] = {
      {std::string("sub/") + REF_MODULE_FILE + " path_of", "cannot find 'sub/" + std::string(REF_MODULE_FILE) +
                                                              " path_of'."},
      {dir + "/sub/" + REF_MODULE_FILE + " path_of", ""},
      {"../" + std::filesystem::path(dir).filename().string() + "/" + REF_MODULE_FILE + " path_of", ""},
      {". path_of", "cannot find '. path_of'."},
      {".. path_of", "cannot find '.. path_of'."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.arg);
    msg[0] = 0;
    EXPECT_EQ(opref_file_path(msg, refs.get(), REF_LOCAL, REF_RULE_USERDEF, c.arg.c_str(), nullptr, nullptr, 0, "x",
                              1, buffer, sizeof buffer, &path, &offset, &length),
              -1);
    // A long name is shortened in the text; it is refused all the same.
    if (!c.message.empty()) {
      EXPECT_EQ(msg, c.message);
    }
    EXPECT_EQ(std::string(msg).rfind("cannot find '", 0), 0u) << msg;
  }
  // The same module under a plain name of the data location loads: only the
  // name decided the refusals above.
  msg[0] = 0;
  // The complaint is now about the function, which can be looked up only after the module has been
  // loaded.
  EXPECT_EQ(opref_file_path(msg, refs.get(), REF_LOCAL, REF_RULE_USERDEF,
                            (std::string(REF_MODULE_FILE) + " no_such_entry").c_str(), nullptr, nullptr, 0, "x", 1,
                            buffer, sizeof buffer, &path, &offset, &length),
            -1);
  EXPECT_STREQ(msg, "cannot resolve a function named 'no_such_entry'.");
}

TEST(Docfetch, AMissingModuleIsNamedUntilItIsInPlace) {
  Refs refs(false);
  std::string twelve = data_dir() + "/root/sub/twelve.txt";
  EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_NONE, nullptr, twelve), "!");
  EXPECT_STREQ(refs.msg(), "reference module (vrx040.mod) not installed.");
  // Type 12 is served by a different module file, so the text has to name that one.
  EXPECT_EQ(refs.fetch(12, REF_RULE_NONE, nullptr, twelve), "!");
  EXPECT_STREQ(refs.msg(), "user reference module (libuser1.so) not installed.");
  // The same adapter has already failed once; the fetch after this shows that a failed load is
  // tried again rather than remembered.
  refs.dir().install_product(REF_MODULE_FILE);
  EXPECT_EQ(refs.fetch(REF_LOCAL, REF_RULE_NONE, nullptr, twelve), "twelve bytes");
  // Sizes and reads by path through the module.
  char msg[SY_MSG_SIZE] = "";
  int32_t size = -1;
  ASSERT_EQ(opref_data_size(msg, refs.get(), REF_LOCAL, twelve.c_str(), &size), 0) << msg;
  EXPECT_EQ(size, 12);
  char buffer[16];
  // These are ASSERTs because the buffer is uninitialised, and comparing it after a failed read
  // would be meaningless.
  ASSERT_EQ(opref_read_data(msg, refs.get(), REF_LOCAL, twelve.c_str(), 7, 5, buffer, &size), 0) << msg;
  EXPECT_STREQ(buffer, "bytes");
  // A length of -1 is the whole file, whatever the offset; other negative
  // lengths and offsets are refused.
  ASSERT_EQ(opref_read_data(msg, refs.get(), REF_LOCAL, twelve.c_str(), 9, -1, buffer, &size), 0) << msg;
  EXPECT_STREQ(buffer, "twelve bytes");
  EXPECT_EQ(opref_read_data(msg, refs.get(), REF_LOCAL, twelve.c_str(), 9, -2, buffer, &size), -1);
  EXPECT_EQ(std::string(msg).rfind("invalid offset, length (9, -2) for file '", 0), 0u) << msg;
  EXPECT_EQ(opref_read_data(msg, refs.get(), REF_LOCAL, twelve.c_str(), -1, 2, buffer, &size), -1);
  EXPECT_EQ(std::string(msg).rfind("invalid offset, length (-1, 2) for file '", 0), 0u) << msg;
  EXPECT_EQ(opref_data_size(msg, refs.get(), REF_REMOTE, twelve.c_str(), &size), -1);
  EXPECT_STREQ(msg, "no size for reference type 2.");
}

// A size is what a read would be: only files under the configured root,
// never through a link out of it.
TEST(Docfetch, TheConfiguredRootConfinesSizesAsItDoesReads) {
  Refs refs;
  std::filesystem::path root = std::filesystem::path(refs.dir().path()) / "root";
  std::filesystem::create_directories(root / "in");
  std::filesystem::copy_file(data_dir() + "/root/sub/twelve.txt", root / "in" / "ok.txt");
  std::filesystem::create_symlink(data_dir() + "/outside.txt", root / "in" / "link.txt");
  std::string r = root.string();
  C_CONF* c = ts_conf();
  const char* saved = c->local_reference_root;
  // Points into the local string r, so it has to be restored before the test returns, as in the
  // test of the reads.
  c->local_reference_root = r.c_str();
  // The path through "x" names nothing that exists and must still be reported as leaving the
  // folder, so that check comes before any attempt to open the file. A doubled slash behind the
  // root is accepted.
  struct {
    std::string path;
    int32_t size;  // -1: refused as leaving the folder
  } cases[] = {
      {r + "/in/ok.txt", 12},
      {r + "//in/ok.txt", 12},
      {data_dir() + "/outside.txt", -1},
      {r + "/in/../../x/outside.txt", -1},
      {r + "/in/link.txt", -1},
      {r + "x/in/ok.txt", -1},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.path);
    char msg[SY_MSG_SIZE] = "", buffer[64];
    // -7 is no size the cases expect, so a call that succeeds without setting its output is
    // noticed.
    int32_t size = -7, got = -7;
    int sized = opref_data_size(msg, refs.get(), REF_LOCAL, k.path.c_str(), &size);
    int read = opref_read_data(msg, refs.get(), REF_LOCAL, k.path.c_str(), 0, -1, buffer, &got);
    if (k.size < 0) {
      EXPECT_EQ(sized, -1);
      EXPECT_EQ(read, -1);
      EXPECT_NE(strstr(msg, "leaves its folder."), nullptr) << msg;
    } else {
      EXPECT_EQ(sized, 0) << msg;
      EXPECT_EQ(size, k.size);
      EXPECT_EQ(read, 0) << msg;
      EXPECT_EQ(got, k.size);
    }
  }
  char msg[SY_MSG_SIZE] = "";
  int32_t size = 0;
  // A path inside the root passes the folder check and fails only on opening, with a text of its
  // own that tells a missing file from a refused one.
  std::string missing = r + "/in/none.txt";
  EXPECT_EQ(opref_data_size(msg, refs.get(), REF_LOCAL, missing.c_str(), &size), -1);
  EXPECT_EQ(std::string(msg).rfind("cannot open file '", 0), 0u) << msg;
  c->local_reference_root = saved;
}

// The module's URL entries, which the kernel does not bind, loaded here by
// name against a server on the loopback address.
TEST(Docfetch, AUrlAnswerComesBackAsSentAndBadHostsAreRefused) {
  ModuleDir dir;
  dir.install_product(REF_MODULE_FILE);
  char why[256];
  void* lib = sy_dl_open((std::string(dir.path()) + "/" + REF_MODULE_FILE).c_str(), why, sizeof why);
  ASSERT_NE(lib, nullptr) << why;
  // The lookup yields an untyped address; the cast supplies the signature, and nothing checks it
  // against the module.
  auto create = (T_URL_CREATE)sy_dl_entry(lib, "create_data_for_url");
  auto destroy = (T_URL_DESTROY)sy_dl_entry(lib, "destroy_data_for_url");
  ASSERT_TRUE(create && destroy);
  C_PAGE_HEAP heap{};
  char msg[SY_MSG_SIZE] = "";
  ASSERT_EQ(sy_heap_init(msg, &heap, 1, 1 << 20, 256, 0), 0);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof a), 0);
  // Listening starts before the thread does, so a connection made before accept is reached waits
  // in the queue instead of being refused.
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  // The port was left at 0, which lets the system pick a free one; the number it chose is read
  // back here for the URL.
  getsockname(listener, (sockaddr*)&a, &len);
  int port = ntohs(a.sin_port);
  std::string request;
  // An answer larger than the first buffer, so that it grows.
  std::string answer = "HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'x');
  std::thread server([&] {
    int c = accept(listener, nullptr, nullptr);
    char b[256];
    ssize_t n = recv(c, b, sizeof b, 0);
    request.assign(b, n > 0 ? (size_t)n : 0);
    send(c, answer.data(), answer.size(), 0);
    // The answer carries no length, so closing the connection is what tells the client that it is
    // complete.
    close(c);
  });
  char* data = nullptr;
  int32_t size = 0;
  std::string url = "HTTP://127.0.0.1:" + std::to_string(port) + "/a/b";
  ASSERT_EQ(create(msg, url.c_str(), &data, &size, &heap), 0) << msg;
  // The server thread writes the request string, so it may be read only after this join.
  server.join();
  close(listener);
  // The request is a single line with neither a protocol version nor headers, and the upper-case
  // scheme of the URL was accepted.
  EXPECT_EQ(request, "GET /a/b\n");
  // The status line and the blank line come back too, 19 bytes before the 5000 of the body:
  // nothing is parsed or stripped.
  EXPECT_EQ(std::string(data, (size_t)size), answer);
  // The data came from the heap handed to create, so the same heap must be given here; the check
  // after it shows that nothing else stayed allocated.
  destroy(data, &heap);
  EXPECT_EQ(sy_heap_check_empty(&heap), 0);

  // A host of 64 characters is already too long, 99999 is above the highest port 65535, and a
  // colon with no digits after it is no port either. The localhost case counts on nothing
  // listening on port 1.
  struct {
    std::string url, message;
  } refused[] = {
      {"http://" + std::string(64, '1') + "/x", "host name too long (64)."},
      {"http://localhost:1/", "cannot connect to a socket."},
      {"http://127.0.0.1:99999/", "invalid port in URL."},
      {"http://127.0.0.1:/", "invalid port in URL."},
  };
  for (auto& c : refused) {
    SCOPED_TRACE(c.url);
    // A marker that is not null, so the check below proves that a failed call resets the pointer
    // itself.
    data = (char*)1;
    EXPECT_EQ(create(msg, c.url.c_str(), &data, &size, &heap), -1);
    EXPECT_EQ(msg, c.message);
    EXPECT_EQ(data, nullptr);
  }
  sy_heap_finalize(&heap);
  // Closed last, since create and destroy point into the library.
  sy_dl_close(lib);
}

}  // namespace
