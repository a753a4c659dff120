#!/usr/bin/python3
# Recoll's side of search_vs_recoll, through its Python module
# (python3-recoll), in this one process.
#
#   recoll_side.py query CONFDIR QUERIES PASSES
#     QUERIES: one query a line (UTF-8). One pass untimed, then PASSES
#     passes over the same queries on one connection; for each query of a
#     timed pass one line "PASS INDEX MICROSECONDS ROWCOUNT": the time
#     from the query's start to the first 20 hits fetched with their
#     titles read, and Recoll's count of matches.
#   recoll_side.py watch CONFDIR
#     Reads "WORD WRITTEN_NS" lines from its input (CLOCK_MONOTONIC
#     nanoseconds of the moment the file holding WORD was written); every
#     50 ms opens the index anew (a connection sees what was committed
#     before it opened) and searches each word not yet found; prints
#     "WORD FOUND_NS" for each once it is found. Ends when its input has
#     ended and every word was found, or 120 s after the input ended.
import sys
import threading
import time

from recoll import recoll


def query(confdir, path, passes):
    with open(path, encoding="utf-8") as f:
        queries = [line.rstrip("\n") for line in f if line.strip()]
    db = recoll.connect(confdir=confdir)
    for p in range(passes + 1):
        for i, text in enumerate(queries):
            t0 = time.perf_counter_ns()
            q = db.query()
            count = q.execute(text)
            titles = [d.title for d in q.fetchmany(20)]
            t1 = time.perf_counter_ns()
            if p > 0:
                print(p, i, (t1 - t0) // 1000, count, flush=False)
            del titles
    sys.stdout.flush()


def watch(confdir):
    pending = {}
    lock = threading.Lock()
    ended = threading.Event()

    def reader():
        for line in sys.stdin:
            parts = line.split()
            if len(parts) == 2:
                with lock:
                    pending[parts[0]] = int(parts[1])
        ended.set()

    threading.Thread(target=reader, daemon=True).start()
    ended_at = None
    while True:
        with lock:
            words = list(pending)
        if ended.is_set():
            if ended_at is None:
                ended_at = time.monotonic()
            if not words or time.monotonic() - ended_at > 120:
                break
        if words:
            db = recoll.connect(confdir=confdir)
            for w in words:
                q = db.query()
                if q.execute(w) > 0:
                    print(w, time.monotonic_ns(), flush=True)
                    with lock:
                        del pending[w]
            db.close()
        time.sleep(0.05)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "query":
        query(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif len(sys.argv) == 3 and sys.argv[1] == "watch":
        watch(sys.argv[2])
    else:
        sys.exit("usage: recoll_side.py query CONFDIR QUERIES PASSES | watch CONFDIR")
