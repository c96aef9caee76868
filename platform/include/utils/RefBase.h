#pragma once
// RefBase: an object that counts the strong references to it and deletes
// itself when the last one goes. Interfaces derive from it virtually, so one
// object reached through several interfaces has one count.

#include <utils/StrongPointer.h>

#include <atomic>
#include <cstdint>

namespace android {

class RefBase {
 public:
  // The id (the holder's address on a device's debug builds) is not used here.
  void incStrong(const void* id) const;
  // Deletes the object when this was the last strong reference.
  void decStrong(const void* id) const;
  // 0 until the first sp takes the object.
  int32_t getStrongCount() const;

  RefBase(const RefBase&) = delete;
  RefBase& operator=(const RefBase&) = delete;

 protected:
  RefBase();
  virtual ~RefBase();

  // Called once, when the first strong reference is taken.
  virtual void onFirstRef();
  // Called when the last strong reference is dropped, before deletion.
  virtual void onLastStrongRef(const void* id);

 private:
  mutable std::atomic<int32_t> strong_{0};
};

}  // namespace android
