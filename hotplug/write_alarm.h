#pragma once
// The bound on a memory-block offline write: SIGALRM after a number of
// seconds, delivered to the thread that writes. The process-wide alarm() would
// reach whichever thread the kernel picks, which in a host with RPC threads is
// often not the one blocked in the write, and the write would go on blocking.

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

class WriteAlarm {
 public:
  // Arms the alarm for the calling thread.
  explicit WriteAlarm(unsigned seconds);
  // Cancels it, if it has not fired.
  ~WriteAlarm();
  void cancel();

  WriteAlarm(const WriteAlarm&) = delete;
  WriteAlarm& operator=(const WriteAlarm&) = delete;

 private:
  void* timer_ = nullptr;       // timer_t of a thread-directed timer; the first one is 0
  bool timer_armed_ = false;
  bool process_alarm_ = false;  // fallback when no such timer can be made
};

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
