// One reply of the engine daemon as a remote link's stubs read it: the
// first byte picks a stub's decoder, the rest is the reply (its length
// word set to its size unless the second byte's low bit says keep it).
// The head is read, then the decoder writes into caller arrays of small
// exact sizes on the heap, so that a byte stored past one, a text read
// past the reply or a missing NUL fails under AddressSanitizer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/rpc/rpc-client.h"
#include "client/rpc/vrxc-rpc-decode.h"
#include "sys/sy-bytes.h"

namespace {

// The capacities the fuzzed "request" named.
constexpr int kCap = 3;
constexpr int kText = 8;

template <class T>
struct Heap {
  T* p;
  explicit Heap(size_t n) : p(static_cast<T*>(calloc(n, sizeof(T)))) {}
  ~Heap() { free(p); }
};

void decode(int which, RpcReader* r, std::string* reply) {
  char err[VRXC_ERROR_BUFFER_SIZE];
  switch (which % 17) {
    case 0: {
      int32_t v;
      vrxc_decode_int(err, r, &v);
      break;
    }
    case 1: {
      int a, b;
      vrxc_decode_two_ints(err, r, &a, &b);
      break;
    }
    case 2: {
      Heap<char> out(RPC_SYS_INFO_SIZE);
      vrxc_decode_sys_info(err, r, out.p);
      break;
    }
    case 3: {
      VrxcRpcStatement st = {};
      if (vrxc_decode_statement(err, r, &st) == 0) {
        // The texts handed out end inside the reply with their NUL.
        if (strlen(st.new_volume) >= RPC_VOLUME_NAME_SIZE) abort();
        if (static_cast<int>(strlen(st.output)) > st.output_length) abort();
      }
      break;
    }
    case 4: {
      Heap<char> out(kText);
      int v;
      vrxc_decode_text_and_int(err, r, out.p, kText, &v);
      break;
    }
    case 5: {
      Heap<char> out(kText);
      int n;
      vrxc_decode_cooked_query(err, r, out.p, kText, &n);
      break;
    }
    case 6: {
      Heap<char*> aliases(kCap);
      Heap<int> lengths(kCap);
      Heap<char> buffer(kText * 2);
      int count = 0;
      vrxc_decode_term_aliases(err, r, &count, aliases.p, lengths.p, buffer.p, kText * 2, kCap);
      if (count < 0 || count > kCap) abort();
      break;
    }
    case 7: {
      char** names = nullptr;
      int count = 0;
      if (vrxc_decode_table_names(err, r, reinterpret_cast<uint8_t*>(reply->data()), &names, &count) == 0) {
        for (int i = 0; i < count; i++) (void)strlen(names[i]);
      }
      break;
    }
    case 8: {
      Heap<char*> a(kCap), b(kCap), c(kCap), d(kCap), e(kCap), f(kCap), g(kCap), h(kCap), i(kCap);
      int rc, hwm, nf, nc, ni, ng;
      VrxcTableDescription desc = {&rc, &hwm, &nf, a.p, b.p, c.p, &nc, d.p, e.p, &ni, f.p, g.p, &ng, h.p, i.p};
      const int32_t capacity[4] = {kCap, kCap, kCap, kCap};
      int32_t counts[4];
      vrxc_decode_description(err, r, &desc, capacity, counts);
      break;
    }
    case 9: {
      Heap<char*> values(kCap);
      Heap<int> lengths(kCap);
      vrxc_decode_values(err, r, kCap, values.p, lengths.p);
      break;
    }
    case 10: {
      Heap<int> ids(kCap);
      Heap<char> text(kText);
      int got, total;
      vrxc_decode_selection(err, r, ids.p, kCap, &got, &total, text.p, kText);
      break;
    }
    case 11: {
      Heap<int> ids(kCap);
      Heap<unsigned int> ranks(kCap);
      Heap<char> text(kText);
      int got, total;
      vrxc_decode_ranked(err, r, ids.p, ranks.p, kCap, &got, &total, text.p, kText);
      break;
    }
    case 12: {
      Heap<int> ids(kCap);
      Heap<unsigned int> ranks(kCap);
      Heap<char> text(kText);
      int got, total, length;
      vrxc_decode_search(err, r, ids.p, ranks.p, kCap, &got, &total, text.p, &length, kText);
      break;
    }
    case 13:
    case 14: {
      Heap<int> ids(kCap), matches(kCap), lengths(kCap);
      Heap<unsigned int> ranks(kCap);
      Heap<char> k0(kText), k1(kText), k2(kText);
      char* keywords[kCap] = {k0.p, k1.p, k2.p};
      int got, total, kc;
      VrxcQxOutputs o = {ids.p, ranks.p, matches.p, &got, &total, kCap, kCap, keywords, lengths.p, &kc, kText};
      vrxc_decode_qx(err, r, &o, which % 17 == 13);
      break;
    }
    case 15: {
      Heap<char> k0(kText), k1(kText), k2(kText);
      char* keys[kCap] = {k0.p, k1.p, k2.p};
      Heap<int> l0(kCap), l1(kCap), l2(kCap);
      int* lists[kCap] = {l0.p, l1.p, l2.p};
      Heap<int> counts(kCap);
      int kc;
      vrxc_decode_entries(err, r, kCap, kCap, kText, keys, lists, &kc, counts.p);
      break;
    }
    default: {
      Heap<char> k0(kText), k1(kText), k2(kText);
      char* labels[kCap] = {k0.p, k1.p, k2.p};
      Heap<int> l0(kCap), l1(kCap), l2(kCap);
      int* lists[kCap] = {l0.p, l1.p, l2.p};
      Heap<int> counts(kCap);
      int n;
      vrxc_decode_clusters(err, r, kCap, kText, kCap, &n, labels, lists, counts.p);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  int which = data[0];
  bool keep_length = (data[1] & 1) != 0;
  // The reply in a buffer of exactly its size, as the receive leaves it.
  std::string reply(reinterpret_cast<const char*>(data + 2), size - 2);
  if (!keep_length && reply.size() >= 4) {
    sy_put_be32(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
  }
  reply.shrink_to_fit();
  char err[VRXC_ERROR_BUFFER_SIZE];
  RpcReader r;
  int code = 0;
  if (rpc_reply_head(err, reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int32_t>(reply.size()), &r,
                     &code) < 0) {
    return 0;
  }
  if (strlen(err) >= VRXC_ERROR_BUFFER_SIZE) abort();
  if (code != 0) return 0;
  decode(which, &r, &reply);
  return 0;
}
