// The kernel lines the simulated device plays: which memory_hotplug files a
// line has, and the zone a block brought back with a plain "online" gets
// under each line's online policy.

#include "tests/sim/file_io.h"
#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pasr_test {
namespace {

using namespace sim_units;

const std::string kParameters = "sys/module/memory_hotplug/parameters";

bool exists(const SimMount& sim, const std::string& path) {
  struct stat st;
  return stat(sim.path(path).c_str(), &st) == 0;
}

TEST(SimKernelLine, TheModuleParametersComeWith515) {
  const nlohmann::json asked = {{"online_policy", "auto-movable"}, {"auto_movable_ratio", 500}};
  {
    SimMount sim;
    PASR_START_SIM(sim, DeviceJson::phone().set("kernel", "5.10").set("memory_hotplug", asked));
    EXPECT_TRUE(exists(sim, "sys/module"));
    EXPECT_FALSE(exists(sim, "sys/module/memory_hotplug"));
    // The command line carries what was asked; the kernel ignores it.
    EXPECT_EQ(sim.read("proc/cmdline"),
              "console=ttyS0 memory_hotplug.online_policy=auto-movable memory_hotplug.auto_movable_ratio=500\n");
    EXPECT_EQ(sim.state()["kernel"], "5.10");
  }
  {
    SimMount sim;
    PASR_START_SIM(sim, DeviceJson::phone().set("kernel", "6.12").set("memory_hotplug", asked));
    EXPECT_EQ(sim.read(kParameters + "/online_policy"), "auto-movable\n");
    EXPECT_EQ(sim.read(kParameters + "/auto_movable_ratio"), "500\n");
  }
  {
    SimMount sim;
    PASR_START_SIM(sim, DeviceJson::phone());  // 6.1 with the kernel's defaults
    EXPECT_EQ(sim.read(kParameters + "/online_policy"), "contig-zones\n");
    EXPECT_EQ(sim.read(kParameters + "/auto_movable_ratio"), "301\n");
    EXPECT_EQ(sim.read("proc/cmdline"), "console=ttyS0\n");
  }
}

struct LineCase {
  const char* name;
  const char* kernel;
  const char* policy;
  unsigned ratio;
  uint64_t cma;
  uint64_t block;
  const char* word;
  const char* valid_zones_offline;
  const char* zone_after;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// Normal 0..3 and Movable 4..7: Movable is 100 % of the kernel zones.
class SimLineZone : public testing::TestWithParam<LineCase> {};

TEST_P(SimLineZone, PlainOnlineFollowsTheLinesPolicy) {
  const LineCase& c = GetParam();
  DeviceJson device = DeviceJson().blocks(0, 4, "Normal").blocks(4, 4, "Movable").set("kernel", c.kernel);
  device.set("memory_hotplug", {{"online_policy", c.policy}, {"auto_movable_ratio", c.ratio}});
  if (c.cma != 0) device.set("cma", {{"total", c.cma}, {"free", c.cma}});
  SimMount sim;
  PASR_START_SIM(sim, device);
  ASSERT_EQ(write_path(sim.path(state_file(c.block)), "offline"), 0);
  EXPECT_EQ(sim.read(valid_zones_file(c.block)), c.valid_zones_offline);
  ASSERT_EQ(write_path(sim.path(state_file(c.block)), c.word), 0);
  EXPECT_EQ(sim.read(valid_zones_file(c.block)), std::string(c.zone_after) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SimLineZone,
    testing::Values(
        // 5.10 ignores auto-movable: the lower edge comes back Normal unless asked into Movable.
        LineCase{"Edge510", "5.10", "auto-movable", 301, 0, 4, "online", "Normal Movable\n", "Normal"},
        LineCase{"Edge510MovableAsked", "5.10", "auto-movable", 301, 0, 4, "online_movable", "Normal Movable\n",
                 "Movable"},
        LineCase{"Middle510", "5.10", "auto-movable", 301, 0, 5, "online", "Movable Normal\n", "Movable"},
        LineCase{"EdgeContigZones612", "6.12", "contig-zones", 301, 0, 4, "online", "Normal Movable\n", "Normal"},
        LineCase{"EdgeAutoMovable61", "6.1", "auto-movable", 301, 0, 4, "online", "Movable Normal\n", "Movable"},
        LineCase{"TopAutoMovable612", "6.12", "auto-movable", 301, 0, 7, "online", "Movable Normal\n", "Movable"},
        // At the ratio still Movable; one percent less and even the middle goes Normal.
        LineCase{"AtTheRatio", "6.1", "auto-movable", 100, 0, 5, "online", "Movable Normal\n", "Movable"},
        LineCase{"PastTheRatio", "6.1", "auto-movable", 99, 0, 5, "online", "Normal Movable\n", "Normal"},
        // CMA counts as Movable and comes off the kernel zones: 576M past 115 % of 448M.
        LineCase{"CmaTipsTheRatio", "6.1", "auto-movable", 115, 64_MiB, 5, "online", "Normal Movable\n", "Normal"},
        LineCase{"RatioZero", "6.12", "auto-movable", 0, 0, 6, "online", "Normal Movable\n", "Normal"},
        LineCase{"PastTheRatioMovableAsked", "6.1", "auto-movable", 50, 0, 5, "online_movable", "Normal Movable\n",
                 "Movable"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pasr_test
