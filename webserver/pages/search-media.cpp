/*
 * Turns a metadata text into one html description of a media file. The three public functions only
 * pick a label table and the text that follows each item; describe() splits the metadata and finds
 * label and value form by the item's position. A table index is therefore the item's index in the
 * metadata, and a label inserted or moved in a table would relabel the items after it.
 */
#include "webserver/pages/search-media.h"

#include <stdlib.h>

#include <vector>

#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/page-text.h"

namespace {

enum ValueForm { kPlain, kDuration, kPixels, kDate };

struct Label {
  const char* utf8;
  ValueForm form;
};

// Entry 0 only fills the place of the item that is not shown. The separating commas are part of
// the labels here, while the image table has none because "<br>" follows each item.
const Label kAudio[] = {
    {"", kPlain}, {"오디오 포맷 : ", kPlain}, {", 곡명 : ", kPlain}, {", 가수 : ", kPlain},
    {", 앨범 : ", kPlain}, {", 트랙번호 : ", kPlain}, {", 년도 : ", kPlain}, {", 장르 : ", kPlain},
    {", 설명 : ", kPlain}, {", 작곡가 : ", kPlain}, {", 원 저작자 : ", kPlain},
    {", 저작권 : ", kPlain}, {", URL : ", kPlain}, {", 인코더 : ", kPlain},
    {", 재생시간 : ", kDuration}, {", 샘플링 주파수 : ", kPlain}, {", 채널수 : ", kPlain},
    {", 비트율 : ", kPlain}};

const Label kVideo[] = {
    {"", kPlain}, {"동영상 포맷 : ", kPlain}, {", 제목 : ", kPlain}, {", 재생시간 : ", kDuration},
    {", 전체 비트율 : ", kPlain}, {", 가로 : ", kPixels}, {", 세로 : ", kPixels},
    {", 비디오 비트율 : ", kPlain}, {", 프레임율 : ", kPlain}, {", 오디오 비트율 : ", kPlain},
    {", 오디오 샘플링 주파수 : ", kPlain}, {", 오디오 채널수 : ", kPlain}};

const Label kImage[] = {
    {"", kPlain}, {"제조사 : ", kPlain}, {"모델명 : ", kPlain}, {"날짜 : ", kDate},
    {"가로 : ", kPixels}, {"세로 : ", kPixels}, {"플래쉬 사용 : ", kPlain},
    {"렌즈 초점 길이 : ", kPlain}, {"줌 비율 : ", kPlain}, {"노출 시간 : ", kPlain},
    {"조리개 : ", kPlain}, {"초점거리 : ", kPlain}, {"CCD 크기 : ", kPlain},
    {"ISO 값 : ", kPlain}, {"화이트 밸런스 : ", kPlain}, {"측광모드 : ", kPlain},
    {"노출방식 : ", kPlain}, {"노출모드 : ", kPlain}, {"광원 : ", kPlain}, {"설명 : ", kPlain}};

// Converts seconds and leaves out zero parts: 3725 gives 1, 2 and 5 with their units, 3600 the
// hour alone. Zero, negative or non-numeric text gives an empty string.
std::string duration(const std::string& item) {
  static const std::string h = toPageText("시간 "), m = toPageText("분 "), s = toPageText("초");
  long long t = atoll(item.c_str());
  std::string out;
  if (t <= 0) return out;
  if (t / 3600 > 0) out += std::to_string(t / 3600) + h;
  if (t % 3600 / 60 > 0) out += std::to_string(t % 3600 / 60) + m;
  if (t % 60 > 0) out += std::to_string(t % 60) + s;
  return out;
}

template <size_t N>
std::string describe(std::string_view metadata, const Label (&labels)[N], const char* after) {
  std::vector<std::string> items = splitText(metadata, "|#||#|");
  std::string out;
  for (size_t i = 1; i < items.size(); i++) {
    const std::string& v = items[i];
    if (v == "\t") continue;
    ValueForm form = kPlain;
    // Items beyond the table are still shown, as plain escaped text without a label.
    if (i < N) {
      out += toPageText(labels[i].utf8);
      form = labels[i].form;
    }
    switch (form) {
      // Needs no escaping: the result holds only digits and the fixed unit words.
      case kDuration: out += duration(v); break;
      case kDate: out += escapeHtmlText(formatDateTime(v)); break;
      case kPixels: out += escapeHtmlText(v) + "px"; break;
      case kPlain: out += escapeHtmlText(v); break;
    }
    out += after;
  }
  return out;
}

}  // namespace

std::string describeAudio(std::string_view metadata) { return describe(metadata, kAudio, ""); }
std::string describeVideo(std::string_view metadata) { return describe(metadata, kVideo, ""); }
std::string describeImage(std::string_view metadata) { return describe(metadata, kImage, "<br>"); }
