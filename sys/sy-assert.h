// Checked invariants of the test builds.
//
// SY_ASSERT(condition) states something the surrounding code relies on and
// the header comments already promise: a buffer index within its buffer, a
// page id within its file, a pin count that never goes below zero, a lock
// state that only moves along its allowed transitions, a handle of the
// generation it was handed out with. It is a check of our own code, never of
// outside input: a stored count or a peer's length that can be wrong is
// tested with an ordinary "if" and reported as corrupt or refused.
//
// In the sanitizer and fuzz builds (SY_CHECKS defined by the build) a false
// condition prints "assertion failed: <condition> at <file>:<line>" to
// standard error and aborts, so the test that reached it fails at the cause
// rather than at a later wrong answer. In the release build the condition
// is compiled but never evaluated, so it costs nothing and may not have side
// effects. Put it at the cheapest point that shows the invariant: an integer
// comparison, not a walk over a structure.
#ifndef SYS_SY_ASSERT_H
#define SYS_SY_ASSERT_H

// Writes the failure line for a condition at a place and aborts the process.
[[noreturn]] void sy_assert_failed(const char* condition, const char* file, int line);

#if defined(SY_CHECKS)
#define SY_ASSERT(condition) \
  ((condition) ? (void)0 : sy_assert_failed(#condition, __FILE__, __LINE__))
#else
// sizeof keeps the condition type-checked (a name it uses cannot rot) while
// it is never evaluated.
#define SY_ASSERT(condition) ((void)sizeof(!(condition)))
#endif

#endif
