#pragma once
// The service manager (libbinder_ndk's platform API), host stand-in: one
// registry inside the process. As on a device, a binder marked with VINTF
// stability is accepted only under a name the VINTF manifest declares
// (pasr_host::declare_vintf_manifest loads the manifest fragments here).

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

// EX_NONE on success; EX_ILLEGAL_ARGUMENT for a null binder, an invalid
// name, or a VINTF-stability binder whose name the manifest does not
// declare. Takes a reference of its own; the caller keeps its one.
__attribute__((warn_unused_result)) binder_exception_t AServiceManager_addService(AIBinder* binder,
                                                                                  const char* instance);
// The service, with a strong reference for the caller, or null at once.
__attribute__((warn_unused_result)) AIBinder* AServiceManager_checkService(const char* instance);
// Blocks until the service is registered; with a strong reference for the
// caller. A device waits alike (a declared service is started on demand);
// ask AServiceManager_isDeclared first when it may not exist.
__attribute__((warn_unused_result)) AIBinder* AServiceManager_waitForService(const char* instance);
// Whether the VINTF manifest declares instance ("package.IName/instance").
bool AServiceManager_isDeclared(const char* instance);

#ifdef __cplusplus
}
#endif
