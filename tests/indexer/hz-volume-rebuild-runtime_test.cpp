// A damaged page met while the engine runs: the read fails with a text,
// the table layer reports it with the volume's name, and the damage leaves
// the rebuild request and restarts the interface once, on a thread of its
// own, however often it is met.
#include "tests/indexer/hz-rebuild-fixture.h"
#include "indexer/ts-manager.h"

namespace {

namespace fs = std::filesystem;

class VolumeRebuildRunning : public VolumeRebuild {};

TEST_F(VolumeRebuildRunning, ADamagedPageMetWhileRunningAsksForOneRestart) {
  start();
  store("before");
  stop();
  // The record's page changed under its checksum.
  const std::string segment = dir_ + "/file/ts00001.vdf";
  std::string data;
  {
    std::ifstream in(segment, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    data = s.str();
  }
  size_t at = data.find("title of before");
  ASSERT_NE(at, std::string::npos);
  data[at] = 'B';
  std::ofstream(segment, std::ios::binary | std::ios::trunc) << data;
  start();
  static std::vector<std::string> reports;
  reports.clear();
  setEngineFailureHandler([](const char* volume, const char* text) { reports.push_back(std::string(volume) + ": " + text); });
  EXPECT_FALSE(found("before"));
  EXPECT_NE(std::string(err_).find("cannot read disk page"), std::string::npos) << err_;
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].rfind("file: ", 0), 0u) << reports[0];
  EXPECT_TRUE(hzIsDamageText(reports[0].c_str())) << reports[0];
  setEngineFailureHandler(nullptr);

  int restarts = 0;
  for (int i = 0; i < 3; i++) hzNoteEngineFailure("file", reports[0].c_str(), [&] { restarts++; });
  hzNoteEngineFailure("file", "busy", [&] { restarts++; });
  hzJoinRebuildRestart();
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(fs::exists(dir_ + "/file/" + kRebuildRequestFile));
}

}  // namespace
