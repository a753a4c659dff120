/*
 * Tests four helpers of the sd library: the block pool, the table of entered places, program start
 * and stop, and the parsing and printing of hosts, ports and banners. They share one convention, a
 * result code plus a message in the caller's errbuf, and the tests check both. Order matters
 * within a test, because later checks build on the pool's blocks, the trace table or the child
 * process left by earlier calls.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "websupport/sd-misc.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-pool.h"
#include "websupport/sd-spwn.h"
#include "websupport/sd-trace.h"

TEST(SdPool, BlocksAreSizedReusedAndRounded) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  sd_pool pool;
  sd_pool_init(&pool, errbuf);
  EXPECT_EQ(sd_pool_alloc(&pool, 0), nullptr);
  EXPECT_EQ(sd_pool_alloc(&pool, -3), nullptr);
  EXPECT_STREQ(errbuf, "") << "no message for a request of nothing";
  char* a = static_cast<char*>(sd_pool_alloc(&pool, 5));
  char* b = static_cast<char*>(sd_pool_alloc(&pool, 1));
  // The request for 5 bytes occupies 8, so the next one starts 8 further on in the same block.
  EXPECT_EQ(b - a, 8) << "requests are rounded up to 4";
  EXPECT_EQ(pool.blocks_created, 1);
  EXPECT_EQ(pool.first->capacity, SD_POOL_BLOCK);
  char* big = static_cast<char*>(sd_pool_alloc(&pool, SD_POOL_BLOCK + 1));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(pool.blocks_created, 2);
  EXPECT_EQ(pool.last->capacity, SD_POOL_BLOCK + 4) << "a large request gets a block of its own size";
  memset(big, 1, SD_POOL_BLOCK + 1);
  // The total counts rounded sizes: 5 becomes 8, 1 becomes 4, and SD_POOL_BLOCK + 1 becomes
  // SD_POOL_BLOCK + 4.
  EXPECT_EQ(pool.bytes_total, 8 + 4 + SD_POOL_BLOCK + 4);
  // A reset keeps the blocks and restarts the use of them, so pointers handed out earlier will be
  // overwritten by later requests; release is what gives the blocks up.
  sd_pool_reset(&pool);
  EXPECT_EQ(sd_pool_alloc(&pool, 4), a) << "after a reset the first block is used again";
  EXPECT_EQ(pool.blocks_created, 2);
  EXPECT_EQ(pool.bytes_since_reset, 4);
  sd_pool_release(&pool);
  EXPECT_EQ(pool.first, nullptr);
}

TEST(SdTrace, CountsPlacesEnteredAndNotLeft) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  ASSERT_EQ(sd_trace_open(errbuf, 1), 0);
  sd_trace_enter(errbuf, "unit", 10);
  sd_trace_enter(errbuf, "unit", 10);
  sd_trace_enter(errbuf, "other", 3);
  EXPECT_EQ(sd_trace_leave(errbuf, "other", 3), 0);
  EXPECT_EQ(sd_trace_leave(errbuf, "never", 1), -1);
  EXPECT_STREQ(errbuf, "cannot find key 'never:1' (C61184)");
  // A key is the name, a colon and the number: "unit:10" is 7 characters and fills these 8 bytes
  // with its NUL.
  char one[8], two[8];
  char* texts[2] = {one, two};
  int counters[2] = {0, 0};
  int n = -1;
  ASSERT_EQ(sd_trace_list(errbuf, &n, texts, counters, 2, 8), 0);
  ASSERT_EQ(n, 1) << "a place left as often as entered is not listed";
  EXPECT_STREQ(one, "unit:10");
  EXPECT_EQ(counters[0], 2);
  // A text size of 5 leaves room for 4 characters and the NUL.
  ASSERT_EQ(sd_trace_list(errbuf, &n, texts, counters, 2, 5), 0);
  EXPECT_STREQ(one, "unit") << "cut to the text size";
  sd_trace_close(errbuf);
  ASSERT_EQ(sd_trace_open(errbuf, 0), 0);
  sd_trace_enter(errbuf, "unit", 10);
  ASSERT_EQ(sd_trace_list(errbuf, &n, texts, counters, 2, 8), 0);
  EXPECT_EQ(n, 0) << "a disabled table counts nothing";
  sd_trace_close(errbuf);
}

TEST(SdSpawn, ArgumentsSurviveAndProcessesStop) {
  char out[32];
  sd_spawn_argument("a b", out);
  // The literal is split because "\x01b" would be read as one hex escape.
  EXPECT_STREQ(out, "a\x01" "b");
  sd_spawn_argument("", out);
  EXPECT_STREQ(out, "(nil)");
  char errbuf[WS_ERRBUF_SIZE] = "";
  // touch is no program of this system and would not turn the byte 1 of a
  // blank back, so the marker lies where no blank is.
  std::string marker = "/tmp/tqv-sd-spawn-" + std::to_string(getpid());
  const char* touch_args[] = {marker.c_str(), nullptr};
  ASSERT_EQ(sd_spawn(errbuf, "/usr/bin/touch", touch_args, 1, nullptr), 0) << errbuf;
  EXPECT_EQ(access(marker.c_str(), F_OK), 0) << "mode 1 waits for the program";
  unlink(marker.c_str());
  EXPECT_EQ(sd_spawn(errbuf, "/no/such/program", touch_args, 1, nullptr), -1);
  EXPECT_NE(strstr(errbuf, "(C0127)"), nullptr) << errbuf;
  int exit_code = -7;
  // The shell exits with its number of arguments after $0. Had "-RC" "9" stayed, "-RC" would be $0
  // and the count 6, so the 4 proves that the old pair was removed.
  const char* sh[] = {"/bin/sh", "-c", "exit $#", "-RC", "9", "x"};
  ASSERT_EQ(sd_spawn_and_wait(errbuf, &exit_code, 6, sh, 4, 2), 0);
  // $0 is "x"; the rest: "-SPD2", "4", "-RC", "2" (the old "-RC 9" is gone).
  EXPECT_EQ(exit_code, 4);
  pid_t pid = 0;
  const char* sleep_args[] = {"30", nullptr};
  // Mode 0 returns while the program is still running, and the pid lets the test stop it.
  ASSERT_EQ(sd_spawn(errbuf, "/bin/sleep", sleep_args, 0, &pid), 0);
  EXPECT_EQ(sd_kill_process(errbuf, pid, 3), 0);
  int status = 0;
  // The child must be reaped before the second kill: until then it remains as a zombie whose pid
  // still exists, and a signal to it would succeed.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(sd_kill_process(errbuf, pid, 3), -1);
  EXPECT_NE(strstr(errbuf, "(C6531)"), nullptr) << errbuf;
}

TEST(SdMisc, HostsPortsAddressesAndBanner) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  char host[64];
  EXPECT_EQ(sd_parse_host(errbuf, host, " \t127.0.0.2:31097"), 0);
  EXPECT_STREQ(host, "127.0.0.2");
  // A message in errbuf does not mean failure here, so callers have to go by the return code.
  EXPECT_EQ(sd_parse_host(errbuf, host, "name.lan:80"), 0) << "a name is accepted, with a note";
  EXPECT_STREQ(errbuf, "invalid IPv4 ip address (C572914)");
  EXPECT_EQ(sd_parse_host(errbuf, host, "nocolon"), -1);
  EXPECT_STREQ(errbuf, "parsing error ':' not found (C572912)");
  int port = 0;
  EXPECT_EQ(sd_parse_port(errbuf, &port, "h:31097"), 0);
  EXPECT_EQ(port, 31097);
  EXPECT_EQ(sd_parse_port(errbuf, &port, "h"), -1);
  int found = -1, count = -1;
  ASSERT_EQ(sd_is_local_address(errbuf, "127.0.0.1", &found, &count), 0);
  EXPECT_EQ(found, 1) << "the loopback interface is always there";
  EXPECT_GE(count, 1);
  // This address lies in a block reserved for documentation, so no interface is expected to carry
  // it.
  ASSERT_EQ(sd_is_local_address(errbuf, "203.0.113.250", &found, &count), 0);
  EXPECT_EQ(found, 0);
  char text[16];
  uint32_t address;
  // Copying the bytes in order gives an address in network byte order on any machine, which is the
  // form sd_address_text expects.
  memcpy(&address, "\x7F\x00\x00\x02", 4);
  sd_address_text(address, text);
  EXPECT_STREQ(text, "127.0.0.2");
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  sd_print_banner(f, nullptr, "TQV-F", "1.0", nullptr, "filters", nullptr, "TQV-F", "port mode idle");
  // The buffer and size are valid only after a flush or close, so the stream is closed before they
  // are read; the buffer is then the caller's to free.
  fclose(f);
  std::string banner(buffer, size);
  free(buffer);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; it
  // stops at the Build label and leaves its value unchecked.
  EXPECT_EQ(banner.rfind("\nName      : TQV-F\nVersion   : 1.0\nBuild     : ", 0), 0u) << banner;
  EXPECT_NE(banner.find("\nSummary   : filters\nUsage     : TQV-F port mode idle\n\n"), std::string::npos) << banner;
  EXPECT_EQ(banner.find("Author"), std::string::npos);
}
