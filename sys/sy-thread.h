// The thread table: starts threads, hands each up to 24 integer arguments,
// numbers them by slot, lets the starter wait for a thread's end and read
// its exit code, and keeps at most 128 threads alive at once. Also the
// library's hooks for the console interrupt signal.
//
// A routine started through the table must call sy_thread_get_args first
// and end every path with sy_thread_exit: the slot belongs to the thread
// from the one to the other, and a thread that never exits keeps its slot.
//
// Slot states: 0 free -> 1 reserved by a start -> 2 started (the thread
// exists but has not taken its arguments) -> 3 running (it holds the slot's
// semaphore) -> 4 exiting (the semaphore released, the slot going back to
// the free ring) -> 0 free. A joiner sleeps while a slot is reserved or
// started, then waits on the slot's semaphore, then for the slot to be free
// again, so that when it returns the slot is back in the ring.
//
// Starts and exits may run on any threads at once: the free-slot ring is
// guarded by its spin lock; each slot's fields are written by the one start
// that reserved it and then by its thread, and read by the joiner. Every
// sleep (a start waiting for a free slot, a join, a wait for a start) is
// measured on the engine clock.
#ifndef SYS_SY_THREAD_H
#define SYS_SY_THREAD_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "sys/sy-sync.h"

#define SY_THREAD_SLOTS 128
#define SY_THREAD_ARGS 24

// A thread's routine. sy_thread_start passes the slot number as
// (void*)(intptr_t)slot; sy_thread_start_with_args passes a pointer to the
// slot's argument words (int32_t[SY_THREAD_ARGS], word 0 the slot number).
typedef void (*sy_thread_routine)(void* arg);

// What a new thread runs; set by its start, read once by the thread.
struct T_THREAD_LAUNCH {
  struct C_THREAD_TABLE* table;
  sy_thread_routine routine;
  void* arg;
};

// Not copyable: threads hold pointers into it. It must outlive every thread
// started with it.
struct C_THREAD_TABLE {
  // Free slot numbers; empty when read == write, full when (write + 1) mod
  // (SY_THREAD_SLOTS + 1) == read, so all slot numbers fit.
  int32_t ring[SY_THREAD_SLOTS + 1];
  int32_t ring_read;
  int32_t ring_write;
  T_SPIN_LOCK ring_lock;
  int32_t args[SY_THREAD_SLOTS][SY_THREAD_ARGS];
  std::atomic<int32_t> blocking;    // 1: a start waits for a free slot
  std::atomic<int32_t> wait_limit;  // 5 ms polls a blocking start may make, 0 no limit
  int32_t process_ids[SY_THREAD_SLOTS];
  std::atomic<int32_t> exit_codes[SY_THREAD_SLOTS];
  std::atomic<uint8_t> started[SY_THREAD_SLOTS];  // 1 from taking the arguments to the exit
  C_SEMAPHORE semaphores[SY_THREAD_SLOTS];        // held by the thread while it runs
  std::atomic<uint8_t> states[SY_THREAD_SLOTS];
  T_THREAD_LAUNCH launches[SY_THREAD_SLOTS];
  std::atomic<int32_t> exiting;  // threads inside sy_thread_exit
};

// Blocking on without a wait limit, every slot free (the ring holds 0 ..
// 127 in rising order), the slot semaphores created. "cannot create a mutex
// object." and -1 when one cannot be; 0.
int sy_thread_table_init(char* msg, C_THREAD_TABLE* table);

// Closes the slot semaphores once no thread is still inside sy_thread_exit
// (a thread that was just joined may be); 0.
int sy_thread_table_finalize(C_THREAD_TABLE* table);

// Whether a start with every slot busy waits for one (1) or fails at once
// (0), and how long it waits at most (ms; 0 without limit).
void sy_thread_set_blocking(C_THREAD_TABLE* table, int blocking, int longest_wait_ms);

// Starts the routine on a new thread with the given stack size (0 for the
// system's default) and its slot number as argument; the int values that
// follow, ended by a 0 (which is not passed), become the slot's argument
// words. Answers the slot number; -10 when no slot is free (at once, or
// after the wait limit), -11 when more than SY_THREAD_ARGS values are given,
// -1 when the system cannot create the thread; the slot is free again on
// every failure.
int sy_thread_start(C_THREAD_TABLE* table, sy_thread_routine routine, void* unused, size_t stack_size, ...);

// The same, but argument word 0 is the slot number and the values (at most
// SY_THREAD_ARGS - 1) follow it; the routine gets a pointer to the words.
int sy_thread_start_with_args(C_THREAD_TABLE* table, sy_thread_routine routine, void* unused,
                              size_t stack_size, ...);

// Called first by a started thread: records the process id, marks the slot
// started, takes the slot's semaphore, marks it running, and copies argument
// words 0, 1, ... into the int pointers that follow, up to the first null
// one (at most SY_THREAD_ARGS). -1 for a slot number out of range; 0.
int sy_thread_get_args(C_THREAD_TABLE* table, int slot, ...);

// Called last by the thread: stores the exit code, frees the slot and
// releases its semaphore.
void sy_thread_exit(C_THREAD_TABLE* table, int slot, int exit_code);

// Waits until the slot's thread has exited and answers its exit code (-1 for
// a slot number out of range).
int sy_thread_join(C_THREAD_TABLE* table, int slot);

// sy_thread_join of slots 0 .. count - 1 in order; 0.
int sy_thread_join_all(C_THREAD_TABLE* table, int count);

// The slot's last exit code.
int sy_thread_exit_code(C_THREAD_TABLE* table, int slot);

// 0 as soon as the slot's thread has taken its arguments, -1 when the time
// (microseconds) has passed first. Polls every thousandth of the time,
// between every 1 and every 5 ms; a time of 0 or less looks once.
int sy_thread_wait_started(C_THREAD_TABLE* table, int slot, int64_t microseconds);

// The interrupt signal (SIGINT, Ctrl+C at the console) is ignored from now
// on; the two forms are the same.
void sy_ignore_interrupts(void);
void sy_ignore_interrupts2(void);

// Installs a handler for the interrupt signal (for example
// sy_interrupt_handler of sys/sy-msg.h, which raises the interrupt flag).
void sy_set_interrupt_handler(void (*handler)(int));

#endif
