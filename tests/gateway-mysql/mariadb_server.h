// A MariaDB server of a test's own: a data folder (and a temporary folder)
// made with mariadb-install-db under the test's scratch folder, mariadbd started on a
// socket there (and, when asked, on 127.0.0.1 at a free port), ready once
// mariadb-admin answers a ping, stopped with mariadb-admin shutdown and
// then its pid; every program it runs dies with the thread that started it.
// The test talks to it as this machine's user over the socket (unix_socket
// authentication) and makes the user "tqv" with a random password and the
// database "src" for the programs.
#ifndef TESTS_GATEWAY_MYSQL_MARIADB_SERVER_H
#define TESTS_GATEWAY_MYSQL_MARIADB_SERVER_H

#include <mysql.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/tqv-test-spawn.h"

namespace gwmy {

inline std::string os_user() {
  const passwd* p = getpwuid(geteuid());
  return p != nullptr ? p->pw_name : "root";
}

inline std::string random_password() {
  static const char kChars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::string p = "Tq9-";
  for (int i = 0; i < 20; i++) p.push_back(kChars[pick() % (sizeof kChars - 1)]);
  return p;
}

// The program of argv run so that it gets SIGKILL when the thread that
// started it ends: a test or benchmark that aborts or is killed leaves no
// server behind (and no install run), which would hold its folder and
// memory until someone finds it.
inline std::vector<std::string> dying_with_starter(const std::vector<std::string>& argv) {
  std::vector<std::string> out = {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

// Runs a program to its end; its exit status, or -1.
inline int run_to_end(const std::vector<std::string>& argv, const std::string& out, int limit_s = 120) {
  pid_t pid = tqvSpawn(dying_with_starter(argv), {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/tmp"}, "/", out,
                       TqvSpawnOut::kAppendWithStderr);
  if (pid <= 0) return -1;
  int status = 0;
  for (int waited = 0; waited < limit_s * 1000; waited += 20) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

class MariaDbServer {
 public:
  ~MariaDbServer() {
    close_admin();
    stop();
  }

  // tcp_port 0: the socket only (--skip-networking).
  bool start(const std::string& dir, int tcp_port = 0) {
    dir_ = dir;
    socket_ = dir + "/my.sock";
    tcp_port_ = tcp_port;
    // Its own temporary folder: servers of tests running side by side
    // would take the same temporary names in /tmp.
    const std::string data = dir + "/data", log = dir + "/mariadb.log", tmp = dir + "/mytmp";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(tmp);
    if (run_to_end({"/usr/bin/mariadb-install-db", "--no-defaults", "--skip-test-db", "--datadir=" + data,
                    "--user=" + os_user(), "--auth-root-authentication-method=socket", "--tmpdir=" + tmp},
                   log) != 0)
      return false;
    std::vector<std::string> argv = {"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + data, "--socket=" + socket_,
                                     "--pid-file=" + dir + "/my.pid", "--user=" + os_user(), "--log-error=" + log,
                                     "--innodb-buffer-pool-size=64M", "--skip-log-bin", "--tmpdir=" + tmp};
    if (tcp_port > 0) {
      argv.push_back("--port=" + std::to_string(tcp_port));
      argv.push_back("--bind-address=127.0.0.1");
    } else {
      argv.push_back("--skip-networking");
    }
    pid_ = tqvSpawn(dying_with_starter(argv), {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/tmp"}, "/",
                    dir + "/mariadbd.out", TqvSpawnOut::kAppendWithStderr);
    if (pid_ <= 0) return false;
    constexpr int kReadyWaitMs = 30000;
    for (int waited = 0; waited < kReadyWaitMs; waited += 200) {
      if (run_to_end({"/usr/bin/mariadb-admin", "--no-defaults", "--socket=" + socket_, "ping"}, "/dev/null", 10) == 0)
        return make_user();
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    run_to_end({"/usr/bin/mariadb-admin", "--no-defaults", "--socket=" + socket_, "shutdown"}, "/dev/null", 30);
    for (int waited = 0; waited < 30000; waited += 50) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Runs statements as the administrator in database src; "" or the
  // server's message.
  std::string sql(const std::string& text) {
    MYSQL* m = admin();
    if (m == nullptr) return "no connection";
    std::string err;
    if (mysql_real_query(m, text.data(), text.size()) != 0) err = mysql_error(m);
    while (err.empty()) {
      MYSQL_RES* r = mysql_store_result(m);
      if (r != nullptr) mysql_free_result(r);
      int more = mysql_next_result(m);
      if (more > 0) err = mysql_error(m);
      if (more != 0) break;
    }
    return err;
  }

  // The rows of a query, each row's values joined by "|" (NULL as "NULL").
  std::vector<std::string> rows(const std::string& text) {
    std::vector<std::string> out;
    MYSQL* m = admin();
    if (m == nullptr || mysql_real_query(m, text.data(), text.size()) != 0) return {"error: " + std::string(mysql_error(m))};
    MYSQL_RES* r = mysql_store_result(m);
    if (r == nullptr) return out;
    const unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
      unsigned long* len = mysql_fetch_lengths(r);
      std::string line;
      for (unsigned i = 0; i < n; i++) line += (i ? "|" : "") + (row[i] ? std::string(row[i], len[i]) : "NULL");
      out.push_back(line);
    }
    mysql_free_result(r);
    return out;
  }

  const std::string& socket() const { return socket_; }
  const std::string& password() const { return password_; }
  int tcp_port() const { return tcp_port_; }
  MYSQL* admin() {
    if (admin_ != nullptr) return admin_;
    admin_ = mysql_init(nullptr);
    mysql_options(admin_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (mysql_real_connect(admin_, nullptr, os_user().c_str(), nullptr, nullptr, 0, socket_.c_str(),
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
      mysql_close(admin_);
      admin_ = nullptr;
    }
    return admin_;
  }
  void close_admin() {
    if (admin_ != nullptr) mysql_close(admin_);
    admin_ = nullptr;
  }

 private:
  bool make_user() {
    password_ = random_password();
    const std::string err =
        sql("CREATE DATABASE src CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;"
            "CREATE USER 'tqv'@'localhost' IDENTIFIED BY '" + password_ + "';"
            "CREATE USER 'tqv'@'127.0.0.1' IDENTIFIED BY '" + password_ + "';"
            "GRANT ALL ON src.* TO 'tqv'@'localhost';GRANT ALL ON src.* TO 'tqv'@'127.0.0.1';USE src;");
    return err.empty();
  }

  std::string dir_, socket_, password_;
  int tcp_port_ = 0;
  pid_t pid_ = -1;
  MYSQL* admin_ = nullptr;
};

}  // namespace gwmy

#endif
