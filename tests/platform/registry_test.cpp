#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private installation root for one test, in memory when the machine has
// a memory file system: every change renames a file over the hive, which
// a disk file system may turn into a flush of its own.
struct Root {
  std::string dir;
  Root() {
    // Not a TqvScratchDir, which has no place in memory.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : TQV_TEST_TMP;
    std::string pattern = base + "/tqv-reg-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    EXPECT_NE(mkdtemp(name.data()), nullptr);
    dir = name.data();
    reg_set_root(dir.c_str());
  }
  ~Root() {
    reg_set_root(nullptr);
    reg_set_durable(1);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string hive() const { return dir + "/registry/HKLM.reg"; }
};

std::string get_text(const char* key, const char* name, int* result) {
  char buffer[256] = "";
  uint32_t size = sizeof buffer;
  uint32_t type = 0;
  char msg[REG_MSG_SIZE] = "";
  *result = reg_get_value(msg, REG_HKLM, key, name, &type, buffer, &size);
  return *result == 0 ? std::string(buffer, size) : std::string();
}

}  // namespace

// Every value form goes out and comes back byte for byte, including the ones
// that the quoted form cannot carry.
TEST(RegistryHive, EveryValueFormRoundTrips) {
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {"E2", REG_SZ, std::string("text with \\ and \" inside\0", 25)},
      {"", REG_SZ, std::string("default\0", 8)},
      {"na\"me\\", REG_SZ, std::string("\0", 1)},
      {"line", REG_SZ, std::string("two\nlines\0", 10)},
      {"I1", REG_DWORD, std::string("\x01\x00\x00\x80", 4)},
      {"short", REG_DWORD, std::string("\x01\x02", 2)},
      {"bin", REG_BINARY, std::string(200, '\xAB')},
      {"empty", REG_BINARY, std::string()},
      {"multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
      {"korean", REG_SZ, std::string("\xC7\xD1\xB1\xDB\0", 5)},  // "한글" in CP949
  };
  RegHive hive;
  RegKey* key = reg_hive_add_key(&hive, "SOFTWARE\\TQV\\Config\\Etc");
  for (const Case& c : cases) reg_key_set_value(key, c.name, c.type, c.data);
  std::string text = reg_hive_format(hive);
  EXPECT_NE(text.find("[SOFTWARE\\TQV\\Config\\Etc]\n\"E2\"=\"text with \\\\ and \\\" inside\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"I1\"=dword:80000001\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos) << text;

  RegHive back;
  std::string fault;
  ASSERT_TRUE(reg_hive_parse(text, &back, &fault)) << fault << "\n" << text;
  const RegKey* k = reg_hive_find_key(&back, "software\\tqv\\CONFIG\\etc");
  ASSERT_NE(k, nullptr);
  EXPECT_NE(reg_hive_find_key(&back, "SOFTWARE\\TQV"), nullptr) << "ancestors are keys";
  for (const Case& c : cases) {
    const RegValue* v = reg_key_find_value(k, c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->type, c.type) << c.name;
    EXPECT_EQ(v->data, c.data) << c.name;
  }
  EXPECT_EQ(reg_hive_format(back), text);
}

TEST(RegistryHive, ReadsTheEditorsOwnLiberties) {
  std::string text =
      "REGEDIT4\r\n\r\n; a comment\r\n[\\SOFTWARE\\TQV\\]\r\n\"A\"=hex:01,02,\\\r\n   03\r\n"
      "\"B\"=dword:1f\r\n\"a\"=hex(2):41,00\r\n";
  RegHive hive;
  std::string fault;
  ASSERT_TRUE(reg_hive_parse(text, &hive, &fault)) << fault;
  const RegKey* k = reg_hive_find_key(&hive, "SOFTWARE\\TQV");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->values.size(), 2u) << "names differ only in case: the later line wins";
  EXPECT_EQ(k->values[0].type, REG_EXPAND_SZ);
  EXPECT_EQ(k->values[0].data, std::string("A\0", 2));
  EXPECT_EQ(k->values[1].data, std::string("\x1f\0\0\0", 4));
}

TEST(RegistryHive, RefusesWhatTheFormDoesNotAllow) {
  struct Case {
    const char* text;
    const char* fault;
  } cases[] = {
      {"[K]\n\"a\"=\"b\"\n", "line 1: REGEDIT4 expected"},
      {"REGEDIT4\n\"a\"=\"b\"\n", "line 2: value outside a key"},
      {"REGEDIT4\n[K]\n\"a\"=\"b\\n\"\n", "line 3: bad text value"},
      {"REGEDIT4\n[K]\n\"a\"=dword:123456789\n", "line 3: bad dword value"},
      {"REGEDIT4\n[K]\n\"a\"=hex:1,2\n", "line 3: bad hex bytes"},
      {"REGEDIT4\n[K]\n\"a\"=hex:01,\n", "line 3: bad hex bytes"},
      {"REGEDIT4\n[K]\n\"a\"=hex(zz):01\n", "line 3: bad hex type"},
      {"REGEDIT4\n[K]\nnonsense\n", "line 3: not a key or a value"},
      {"REGEDIT4\n[K\n", "line 2: bad key name"},
      {"REGEDIT4\n[K]\n\"a\"=-\n", "line 3: unknown value form"},
  };
  for (const Case& c : cases) {
    RegHive hive;
    std::string fault;
    EXPECT_FALSE(reg_hive_parse(c.text, &hive, &fault)) << c.text;
    EXPECT_EQ(fault, c.fault) << c.text;
  }
}

TEST(RegistryStore, ReadsWritesAndCreatesKeys) {
  Root root;
  reg_set_durable(0);
  int r = 0;
  EXPECT_EQ(get_text("SOFTWARE\\TQV", "app_path", &r), "");
  EXPECT_EQ(r, 1) << "a missing hive has no keys";
  EXPECT_EQ(reg_key_exists(REG_HKLM, "SOFTWARE\\TQV"), 0);

  char msg[REG_MSG_SIZE] = "";
  // The caller's size may or may not count the NUL; the store keeps one.
  ASSERT_EQ(reg_set_value(msg, REG_HKLM, "SOFTWARE\\TQV\\Config\\SS", "F1", REG_SZ, "10.1.2.3xx", 8), 0)
      << msg;
  EXPECT_EQ(reg_key_exists(REG_HKLM, "software\\tqv"), 1) << "ancestors are made";
  EXPECT_EQ(get_text("Software\\Tqv\\Config\\SS", "f1", &r), std::string("10.1.2.3\0", 9));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(get_text("SOFTWARE\\TQV\\Config\\SS", "F2", &r), "");
  EXPECT_EQ(r, 1);

  char small[4];
  uint32_t size = sizeof small;
  uint32_t type = 0;
  EXPECT_EQ(reg_get_value(msg, REG_HKLM, "SOFTWARE\\TQV\\Config\\SS", "F1", &type, small, &size), -2);
  EXPECT_EQ(size, 9u) << "the size needed comes back";

  EXPECT_EQ(reg_delete_value(msg, REG_HKLM, "SOFTWARE\\TQV\\Config\\SS", "F1"), 0);
  EXPECT_EQ(reg_delete_value(msg, REG_HKLM, "SOFTWARE\\TQV\\Config\\SS", "F1"), 1);
  EXPECT_EQ(reg_key_exists(REG_HKLM, "SOFTWARE\\TQV\\Config\\SS"), 1);
  EXPECT_EQ(reg_key_exists(REG_HKCU, "SOFTWARE\\TQV\\Config\\SS"), 0) << "hives are separate";

  EXPECT_EQ(reg_set_value(msg, REG_HKLM, "", "x", REG_SZ, "a", 1), -1);
  EXPECT_STREQ(msg, "invalid registry key ''");
}

// Subkeys are the keys one level down, whatever the spelling of the
// parent, and never a grandchild or a sibling whose name merely begins
// with the parent's.
TEST(RegistryStore, ListsDirectSubkeysInFileOrder) {
  Root root;
  reg_set_durable(0);
  char msg[REG_MSG_SIZE] = "";
  for (const char* key : {"SOFTWARE\\TQV\\Chat\\Beta", "SOFTWARE\\TQV\\Chat\\Alpha\\Deep",
                          "SOFTWARE\\TQV\\ChatX\\Other", "software\\tqv\\chat\\Gamma"})
    ASSERT_EQ(reg_create_key(msg, REG_HKLM, key), 0) << msg;
  std::vector<std::string> subkeys;
  ASSERT_EQ(reg_list_subkeys(msg, REG_HKLM, "Software\\TQV\\CHAT\\", &subkeys), 0) << msg;
  EXPECT_EQ(subkeys, (std::vector<std::string>{"Beta", "Alpha", "Gamma"}));
  ASSERT_EQ(reg_list_subkeys(msg, REG_HKLM, "SOFTWARE\\TQV\\Chat\\Gamma", &subkeys), 0);
  EXPECT_TRUE(subkeys.empty());
  subkeys = {"stale"};
  EXPECT_EQ(reg_list_subkeys(msg, REG_HKLM, "SOFTWARE\\TQV\\None", &subkeys), 1);
  EXPECT_TRUE(subkeys.empty());
  EXPECT_EQ(reg_list_subkeys(msg, REG_HKLM, "", &subkeys), -1);
}

// A value name the text form cannot carry is refused before the hive is
// touched, so the hive stays readable; control bytes in a value's data are
// carried (in its hex form) and come back whole.
TEST(RegistryStore, NamesTheFormCannotCarryAreRefused) {
  Root root;
  reg_set_durable(0);
  char msg[REG_MSG_SIZE] = "";
  ASSERT_EQ(reg_set_value(msg, REG_HKLM, "SOFTWARE\\TQV", "kept", REG_SZ, "yes", 4), 0) << msg;
  std::string before = slurp(root.hive());
  const char* names[] = {"line\nfeed", "a\nb\"=\"c", "carriage\rreturn", "\x01", "tab\there", "end\x1f"};
  for (const char* name : names) {
    EXPECT_EQ(reg_set_value(msg, REG_HKLM, "SOFTWARE\\TQV", name, REG_SZ, "x", 2), -1) << name;
    EXPECT_STREQ(msg, "invalid registry value name in key 'SOFTWARE\\TQV'");
  }
  EXPECT_EQ(slurp(root.hive()), before) << "nothing was written";
  std::string data("two\nlines\r\x01\0", 12);
  ASSERT_EQ(reg_set_value(msg, REG_HKLM, "SOFTWARE\\TQV", "controls", REG_SZ, data.data(), 12), 0) << msg;
  int r = 0;
  EXPECT_EQ(get_text("SOFTWARE\\TQV", "controls", &r), data);
  EXPECT_EQ(get_text("SOFTWARE\\TQV", "kept", &r), std::string("yes\0", 4));
  EXPECT_EQ(r, 0) << "the hive reads";
}

// A damaged hive is reported and left as it was, never replaced by a file
// that would drop what it held.
TEST(RegistryStore, DamagedHiveIsKept) {
  Root root;
  char msg[REG_MSG_SIZE] = "";
  ASSERT_EQ(reg_create_key(msg, REG_HKLM, "SOFTWARE\\TQV"), 0) << msg;
  std::string damaged = "REGEDIT4\n\n[SOFTWARE\\TQV]\n\"a\"=\"unterminated\n";
  {
    std::ofstream out(root.hive(), std::ios::binary | std::ios::trunc);
    out << damaged;
  }
  EXPECT_EQ(reg_set_value(msg, REG_HKLM, "SOFTWARE\\TQV", "b", REG_SZ, "x", 1), -1);
  EXPECT_NE(strstr(msg, "is damaged, line 4: bad text value"), nullptr) << msg;
  EXPECT_EQ(slurp(root.hive()), damaged);
  int r = 0;
  get_text("SOFTWARE\\TQV", "a", &r);
  EXPECT_EQ(r, -1);
}

// Two processes write 1,000 values each into one key at the same time while
// this one keeps reading. Each process cycles through 20 names of its own
// with rising numbers and, after every write, reads its names back: a
// change written over a stale copy of the hive would turn one of them back
// to an older number. No read may ever meet a partial file, and at the end
// every name holds its last number.
TEST(RegistryStore, TwoWritersLoseNothingAndNeverTear) {
  Root root;
  reg_set_durable(0);
  const int kWrites = 1000;
  const int kNames = 20;
  pid_t children[2];
  for (int p = 0; p < 2; p++) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      char msg[REG_MSG_SIZE];
      int last[kNames];
      for (int& l : last) l = -1;
      for (int i = 0; i < kWrites; i++) {
        char name[32], value[32];
        snprintf(name, sizeof name, "%c%d", 'A' + p, i % kNames);
        snprintf(value, sizeof value, "%d", i);
        if (reg_set_value(msg, REG_HKLM, "SOFTWARE\\TQV\\Race", name, REG_SZ, value,
                          static_cast<uint32_t>(strlen(value))) != 0) {
          _exit(2);
        }
        last[i % kNames] = i;
        std::vector<RegValue> values;
        if (reg_list_values(msg, REG_HKLM, "SOFTWARE\\TQV\\Race", &values) != 0) _exit(3);
        int seen = 0;
        for (const RegValue& v : values) {
          if (v.name[0] != 'A' + p) continue;
          int k = atoi(v.name.c_str() + 1);
          if (atoi(v.data.c_str()) != last[k]) _exit(4);  // turned back: a lost write
          seen++;
        }
        if (seen != (i + 1 < kNames ? i + 1 : kNames)) _exit(5);
      }
      _exit(0);
    }
  }
  int torn = 0;
  int status[2] = {0, 0};
  bool ended[2] = {false, false};
  int running = 2;
  while (running > 0) {
    std::vector<RegValue> values;
    char msg[REG_MSG_SIZE] = "";
    if (reg_list_values(msg, REG_HKLM, "SOFTWARE\\TQV\\Race", &values) < 0) torn++;
    for (int p = 0; p < 2; p++) {
      if (!ended[p] && waitpid(children[p], &status[p], WNOHANG) == children[p]) {
        ended[p] = true;
        running--;
      }
    }
    usleep(500);
  }
  for (int s : status) EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << "child status " << s;
  EXPECT_EQ(torn, 0);
  for (int p = 0; p < 2; p++) {
    for (int k = 0; k < kNames; k++) {
      char name[32];
      snprintf(name, sizeof name, "%c%d", 'A' + p, k);
      int r = 0;
      EXPECT_EQ(get_text("SOFTWARE\\TQV\\Race", name, &r), std::to_string(kWrites - kNames + k) + '\0')
          << name;
    }
  }
}

namespace {

void setModified(const std::string& path, const struct timespec& when) {
  struct timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Rewrites the file in place (same inode), one byte changed: the value
// "0" becomes "1", so the size stays.
void rewriteInPlace(const std::string& path) {
  std::string text = slurp(path);
  size_t at = text.find("\"v\"=\"0\"");
  ASSERT_NE(at, std::string::npos);
  text[at + 5] = '1';
  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out << text;
}

}  // namespace

// A reader keeps its parse of a hive while the file is the same; every
// change must still be read, whoever makes it and however alike the new
// file looks: another process's change of the same size, an editor's
// rewrite in place, a rewrite that keeps size, inode and time stamp of a
// file only just written (a coarse file-system clock gives two writes in
// one tick the same stamp), an old file rewritten in place with its old
// stamp put back (as a copy that keeps times does), a file left damaged,
// and a file removed. A parse is kept only of a file that has settled, two
// seconds after its last change, so the old files are made first and
// waited for once.
TEST(RegistryStore, ReadersSeeEveryChangeOfAHiveTheyKept) {
  enum Change { kOtherProcess, kEditorInPlace, kSameStampInPlace, kDamaged, kRemoved };
  struct Case {
    const char* name;
    bool settled;  // the file is old when it is first read
    Change change;
    int result;  // of the read after the change; 0 reads "1"
  };
  const Case cases[] = {{"another process sets the value", true, kOtherProcess, 0},
                        {"an editor rewrites the file", true, kEditorInPlace, 0},
                        {"a young file rewritten with its own stamp", false, kSameStampInPlace, 0},
                        {"an old file rewritten with its old stamp put back", true, kSameStampInPlace, 0},
                        {"an editor leaves the file damaged", true, kDamaged, -1},
                        {"the file is removed", true, kRemoved, 1}};
  constexpr useconds_t kSettleWaitUs = 2'200'000;  // past the two seconds a file takes to settle
  reg_set_durable(0);
  std::vector<std::unique_ptr<Root>> roots;
  auto setZero = [] { return reg_set_value(nullptr, REG_HKLM, "SOFTWARE\\TQV", "v", REG_SZ, "0", 1); };
  for (const Case& c : cases) {
    roots.push_back(std::make_unique<Root>());
    if (c.settled) ASSERT_EQ(setZero(), 0) << c.name;
  }
  usleep(kSettleWaitUs);
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    const Root& root = *roots[i];
    SCOPED_TRACE(c.name);
    reg_set_root(root.dir.c_str());
    if (!c.settled) ASSERT_EQ(setZero(), 0);
    int r = 0;
    for (int read = 0; read < 2; read++) EXPECT_EQ(get_text("SOFTWARE\\TQV", "v", &r), std::string("0\0", 2));
    struct stat st;
    ASSERT_EQ(stat(root.hive().c_str(), &st), 0);
    switch (c.change) {
      case kOtherProcess: {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(reg_set_value(nullptr, REG_HKLM, "SOFTWARE\\TQV", "v", REG_SZ, "1", 1) == 0 ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        break;
      }
      case kEditorInPlace:
      case kSameStampInPlace:
        rewriteInPlace(root.hive());
        if (c.change == kSameStampInPlace) setModified(root.hive(), st.st_mtim);
        break;
      case kDamaged: {
        // The same size, the value's closing quote cut: "v"="0 followed by a blank.
        std::string text = slurp(root.hive());
        size_t at = text.find("\"v\"=\"0\"");
        ASSERT_NE(at, std::string::npos);
        text[at + 6] = ' ';
        std::ofstream out(root.hive(), std::ios::binary | std::ios::in | std::ios::out);
        out << text;
        break;
      }
      case kRemoved:
        ASSERT_EQ(unlink(root.hive().c_str()), 0);
        break;
    }
    std::string read = get_text("SOFTWARE\\TQV", "v", &r);
    EXPECT_EQ(r, c.result);
    if (c.result == 0) EXPECT_EQ(read, std::string("1\0", 2));
  }
}

// A reader keeps the hive's path between reads; it must still follow the
// root to wherever it is chosen next: the process's own root, TQV_ROOT, or
// the home folder's (roots of the same length, so that no measure but the
// text itself tells them apart).
TEST(RegistryStore, ReadersFollowTheRootWhereverItIsChosen) {
  struct SavedEnv {
    std::string name;
    bool was;
    std::string value;
    explicit SavedEnv(const char* n) : name(n), was(getenv(n) != nullptr), value(was ? getenv(n) : "") {}
    ~SavedEnv() {
      if (was) setenv(name.c_str(), value.c_str(), 1);
      else unsetenv(name.c_str());
    }
  };
  SavedEnv savedHome("HOME"), savedRoot("TQV_ROOT");
  Root homes[2];
  std::string roots[2];
  for (int i = 0; i < 2; i++) {
    roots[i] = homes[i].dir + "/.local/share/tqv";
    reg_set_root(roots[i].c_str());
    reg_set_durable(0);
    const std::string value = std::to_string(i);
    ASSERT_EQ(reg_set_value(nullptr, REG_HKLM, "SOFTWARE\\TQV", "v", REG_SZ, value.c_str(), 1), 0);
  }
  enum Choice { kOwn, kEnvironment, kHome };
  struct Case {
    Choice choice;
    int root;
  };
  const Case cases[] = {{kOwn, 0},         {kOwn, 1},  {kEnvironment, 0}, {kEnvironment, 1},
                        {kHome, 0},        {kHome, 1}, {kEnvironment, 0}, {kOwn, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "choice " << c.choice << ", root " << c.root);
    reg_set_root(c.choice == kOwn ? roots[c.root].c_str() : nullptr);
    // An empty TQV_ROOT counts as none.
    setenv("TQV_ROOT", c.choice == kEnvironment ? roots[c.root].c_str() : "", 1);
    // The choices not taken name the other root.
    setenv("HOME", homes[c.choice == kHome ? c.root : 1 - c.root].dir.c_str(), 1);
    int r = 0;
    EXPECT_EQ(get_text("SOFTWARE\\TQV", "v", &r), std::to_string(c.root) + '\0');
  }
}

// The command-line tool sets and reads what the library reads and sets.
TEST(RegistryTool, SetsAndGetsValues) {
  Root root;
  char self[PATH_MAX] = "";
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<size_t>(n));
  std::string tool = exe.substr(0, exe.rfind('/')) + "/../platform/tqv-reg";
  ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool;
  auto run = [&](const std::string& args, std::string* out) {
    std::string cmd = "'" + tool + "' --root '" + root.dir + "' " + args;
    FILE* f = popen(cmd.c_str(), "r");
    char line[256];
    out->clear();
    while (fgets(line, sizeof line, f) != nullptr) *out += line;
    int status = pclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  EXPECT_EQ(run("set 'SOFTWARE\\TQV\\Config\\WebServer' W2 dword 7179", &out), 0);
  EXPECT_EQ(run("set 'SOFTWARE\\TQV' app_path sz '/opt/tqv'", &out), 0);
  EXPECT_EQ(run("get 'SOFTWARE\\TQV\\Config\\WebServer' w2", &out), 0);
  EXPECT_EQ(out, "7179\n");
  char msg[REG_MSG_SIZE];
  uint32_t port = 0, size = 4, type = 0;
  EXPECT_EQ(reg_get_value(msg, REG_HKLM, "SOFTWARE\\TQV\\Config\\WebServer", "W2", &type, &port, &size), 0);
  EXPECT_EQ(port, 7179u);
  EXPECT_EQ(type, static_cast<uint32_t>(REG_DWORD));
  EXPECT_EQ(run("get 'SOFTWARE\\TQV' missing", &out), 1);
  EXPECT_EQ(run("list 'SOFTWARE\\TQV'", &out), 0);
  EXPECT_EQ(out, "\"app_path\"=\"/opt/tqv\"\n\n");
  EXPECT_EQ(run("set 'SOFTWARE\\TQV' x dword nonsense", &out), 2);
}
