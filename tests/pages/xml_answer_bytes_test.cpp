// The writer's output on the benchmark's answer, held to the bytes the
// writer gave before its tree was made compact: a change of the tree's
// layout must not change one byte of what any caller receives, whichever
// way the answer is written (a string, a buffer of the measured size).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/pages/whole-file.h"
#include "tests/pages/xml-answer-sample.h"
#include "webserver/pages/xml-text.h"

namespace {

const std::filesystem::path kFixture = std::filesystem::path(TQV_SOURCE_DIR) / "tests/pages/fixtures/xml-answer-sample.xml";

// On a difference the answer written is kept beside the fixture's name in
// the temporary folder, so that the two can be compared by hand.
void expectFixture(const std::string& written, const char* how) {
  const std::string want = wholeFile(kFixture);
  ASSERT_FALSE(want.empty()) << kFixture;
  if (written == want) return;
  const std::filesystem::path kept = std::filesystem::temp_directory_path() / "xml-answer-sample.written.xml";
  std::ofstream(kept, std::ios::binary) << written;
  size_t at = 0;
  while (at < written.size() && at < want.size() && written[at] == want[at]) at++;
  ADD_FAILURE() << how << ": the answer differs from " << kFixture << " at byte " << at << " (" << written.size()
                << " bytes against " << want.size() << "); written to " << kept;
}

TEST(XmlAnswerBytes, TheBenchmarksAnswerIsWrittenByteForByteAsBefore) {
  const std::vector<xml_sample::Hit> hits = xml_sample::makeHits();
  XmlDocument d;
  ASSERT_NE(xml_sample::buildAnswer(d, hits, true), nullptr);
  const std::string written = d.write();
  expectFixture(written, "converted as written");

  // The measured size, its NUL included, and a buffer of exactly that size.
  const size_t size = d.measure();
  ASSERT_EQ(size, written.size() + 1);
  std::vector<char> buffer(size, '\0');
  ASSERT_EQ(d.writeToBuffer(buffer.data(), size), 0);
  expectFixture(std::string(buffer.data()), "into a buffer of the measure");

  // The same texts converted beforehand and held as UTF-8 give the same
  // bytes; so does the document filled again after clear.
  std::vector<xml_sample::Hit> ready = hits;
  for (xml_sample::Hit& h : ready) {
    h.key = xmlKeyText(h.key);
    h.title = xmlPageText(h.title);
    h.body = xmlPageText(h.body);
    h.label = xmlPageText(h.label);
  }
  ASSERT_EQ(d.clear(), 0);
  ASSERT_NE(xml_sample::buildAnswer(d, ready, false), nullptr);
  expectFixture(d.write(), "from converted texts, after clear");
}

}  // namespace
