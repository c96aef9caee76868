// PSI triggers on proc/pressure/memory: registered by a write as the
// kernel takes one, reported by poll() as POLLPRI when the stall scripted
// through sim-control grows past the threshold within a window.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pasr_test {
namespace {

using namespace std::string_literals;

class PressureFile {
 public:
  explicit PressureFile(const SimMount& sim)
      : fd_(open(sim.path("proc/pressure/memory").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~PressureFile() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  // 0 when the write took every byte, else its errno.
  int write_text(const std::string& bytes) const {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    return n < 0 ? errno : (static_cast<size_t>(n) == bytes.size() ? 0 : EIO);
  }
  // What a poll that does not wait reports.
  short revents_now() const {
    pollfd p = {fd_, POLLPRI, 0};
    return poll(&p, 1, 0) > 0 ? p.revents : 0;
  }
  // The revents of one poll for POLLPRI until an event or the deadline; 0
  // when the deadline ended it. A poll looks at every file again whatever
  // ends its wait, so only the deadline's own timer tells that the event
  // itself woke it.
  short poll_for(int deadline_ms) const {
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec at = {};
    at.it_value.tv_sec = deadline_ms / 1000;
    at.it_value.tv_nsec = (deadline_ms % 1000) * 1000000L;
    timerfd_settime(timer, 0, &at, nullptr);
    pollfd p[2] = {{fd_, POLLPRI, 0}, {timer, POLLIN, 0}};
    const int n = poll(p, 2, -1);
    close(timer);
    return n > 0 && p[1].revents == 0 ? p[0].revents : 0;
  }

 private:
  int fd_;
};

struct WriteCase {
  const char* name;
  std::string bytes;
  int error;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class SimTriggerWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(SimTriggerWrite, IsTakenOrRefusedAsByTheKernel) {
  const WriteCase& c = GetParam();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  PressureFile file(sim);
  ASSERT_GE(file.fd(), 0) << strerror(errno);
  EXPECT_EQ(file.write_text(c.bytes), c.error);
  // A registered trigger leaves the file's poll without an error.
  EXPECT_EQ(file.revents_now(), c.error == 0 ? 0 : POLLERR);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SimTriggerWrite,
    testing::Values(WriteCase{"Some", "some 150000 1000000\0"s, 0},
                    WriteCase{"FullStallAsLongAsTheShortestWindow", "full 500000 500000\0"s, 0},
                    WriteCase{"LongestWindow", "some 1 10000000\0"s, 0},
                    // Its last byte is taken for the NUL: the window reads 100 ms.
                    WriteCase{"NoNul", "some 150000 1000000", EINVAL},
                    WriteCase{"WindowTooShort", "some 100000 499999\0"s, EINVAL},
                    WriteCase{"WindowTooLong", "some 100000 10000001\0"s, EINVAL},
                    WriteCase{"StallAboveTheWindow", "some 500001 500000\0"s, EINVAL},
                    WriteCase{"NoStall", "some 0 500000\0"s, EINVAL},
                    WriteCase{"UnknownLine", "half 100000 500000\0"s, EINVAL},
                    WriteCase{"NoWindow", "some 100000\0"s, EINVAL}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(SimTrigger, OnePerOpenFile) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  PressureFile first(sim);
  EXPECT_EQ(first.write_text("some 0 500000\0"s), EINVAL);
  EXPECT_EQ(first.write_text("some 100000 500000\0"s), 0) << "a refused text registers nothing";
  EXPECT_EQ(first.write_text("full 100000 500000\0"s), EBUSY);
  EXPECT_EQ(first.write_text("full 0 0\0"s), EBUSY) << "a second trigger is refused before its text is read";
  PressureFile second(sim);
  EXPECT_EQ(second.write_text("full 100000 500000\0"s), 0);
}

TEST(SimTrigger, ADeviceWithoutTriggersCannotOpenTheFileToWriteOne) {
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone().set("psi_triggers", false));
  errno = 0;
  EXPECT_LT(open(sim.path("proc/pressure/memory").c_str(), O_RDWR | O_NONBLOCK), 0);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(sim.read("proc/pressure/memory").substr(0, 5), "some ");
}

struct StallCase {
  const char* name;
  std::string trigger;
  std::string pressure;  // a sim-control command, or none
  bool fires;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class SimTriggerStall : public testing::TestWithParam<StallCase> {};

TEST_P(SimTriggerStall, PollReportsPriOnlyWhenTheStallCrossesTheTrigger) {
  const StallCase& c = GetParam();
  SimMount sim;
  PASR_START_SIM(sim, DeviceJson::phone());
  PressureFile file(sim);
  ASSERT_EQ(file.write_text(c.trigger), 0);
  if (!c.pressure.empty()) sim.control(c.pressure);
  if (c.fires) {
    // 50 % stalls 100 ms within a fifth of a second; the poll waits far longer.
    EXPECT_EQ(file.poll_for(10000), POLLPRI);
  } else {
    // Three windows in which the stall never grows past the threshold.
    EXPECT_EQ(file.poll_for(1500), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, SimTriggerStall,
    testing::Values(StallCase{"Some", "some 100000 500000\0"s, "pressure some 50", true},
                    StallCase{"Full", "full 100000 500000\0"s, "pressure full 50", true},
                    StallCase{"NoStall", "some 100000 500000\0"s, "", false},
                    // 10 % of a 500 ms window is 50 ms.
                    StallCase{"BelowTheThreshold", "some 100000 500000\0"s, "pressure some 10", false},
                    StallCase{"TheOtherLine", "full 100000 500000\0"s, "pressure some 50", false}),
    [](const testing::TestParamInfo<StallCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pasr_test
