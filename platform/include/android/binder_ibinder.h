#pragma once
// A binder object (libbinder_ndk's C API), host stand-in. Every binder here
// is local: it serves one ndk::ICInterface in this process, and calls on it
// run in the caller's thread. Strong references keep the binder, and with
// it the object it serves, alive.

#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AIBinder;
typedef struct AIBinder AIBinder;

void AIBinder_incStrong(AIBinder* binder);
void AIBinder_decStrong(AIBinder* binder);
// Always true for a local binder.
bool AIBinder_isAlive(const AIBinder* binder);
bool AIBinder_isRemote(const AIBinder* binder);
// STATUS_OK for a living binder.
binder_status_t AIBinder_ping(AIBinder* binder);

#ifdef __cplusplus
}
#endif
