#pragma once
// Binder stability, host stand-in. Generated code of a @VintfStability
// interface marks each of its binders; the service manager then accepts such
// a binder only under an instance the VINTF manifest declares.

#include <android/binder_ibinder.h>

#ifdef __cplusplus
extern "C" {
#endif

void AIBinder_markVintfStability(AIBinder* binder);
void AIBinder_markVendorStability(AIBinder* binder);

#ifdef __cplusplus
}
#endif
