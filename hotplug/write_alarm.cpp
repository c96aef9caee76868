/*
 * Bounds a blocking write with a one-shot SIGALRM aimed at the constructing thread, falling back
 * to the process-wide alarm() if the timer cannot be created or started.
 */
#include "hotplug/write_alarm.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

WriteAlarm::WriteAlarm(unsigned seconds) {
  struct sigevent event;
  memset(&event, 0, sizeof(event));
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) == 0) {
    struct itimerspec when;
    memset(&when, 0, sizeof(when));
    // The interval stays zero from the memset, so the signal fires once and does not repeat.
    when.it_value.tv_sec = static_cast<time_t>(seconds);
    if (timer_settime(timer, 0, &when, nullptr) == 0) {
      timer_ = timer;
      timer_armed_ = true;
      return;
    }
    timer_delete(timer);
  }
  alarm(seconds);
  process_alarm_ = true;
}

WriteAlarm::~WriteAlarm() { cancel(); }

// Clearing each flag makes a second call harmless, so the destructor may follow an explicit
// cancel().
void WriteAlarm::cancel() {
  if (timer_armed_) {
    timer_delete(static_cast<timer_t>(timer_));
    timer_armed_ = false;
  }
  if (process_alarm_) {
    alarm(0);
    process_alarm_ = false;
  }
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
