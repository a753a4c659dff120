// The media descriptions: labels by item number, durations, and values
// escaped as the only outside text in these html cells.
#include <gtest/gtest.h>

#include "webserver/pages/page-text.h"
#include "webserver/pages/search-media.h"

namespace {

std::string P(const char* utf8) { return toPageText(utf8); }
std::string items(const std::vector<std::string>& v) {
  std::string t = "0";
  for (const std::string& s : v) t += "|#||#|" + s;
  return t;
}

TEST(Media, Descriptions) {
  std::vector<std::string> audio(17, "\t");
  audio[0] = "MP3";
  audio[1] = "Song";
  audio[13] = "3725";
  std::vector<std::string> shortTime(14, "\t");
  shortTime[13] = "120";
  struct Case {
    std::string (*fn)(std::string_view);
    std::string in, want;
  } cases[] = {
      {describeAudio, items(audio),
       P("오디오 포맷 : ") + "MP3" + P(", 곡명 : ") + "Song" + P(", 재생시간 : 1시간 2분 5초")},
      {describeAudio, items(shortTime), P(", 재생시간 : 2분 ")},
      {describeVideo, items({"\t", "\t", "\t", "\t", "640"}), P(", 가로 : ") + "640px"},
      {describeImage, items({"\t", "\t", "20070627143500", "1024"}),
       P("날짜 : 2007-06-27 오후 2:35<br>가로 : ") + "1024px<br>"},
      {describeImage, "no separator", ""},
      // An ID3 or EXIF text of any downloaded file: escaped, the labels
      // and line breaks the only markup.
      {describeImage, items({"<img src=x onerror=alert(1)>"}),
       P("제조사 : ") + "&lt;img src=x onerror=alert(1)&gt;<br>"},
      {describeAudio, items({"\"x'&"}), P("오디오 포맷 : ") + "&quot;x&#39;&amp;"},
      {describeVideo, items(std::vector<std::string>(12, "v")),
       P("동영상 포맷 : v, 제목 : v, 재생시간 : , 전체 비트율 : v, 가로 : vpx, 세로 : vpx, "
         "비디오 비트율 : v, 프레임율 : v, 오디오 비트율 : v, 오디오 샘플링 주파수 : v, 오디오 채널수 : ") +
           "vv"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.in;
}

}  // namespace
