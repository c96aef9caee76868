#pragma once
// A binder object (libbinder_ndk's C API), host stand-in. Every binder here
// is local: it serves one ndk::ICInterface in this process, and calls on it
// run in the caller's thread. Strong references keep the binder, and with
// it the object it serves, alive.
//
// A death recipient is told when a remote binder's process dies; a binder
// here is never remote, so linking one fails as it does on a device for a
// local binder. A server learns that the holder of one of its own objects
// is gone only as the object's last reference drops: on a device the kernel
// drops a dying process's references, and the binder, then the object, are
// destroyed in the server.

#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AIBinder;
typedef struct AIBinder AIBinder;
struct AIBinder_DeathRecipient;
typedef struct AIBinder_DeathRecipient AIBinder_DeathRecipient;
typedef void (*AIBinder_DeathRecipient_onBinderDied)(void* cookie);
typedef void (*AIBinder_DeathRecipient_onBinderUnlinked)(void* cookie);

void AIBinder_incStrong(AIBinder* binder);
void AIBinder_decStrong(AIBinder* binder);
// Always true for a local binder.
bool AIBinder_isAlive(const AIBinder* binder);
bool AIBinder_isRemote(const AIBinder* binder);
// STATUS_OK for a living binder.
binder_status_t AIBinder_ping(AIBinder* binder);

// Null when onBinderDied is null.
AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(AIBinder_DeathRecipient_onBinderDied onBinderDied);
void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked);
void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient);
// STATUS_UNEXPECTED_NULL without a binder or a recipient; for a local
// binder STATUS_INVALID_OPERATION, after onUnlinked (when set) has been
// called with cookie, and onBinderDied is never called.
binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient, void* cookie);
// STATUS_NAME_NOT_FOUND: nothing was ever linked.
binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient, void* cookie);

#ifdef __cplusplus
}
#endif
