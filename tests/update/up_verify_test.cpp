// What an update must be before anything of it is installed: the manifest's
// form, the name rule, links in the tree, and the six checks, each refusal
// naming its check and file.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tqv-test-spawn.h"
#include "tests/update/update_fixture.h"
#include "update/up-list.h"
#include "update/up-manifest.h"
#include "update/up-name.h"
#include "update/up-places.h"
#include "update/up-verify.h"

namespace {

using namespace upfx;

// Gtest cases that run the update checks from plain text up to signed trees on disk. The manifest
// and name tests work on strings alone. The later ones use a fixture that stages a signed tree,
// reads the staged manifest and signature into a check input, and passes the parsed manifest on to
// the check of the staged files. That order matters: checkStagedFiles compares against the
// manifest that checkUpdateManifest filled in. The last test signs a tree with the separate
// signing program and puts the result through the same two checks.
const std::string kDigest(64, 'a');

// Formats a known manifest, parses it and formats it again, so writer and reader are held to the
// same bytes. The rows that follow then feed the parser malformed texts.
TEST(UpdateManifest, ReadsWhatItWritesAndRefusesEveryOtherForm) {
  UpdateManifest m;
  m.product = "TQV";
  m.version = "2.1.0";
  // The entries cover both modes the tests use, and a size of 0, which is valid although a leading
  // zero as in "03" is not.
  m.files = {{0755, 1234567, kDigest, "bin/TQV-S"}, {0644, 0, std::string(64, '0'), "html/index.html"}};
  std::string text = formatManifest(m);
  EXPECT_EQ(text, "TQV-UPDATE 1\nproduct TQV\nversion 2.1.0\nfile 0755 1234567 " + kDigest +
                      " bin/TQV-S\nfile 0644 0 " + std::string(64, '0') + " html/index.html\n");
  UpdateManifest back;
  std::string why;
  // ASSERT rather than EXPECT, because the next line formats what was parsed.
  ASSERT_TRUE(parseManifest(text, &back, &why)) << why;
  EXPECT_EQ(formatManifest(back), text);

  const std::string head = "TQV-UPDATE 1\nproduct TQV\nversion 2.1.0\n";
  // A well-formed entry. Most rows below are head plus this line with one thing changed, so a new
  // row should also differ in one place, or it may be refused for another reason than its label
  // says.
  const std::string line = "file 0644 3 " + kDigest + " bin/a\n";
  struct Row {
    std::string text;
    const char* what;
  } rows[] = {
      {"", "empty"},
      {head + line.substr(0, line.size() - 1), "no last line feed"},
      {"TQV-UPDATE 2\nproduct TQV\nversion 2.1.0\n" + line, "another format"},
      {"TQV-UPDATE 1\nversion 2.1.0\nproduct TQV\n" + line, "fields out of order"},
      {"TQV-UPDATE 1\r\nproduct TQV\r\nversion 2.1.0\r\n" + line, "CR LF"},
      {"TQV-UPDATE 1\nproduct \nversion 2.1.0\n" + line, "empty product"},
      {head, "no file"},
      {"TQV-UPDATE 1\nproduct TQV\n", "no version"},
      {head + "file 0644 3 " + kDigest + "\n", "no path"},
      {head + "file 644 3 " + kDigest + " bin/a\n", "three-digit mode"},
      {head + "file 4755 3 " + kDigest + " bin/a\n", "set-user-id mode"},
      {head + "file 0777 3 " + kDigest + " bin/a\n", "writable by others"},
      {head + "file 0044 3 " + kDigest + " bin/a\n", "owner cannot read"},
      {head + "file 0644 -3 " + kDigest + " bin/a\n", "negative size"},
      {head + "file 0644 1073741825 " + kDigest + " bin/a\n", "past 1 GiB"},
      {head + "file 0644 99999999999 " + kDigest + " bin/a\n", "eleven digits"},
      {head + "file 0644 03 " + kDigest + " bin/a\n", "a leading zero"},
      {head + "file 0644 3 " + std::string(64, 'A') + " bin/a\n", "upper-case digest"},
      {head + "file 0644 3 " + std::string(63, 'a') + " bin/a\n", "short digest"},
      {head + "file  0644 3 " + kDigest + " bin/a\n", "two blanks"},
      {head + line + line, "a path twice"},
      {head + line + "file 0644 3 " + kDigest + " bin/a/b\n", "a file that is also a folder"},
      {head + "file 0644 3 " + kDigest + " bin/a/b\n" + line, "the folder named after its file"},
      {head + line + std::string("\0", 1), "a NUL"},
      {head + line + "\n", "an empty line"},
      {head + std::string(kManifestMaxBytes, 'x') + "\n", "longer than 1 MiB"},
  };
  // Only the refusal is checked here. back and why are shared by all rows, so nothing may be read
  // from them as belonging to a particular row.
  for (const Row& r : rows) EXPECT_FALSE(parseManifest(r.text, &back, &why)) << r.what;

  std::string many = head;
  // The <= is deliberate: it writes entries 0 to kManifestMaxFiles, one more than allowed. With
  // the 10,000 the message names, each line is under 90 bytes and the text stays below 1 MiB, so
  // the refusal is for the file count and not for the length.
  for (int i = 0; i <= kManifestMaxFiles; i++)
    many += "file 0644 1 " + kDigest + " data/f" + std::to_string(i) + "\n";
  EXPECT_FALSE(parseManifest(many, &back, &why));
  EXPECT_NE(why.find("10,000"), std::string::npos) << why;
  // Cuts the text at the start of its last entry. The line feed of the entry before it stays, so
  // the text is still well-formed and holds exactly the permitted number of files.
  many.resize(many.rfind("file "));
  EXPECT_TRUE(parseManifest(many, &back, &why)) << why;
  EXPECT_EQ(back.files.size(), (size_t)kManifestMaxFiles);
}

TEST(UpdateNames, OnlyPlainNamesBelowTheInstallationsFoldersPass) {
  // Names are given as a server list would have them, with either separator. The 64 and 65
  // character rows mark the limit for one part. In the last row each part is 60 characters, within
  // that limit, so it is the path as a whole that is refused.
  struct Row {
    std::string listed;
    bool ok;
  } rows[] = {
      {"bin\\TQV-S", true},       {"html/c.html", true},      {"icon/ico.x.ico", true},
      {"data\\sub\\deep\\f", true}, {"bin/a.b+c_d-e", true},  {"bin/" + std::string(64, 'x'), true},
      {"..\\x", false},           {"\\etc\\x", false},        {"bin/../../x", false},
      {"bin/.hidden", false},     {"x/y", false},             {"bin", false},
      {"bin/", false},            {"bin//a", false},          {"bin/a b", false},
      {"bin/a\x01", false},       {"BIN/a", false},           {"bin/" + std::string(65, 'x'), false},
      {"bin/\xC7\xD1", false},    {"bin/a:b", false},         {"", false},
      {"data/" + std::string(60, 'x') + "/" + std::string(60, 'x') + "/" + std::string(60, 'x') + "/" +
           std::string(60, 'x') + "/" + std::string(60, 'x'),
       false},  // 300 bytes
  };
  for (const Row& r : rows) {
    std::string why;
    // The name is converted first and judged afterwards, so the rule sees forward slashes
    // whichever separator the row used.
    EXPECT_EQ(updatePathAllowed(listedNameToPath(r.listed), &why), r.ok) << r.listed << ": " << why;
  }
  // Folders have their own rule: "bin" alone is refused as a file path above, while a bare top
  // folder such as "icon" passes here.
  EXPECT_TRUE(updateFolderAllowed("icon"));
  EXPECT_TRUE(updateFolderAllowed("data/sub"));
  EXPECT_FALSE(updateFolderAllowed(".."));
  EXPECT_FALSE(updateFolderAllowed("etc"));
}

// Adds to the fixture what the checks take as input. stage() comes first, since input() reads the
// manifest and signature from the staging folder. A test may then alter the returned input or the
// list before it runs the check.
class UpdateChecks : public UpdateRoot {
 public:
  UpdatePlaces stage(const std::string& tree) { return stageTree(tree); }
  // Builds an input that passes for a standard tree: installed 1.0.5, announced 2.1.0. The list is
  // not set here; a test that wants the list compared stores the address of its own vector, which
  // must outlive the check.
  ManifestCheckInput input(const UpdatePlaces& p, const std::string& announced = "2.1.0") {
    ManifestCheckInput in;
    UpdateRefusal no;
    // EXPECT, because gtest's ASSERT macros return without a value and this method returns one.
    EXPECT_TRUE(readStagedManifest(p.staging(), &in.manifest, &in.signature, &no)) << no.logLine();
    in.keyPath = root_ + "bin/update.pub";
    in.productLine = "TQV";
    in.version = announced;
    in.installedVersion = "1.0.5";
    in.root = root_;
    return in;
  }
  // The list the server would give for the tree.
  std::vector<UpdateFileEntry> listOf(const std::string& tree) {
    std::vector<UpdateFileEntry> list;
    // Directory iteration has no fixed order, so nothing may depend on the order of the resulting
    // list. Folders get no entry of their own.
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), tree).generic_string();
      // The list carries backslashes, so bin/a in the tree becomes bin\a here. The manifest keeps
      // forward slashes, and the check has to match the two.
      for (char& c : rel)
        if (c == '/') c = '\\';
      UpdateFileEntry f;
      f.listed = rel;
      f.size = (int64_t)e.file_size();
      list.push_back(f);
    }
    return list;
  }
};

TEST_F(UpdateChecks, ASignedUpdatePassesAllSix) {
  std::string tree = makeUpdateTree(standardFiles(), "2.1.0");
  UpdatePlaces p = stage(tree);
  ManifestCheckInput in = input(p);
  std::vector<UpdateFileEntry> list = listOf(tree);
  // Set once the list is complete. The input holds a pointer, not a copy.
  in.list = &list;
  UpdateManifest m;
  UpdateRefusal no;
  ASSERT_TRUE(checkUpdateManifest(in, &m, &no)) << no.logLine();
  // Stops the test if the count is wrong, since the lines below index into the files.
  ASSERT_EQ(m.files.size(), 3u);
  EXPECT_EQ(m.files[0].path, "bin/a");
  EXPECT_EQ(m.files[0].mode, 0755u);
  EXPECT_EQ(m.files[1].mode, 0644u);
  EXPECT_TRUE(checkStagedFiles(p.staging(), m, &no)) << no.logLine();
}

// Each row starts from an update that would pass and spoils one thing, either in the tree before
// it is staged or in the input afterwards. The refusal must then carry the expected check number
// and file.
TEST_F(UpdateChecks, EachRefusalNamesItsCheckAndFile) {
  using Before = std::function<std::string(UpdateChecks*)>;  // the tree to stage
  using After = std::function<void(UpdateChecks*, ManifestCheckInput*, std::vector<UpdateFileEntry>*)>;
  const Before standard = [](UpdateChecks* t) { return t->makeUpdateTree(t->standardFiles(), "2.1.0"); };
  const After none = [](UpdateChecks*, ManifestCheckInput*, std::vector<UpdateFileEntry>*) {};
  // Changes what is signed. The lambda keeps only the pointers, which is enough for the string
  // literals the rows pass.
  auto signedAs = [](const char* version, const char* product) -> Before {
    return [=](UpdateChecks* t) { return t->makeUpdateTree(t->standardFiles(), version, product); };
  };
  auto announced = [](const char* version) -> After {
    return [=](UpdateChecks*, ManifestCheckInput* in, std::vector<UpdateFileEntry>*) { in->version = version; };
  };
  struct Row {
    const char* what;
    Before before;
    // Runs after the manifest has been read into memory, so editing in->manifest changes the bytes
    // checked and not the staged file.
    After after;
    int check;
    // Manifest paths use forward slashes. A file listed twice is reported as the list wrote it,
    // with a backslash.
    const char* file;
  } rows[] = {
      {"no key installed", standard,
       [](UpdateChecks* t, ManifestCheckInput*, auto*) { unlink((t->root_ + "bin/update.pub").c_str()); },
       kCheckManifest, ""},
      {"another publisher's signature",
       [](UpdateChecks* t) {
         std::string tree = t->makeUpdateTree(t->standardFiles(), "2.1.0"), why;
         // Signs the finished tree again with the other key but the same product and version,
         // which leaves the signature as the only thing wrong.
         EXPECT_TRUE(signTree(tree, t->otherSecretKey(), "TQV", "2.1.0", &why)) << why;
         return tree;
       },
       none, kCheckSignature, "update.manifest"},
      {"the manifest edited after signing", standard,
       [](UpdateChecks*, ManifestCheckInput* in, auto*) { in->manifest.replace(in->manifest.find("2.1.0"), 5, "2.2.0"); },
       kCheckSignature, "update.manifest"},
      {"a signature cut short", standard,
       [](UpdateChecks*, ManifestCheckInput* in, auto*) { in->signature.pop_back(); }, kCheckSignature,
       "update.manifest"},
      {"product XYZ", signedAs("2.1.0", "XYZ"), none, kCheckProduct, "update.manifest"},
      {"an older version", signedAs("1.0.4", "TQV"), announced("1.0.4"), kCheckVersion, "update.manifest"},
      {"the installed version again", signedAs("1.0.5.0", "TQV"), announced("1.0.5.0"), kCheckVersion,
       "update.manifest"},
      {"another version than announced", standard, announced("2.1.1"), kCheckVersion, "update.manifest"},
      {"a version that is no number", signedAs("2.x", "TQV"), announced("2.x"), kCheckVersion, "update.manifest"},
      {"an installed version that is no number", standard,
       [](UpdateChecks*, ManifestCheckInput* in, auto*) { in->installedVersion = "2.x"; }, kCheckVersion,
       "update.manifest"},
      {"a path through bin/html",
       [](UpdateChecks* t) {
         auto files = t->standardFiles();
         // bin/html is a symbolic link in the installation, so this path would be written
         // somewhere other than where its name says.
         files["bin/html/x"] = "through the link";
         return t->makeUpdateTree(files, "2.1.0");
       },
       none, kCheckNames, "bin/html/x"},
      {"a target that is a folder", standard,
       [](UpdateChecks* t, ManifestCheckInput*, auto*) { fs::create_directories(t->root_ + "html/c.html"); },
       kCheckNames, "html/c.html"},
      {"a manifest file the list lacks", standard,
       [](UpdateChecks*, ManifestCheckInput*, std::vector<UpdateFileEntry>* list) {
         std::erase_if(*list, [](const UpdateFileEntry& e) { return e.listed == "html\\c.html"; });
       },
       kCheckList, "html/c.html"},
      {"a listed file the manifest lacks", standard,
       [](UpdateChecks*, ManifestCheckInput*, std::vector<UpdateFileEntry>* list) {
         list->push_back({"bin\\extra", 5, true, "bin", "extra"});
       },
       kCheckList, "bin/extra"},
      {"a size the list gives otherwise", standard,
       [](UpdateChecks*, ManifestCheckInput*, std::vector<UpdateFileEntry>* list) {
         for (auto& e : *list)
           if (e.listed == "data\\b") e.size++;
       },
       kCheckList, "data/b"},
      {"a file listed twice", standard,
       [](UpdateChecks*, ManifestCheckInput*, std::vector<UpdateFileEntry>* list) {
         // The size equals that of the real data\b, "new data b" and a line feed making 11 bytes,
         // so the repetition is what gets refused and not a differing size.
         list->push_back({"data\\b", 11, true, "data", "b"});
       },
       kCheckList, "data\\b"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string tree = r.before(this);
    UpdatePlaces p = stage(tree);
    ManifestCheckInput in = input(p);
    std::vector<UpdateFileEntry> list = listOf(tree);
    // Comes after staging, reading and listing, so the row's change is the last thing to happen
    // before the check.
    r.after(this, &in, &list);
    in.list = &list;
    UpdateManifest m;
    UpdateRefusal no;
    EXPECT_FALSE(checkUpdateManifest(in, &m, &no));
    EXPECT_EQ(no.check, r.check) << no.logLine();
    EXPECT_EQ(no.file, r.file) << no.logLine();
    // rfind with position 0 matches only at the start, so this tests that the log line begins with
    // the check number.
    EXPECT_EQ(no.logLine().rfind("update refused: check " + std::to_string(r.check), 0), 0u) << no.logLine();
    // What a row changed in the installation goes back.
    fs::remove_all(root_ + "html/c.html");
    std::string why;
    // The row that removes the key leaves later rows without one. A fresh pair is made, with its
    // public half in the installation.
    if (!fs::exists(root_ + "bin/update.pub")) {
      ASSERT_TRUE(writeNewKeyPair(scratch_ + "/again.key", root_ + "bin/update.pub", &why)) << why;
    }
    // Later trees must be signed with the secret that matches the key now installed. Without this
    // switch, the rows after the key was replaced would fail on their signature before reaching
    // their own check.
    secret_ = fs::exists(scratch_ + "/again.key") ? scratch_ + "/again.key" : secret_;
  }
}

// The manifest check passes first and the staged copy is altered only then, so the refusal can
// come only from checkStagedFiles. Changing b to B keeps the size at 11 bytes, which leaves the
// digest to tell the difference.
TEST_F(UpdateChecks, AStagedFileMustBeTheManifestsBytesAsARegularFile) {
  std::string tree = makeUpdateTree(standardFiles(), "2.1.0");
  struct Row {
    const char* what;
    std::function<void(const std::string& staging)> change;
  } rows[] = {
      {"a changed byte", [](const std::string& s) { writeFile(s + "/data/b", "new data B\n"); }},
      {"a byte more", [](const std::string& s) { writeFile(s + "/data/b", "new data b\n\n"); }},
      {"missing", [](const std::string& s) { unlink((s + "/data/b").c_str()); }},
      {"a link to the right bytes",
       [&](const std::string& s) {
         // The file has to go first, as create_symlink fails on an existing name. Read through the
         // link the bytes would match, so the check must look at the entry itself.
         unlink((s + "/data/b").c_str());
         fs::create_symlink(tree + "/data/b", s + "/data/b");
       }},
      {"its folder a link",
       [&](const std::string& s) {
         // Here data/b is still a regular file once the path is followed; only looking at the
         // folder on the way reveals the link.
         fs::remove_all(s + "/data");
         fs::create_symlink(tree + "/data", s + "/data");
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    UpdatePlaces p = stage(tree);
    ManifestCheckInput in = input(p);
    UpdateManifest m;
    UpdateRefusal no;
    // The input has no list set, and the manifest passes without one.
    ASSERT_TRUE(checkUpdateManifest(in, &m, &no)) << no.logLine();
    r.change(p.staging());
    EXPECT_FALSE(checkStagedFiles(p.staging(), m, &no));
    EXPECT_EQ(no.check, kCheckStaged);
    EXPECT_EQ(no.file, "data/b");
  }
}

TEST_F(UpdateChecks, TheLinkWalkLooksAtEveryPartWithoutFollowing) {
  std::string why;
  EXPECT_TRUE(updatePathThroughLink(root_, "bin/html/x", &why));
  EXPECT_NE(why.find("bin/html is a symbolic link"), std::string::npos) << why;
  // Neither html/x nor the folders of data/new need to exist: a missing part is not a link, and an
  // update may add new files.
  EXPECT_FALSE(updatePathThroughLink(root_, "html/x", &why));
  EXPECT_FALSE(updatePathThroughLink(root_, "data/new/deeper/f", &why));
  fs::create_symlink(root_ + "bin/keep", root_ + "bin/link");
  // The last part counts as well, so a target that is itself a link is reported.
  EXPECT_TRUE(updatePathThroughLink(root_, "bin/link", &why));
  EXPECT_TRUE(updatePathThroughLink(root_, "bin/keep/x", &why));  // a file on the way
  // The same regular file is fine as the end of a path, but in the line above it stands where a
  // folder is needed.
  EXPECT_FALSE(updatePathThroughLink(root_, "bin/keep", &why));
}

}  // namespace

namespace {

using namespace upfx;

// Runs the signing program with the given arguments and waits for it. Returns its exit code, or -1
// if it did not exit normally, which no expectation here can mistake for the program's own 0 or 1.
int runTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {SIGN_UPDATE_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = tqvSpawn(argv, {"PATH=/usr/bin:/bin"}, "/", "", TqvSpawnOut::kTruncate);
  // If waitpid fails, this value stays and does not read as a normal exit, so the result is -1.
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(UpdateChecks, ThePublishersToolSignsATreeTheInstallationAccepts) {
  std::string secret = scratch_ + "/tool.key", pub = scratch_ + "/tool.pub";
  ASSERT_EQ(runTool({"--new-key", secret, pub}), 0);
  // The mask keeps only the permission bits; the secret key must be readable and writable by its
  // owner and nobody else.
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(runTool({"--new-key", secret, pub}), 1);  // never over a key
  // Replaces the fixture's public key, since input() points the check at this path and the tree
  // below is signed with the tool's secret.
  fs::copy_file(pub, root_ + "bin/update.pub", fs::copy_options::overwrite_existing);
  std::string tree = scratch_ + "/published";
  // Paths that start with b, those under bin, are made executable. The mode check on files[0]
  // below shows that the tool took the mode from the file.
  for (const auto& [path, bytes] : standardFiles()) writeFile(tree + "/" + path, bytes, path[0] == 'b' ? 0755 : 0644);
  ASSERT_EQ(runTool({"--version", "2.1.0", tree, secret}), 0);
  UpdatePlaces p = stage(tree);
  ManifestCheckInput in = input(p);
  UpdateManifest m;
  UpdateRefusal no;
  ASSERT_TRUE(checkUpdateManifest(in, &m, &no)) << no.logLine();
  EXPECT_TRUE(checkStagedFiles(p.staging(), m, &no)) << no.logLine();
  EXPECT_EQ(m.files[0].mode, 0755u);

  EXPECT_EQ(runTool({"--version", "2.x", tree, secret}), 1);
  // The version 2.1.1 is well-formed, so it is the link in the tree that makes the tool fail.
  fs::create_symlink("a", tree + "/bin/link");
  EXPECT_EQ(runTool({"--version", "2.1.1", tree, secret}), 1);
  // A failed signing must leave no manifest for the new version behind.
  EXPECT_EQ(readFile(tree + "/update.manifest").find("2.1.1"), std::string::npos);
}

}  // namespace
