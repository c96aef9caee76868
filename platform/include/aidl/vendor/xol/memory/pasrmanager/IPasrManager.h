/*
 * Declares the calls through which a client asks for memory to go offline or online, holds a state
 * on behalf of a source, and reads counts and per-segment figures. Each call returns a
 * ScopedAStatus for the call itself and hands its answer back through the _aidl_return pointer.
 * BnPasrManager derives from this interface and answers the version and hash queries, which leaves
 * the other calls to the service's class. A state can be entered in two ways: stateEnter() with
 * stateExit() as its counterpart, or stateEnterLease(), which hands out an object with its own
 * release().
 */
#pragma once
// Host stand-in of the NDK backend's header for the AIDL interface
// vendor.xol.memory.pasrmanager.IPasrManager, version 2, in the shape the
// aidl compiler gives it. On the host every binder is local: fromBinder()
// gives the object itself, and calls run in the caller's thread.

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>

#include <aidl/vendor/xol/memory/pasrmanager/IPasrStateLease.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrInfo.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrPriority.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrSrc.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrState.h>
#include <aidl/vendor/xol/memory/pasrmanager/PasrStatus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::xol::memory::pasrmanager {

class IPasrManager : public ::ndk::ICInterface {
 public:
  // Only declared here, so exactly one source file must define it.
  static const char* descriptor;
  IPasrManager();
  virtual ~IPasrManager();

  // The frozen version this code was generated from, and its hash.
  static inline const int32_t version = 2;
  // IPasrStateLease holds the same literal, so the two have to change together.
  static inline const std::string hash = "f8745e3ba96235c31bd9473cc49190e97f942f7d";

  // The interface a binder carries, or null for a null binder or one of
  // another interface.
  static std::shared_ptr<IPasrManager> fromBinder(const ::ndk::SpAIBinder& binder);

  // The outcome has two layers: the ScopedAStatus can be ok while the PasrStatus is PASR_ERROR
  // (-10), so a caller checks both. No PasrStatus has the value 0, so a zeroed result matches none
  // of the named outcomes.
  virtual ::ndk::ScopedAStatus attemptOffline(::aidl::vendor::xol::memory::pasrmanager::PasrSrc in_src,
                                              ::aidl::vendor::xol::memory::pasrmanager::PasrPriority in_pri,
                                              ::aidl::vendor::xol::memory::pasrmanager::PasrStatus* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus attemptOnline(::aidl::vendor::xol::memory::pasrmanager::PasrSrc in_src,
                                             ::aidl::vendor::xol::memory::pasrmanager::PasrPriority in_pri,
                                             ::aidl::vendor::xol::memory::pasrmanager::PasrStatus* _aidl_return) = 0;
  // One PasrStatus stands for the whole request; it has no room for how far a partly completed one
  // got.
  virtual ::ndk::ScopedAStatus attemptOfflineAll(::aidl::vendor::xol::memory::pasrmanager::PasrSrc in_src,
                                                 ::aidl::vendor::xol::memory::pasrmanager::PasrPriority in_pri,
                                                 ::aidl::vendor::xol::memory::pasrmanager::PasrStatus* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus attemptOnlineAll(::aidl::vendor::xol::memory::pasrmanager::PasrSrc in_src,
                                                ::aidl::vendor::xol::memory::pasrmanager::PasrPriority in_pri,
                                                ::aidl::vendor::xol::memory::pasrmanager::PasrStatus* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getPasrInfo(::aidl::vendor::xol::memory::pasrmanager::PasrInfo* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getOnlineCount(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getOfflineCount(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus stateEnter(::aidl::vendor::xol::memory::pasrmanager::PasrSrc in_src,
                                          ::aidl::vendor::xol::memory::pasrmanager::PasrPriority in_pri,
                                          ::aidl::vendor::xol::memory::pasrmanager::PasrState in_mode,
                                          ::aidl::vendor::xol::memory::pasrmanager::PasrStatus* _aidl_return) = 0;
  // Takes neither priority nor state, so the source is the only argument that tells an
  // implementation what to end.
  virtual ::ndk::ScopedAStatus stateExit(::aidl::vendor::xol::memory::pasrmanager::PasrSrc in_src,
                                         ::aidl::vendor::xol::memory::pasrmanager::PasrStatus* _aidl_return) = 0;
  // The index is signed, so a negative value can reach an implementation as well as one past the
  // last segment.
  virtual ::ndk::ScopedAStatus getSegmentAllocatedMem(int32_t in_segment, int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getSegmentAllocatedMemAll(std::vector<int32_t>* _aidl_return) = 0;
  // Since version 2; a service of version 1 answers STATUS_UNKNOWN_TRANSACTION.
  virtual ::ndk::ScopedAStatus stateEnterLease(
      ::aidl::vendor::xol::memory::pasrmanager::PasrSrc in_src,
      ::aidl::vendor::xol::memory::pasrmanager::PasrPriority in_pri,
      ::aidl::vendor::xol::memory::pasrmanager::PasrState in_mode,
      std::shared_ptr<::aidl::vendor::xol::memory::pasrmanager::IPasrStateLease>* _aidl_return) = 0;
  // BnPasrManager overrides this and getInterfaceHash() as final, so a service class derived from
  // it cannot replace them.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) = 0;
};

}  // namespace aidl::vendor::xol::memory::pasrmanager
