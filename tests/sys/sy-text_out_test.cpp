#include "sys/sy-text-out.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

// The reports built on sy_text_append are read back in two calls: one that
// learns the whole length, one with room for it. Both must agree, and a
// short buffer must stay a terminated prefix of the whole text.
TEST(SyTextOut, PiecesAppendAndCountTheWholeTextInAnyRoom) {
  struct Case {
    size_t cap;
    const char* stored;
  };
  const Case cases[] = {{64, "page 7, 4096 byte\n"}, {19, "page 7, 4096 byte\n"}, {8, "page 7,"}, {1, ""}};
  for (const Case& c : cases) {
    char text[65];
    memset(text, 'x', sizeof text);
    text[0] = 0;
    int length = 0;
    sy_text_append(text, c.cap, &length, "page %d, ", 7);
    sy_text_append(text, c.cap, &length, "%d byte%s\n", 4096, "");
    EXPECT_EQ(length, 18) << c.cap;
    EXPECT_STREQ(text, c.stored) << c.cap;
    EXPECT_EQ(text[c.cap], 'x') << "wrote past the room of " << c.cap;
  }
}

TEST(SyTextOut, NullTextOrNoRoomOnlyCounts) {
  int length = 5;  // counts on from what the caller has
  sy_text_append(nullptr, 100, &length, "%s", "abc");
  char text[4] = {'q', 'q', 'q', 'q'};
  sy_text_append(text, 0, &length, "%s", "abcd");
  EXPECT_EQ(length, 12);
  EXPECT_EQ(text[0], 'q');
}

TEST(SyTextOut, AnUnterminatedBufferIsCutToItsRoomFirst) {
  char text[8];
  memset(text, 'z', sizeof text);
  int length = 0;
  sy_text_append(text, sizeof text, &length, "%s", "more");
  EXPECT_EQ(std::string(text), std::string(7, 'z'));
  EXPECT_EQ(length, 4);
}

// Pieces are not cut to a line buffer of their own: a long piece still
// counts whole, so the second call's room is enough.
TEST(SyTextOut, ALongPieceCountsWhole) {
  std::string piece(600, 'p');
  int length = 0;
  sy_text_append(nullptr, 0, &length, "%s", piece.c_str());
  EXPECT_EQ(length, 600);
  std::string room((size_t)length + 1, '\0');
  int again = 0;
  sy_text_append(room.data(), room.size(), &again, "%s", piece.c_str());
  EXPECT_EQ(std::string(room.c_str()), piece);
}
