// pasr-governor on a device: its own process, started by init (the .rc
// beside this file), reaching the service through binder (stable AIDL) or,
// where no AIDL instance is declared, hwbinder (HIDL 1.1).

#include "governor/event_loop.h"

int main() {
  pasr_governor::block_governor_signals();
  return pasr_governor::run_governor(pasr_governor::load_settings(), "default");
}
