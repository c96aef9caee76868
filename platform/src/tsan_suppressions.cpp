// ThreadSanitizer's suppressions, compiled into every program of a TSan
// build (the sanitizer looks for them in the program itself).
//
// Debian's libutils is not instrumented, so ThreadSanitizer cannot see the
// atomic decrement of RefBase's strong count that orders every holder's use
// of an object before the last holder deletes it: each deletion through
// RefBase::decStrong would be reported as racing with the other holders' last
// reads. Only reports that involve that deletion are suppressed.

extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "race:android::RefBase::decStrong\n";
}
