#include "sys/sy-sock-file.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/tqv-test-scratch.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t k = 0; k < n; k++) s[k] = (char)(k * 131 + k / 977);
  return s;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// A connected loopback pair in a private folder: sender_ is the connecting
// side (it closes with a reset), receiver_ the accepted one. in_ is the
// receiving folder, out_ the folder of the files to send.
class SySocketFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("sockfile"));
    root_ = scratch_.path();
    in_ = root_ + "/in";
    out_ = root_ + "/out";
    mkdir(in_.c_str(), 0700);
    mkdir(out_.c_str(), 0700);
    sy_listener_init(&listener_);
    sy_socket_init(&sender_);
    sy_socket_init(&receiver_);
    ASSERT_EQ(sy_socket_listen_host(msg_, &listener_, "127.0.0.1", 0), 0) << msg_;
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    getsockname(listener_.fd, (struct sockaddr*)&a, &len);
    ASSERT_EQ(sy_socket_connect_host(msg_, &sender_, "127.0.0.1", ntohs(a.sin_port), 1000), 0) << msg_;
    int fd = sy_socket_accept(msg_, &listener_);
    ASSERT_GE(fd, 0) << msg_;
    sy_socket_attach(&receiver_, fd);
  }
  // A fresh pair and folder for the next case of a table.
  void Reset() {
    TearDown();
    SetUp();
  }
  void TearDown() override {
    sy_socket_close(&sender_);
    sy_socket_close(&receiver_);
    sy_listener_close(&listener_);
    scratch_.remove();
  }

  // Runs a whole transfer: the sender on its own thread, the receiver here.
  struct Result {
    int send_rc = 0, recv_rc = 0;
    std::string send_msg, recv_msg;
    int index = -1, polls = -1;
    int64_t bytes = -1;
    double receive_s = -1, disk_s = -1;
  };
  Result transfer(const std::string& path, int64_t size, const char* name, int block,
                  std::vector<std::string> dirs = {}, int receiver_rate = 0) {
    if (dirs.empty()) dirs.push_back(in_);
    Result r;
    std::thread sender([&] {
      char msg[SY_MSG_SIZE] = "";
      r.send_rc = sy_socket_send_file(msg, &sender_, path.c_str(), size, 0, 2000);
      r.send_msg = msg;
      // Closing at once resets the connection: nothing may still be queued.
      sy_socket_close(&sender_);
    });
    std::vector<const char*> list;
    for (const std::string& d : dirs) list.push_back(d.c_str());
    char msg[SY_MSG_SIZE] = "";
    r.recv_rc = sy_socket_recv_file(msg, &receiver_, list.data(), (int)list.size(), name, block, receiver_rate,
                                    2000, &r.index, &r.bytes, &r.polls, &r.receive_s, &r.disk_s);
    r.recv_msg = msg;
    sender.join();
    return r;
  }

  // The handshake of a sender, written by hand, up to the answer.
  int32_t fake_sender_start(const std::string& name, int32_t size, const char* status = "") {
    int32_t block = recv_int(&receiver_side());
    send_int(size);
    send_int((int32_t)name.size());
    EXPECT_EQ(sy_socket_send(msg_, &sender_, name.data(), (int)name.size(), 1000), 0);
    send_int((int32_t)strlen(status) + 1);
    EXPECT_EQ(sy_socket_send(msg_, &sender_, status, (int)strlen(status) + 1, 1000), 0);
    return block;
  }
  C_SOCKET& receiver_side() { return sender_; }
  void send_int(int32_t v, C_SOCKET* s = nullptr) {
    uint8_t w[4];
    sy_put_le32(w, (uint32_t)v);
    EXPECT_EQ(sy_socket_send(msg_, s != nullptr ? s : &sender_, w, 4, 1000), 0) << msg_;
  }
  int32_t recv_int(C_SOCKET* s) {
    uint8_t w[4] = {};
    EXPECT_EQ(sy_socket_recv(msg_, s, w, 4, 1000, nullptr), 0) << msg_;
    return (int32_t)sy_get_le32(w);
  }
  std::string recv_text(C_SOCKET* s) {
    int32_t n = recv_int(s);
    if (n < 1 || n > 4096) return "<bad length " + std::to_string(n) + ">";
    std::string t(n, '\0');
    EXPECT_EQ(sy_socket_recv(msg_, s, t.data(), n, 1000, nullptr), 0) << msg_;
    return t.substr(0, n - 1);
  }

  char msg_[SY_MSG_SIZE] = "";
  TqvScratchDir scratch_;
  std::string root_, in_, out_;
  C_SOCK_LISTENER listener_;
  C_SOCKET sender_;
  C_SOCKET receiver_;
};

}  // namespace

TEST_F(SySocketFile, WholeTransfers) {
  struct Case {
    size_t size;
    int block;
    const char* given_name;
    const char* stored_as;
    int64_t min_polls;
  } cases[] = {
      {300000, 4096, nullptr, "f300000", 74},
      {0, 4096, nullptr, "f0", 0},                  // handshake only, no piece
      {1000, 10, "given.bin", "given.bin", 8},      // block raised to 128
      {128 * 1025, 128, nullptr, "f131200", 1025},  // one status byte after piece 1024
  };
  for (const Case& c : cases) {
    std::string data = pattern(c.size);
    std::string path = out_ + "/f" + std::to_string(c.size);
    write_all(path, data);
    Result r = transfer(path, 0, c.given_name, c.block);
    EXPECT_EQ(r.send_rc, 0) << r.send_msg;
    EXPECT_EQ(r.recv_rc, 0) << r.recv_msg;
    std::string stored = in_ + "/" + c.stored_as;
    std::string got = read_all(stored);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << c.size;
    struct stat st;
    ASSERT_EQ(stat(stored.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, (mode_t)SY_SOCK_FILE_MODE);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.bytes, (int64_t)c.size);
    EXPECT_GE(r.polls, c.min_polls);
    EXPECT_GE(r.receive_s, 0.0);
    EXPECT_GE(r.disk_s, 0.0);
    Reset();
  }
}

// The connecting side closes with a reset, which drops whatever its system
// still holds unsent. The receiver here is throttled, so the sender has
// handed its last pieces to the system long before they are taken; it must
// not return (and be closed) until they are.
TEST_F(SySocketFile, SenderReturnsOnlyOnceTheReceiverHasEverything) {
  SyClockSpeedScope fast(10);
  std::string data = pattern(12 << 20);
  std::string path = out_ + "/big";
  write_all(path, data);
  Result r = transfer(path, 0, nullptr, 1 << 20, {}, 400000000);  // 50 MB/s: rests after each 4 MiB
  EXPECT_EQ(r.send_rc, 0) << r.send_msg;
  ASSERT_EQ(r.recv_rc, 0) << r.recv_msg;
  std::string got = read_all(in_ + "/big");
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST_F(SySocketFile, FirstDirectoryWithRoomIsChosen) {
  std::string path = out_ + "/a.txt";
  write_all(path, "hello");
  Result r = transfer(path, 0, nullptr, 4096, {root_ + "/missing", in_});
  ASSERT_EQ(r.recv_rc, 0) << r.recv_msg;
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(read_all(in_ + "/a.txt"), "hello");

  // None has room: the first is taken, and there the file cannot be made.
  Reset();
  path = out_ + "/b.txt";
  write_all(path, "hello");
  r = transfer(path, 0, nullptr, 4096, {root_ + "/missing", root_ + "/missing2"});
  EXPECT_EQ(r.recv_rc, -1);
  EXPECT_EQ(r.recv_msg, "cannot open file 'b.txt' for writing.");
  EXPECT_EQ(r.send_rc, -1);
  EXPECT_EQ(r.send_msg, "recipient: cannot open file 'b.txt' for writing.");
}

// The receiver creates its file anew: it neither writes over a file that is
// there nor follows a link planted under the name.
TEST_F(SySocketFile, ExistingFilesAndLinksAreNeverWrittenThrough) {
  std::string path = out_ + "/c.txt";
  write_all(path, "new content");
  write_all(in_ + "/c.txt", "old");
  Result r = transfer(path, 0, nullptr, 4096);
  EXPECT_EQ(r.recv_rc, -1);
  EXPECT_EQ(r.send_msg, "recipient: cannot open file 'c.txt' for writing.");
  EXPECT_EQ(read_all(in_ + "/c.txt"), "old");

  Reset();
  path = out_ + "/d.txt";
  write_all(path, "new content");
  std::string victim = root_ + "/victim";
  write_all(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), (in_ + "/d.txt").c_str()), 0);
  r = transfer(path, 0, nullptr, 4096);
  EXPECT_EQ(r.recv_rc, -1);
  EXPECT_EQ(read_all(victim), "keep");
}

// The peer names a file, never a path.
TEST_F(SySocketFile, PeerNamesThatAreNotBareFileNamesAreRefused) {
  struct Case {
    std::string name;
    bool taken;
  } cases[] = {
      {"plain.txt", true},
      {std::string(63, 'n'), true},
      {"../escape.txt", false},
      {"..", false},
      {".", false},
      {"sub/name.txt", false},
      {"/abs.txt", false},
      {"a..b", false},
      {std::string(64, 'n'), false},
      {std::string("nul\0tail", 8), false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::thread receiver([&] {
      const char* dirs[] = {in_.c_str()};
      char msg[SY_MSG_SIZE] = "";
      int rc = sy_socket_recv_file(msg, &receiver_, dirs, 1, nullptr, 4096, 0, 1000, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
      EXPECT_EQ(rc, c.taken ? 0 : -1) << c.name << ": " << msg;
      if (!c.taken) {
        EXPECT_NE(std::string(msg).find("refused file name"), std::string::npos) << msg;
      }
    });
    EXPECT_EQ(fake_sender_start(c.name, 2), 4096);
    std::string answer = recv_text(&sender_);
    if (c.taken) {
      EXPECT_EQ(answer, "") << c.name;
      EXPECT_EQ(sy_socket_send(msg_, &sender_, "hi", 2, 1000), 0);
    } else {
      EXPECT_NE(answer.find("refused file name"), std::string::npos) << c.name << ": " << answer;
    }
    receiver.join();
    std::vector<std::string> made = names_in(in_);
    if (c.taken) {
      ASSERT_EQ(made.size(), 1u) << c.name;
      EXPECT_EQ(made[0], c.name);
      EXPECT_EQ(read_all(in_ + "/" + c.name), "hi");
    } else {
      EXPECT_TRUE(made.empty()) << c.name;
    }
    EXPECT_EQ(names_in(root_).size(), 2u) << c.name;  // in and out only
    Reset();
  }
}

// A caller-given name is the caller's own choice and replaces the peer's.
TEST_F(SySocketFile, GivenNameReplacesABadPeerName) {
  std::thread receiver([&] {
    const char* dirs[] = {in_.c_str()};
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(sy_socket_recv_file(msg, &receiver_, dirs, 1, "mine.bin", 4096, 0, 1000, nullptr, nullptr, nullptr,
                                  nullptr, nullptr),
              0)
        << msg;
  });
  fake_sender_start("../../etc/x", 3);
  EXPECT_EQ(recv_text(&sender_), "");
  EXPECT_EQ(sy_socket_send(msg_, &sender_, "abc", 3, 1000), 0);
  receiver.join();
  EXPECT_EQ(read_all(in_ + "/mine.bin"), "abc");
}

TEST_F(SySocketFile, HandshakeValuesOutsideTheirRangeEndTheReceiver) {
  struct Case {
    int32_t size, name_length, status_length;
    const char* message;
  } cases[] = {
      {-1, 1, 1, "bad file size -1 from sender."},
      {5, 100000, 1, "bad file name length 100000 from sender."},
      {5, -3, 1, "bad file name length -3 from sender."},
      {5, 1, 0, "bad status length 0 from sender."},
      {5, 1, 5000, "bad status length 5000 from sender."},
  };
  // On the real clock, with a wait that only guards against a hang: the
  // receiver ends at the first bad value. (At a thousand times its wait of
  // 1,000 ms lasted 1 ms, and on a loaded machine it ran out before this
  // thread had sent the values: "remote host not responded".)
  constexpr int kHandshakeWaitMs = 30000;
  for (const Case& c : cases) {
    std::string message;
    std::thread receiver([&] {
      const char* dirs[] = {in_.c_str()};
      char msg[SY_MSG_SIZE] = "";
      EXPECT_EQ(sy_socket_recv_file(msg, &receiver_, dirs, 1, nullptr, 4096, 0, kHandshakeWaitMs, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
                -1);
      message = msg;
    });
    recv_int(&sender_);
    send_int(c.size);
    send_int(c.name_length);
    sy_socket_send(msg_, &sender_, "x", 1, 1000);
    send_int(c.status_length);
    receiver.join();
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(names_in(in_).empty());
    Reset();
  }
}

// The sender's reason reaches the recipient although the sender resets the
// connection as soon as it returns. A status still unacknowledged at the
// reset is thrown away, which happens about once in a hundred transfers on
// loopback: the transfer is repeated so that a sender that stops waiting
// fails here, not now and then elsewhere.
TEST_F(SySocketFile, SenderThatCannotOpenItsFile) {
  constexpr int kTransfers = 500;
  for (int k = 0; k < kTransfers && !HasFailure(); k++) {
    Result r = transfer(out_ + "/missing.bin", 0, nullptr, 4096);
    EXPECT_EQ(r.send_rc, -1);
    EXPECT_EQ(r.send_msg, "cannot open file 'missing.bin' (No such file or directory).");
    EXPECT_EQ(r.recv_rc, -1);
    EXPECT_EQ(r.recv_msg, "sender: cannot open file 'missing.bin' (No such file or directory).") << "transfer " << k;
    EXPECT_TRUE(names_in(in_).empty());
    Reset();
  }
}

// Announcing more than the file holds must end the sender, not leave the
// receiver waiting.
TEST_F(SySocketFile, SenderWhoseFileIsShorterThanAnnounced) {
  SyClockSpeedScope fast(1000);
  std::string path = out_ + "/short.bin";
  write_all(path, pattern(3000));
  Result r = transfer(path, 5000, nullptr, 4096);
  EXPECT_EQ(r.send_rc, -1);
  EXPECT_EQ(r.send_msg, "file 'short.bin' ended before 5000 byte.");
  EXPECT_EQ(r.recv_rc, -1);
  // What arrived stays as far as it was written.
  EXPECT_EQ(names_in(in_).size(), 1u);
}

// The sender reads one status byte after every 1024th piece, and stops when
// the recipient's disk fell short.
TEST_F(SySocketFile, StatusBytesAfterEvery1024thPiece) {
  struct Case {
    uint8_t status;
    int rc;
    const char* message;
  } cases[] = {{0, 0, ""}, {1, -1, "cannot write to recipient's disk."}};
  for (const Case& c : cases) {
    std::string path = out_ + "/p.bin";
    write_all(path, pattern(128 * 1025));
    int rc = 99;
    std::string message;
    std::thread sender([&] {
      char msg[SY_MSG_SIZE] = "";
      rc = sy_socket_send_file(msg, &sender_, path.c_str(), 0, 0, 1000);
      message = msg;
    });
    send_int(128, &receiver_);
    EXPECT_EQ(recv_int(&receiver_), 128 * 1025);
    EXPECT_EQ(recv_int(&receiver_), 5);
    char name[5];
    EXPECT_EQ(sy_socket_recv(msg_, &receiver_, name, 5, 1000, nullptr), 0);
    EXPECT_EQ(recv_text(&receiver_), "");
    send_int(1, &receiver_);
    EXPECT_EQ(sy_socket_send(msg_, &receiver_, "", 1, 1000), 0);
    std::vector<char> piece(128);
    for (int k = 0; k < 1024; k++) ASSERT_EQ(sy_socket_recv(msg_, &receiver_, piece.data(), 128, 1000, nullptr), 0);
    EXPECT_EQ(sy_socket_send(msg_, &receiver_, &c.status, 1, 1000), 0);
    if (c.status == 0) {
      EXPECT_EQ(sy_socket_recv(msg_, &receiver_, piece.data(), 128, 1000, nullptr), 0);
    }
    sender.join();  // returns without waiting for a second status byte
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(message, c.message);
    Reset();
  }
}

TEST_F(SySocketFile, SenderRefusesABlockSizeOutsideItsRange) {
  std::thread receiver([&] { send_int(64, &receiver_); });
  receiver.join();
  EXPECT_EQ(sy_socket_send_file(msg_, &sender_, "/etc/hostname", 0, 0, 1000), -1);
  EXPECT_STREQ(msg_, "bad block size 64 from recipient.");
}

TEST_F(SySocketFile, ReceiverWithoutDirectories) {
  EXPECT_EQ(sy_socket_recv_file(msg_, &receiver_, nullptr, 0, nullptr, 4096, 0, 1000, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
            -1);
  EXPECT_STREQ(msg_, "no directory to receive a file into.");
}

// A disk that takes less than it is given. The receiver stops at the next
// status byte and tells the sender; when the transfer ends before one, the
// receiver alone fails.
TEST_F(SySocketFile, ShortWritesAtTheReceiver) {
  struct Case {
    size_t size;
    int send_rc;
    const char* send_msg;
  } cases[] = {
      {128 * 1100, -1, "cannot write to recipient's disk."},
      {128 * 100, 0, ""},
  };
  for (const Case& c : cases) {
    std::string path = out_ + "/w.bin";
    write_all(path, pattern(c.size));
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Result r = transfer(path, 0, nullptr, 128);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.recv_rc, -1) << c.size;
    EXPECT_EQ(r.recv_msg, "cannot write data to disk (C706).");
    EXPECT_EQ(r.send_rc, c.send_rc) << r.send_msg;
    EXPECT_EQ(r.send_msg, c.send_msg);
    Reset();
  }
}
