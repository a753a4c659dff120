// The two sides of an equal-answers test: a local link with the daemon's
// request path beside it (whole packets through daemon_serve_packet, in
// order, on the same engine), the reply the daemon must give for a local
// call's result, built from the protocol's layout (code, message, results)
// and not from the daemon's code, and values as both sides take them (the
// local call's arrays, the request's value words).
#ifndef TESTS_HWZM_DAEMON_DAEMON_ANSWERS_H
#define TESTS_HWZM_DAEMON_DAEMON_ANSWERS_H

#include <string>
#include <vector>

#include "client/daemon/daemon-dispatch.h"
#include "client/daemon/daemon-ops.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/rpc-wire.h"
#include "src-ts/hwzl.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-api/hwzm_fixture.h"
#include "tests/hwzm-daemon/rpc-test-client.h"

namespace daemontest {

// The reply the daemon must give: built from the layout, not its code.
class Expect {
 public:
  Expect(int code, const std::string& message) : code_(code) {
    rpct::put32(&b_, 0);
    rpct::put32(&b_, code);
    t(message);
  }
  Expect& i(int32_t v) {
    if (code_ >= 0) rpct::put32(&b_, v);
    return *this;
  }
  Expect& t(const std::string& text) {
    if (code_ >= 0 || b_.size() == 8) {
      rpct::put32(&b_, static_cast<int32_t>(text.size() + 1));
      b_ += text;
      b_ += '\0';
    }
    return *this;
  }
  Expect& v(const std::string& value) { return t(value).i(static_cast<int32_t>(value.size())); }
  std::string bytes() const {
    std::string out = b_;
    std::string n;
    rpct::put32(&n, static_cast<int32_t>(out.size()));
    out.replace(0, 4, n);
    return out;
  }

 private:
  int code_;
  std::string b_;
};

inline std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// Values as both sides take them: the local call's arrays, the request's
// value words.
// Each given in UTF-8 and held in CP949. The arrays are made at each call
// (a moved string's bytes may move with it).
struct Values {
  std::vector<std::string> text;
  explicit Values(const std::vector<std::string>& utf8) {
    for (const std::string& s : utf8) text.push_back(vrx_to_cp949(s, true));
  }
  char** p() {
    ptrs_.clear();
    for (std::string& s : text) ptrs_.push_back(s.data());
    return ptrs_.data();
  }
  int* n() {
    lens_.clear();
    for (std::string& s : text) lens_.push_back(static_cast<int>(s.size()));
    return lens_.data();
  }
  rpct::Req& on(rpct::Req& r) const {
    for (const std::string& s : text) r.v(s);
    return r;
  }
  int count() const { return static_cast<int>(text.size()); }

 private:
  std::vector<char*> ptrs_;
  std::vector<int> lens_;
};

// The local link and the daemon's request path on one engine. A name the
// daemon's side uses in place of the local one (twin volumes) is read as
// the local one when replies are compared.
class DaemonBeside : public LocalLink {
 protected:
  DaemonBeside(std::string daemon_name = "", std::string local_name = "")
      : daemon_name_(std::move(daemon_name)), local_name_(std::move(local_name)) {}
  // The daemon's side: its pool, reply buffer and the in-process
  // operations; called once the engine runs.
  void start_daemon_side() {
    sy_mbl_init(&pool_, RPC_POOL_BLOCKS, DAEMON_POOL_BUFFER, nullptr);
    q_.pool = &pool_;
    q_.reply = &reply_;
    q_.ops = daemon_local_operations();
  }
  void TearDown() override {
    sy_mbl_finalize(&pool_);
    LocalLink::TearDown();
  }

  rpct::Reply serve(const rpct::Req& r) {
    std::string packet = r.bytes();
    daemon_serve_packet(&q_, packet.data(), static_cast<int32_t>(packet.size()));
    return rpct::Reply(reply_);
  }
  std::string as_local(const std::string& s) const {
    return daemon_name_.empty() ? s : replace_all(s, daemon_name_, local_name_);
  }
  // The daemon's answer to r equals what the local call gave.
  void same(const char* what, const rpct::Req& r, const Expect& e) {
    serve(r);
    EXPECT_EQ(as_local(reply_), as_local(e.bytes())) << what;
  }
  // A handle-making row: equal codes and messages; the daemon's handle.
  int handle(const char* what, const rpct::Req& r, int local_rc, int* local_handle_out, int local_handle) {
    rpct::Reply got = serve(r);
    EXPECT_EQ(got.code, local_rc) << what << ": " << got.message;
    EXPECT_EQ(as_local(got.message), std::string(err_)) << what;
    if (local_handle_out) *local_handle_out = local_handle;
    return got.code == 0 ? got.i() : 0;
  }
  // 4004 of volume handles va (local) and vb (the daemon's).
  void same_table_list(const char* what, int va, int vb) {
    C_MBL pool = {};
    sy_mbl_init(&pool, 4, 65536, nullptr);
    char** names = nullptr;
    int count = 0;
    int rc = vrxc_local_list_tables(fresh(), va, &pool, &names, &count);
    Expect e(rc, err_);
    e.i(count);
    for (int i = 0; i < count; i++) e.i(12).i(12);
    for (int i = 0; i < count; i++) e.t(names[i]);
    same(what, rpct::Req(_OP_API_VOLUME_LIST_TABLES).i(vb), e);
    sy_mbl_finalize(&pool);
  }
  // 5004 of table handles ta and tb: the counts first, then every list in
  // arrays of those counts.
  void same_description(const char* what, int ta, int tb) {
    C_MBL pool = {};
    sy_mbl_init(&pool, 4, 65536, nullptr);
    int records = 0, hwm = 0, nf = 0, nc = 0, ni = 0, ng = 0;
    VrxcTableDescription d = {&records, &hwm, &nf, nullptr, nullptr, nullptr, &nc, nullptr, nullptr,
                              &ni,      nullptr, nullptr, &ng, nullptr, nullptr};
    ASSERT_EQ(vrxc_local_describe_table(fresh(), ta, &pool, &d), 0) << err_;
    std::vector<char*> fn(nf), ft(nf), fs(nf), cn(nc), ct(nc), in(ni), ifl(ni), gn(ng), gt(ng);
    d.field_names = fn.data(), d.field_types = ft.data(), d.field_stats = fs.data();
    d.constraint_names = cn.data(), d.constraint_texts = ct.data();
    d.index_names = in.data(), d.index_fields = ifl.data(), d.gateway_names = gn.data(), d.gateway_texts = gt.data();
    int rc = vrxc_local_describe_table(fresh(), ta, &pool, &d);
    Expect e(rc, err_);
    e.i(records).i(hwm).i(nf).i(nc).i(ni).i(ng);
    for (int i = 0; i < nf; i++) e.t(fn[i]).t(ft[i]).t(fs[i]);
    for (int i = 0; i < nc; i++) e.t(cn[i]).t(ct[i]);
    for (int i = 0; i < ni; i++) e.t(in[i]).t(ifl[i]);
    for (int i = 0; i < ng; i++) e.t(gn[i]).t(gt[i]);
    same(what, rpct::Req(_OP_API_TABLE_DESCRIBE).i(tb), e);
    sy_mbl_finalize(&pool);
  }

  // The local calls' message buffer, emptied for each call (a call that
  // succeeds leaves it as it was; the daemon's reply then carries "").
  char* fresh() {
    err_[0] = 0;
    return err_;
  }

  // The records' language (the default) and character set.
  static constexpr int kLang = 0;
  const int cs_ = ts_intern_charset("EUCKR");
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
  C_MBL pool_ = {};
  std::string reply_;
  DaemonRequest q_;

 private:
  std::string daemon_name_, local_name_;
};

}  // namespace daemontest

#endif
