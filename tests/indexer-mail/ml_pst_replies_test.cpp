// The replies of a pstread child as the reader takes them off its socket:
// cut anywhere, several in one piece, taken in ahead without waiting and
// read on with a wait, a long one read straight into its frame; lengths no
// reply has end the count of whole replies, and bytes come out as they
// went in however the buffer is filled and emptied.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "indexer/mail/ml-pstchild.h"
#include "indexer/mail/ml-pstframe.h"
#include "indexer/mail/ml-pstreplies.h"

namespace {

constexpr uint32_t kCap = 1u << 20;

void put(PstReplies* in, const std::string& bytes) {
  memcpy(in->room(bytes.size()), bytes.data(), bytes.size());
  in->added(bytes.size());
}

std::string takeAll(PstReplies* in, size_t n) {
  std::string out(n, '\0');
  out.resize(in->take(&out[0], n));
  return out;
}

// Three replies of different lengths: the smallest a frame can be, a
// text, and one with several fields.
std::vector<std::string> threeReplies() {
  return {PstFrameWriter(kPstOk).finish(), PstFrameWriter(kPstFail).text("no store open").finish(),
          PstFrameWriter(kPstOk).u32(7).text(std::string(300, 'b')).s64(-5).finish()};
}

TEST(PstReplies, RepliesCutAtEveryByteAreCountedWholeOnlyWhenAllThere) {
  std::vector<std::string> replies = threeReplies();
  std::string stream;
  std::vector<size_t> ends;
  for (const std::string& r : replies) ends.push_back((stream += r).size());
  for (size_t cut = 0; cut <= stream.size(); cut++) {
    PstReplies in(kCap);
    put(&in, stream.substr(0, cut));
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) whole++;
    EXPECT_EQ(in.whole(), whole) << cut;
    EXPECT_EQ(in.frontReady(kCap), cut >= ends[0]) << cut;
    put(&in, stream.substr(cut));
    EXPECT_EQ(in.whole(), 3u) << cut;
    for (const std::string& r : replies) EXPECT_EQ(takeAll(&in, r.size()), r) << cut;
    EXPECT_EQ(in.size(), 0u) << cut;
    EXPECT_FALSE(in.frontReady(kCap)) << cut;
  }
  // A byte at a time, taken as soon as each is whole.
  PstReplies in(kCap);
  size_t next = 0;
  for (size_t i = 0; i < stream.size(); i++) {
    put(&in, stream.substr(i, 1));
    if (in.whole() > 0) {
      EXPECT_EQ(i + 1, ends[next]);
      EXPECT_EQ(takeAll(&in, replies[next].size()), replies[next]);
      next++;
    }
  }
  EXPECT_EQ(next, replies.size());
}

TEST(PstReplies, ALengthNoReplyHasEndsTheCountAndIsAtHand) {
  const std::string good = PstFrameWriter(kPstOk).text("x").finish();
  const struct {
    const char* what;
    std::string head;
  } kCases[] = {
      {"empty", std::string(4, '\0')},
      {"above the cap", std::string("\x00\x10\x00\x01", 4)},
  };
  for (const auto& c : kCases) {
    PstReplies in(kCap);
    put(&in, c.head + good);
    EXPECT_EQ(in.whole(), 0u) << c.what;
    EXPECT_TRUE(in.frontReady(kCap)) << c.what;
    PstReplies after(kCap);
    put(&after, good + c.head + good);
    EXPECT_EQ(after.whole(), 1u) << c.what;
  }
  // The cap itself is a length a reply may have: it waits for its rest.
  PstReplies at(kCap);
  put(&at, std::string("\x00\x10\x00\x00", 4));
  EXPECT_FALSE(at.frontReady(kCap + 1));
  EXPECT_EQ(at.whole(), 0u);
}

TEST(PstReplies, ALongRestIsAtHandForReadingStraight) {
  const std::string reply = PstFrameWriter(kPstOk).text(std::string(1000, 'z')).finish();
  const struct {
    size_t there;
    bool ready;
  } kCases[] = {{3, false}, {4, true}, {100, true}, {reply.size() - 100, true},
                {reply.size() - 99, false}, {reply.size() - 1, false}, {reply.size(), true}};
  for (const auto& c : kCases) {
    PstReplies in(kCap);
    put(&in, reply.substr(0, c.there));
    EXPECT_EQ(in.frontReady(100), c.ready) << c.there;
  }
}

TEST(PstReplies, BytesComeOutAsTheyWentInWhateverThePieces) {
  std::mt19937 random(91);
  std::string stream(3u << 20, '\0');
  for (char& b : stream) b = static_cast<char>(random());
  PstReplies in(kCap);
  std::string out;
  size_t fed = 0;
  while (out.size() < stream.size()) {
    // Pieces up to a quarter MiB; takes sometimes smaller, sometimes
    // larger, so that bytes are kept across many fills.
    size_t piece = std::min<size_t>(random() % (256u << 10) + 1, stream.size() - fed);
    char* at = in.room(piece);
    size_t n = random() % piece + 1;
    memcpy(at, stream.data() + fed, n);
    in.added(n);
    fed += n;
    size_t want = random() % (n * 2) + 1;
    std::string got(want, '\0');
    got.resize(in.take(&got[0], want));
    out += got;
    if (fed == stream.size()) out += takeAll(&in, in.size());
  }
  EXPECT_TRUE(out == stream);
}

// A PstChild on a socket the test writes to: the child it stands for is
// a process that only waits to be ended.
class PstChildReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) pause();
    }
    child_.adoptForTests(pid, sv[0]);
    peer_ = sv[1];
  }
  void TearDown() override {
    child_.abandon();
    close(peer_);
    EXPECT_EQ(pstChildCount(), 0);
  }
  void write(const std::string& bytes) { ASSERT_EQ(::write(peer_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Tells the child it owes `n` replies.
  void owe(int n) {
    std::string err;
    ASSERT_EQ(child_.send(std::string(n, '\0'), 1000, &err, n), 0) << err;
    std::string sink(n, '\0');
    ASSERT_EQ(read(peer_, &sink[0], sink.size()), ssize_t(n));
  }
  // The next reply as its frame bytes again, or the failure.
  std::string receive() {
    PstFrame f;
    std::string err;
    if (child_.receive(1000, &f, &err) != 0) return "failed: " + err;
    PstFrameWriter w(f.kind);
    for (size_t i = 0; i < f.fields.size(); i++) w.text(f.field(i));
    return w.finish();
  }
  PstChild child_;
  int peer_ = -1;
};

TEST_F(PstChildReplies, RepliesCutAtEveryByteAreTakenInAndReceivedWhole) {
  std::vector<std::string> replies = threeReplies();
  std::string stream;
  for (const std::string& r : replies) stream += r;
  for (size_t cut = 0; cut <= stream.size(); cut++) {
    owe(3);
    write(stream.substr(0, cut));
    // What is there is taken in without a wait; the rest is waited for.
    ASSERT_EQ(child_.collect(), 0);
    EXPECT_EQ(child_.bytesAtHand(), cut);
    EXPECT_EQ(child_.replyAtHand(), cut >= replies[0].size()) << cut;
    write(stream.substr(cut));
    for (const std::string& r : replies) EXPECT_EQ(receive(), r) << cut;
    EXPECT_EQ(child_.pending(), 0);
    EXPECT_EQ(child_.bytesAtHand(), 0u) << cut;
  }
  // Several in one piece, received with no more taken in.
  owe(3);
  write(stream);
  ASSERT_EQ(child_.collect(), 0);
  EXPECT_EQ(child_.repliesAtHand(), 3u);
  for (const std::string& r : replies) EXPECT_EQ(receive(), r);
}

TEST_F(PstChildReplies, ALongReplyTakenInInPartIsReceivedWhole) {
  // Longer than what is taken in at once, so that its rest is read
  // straight into it, with a short reply behind it.
  const std::string longReply = PstFrameWriter(kPstOk).text(std::string(600u << 10, 'q')).finish();
  const std::string shortReply = PstFrameWriter(kPstOk).text("after").finish();
  // What is written first fits in the socket; the rest waits for the reader.
  for (size_t first : {size_t(2), size_t(4), size_t(5000), size_t(150000)}) {
    owe(2);
    write(longReply.substr(0, first));
    ASSERT_EQ(child_.collect(), 0);
    std::string rest = longReply.substr(first) + shortReply;
    // Written by another process as the reader waits: the socket holds
    // less than the rest.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      _exit(::write(peer_, rest.data(), rest.size()) == ssize_t(rest.size()) ? 0 : 1);
    }
    EXPECT_TRUE(receive() == longReply) << first;
    EXPECT_EQ(receive(), shortReply) << first;
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST_F(PstChildReplies, AChildThatEndsAfterItsRepliesFailsOnlyTheNext) {
  const std::string reply = PstFrameWriter(kPstOk).text("one").finish();
  owe(2);
  write(reply + reply.substr(0, 6));
  shutdown(peer_, SHUT_WR);
  ASSERT_EQ(child_.collect(), 0);
  // The end is seen, and not read again; what came before it is received.
  EXPECT_EQ(child_.collect(), 1);
  EXPECT_TRUE(child_.ended());
  EXPECT_EQ(child_.collect(), 1);
  EXPECT_TRUE(child_.replyAtHand());
  EXPECT_EQ(receive(), reply);
  EXPECT_EQ(receive(), "failed: pstread ended");
  EXPECT_FALSE(child_.running());
}

TEST_F(PstChildReplies, AChildSeenEndedIsEndedOnceItOwesNothing) {
  const std::string reply = PstFrameWriter(kPstOk).text("last").finish();
  owe(1);
  write(reply);
  shutdown(peer_, SHUT_WR);
  ASSERT_EQ(child_.collect(), 0);
  EXPECT_EQ(child_.collect(), 1);
  EXPECT_TRUE(child_.running());
  EXPECT_EQ(receive(), reply);
  // Nothing would answer a request sent to it.
  EXPECT_FALSE(child_.running());
}

}  // namespace
