// make_fixture_folder FOLDER: writes the folder of real documents that the
// product's end-to-end test indexes, one file a format, each made here (by
// the tests' own document and media writers) and holding known Korean
// nouns, and prints one line a file to standard output:
//
//   <file name>\t<category>\t<noun>\t<text the preview shows>\t<title>\t<part>
//
// where category is the results page's tab of the item ("doc", "etc",
// "mail", "image", "music"), the preview text is a part of the item's
// text that its preview shows ("" for an item without a text preview),
// the title is what its row shows when that is not the file's name, and
// the part names the attachment that the noun finds ("" for the file
// itself).
// Exits 0, or 1 with a message when a file cannot be written.
//
// Invariants:
// - Every noun is found in exactly one file of the folder (the ZIP's two
//   members have nouns of their own, which find the ZIP), so a search for
//   a noun that finds another file is a wrong answer, not a fixture clash.
// - Nothing is read from outside: the documents are built in memory, the
//   picture and the song are encoded by libavcodec, the picture's EXIF
//   block is built by libexif.
// - File names hold Korean and a blank, as a person's files do; one also
//   holds quotes, "<", ">", "%" and "&".
#include <libexif/exif-data.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/doc-fixtures/doc-fixtures.h"
#include "tests/media-fixtures/media-fixtures.h"

namespace {

struct Item {
  std::string name, category, noun, preview;
  std::string bytes;  // written as they are unless empty (the media files)
};

bool write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  if (!out.good()) {
    fprintf(stderr, "make_fixture_folder: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// An RTF document as a word processor of the Korean code page writes it:
// the text's bytes in code page 949 as \'hh escapes.
std::string rtf(const std::string& utf8) {
  std::string out = "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 Batang;}}\n\\f0\\fs20 ";
  for (unsigned char c : fixtures::cp949(utf8)) {
    char hex[8];
    if (c >= 0x80) {
      snprintf(hex, sizeof hex, "\\'%02x", c);
      out += hex;
    } else if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\\par\n}\n";
}

std::string html(const std::string& charset, const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"" + charset + "\"><title>" + title +
         "</title></head>\n<body><p>" + body + "</p></body></html>\n";
}

// A message with a text body and a text attachment, its subject an encoded
// word, as mail programs save it.
std::string eml(const std::string& subject, const std::string& body, const std::string& attachName,
                const std::string& attachText) {
  auto b64 = [](const std::string& in) {
    static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
      unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
      out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == in.size()) {
      unsigned v = (unsigned char)in[i] << 16;
      out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
      unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
      out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
  };
  return "From: =?UTF-8?B?" + b64("김철수") + "?= <kim@example.com>\r\n" + "To: lee@example.com\r\n" +
         "Subject: =?UTF-8?B?" + b64(subject) + "?=\r\n" + "Date: Tue, 15 Dec 2026 10:30:00 +0900\r\n" +
         "Message-ID: <fixture-1@example.com>\r\nMIME-Version: 1.0\r\n" +
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n" +
         "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64(body) +
         "\r\n--b1\r\nContent-Type: text/plain; charset=UTF-8; name=\"=?UTF-8?B?" + b64(attachName) +
         "?=\"\r\nContent-Disposition: attachment; filename=\"=?UTF-8?B?" + b64(attachName) +
         "?=\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64(attachText) + "\r\n--b1--\r\n";
}

// The JPEG with an EXIF block (camera maker and model, the date taken)
// put in after its start-of-image marker.
bool jpegWithExif(const std::string& path) {
  std::string err;
  if (writeJpegFixture(path, 64, 48, &err) != 0) {
    fprintf(stderr, "make_fixture_folder: %s: %s\n", path.c_str(), err.c_str());
    return false;
  }
  std::string jpeg = fixtures::read_file(path);
  ExifData* exif = exif_data_new();
  exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
  auto put = [exif](ExifIfd ifd, ExifTag tag, const char* text) {
    ExifEntry* e = exif_entry_new();
    exif_content_add_entry(exif->ifd[ifd], e);
    exif_entry_initialize(e, tag);
    size_t n = strlen(text) + 1;
    free(e->data);
    e->data = static_cast<unsigned char*>(malloc(n));
    memcpy(e->data, text, n);
    e->size = static_cast<unsigned>(n);
    e->components = n;
    e->format = EXIF_FORMAT_ASCII;
    exif_entry_unref(e);
  };
  put(EXIF_IFD_0, EXIF_TAG_MAKE, "Canon");
  put(EXIF_IFD_0, EXIF_TAG_MODEL, "EOS 5D");
  put(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2026:12:15 10:30:00");
  unsigned char* block = nullptr;
  unsigned size = 0;
  exif_data_save_data(exif, &block, &size);
  exif_data_unref(exif);
  if (block == nullptr || size + 2 > 0xFFFF || jpeg.size() < 2) {
    free(block);
    fprintf(stderr, "make_fixture_folder: no EXIF block for %s\n", path.c_str());
    return false;
  }
  std::string app1 = "\xFF\xE1";
  app1 += static_cast<char>((size + 2) >> 8);
  app1 += static_cast<char>((size + 2) & 0xFF);
  app1.append(reinterpret_cast<char*>(block), size);
  free(block);
  return write(path, jpeg.substr(0, 2) + app1 + jpeg.substr(2));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_fixture_folder FOLDER\n");
    return 2;
  }
  std::string dir = argv[1];
  mkdir(dir.c_str(), 0700);
  using fixtures::Members;
  const std::string zipText = "봄이 오면 개나리 꽃이 노랗게 핀다.\n";
  const std::string zipHtml = html("utf-8", "마을 이야기", "마을 어귀의 느티나무 그늘에서 쉬었다.");
  std::vector<Item> items = {
      {"여름 일기.docx", "doc", "해바라기", "해바라기",
       fixtures::docx("마당에 해바라기 씨앗을 심었다.", "여름 일기", "김영희")},
      {"꽃 목록.xlsx", "doc", "무궁화", "무궁화",
       fixtures::xlsx("나라꽃 무궁화 묘목 열 그루", "목록", "꽃 목록", "김영희")},
      {"바다 발표.pptx", "doc", "갈매기", "갈매기",
       fixtures::pptx({"항구 위로 갈매기 떼가 날았다."}, "바다 발표", "김영희")},
      {"가을 편지.odt", "doc", "코스모스", "코스모스",
       fixtures::odt("길가에 코스모스 꽃이 한창이다.", "가을 편지", "김영희")},
      {"등산 계획.hwpx", "doc", "백두산", "백두산",
       fixtures::hwpx("내년 여름에는 백두산 천지를 보러 간다.", "등산 계획", "김영희")},
      {"제주 여행.hwp", "doc", "한라산", "한라산",
       fixtures::hwp5("제주도에 가서 한라산 정상에 올랐다.", "제주 여행", "김영희", true)},
      {"독서 모임.pdf", "doc", "도서관", "도서관", fixtures::pdf("동네 도서관에서 책을 빌렸다.")},
      {"출근 기록.rtf", "doc", "자전거", "자전거", rtf("아침마다 자전거를 타고 출근한다.")},
      {"옛 홈페이지.html", "doc", "소나무", "소나무",
       fixtures::cp949(html("euc-kr", "옛 홈페이지", "뒷산의 소나무 숲을 걸었다."))},
      {"새 홈페이지.html", "doc", "다람쥐", "다람쥐",
       html("utf-8", "새 홈페이지", "공원에서 다람쥐 한 마리를 보았다.")},
      {"봄 메모.txt", "doc", "진달래", "진달래", fixtures::cp949("언덕에 진달래가 활짝 피었다.\n")},
      {"옛날 이야기.txt", "doc", "호랑이", "호랑이", "산속에 호랑이가 살았다고 한다.\n"},
      // A name of the characters a file name may hold and a page must not
      // take for markup or script.
      {"기호 '\"<i id=pwned>%27)&.txt", "doc", "참새", "참새", "처마 밑에 참새가 앉았다.\n"},
      {"자료 묶음.zip", "etc", "개나리", "개나리",
       fixtures::zip_archive(Members{{"봄 소식.txt", zipText}, {"마을.html", zipHtml}})},
      {"회의 안내.eml", "mail", "거북이", "거북이",
       eml("회의록 보내 드립니다", "다음 회의는 거북이 모임 방에서 합니다.\n", "안건.txt",
           "첨부한 안건은 참외 농사 계획입니다.\n")},
      {"등대 사진.jpg", "image", "등대", "", ""},
      {"민요 노래.mp3", "music", "아리랑", "", ""},
  };
  for (const Item& it : items) {
    std::string path = dir + "/" + it.name;
    bool ok = true;
    if (it.category == "image") {
      ok = jpegWithExif(path);
    } else if (it.category == "music") {
      std::string err;
      ok = writeMp3Fixture(path, 1, "아리랑", "김소리", &err) == 0;
      if (!ok) fprintf(stderr, "make_fixture_folder: %s: %s\n", path.c_str(), err.c_str());
    } else {
      ok = write(path, it.bytes);
    }
    if (!ok) return 1;
    printf("%s\t%s\t%s\t%s\t\t\n", it.name.c_str(), it.category.c_str(), it.noun.c_str(), it.preview.c_str());
  }
  // The ZIP's second member finds the ZIP; the attachment's noun finds the
  // attachment, a row of its own under the message.
  printf("%s\t%s\t%s\t%s\t\t\n", "자료 묶음.zip", "etc", "느티나무", "느티나무");
  printf("%s\t%s\t%s\t%s\t%s\t%s\n", "회의 안내.eml", "mail", "참외", "참외", "안건.txt", "안건.txt");
  return 0;
}
