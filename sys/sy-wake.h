// A wake-up word: the waiting half of a lock built on a spin lock.
//
// A lock that cannot grant a request reads the word (under its own spin
// lock, together with the state that made it refuse), gives the spin lock
// back and waits until the word differs from what it read; whoever changes
// the lock's state bumps the word (under the same spin lock) and wakes the
// waiters. A change between the read and the wait is never missed, because
// the wait returns at once when the word no longer holds the value read.
//
// Waits are measured on the project clock (sys/sy-clock.h): a limit of n
// clock microseconds lasts n / speed of real time, so tests compress them.
// A wait may also end early (a spurious wake): callers look at their state
// again after every return. Zero-filled memory is a valid word.
#ifndef SYS_SY_WAKE_H
#define SYS_SY_WAKE_H

#include <stdint.h>

typedef uint32_t T_WAKE_WORD;

// The word's current value, for the next sy_wake_wait.
uint32_t sy_wake_read(const T_WAKE_WORD* word);

// Waits while *word == seen, at most limit_us clock microseconds (< 0: no
// limit). Returns when the word changed, it was woken, or the limit passed.
void sy_wake_wait(T_WAKE_WORD* word, uint32_t seen, int64_t limit_us);

// Bumps the word: the change a later sy_wake_wait of an older value sees.
void sy_wake_bump(T_WAKE_WORD* word);

// Wakes every thread waiting on the word.
void sy_wake_all(T_WAKE_WORD* word);

#endif
