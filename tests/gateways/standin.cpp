// A stand-in for every gateway module program and database agent, copied
// by the tests under each module's file name into a test data location.
// It learns its role from its own file name (/proc/self/exe) and its
// orders from the folder that TQV_STANDIN_DIR names:
//
//   <dir>/<module>.ctl    lines "key=value" (a key may carry a command
//                         prefix, "COUNT.answer=5", "2.status=1", which
//                         wins over the plain key);
//   <dir>/<module>.runs   one record appended per run: its arguments as it
//                         got them, what fd 3 held, its /proc/self/cmdline,
//                         its open descriptors;
//   <dir>/<module>.reqs   as an agent, one record per request: the letter,
//                         the request name, the request file's mode and
//                         lines;
//   <dir>/<module>.pid    the process id of every agent it started.
//
// Program keys: answer (text for the answer file, "\n" for a line end),
// answer_arg (the answer is that argument), exit (its exit code),
// delay_ms (a sleep before it answers), wait_for (it waits, a minute at
// most, until this file exists), hang ("plain" or "stubborn": never ends;
// stubborn ignores SIGTERM).
// Agent keys: start.exit, start.hang, start.none (the start run: its exit
// code, a hang, an end with 0 and no agent), status (the reply's status
// byte), answer (the answer file's text), answer_line (the answer is that
// request line), name (the reply's answer name as given, in place of the
// file made), magic (the reply's first four bytes), nozero (no 0 byte in
// the reply's name bytes), fifo (the answer named is a FIFO), link (the
// answer named is a link to this path), busy_ms (state B that long before
// the reply), busy_until (state B until this file exists, a minute at
// most), finished_until (then state E until this file exists, a minute at
// most, before the reply), finished_read (state E until another process
// has read the request file, a minute at most, before the reply), status_pid (the id written in the status line), nostatus (no
// status line), die (the agent ends in the middle of the request), silent
// (no reply ever).
// Records escape "%", bytes below 0x20 and 0x7f as %XX, one field a line.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kIdleSeconds = 120;  // an agent nobody talks to ends

std::string g_dir, g_module;

std::string escaped(const std::string& in) {
  std::string out;
  for (unsigned char ch : in) {
    if (ch < 0x20 || ch == 0x7f || ch == '%') {
      char b[4];
      snprintf(b, sizeof b, "%%%02X", ch);
      out += b;
    } else {
      out += (char)ch;
    }
  }
  return out;
}

std::string read_fd(int fd) {
  std::string s;
  char b[4096];
  ssize_t n;
  while ((n = read(fd, b, sizeof b)) > 0) s.append(b, (size_t)n);
  return s;
}

std::string read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string s = read_fd(fd);
  close(fd);
  return s;
}

void append(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

// The control file: the value of key for the command, or fallback.
std::string control(const std::string& command, const std::string& key, const std::string& fallback = "") {
  std::string text = read_file(g_dir + "/" + g_module + ".ctl");
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  auto it = values.find(command + "." + key);
  if (it == values.end()) it = values.find(key);
  if (it == values.end()) return fallback;
  std::string v;
  for (size_t i = 0; i < it->second.size(); i++) {
    if (it->second[i] == '\\' && i + 1 < it->second.size() && it->second[i + 1] == 'n') {
      v += '\n';
      i++;
    } else {
      v += it->second[i];
    }
  }
  return v;
}

void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

std::string open_fds() {
  std::string out;
  for (int fd = 0; fd < 256; fd++) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t k = readlink(link, target, sizeof target - 1);
    if (k < 0) continue;
    target[k] = 0;
    out += std::to_string(fd) + (strncmp(target, "pipe:", 5) == 0 ? "=pipe " : std::string("=") + target + " ");
  }
  return out;
}

// ---- module programs ----

int run_program(int argc, char** argv) {
  std::string fds = open_fds();
  std::string secret = "(none)";
  struct stat st;
  if (fstat(3, &st) == 0) secret = read_fd(3);
  std::string record = "RUN\n";
  for (int i = 0; i < argc; i++) record += "arg=" + escaped(argv[i]) + "\n";
  record += "fd3=" + escaped(secret) + "\n";
  record += "cmdline=" + escaped(read_file("/proc/self/cmdline")) + "\n";
  record += "fds=" + fds + "\n";
  record += "END\n";
  append(g_dir + "/" + g_module + ".runs", record);
  // The command: the word after "_vrx", or the NOTES COUNT/IMPORT word.
  std::string command = argc > 1 && strcmp(argv[0], "_vrx") == 0 ? argv[1] : (argc > 0 ? argv[0] : "");
  std::string hang = control(command, "hang");
  if (!hang.empty()) {
    if (hang == "stubborn") signal(SIGTERM, SIG_IGN);
    for (;;) pause();
  }
  long delay = atol(control(command, "delay_ms", "0").c_str());
  if (delay > 0) sleep_ms(delay);
  std::string wait_for = control(command, "wait_for");
  for (int i = 0; !wait_for.empty() && i < 6000 && access(wait_for.c_str(), F_OK) != 0; i++) sleep_ms(10);
  // SYBASE's and MSSQL's import programs name the data location after
  // their answer file.
  int answer_at = (g_module == "vrx026.mod" || g_module == "vrx056.mod") ? argc - 2 : argc - 1;
  std::string answer = control(command, "answer");
  int echoed = atoi(control(command, "answer_arg", "-1").c_str());
  if (echoed >= 0 && echoed < argc) answer = argv[echoed];
  if (answer_at > 0 && !answer.empty()) {
    int fd = open(argv[answer_at], O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      (void)!write(fd, answer.data(), answer.size());
      close(fd);
    }
  }
  return atoi(control(command, "exit", "0").c_str());
}

// ---- agents ----

std::string g_runtime;

std::string runtime_dir() {
  const char* base = getenv("XDG_RUNTIME_DIR");
  return base && base[0] ? std::string(base) + "/tqv" : "/tmp/tqv-" + std::to_string(getuid());
}

void put_status(const std::string& path, char state, long pid) {
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::string line = "DBWCSTAT " + std::string(1, state) + " " + std::to_string(pid) + "\n";
  // Written over the old line and then cut to its length: a reader never
  // finds the file empty between two states.
  (void)!pwrite(fd, line.data(), line.size(), 0);
  (void)!ftruncate(fd, (off_t)line.size());
  close(fd);
}

bool read_exact(int fd, unsigned char* b, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t k = read(fd, b + got, n - got);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    got += (size_t)k;
  }
  return true;
}

void serve(int fd) {
  struct ucred cred = {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    close(fd);
    return;
  }
  unsigned char req[16];
  if (!read_exact(fd, req, sizeof req)) {
    close(fd);
    return;
  }
  std::string letter(1, (char)req[4]);
  std::string name((const char*)req + 5, strnlen((const char*)req + 5, 9));
  std::string path = g_runtime + "/dbwc/" + name;
  std::string lines;
  struct stat st = {};
  int in = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in >= 0) {
    fstat(in, &st);
    lines = read_fd(in);
    close(in);
  }
  char mode[16];
  snprintf(mode, sizeof mode, "%o", (unsigned)(st.st_mode & 07777));
  std::string record = "REQ\nletter=" + letter + "\nname=" + escaped(name) + "\nmode=" + mode + "\n";
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    record += "line=" + escaped(lines.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  record += "END\n";
  append(g_dir + "/" + g_module + ".reqs", record);
  long pid = atol(control(letter, "status_pid", std::to_string(getpid())).c_str());
  bool status_lines = control(letter, "nostatus").empty();
  if (status_lines) put_status(path, 'B', pid);
  if (!control(letter, "die").empty()) _exit(1);
  long busy = atol(control(letter, "busy_ms", "0").c_str());
  if (busy > 0) sleep_ms(busy);
  std::string busy_until = control(letter, "busy_until");
  for (int i = 0; !busy_until.empty() && i < 6000 && access(busy_until.c_str(), F_OK) != 0; i++) sleep_ms(10);
  std::string finished_until = control(letter, "finished_until");
  if (!finished_until.empty() && status_lines) put_status(path, 'E', pid);
  for (int i = 0; !finished_until.empty() && i < 6000 && access(finished_until.c_str(), F_OK) != 0; i++) sleep_ms(10);
  if (!control(letter, "finished_read").empty() && status_lines) {
    // Watched before the state is written, so the first look at it is seen
    // however soon it comes; the stand-in's own writes close no file that
    // was opened only to read.
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch >= 0 && inotify_add_watch(watch, path.c_str(), IN_CLOSE_NOWRITE) >= 0) {
      put_status(path, 'E', pid);
      struct pollfd p = {watch, POLLIN, 0};
      (void)!poll(&p, 1, 60000);
    }
    if (watch >= 0) close(watch);
  }
  if (!control(letter, "silent").empty()) {
    for (;;) pause();
  }
  int status = atoi(control(letter, "status", "0").c_str());
  std::string answer = control(letter, "answer");
  int echoed = atoi(control(letter, "answer_line", "-1").c_str());
  if (echoed >= 0) {
    size_t from = 0;
    for (int i = 0; i < echoed && from != std::string::npos; i++) {
      from = lines.find('\n', from);
      if (from != std::string::npos) from++;
    }
    if (from != std::string::npos) answer = lines.substr(from, lines.find('\n', from) - from);
  }
  unsigned char reply[16] = {};
  std::string magic = control(letter, "magic", "DBWS");
  memcpy(reply, magic.data(), magic.size() < 4 ? magic.size() : 4);
  reply[4] = (unsigned char)status;
  std::string named = control(letter, "name");
  std::string link = control(letter, "link");
  if (!control(letter, "fifo").empty()) {
    named = "fifo" + std::to_string(getpid() % 10000);
    mkfifo((g_runtime + "/dbwc/" + named).c_str(), 0600);
  } else if (!link.empty()) {
    named = "link" + std::to_string(getpid() % 10000);
    (void)!symlink(link.c_str(), (g_runtime + "/dbwc/" + named).c_str());
  } else if (named.empty() && (!answer.empty() || status != 0)) {
    static unsigned n = 0;
    named = "A" + std::to_string(getpid() % 100000) + "_" + std::to_string(__atomic_add_fetch(&n, 1, __ATOMIC_RELAXED) % 1000);
    int out = open((g_runtime + "/dbwc/" + named).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      (void)!write(out, answer.data(), answer.size());
      close(out);
    }
  }
  if (!control(letter, "nozero").empty()) {
    memset(reply + 5, 'Z', 11);
  } else {
    memcpy(reply + 5, named.data(), named.size() < 10 ? named.size() : 10);
  }
  if (status_lines) put_status(path, 'E', pid);
  (void)!send(fd, reply, sizeof reply, MSG_NOSIGNAL);
  close(fd);
  if (letter == "Q") _exit(0);
}

int run_agent(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string record = "START\n";
  for (int i = 0; i < argc; i++) record += "arg=" + escaped(argv[i]) + "\n";
  record += "fds=" + open_fds() + "\nEND\n";
  append(g_dir + "/" + g_module + ".runs", record);
  std::string hang = control("start", "hang");
  if (!hang.empty()) {
    if (hang == "stubborn") signal(SIGTERM, SIG_IGN);
    for (;;) pause();
  }
  int start_exit = atoi(control("start", "exit", "0").c_str());
  if (start_exit != 0 || !control("start", "none").empty()) return start_exit;
  g_runtime = runtime_dir();
  std::string sock = g_runtime + "/dbwc-" + argv[1] + ".sock";
  int ready[2];
  if (pipe(ready) != 0) return 3;
  pid_t child = fork();
  if (child < 0) return 4;
  if (child > 0) {
    close(ready[1]);
    char b = 0;
    // The start run ends once the agent listens.
    ssize_t k = read(ready[0], &b, 1);
    return k == 1 && b == 'y' ? 0 : 5;
  }
  close(ready[0]);
  setsid();
  if (fork() > 0) _exit(0);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
  unlink(sock.c_str());
  if (fd < 0 || bind(fd, (struct sockaddr*)&a, sizeof a) != 0 || listen(fd, 16) != 0) {
    (void)!write(ready[1], "n", 1);
    _exit(6);
  }
  append(g_dir + "/" + g_module + ".pid", std::to_string(getpid()) + "\n");
  (void)!write(ready[1], "y", 1);
  close(ready[1]);
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, kIdleSeconds * 1000);
    if (r == 0) break;
    if (r < 0) continue;
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::thread(serve, c).detach();
  }
  unlink(sock.c_str());
  _exit(0);
}

bool is_agent(const std::string& module) {
  for (const char* m : {"vrx052.mod", "vrx053.mod", "vrx054.mod", "vrx055.mod", "vrx058.mod", "vrx079.mod", "vrx091.mod"})
    if (module == m) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 100;
  exe[n] = 0;
  const char* slash = strrchr(exe, '/');
  g_module = slash ? slash + 1 : exe;
  const char* dir = getenv("TQV_STANDIN_DIR");
  if (dir == nullptr) return 101;
  g_dir = dir;
  return is_agent(g_module) ? run_agent(argc, argv) : run_program(argc, argv);
}
