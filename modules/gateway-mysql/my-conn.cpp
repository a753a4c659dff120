// MariaDB connections and prepared statements.
#include "modules/gateway-mysql/my-conn.h"

#include <arpa/inet.h>
#include <string.h>

#include "modules/gateway-common/gw-args.h"

namespace {

bool loopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr a4;
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6;
  return inet_pton(AF_INET6, host.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

}  // namespace

// *out is reset first, so port stays 0 and socket stays empty unless the text sets them.
bool my_parse_host(const std::string& text, MyTarget* out, std::string* err) {
  *out = MyTarget();
  if (text.empty()) {
    *err = "no MySQL host.";
    return false;
  }
  // A leading slash marks a socket path, taken whole before any search for colons.
  if (text[0] == '/') {
    out->socket = text;
    out->local = true;
    return true;
  }
  std::string host = text;
  // First and last colon being the same means exactly one, so "db:3307" splits into name and port,
  // while a bare "::1" falls through and stays whole as the host.
  size_t colon = text.rfind(':');
  // "name:port"; an IPv6 address in brackets keeps its own colons.
  if (colon != std::string::npos && text.find(':') == colon) {
    long long port = 0;
    if (!gw_parse_int(text.substr(colon + 1), 1, 65535, &port)) {
      *err = "bad port in MySQL host '" + text.substr(0, 64) + "'.";
      return false;
    }
    out->port = static_cast<unsigned>(port);
    host = text.substr(0, colon);
  } else if (text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) {
      *err = "bad MySQL host '" + text.substr(0, 64) + "'.";
      return false;
    }
    host = text.substr(1, close - 1);
    // Text after the bracket must be a colon and a port. In "[::1]:3307" the bracket closes at 4,
    // the colon is at 5 and the port starts at 6.
    if (close + 1 < text.size()) {
      long long port = 0;
      if (text[close + 1] != ':' || !gw_parse_int(text.substr(close + 2), 1, 65535, &port)) {
        *err = "bad port in MySQL host '" + text.substr(0, 64) + "'.";
        return false;
      }
      out->port = static_cast<unsigned>(port);
    }
  }
  // Catches what is left empty after splitting, such as ":3306" or "[]".
  if (host.empty()) {
    *err = "no MySQL host.";
    return false;
  }
  out->host = host;
  // Judged on the host without port or brackets, since inet_pton would refuse those. open()
  // chooses TLS by this flag.
  out->local = loopback(host);
  return true;
}

MyConnection::~MyConnection() {
  if (m_ != nullptr) mysql_close(m_);
}

std::string MyConnection::error() const { return m_ != nullptr ? mysql_error(m_) : "no MySQL connection."; }

// The options have to be set between mysql_init and mysql_real_connect, as they shape the
// connection being made. On failure the handle is closed and m_ is null again.
bool MyConnection::open(const std::string& host, const std::string& user, const std::string& password,
                        const std::string& database, std::string* err) {
  MyTarget t;
  // Parsed before the old handle is closed, so a bad host text leaves an existing connection as it
  // was.
  if (!my_parse_host(host, &t, err)) return false;
  if (m_ != nullptr) mysql_close(m_);
  m_ = mysql_init(nullptr);
  if (m_ == nullptr) {
    *err = "cannot make a MySQL connection.";
    return false;
  }
  mysql_options(m_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned timeout = kMyConnectTimeoutS;
  mysql_options(m_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // No options file of the user's: what the statement says is all there is.
  if (!t.local) {
    my_bool on = 1;
    mysql_optionsv(m_, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(m_, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    mysql_optionsv(m_, MYSQL_OPT_SSL_CAPATH, kMySystemAuthorities);
  }
  if (!t.socket.empty()) {
    unsigned protocol = MYSQL_PROTOCOL_SOCKET;
    // TCP is forced for named hosts and addresses; "localhost" is left to the library's own choice
    // of transport.
    mysql_options(m_, MYSQL_OPT_PROTOCOL, &protocol);
  } else if (t.host != "localhost") {
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(m_, MYSQL_OPT_PROTOCOL, &protocol);
  }
  // A null name connects without selecting a default database.
  const char* db = database.empty() ? nullptr : database.c_str();
  if (mysql_real_connect(m_, t.socket.empty() ? t.host.c_str() : nullptr, user.c_str(), password.c_str(), db,
                         t.port, t.socket.empty() ? nullptr : t.socket.c_str(), 0) == nullptr) {
    *err = mysql_error(m_);
    // The message is copied into err above, before this call frees the handle that owns it.
    mysql_close(m_);
    m_ = nullptr;
    return false;
  }
  return true;
}

// Needs an open connection, as m_ goes to the library unchecked.
bool MyConnection::run(const std::string& sql, std::string* err) {
  if (mysql_real_query(m_, sql.data(), sql.size()) != 0) {
    *err = mysql_error(m_);
    return false;
  }
  // Any result set has to be taken off the connection before the next command can be sent; a
  // statement without one gives null here.
  MYSQL_RES* r = mysql_store_result(m_);
  if (r != nullptr) mysql_free_result(r);
  return true;
}

std::string MyConnection::literal(const std::string& text) {
  // Escaping can double each byte and adds a terminating NUL; the rest is for the opening quote
  // and one spare byte.
  std::string out(text.size() * 2 + 3, '\0');
  out[0] = '\'';
  unsigned long n = mysql_real_escape_string(m_, out.data() + 1, text.data(), text.size());
  // Keeps the opening quote and the n escaped bytes and drops the rest. For it's, n is 5, so 6
  // bytes stay and the closing quote makes 7.
  out.resize(n + 1);
  out += '\'';
  return out;
}

MyStatement::~MyStatement() {
  if (s_ != nullptr) mysql_stmt_close(s_);
}

// Falls back to the connection's message when no statement handle could be made.
std::string MyStatement::error() const { return s_ != nullptr ? mysql_stmt_error(s_) : c_->error(); }

bool MyStatement::prepare(const std::string& sql, std::string* err) {
  s_ = mysql_stmt_init(c_->handle());
  if (s_ == nullptr || mysql_stmt_prepare(s_, sql.data(), sql.size()) != 0) {
    *err = error();
    return false;
  }
  columns_ = mysql_stmt_field_count(s_);
  // All vectors get their final size before the loop stores pointers into them; resizing one later
  // would leave the bindings dangling.
  out_.assign(columns_, MYSQL_BIND());
  room_.assign(columns_, std::string(kMyColumnRoom, '\0'));
  lengths_.assign(columns_, 0);
  nulls_.assign(columns_, 0);
  errors_.assign(columns_, 0);
  for (unsigned i = 0; i < columns_; i++) {
    MYSQL_BIND& b = out_[i];
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = room_[i].data();
    b.buffer_length = room_[i].size();
    // After a fetch this holds the value's full length even if the buffer was too short, which is
    // how next() notices a cut value.
    b.length = &lengths_[i];
    b.is_null = &nulls_[i];
    b.error = &errors_[i];
  }
  return true;
}

bool MyStatement::execute(const GwValues& params, std::string* err) {
  // The values are copied because the bindings point straight into them; params_ itself must not
  // change until the execute call is done.
  params_ = params;
  std::vector<MYSQL_BIND> in(params_.size(), MYSQL_BIND());
  std::vector<unsigned long> lengths(params_.size());
  std::vector<my_bool> nulls(params_.size());
  for (size_t i = 0; i < params_.size(); i++) {
    MYSQL_BIND& b = in[i];
    b.buffer_type = MYSQL_TYPE_STRING;
    // A missing optional becomes SQL NULL, while an empty string stays a real value of length 0.
    nulls[i] = params_[i] ? 0 : 1;
    lengths[i] = params_[i] ? params_[i]->size() : 0;
    b.buffer = params_[i] ? params_[i]->data() : nullptr;
    b.buffer_length = lengths[i];
    b.length = &lengths[i];
    b.is_null = &nulls[i];
  }
  // Checked before binding, since mysql_stmt_bind_param reads as many entries as the statement has
  // markers, whatever the size of the array.
  if (mysql_stmt_param_count(s_) != params_.size()) {
    *err = "statement takes " + std::to_string(mysql_stmt_param_count(s_)) + " values.";
    return false;
  }
  // A statement without parameters skips the binding, and one without columns, such as an UPDATE,
  // has no result to bind.
  if ((!in.empty() && mysql_stmt_bind_param(s_, in.data()) != 0) || mysql_stmt_execute(s_) != 0 ||
      (columns_ > 0 && mysql_stmt_bind_result(s_, out_.data()) != 0)) {
    *err = error();
    return false;
  }
  return true;
}

int MyStatement::next(GwValues* row, std::string* err) {
  int rc = mysql_stmt_fetch(s_);
  if (rc == MYSQL_NO_DATA) return 0;
  // Only 1 is a failure. The library's truncation code passes on purpose, as long values are dealt
  // with column by column below.
  if (rc == 1) {
    *err = error();
    return -1;
  }
  row->assign(columns_, std::nullopt);
  for (unsigned i = 0; i < columns_; i++) {
    if (nulls_[i]) continue;
    // A value of exactly 4096 bytes still fits; one of 4097 is fetched again.
    if (lengths_[i] <= room_[i].size()) {
      (*row)[i] = std::string(room_[i].data(), lengths_[i]);
      continue;
    }
    // A longer value than the room: fetched again whole into its own room.
    std::string whole(lengths_[i], '\0');
    MYSQL_BIND b = MYSQL_BIND();
    unsigned long length = 0;
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = whole.data();
    b.buffer_length = whole.size();
    b.length = &length;
    // Rereads just this column of the current row from offset 0, so it has to happen before the
    // next mysql_stmt_fetch.
    if (mysql_stmt_fetch_column(s_, &b, i, 0) != 0) {
      *err = error();
      return -1;
    }
    whole.resize(length < whole.size() ? length : whole.size());
    (*row)[i] = std::move(whole);
  }
  return 1;
}

unsigned long long MyStatement::affected() const { return mysql_stmt_affected_rows(s_); }
