/*
 * Runs the manager's start-up against the file tree of a made-up phone and checks what it leaves
 * behind: the global manager record, the global path string and the log. The fixture lays the tree
 * out before each test; a test then changes tree entries, a property or the signal installer,
 * calls pasr_manager_startup() and compares. lines() hands over what was logged since its last
 * call, so a test that compares the logs of several runs has to call it after each one.
 */
#include "service/startup.h"

#include "state/manager_state.h"
#include "tests/fixtures/tree_test.h"

#include <android-base/properties.h>

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using Lines = std::vector<std::string>;

namespace {

class Startup : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    lay_out_phone(tree);
    MeminfoValues mem;
    mem.mem_total = 7864320;  // 7680 MB
    tree.meminfo(mem);
  }
  void TearDown() override {
    // The installer pointer and the SIGALRM handler belong to the process, not to the fixture:
    // without these two lines refuse_signal would stay in place for later tests, and an alarm
    // would still reach the manager's handler.
    impl::install_signal_handler = ::signal;
    signal(SIGALRM, SIG_DFL);
    TreeTest::TearDown();
  }
};

// The sizes a good start-up logs: 7864320 kB / 1024 = 7680 MB, 512 / 128 = 4 blocks per segment,
// and blocks 4 to 15 are 12 blocks, so 12 / 4 = 3 segments. Lines are compared exactly, down to
// the space after "4 ".
const Lines kPhoneGeometry = {
    "D Init complete!",
    "D DDR Ram size: 7680 MB",
    "D Memblock size: 128 MB",
    "D DDR Segment size: 512 MB",
    "D Movable min free mem: 200 MB",
    "D Memblock start idx: 4",
    "D Memblock end idx: 15",
    "D Memblocks per segments: 4 ",
    "D Num DDR Segments: 3",
};

Lines concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes the place of signal(). It sets errno as well as returning SIG_ERR, because the start-up's
// error line quotes the number and its text.
sighandler_t refuse_signal(int, sighandler_t) {
  errno = EINVAL;
  return SIG_ERR;
}

}  // namespace

TEST_F(Startup, ReadyManagerWithTheGeometryLines) {
  // Blocks 8 to 11 are the whole of segment 1 (it starts at 4 + 1 * 4 = 8), which gives the middle
  // 0 of "101" in the log.
  tree.state(9, "offline\n").state(8, "offline\n").state(10, "offline\n").state(11, "offline\n");
  impl::pasr_manager_startup();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  const impl::pasr_manager& m = *impl::g_pasr_manager;
  EXPECT_EQ(m.ram_size, 7680u);
  EXPECT_EQ(m.num_ddr_segments, 3u);
  EXPECT_EQ(m.min_free, 200);
  ASSERT_NE(m.source_state, nullptr);
  for (uint32_t s = 0; s < impl::kNumSources; ++s) {
    EXPECT_EQ(m.source_state[s].priority, 0u);
    EXPECT_EQ(m.source_state[s].mode, 0u);
  }
  EXPECT_EQ(impl::allocated_bytes_path, "/sys/kernel/mem-offline/memory%llu/allocated_bytes");
  EXPECT_EQ(lines(), concat({{"D Constructor called for PasrManager. Initialize implementation",
                              "I Differing segment sizes path doesn't exit. Assuming equal sizes segments."},
                             kPhoneGeometry,
                             {"D memblock states: 101"}}));
  // The alarm now only logs.
  raise(SIGALRM);
  // SIGALRM is 14 on Linux. Its default action would have ended the test process, so getting here
  // also shows that the handler was installed.
  EXPECT_EQ(lines(), Lines{"D Signal_Handler: 14"});
}

TEST_F(Startup, MinFreeProperty) {
  // A negative value is accepted and printed as unsigned 64-bit, so -1 becomes 2^64 - 1; text that
  // is no number gives 200, as when the property is not set.
  const std::pair<const char*, const char*> cases[] = {
      {"-1", "D Movable min free mem: 18446744073709551615 MB"},
      {"0", "D Movable min free mem: 0 MB"},
      {"not a number", "D Movable min free mem: 200 MB"},
  };
  for (const auto& [value, line] : cases) {
    android::base::SetProperty("ro.vendor.pasr.min_free", value);
    impl::pasr_manager_startup();
    ASSERT_NE(impl::g_pasr_manager, nullptr);
    const Lines got = lines();
    // Index 6 is the constructor line and the segment-size line, then the fifth line of the
    // geometry: 2 + 4.
    EXPECT_EQ(got[6], line) << value;
  }
  // The loop left the property at "not a number", so it is set again to check the stored value,
  // which stays signed although the log shows it unsigned.
  android::base::SetProperty("ro.vendor.pasr.min_free", "-1");
  impl::pasr_manager_startup();
  EXPECT_EQ(impl::g_pasr_manager->min_free, -1);
  EXPECT_EQ(static_cast<uint64_t>(impl::g_pasr_manager->min_free), UINT64_MAX);
}

TEST_F(Startup, EqualBlockAndSegmentSizes) {
  // Segments as large as a block: 128 / 128 = 1 block each, so the 12 blocks make 12 segments.
  tree.granule(128_MiB);
  impl::pasr_manager_startup();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  const Lines got = lines();
  EXPECT_EQ(got[9], "D Memblocks per segments: 1 ");
  EXPECT_EQ(got[10], "D Num DDR Segments: 12");
}

TEST_F(Startup, EveryFailureLeavesNoManager) {
  struct Case {
    const char* name;
    void (*spoil)(SysrootTree&);
    Lines expected;  // after the constructor line
  };
  // None of the expected logs holds a geometry line, since those come after the last of these
  // checks. 192 MB is one and a half blocks of 128 MB, hence the refusal; block 13 lies in segment
  // 2, which starts at 4 + 2 * 4 = 12.
  const Case cases[] = {
      {"no memory hotplug", [](SysrootTree& t) { t.remove("/sys/devices/system/memory"); },
       {"E /sys/devices/system/memory(): the path does not exist!",
        "E Memory hotplug is not enabled. Exiting... "}},
      {"no memory-offline driver", [](SysrootTree& t) { t.remove("/sys/kernel/mem-offline"); },
       {"E /sys/kernel/mem-offline(): the path does not exist!",
        "E Memory-offline kernel driver is not enabled. Exiting..."}},
      {"block size", [](SysrootTree& t) { t.block_size(512 << 10); }, {"E Couldn't get memblock size"}},
      {"segment size", [](SysrootTree& t) { t.remove("/sys/kernel/mem-offline/offline_granule"); },
       {"E Couldn't get ddr segment size"}},
      {"192 MB segments over 128 MB blocks", [](SysrootTree& t) { t.granule(192_MiB); },
       {"E Memblock size should be in multiples for ddr segment size. PASR is unusable."}},
      {"ram size", [](SysrootTree& t) { t.remove("/proc/meminfo"); },
       {"E failed to get meminfo", "D Couldn't get meminfo", "E Couldn't get ddr ram size"}},
      {"no movable block", [](SysrootTree& t) { t.blocks(4, 12, "Normal"); },
       {"E Couldn't get memory blocks phys indexes."}},
      {"no allocated-bytes file", [](SysrootTree& t) {
         t.remove("/sys/kernel/mem-offline/memory4");
       },
       {"E Couldn't get allocated_bytes path. Path may not exists.."}},
      {"segment table", [](SysrootTree& t) { t.state(13, "bogus\n"); },
       {"I Differing segment sizes path doesn't exit. Assuming equal sizes segments.",
        "E Failed to initialize state of segment 2 memblock start_idx 12. Exiting..",
        "E Couldn't initialize segment information.."}},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so that one case's damage does not carry over and trigger an
    // earlier check in the next.
    SysrootTree fresh;
    lay_out_phone(fresh);
    c.spoil(fresh);
    fresh.install();
    impl::pasr_manager_startup();
    EXPECT_EQ(impl::g_pasr_manager, nullptr) << c.name;
    EXPECT_EQ(lines(), concat({{"D Constructor called for PasrManager. Initialize implementation"},
                               c.expected}))
        << c.name;
  }
}

TEST_F(Startup, FailedAlarmInstallationLeavesNoManager) {
  impl::install_signal_handler = refuse_signal;
  impl::pasr_manager_startup();
  EXPECT_EQ(impl::g_pasr_manager, nullptr);
  const Lines got = lines();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "E Initializing alarm signal failed! error no 22 error string Invalid argument");
}

TEST_F(Startup, ASecondStartUpReplacesTheFirstRecord) {
  impl::pasr_manager_startup();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  // Marks the first record; finding 0 here after the next start-up shows that the source table was
  // built anew.
  impl::g_pasr_manager->source_state[1].priority = 2;
  impl::pasr_manager_startup();
  ASSERT_NE(impl::g_pasr_manager, nullptr);
  EXPECT_EQ(impl::g_pasr_manager->source_state[1].priority, 0u);
  // A start-up that fails after a good one must not leave the old manager or its path in use.
  tree.remove("/sys/kernel/mem-offline");
  impl::pasr_manager_startup();
  EXPECT_EQ(impl::g_pasr_manager, nullptr);
  EXPECT_TRUE(impl::allocated_bytes_path.empty());
}
