// The client side of the client benchmarks: a local link on a kernel folder
// of the Korean GIMP manual's configuration, with the table MANUAL (a
// STRING primary key and a TEXT body indexed as ix_body) made through the
// kernel's exports as set-up makes it, and one session, volume and table
// open through the client.
#ifndef BENCH_CLIENT_COMMON_H
#define BENCH_CLIENT_COMMON_H

#include <string>

#include "bench/gimp_corpus.h"
#include "client/hwzm.h"
#include "src-ts/hwzl.h"

struct ClientManualTable {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  char msg[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link = nullptr;
  T_VRXC_SESSION* session = nullptr;
  T_VRXC_VOLUME* volume = nullptr;
  T_VRXC_TABLE* table = nullptr;

  // Starts the engine through the client; create also makes the volume
  // and the table first.
  void open(const std::string& conf, bool create) {
    if (VRXC_Initialize(err, "TQV", conf.c_str(), &link) != 0) bench_fail("client, start", err);
    if (create) {
      GimpManualTable m;
      char docs[] = "DOCS", t[] = "MANUAL", ix[] = "ix_body";
      char* names[] = {(char*)"name", (char*)"body"};
      char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT"};
      char* members[] = {(char*)"body"};
      int fields = 0;
      if (ts_sys_create_volume(m.msg, docs, 0) < 0 || ts_session_connect(m.msg, &m.session) < 0 ||
          ts_volume_open(m.msg, m.session, docs, 0, &m.volume) < 0 || ts_volume_bot(m.msg, m.volume, 1, 0, 0) < 0 ||
          ts_volume_create_table(m.msg, m.volume, t, names, types, 2, nullptr, 0) < 0 ||
          ts_table_open(m.msg, m.volume, t, &m.table, &fields) < 0 ||
          ts_table_create_index(m.msg, m.table, ix, members, 1) < 0 || ts_table_close(m.msg, m.table) < 0 ||
          ts_volume_eot(m.msg, m.volume) < 0 || ts_session_disconnect(m.msg, m.session) < 0)
        bench_fail("client, set-up", m.msg);
    }
    if (VRXC_Connect(err, link, &session) != 0 || VRXC_BindMessage(session, msg) != 1 ||
        VRXC_OpenVolume(session, "DOCS", 3, &volume) != 0 || VRXC_OpenTable(volume, "MANUAL", &table) != 0)
      bench_fail("client, open", msg[0] ? msg : err);
  }
  void close() {
    if (VRXC_CloseTable(table) != 0 || VRXC_CloseVolume(volume) != 0 || VRXC_Disconnect(session) != 0 ||
        VRXC_Finalize(err, link) != 0)
      bench_fail("client, close", msg);
  }
};

#endif
