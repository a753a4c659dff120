// A connection to a MariaDB (MySQL) server for the gateway programs, over
// Connector/C.
//
// The host text is "name[:port]" or the path of the server's socket. A
// socket, "localhost" or a loopback address is local; any other host is
// reached only over TLS with the server's certificate checked against the
// system's authorities and its name. Text travels as utf8mb4. The
// connection never allows several statements in one query; every text
// that comes from a statement runs as a prepared statement, its values
// bound.
#ifndef MODULES_GATEWAY_MYSQL_MY_CONN_H
#define MODULES_GATEWAY_MYSQL_MY_CONN_H

#include <mysql.h>

#include <string>
#include <vector>

#include "modules/gateway-common/gw-import.h"

inline constexpr unsigned kMyDefaultPort = 3306;
inline constexpr unsigned kMyConnectTimeoutS = 30;
// The first room of a fetched column; a longer value is fetched again whole.
inline constexpr unsigned long kMyColumnRoom = 4096;
// The certificate authorities a remote server's certificate is checked
// against.
inline constexpr const char* kMySystemAuthorities = "/etc/ssl/certs";

struct MyTarget {
  std::string host;    // a name or address; empty with a socket
  unsigned port = 0;   // 0: the default
  std::string socket;  // the socket path, or empty
  bool local = false;
};

// Reads the host text; false with the reason for an empty or bad one.
bool my_parse_host(const std::string& text, MyTarget* out, std::string* err);

class MyConnection {
 public:
  MyConnection() = default;
  ~MyConnection();
  MyConnection(const MyConnection&) = delete;
  MyConnection& operator=(const MyConnection&) = delete;

  bool open(const std::string& host, const std::string& user, const std::string& password, const std::string& database,
            std::string* err);
  MYSQL* handle() { return m_; }
  // One statement of our own making (no statement text inside).
  bool run(const std::string& sql, std::string* err);
  // A string literal of text for SQL of our own making.
  std::string literal(const std::string& text);
  std::string error() const;

 private:
  MYSQL* m_ = nullptr;
};

// A prepared statement whose parameters are all bound as strings and whose
// columns are all read as strings.
class MyStatement : public GwRowSource {
 public:
  explicit MyStatement(MyConnection* c) : c_(c) {}
  ~MyStatement() override;
  MyStatement(const MyStatement&) = delete;
  MyStatement& operator=(const MyStatement&) = delete;

  bool prepare(const std::string& sql, std::string* err);
  // Runs with the parameters (one a "?", std::nullopt for NULL).
  bool execute(const GwValues& params, std::string* err);
  // The next row: 1, 0 at the end, -1 on failure.
  int next(GwValues* row, std::string* err) override;
  // Affected rows of the last execute.
  unsigned long long affected() const;

 private:
  std::string error() const;
  MyConnection* c_;
  MYSQL_STMT* s_ = nullptr;
  unsigned columns_ = 0;
  std::vector<MYSQL_BIND> out_;
  std::vector<std::string> room_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_, errors_;
  GwValues params_;
};

#endif
