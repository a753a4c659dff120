// The PING statement on the wire, against a scripted peer: its request is
// the magic and the 8 bytes of opcode 7035 alone; the reply is read into a
// 512-byte area, the daemon's code and message become the statement's,
// and a reply too long for the area is refused without being read past it.
#include <gtest/gtest.h>

#include <string>

#include "tests/hwzm-rpc/copy_fixture.h"
#include "tests/hwzm-rpc/rpc_peers.h"

namespace {

class PingStatement : public copyfix::CopyEngine {
 protected:
  std::vector<std::string> volumes() override { return {"R"}; }
};

TEST_F(PingStatement, OnTheWire) {
  rpcpeer::ScriptedPeer peer;
  peer.start();
  std::string ping = "ping 127.0.0.1:" + std::to_string(peer.port()) + " limit 1000 ;";
  struct Row {
    std::string reply;
    int code;
    std::string message;  // its start
  } const rows[] = {
      {rpcpeer::reply(0).bytes(), 0, ""},
      {rpcpeer::reply(-5, "daemon stopping.").bytes(), -5, "daemon stopping."},
      // Results a daemon has no reason to send still fit the area.
      {rpcpeer::reply(0).t(std::string(400, 'r')).bytes(), 0, ""},
      {rpcpeer::reply(0, std::string(600, 'm')).bytes(), -1, "RPC packet too large ("},
      {rpcpeer::reply(0).bytes().substr(0, 9), -10, "remote host not responded (C704)."},
  };
  for (const Row& r : rows) {
    peer.add(r.reply);
    EXPECT_EQ(run(ping), r.code) << r.message;
    EXPECT_EQ(std::string(err_).rfind(r.message, 0), 0u) << err_;
  }
  std::string want = "MOKO" + std::string("\x00\x00\x00\x08\x00\x00\x1B\x7B", 8);
  for (const std::string& request : peer.requests()) EXPECT_EQ(request, want);
  EXPECT_EQ(peer.requests().size(), 5u);
  peer.stop();
}

}  // namespace
