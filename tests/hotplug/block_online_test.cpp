// The word a block online writes, chosen from the block's valid_zones, and
// the error line when the block comes back outside Movable. A fixture's
// valid_zones keeps its text through the write, where a kernel's would name
// the zone the block went into; the simulated device shows that side.

#include "hotplug/block_hotplug.h"

#include "tests/fixtures/engine_test.h"

using namespace pasr_test;
namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using Lines = std::vector<std::string>;

namespace {

const std::string kZones = "/sys/devices/system/memory/memory9/valid_zones";

struct ZonesCase {
  const char* name;
  const char* zones;  // nullptr: the file cannot be read
  const char* word;   // what the state file holds after the call, up to its NUL
  Lines lines;        // after the free-memory report
};

void PrintTo(const ZonesCase& c, std::ostream* os) { *os << c.name; }

class BlockOnline : public EngineTest, public testing::WithParamInterface<ZonesCase> {};

const ZonesCase kCases[] = {
    {"MovableFirst", "Movable Normal\n", "online", {"D Onlined block: 9"}},
    {"MovableOnly", "Movable\n", "online", {"D Onlined block: 9"}},
    {"MovableSecond", "Normal Movable\n", "online_movable",
     {"D Onlined block: 9", "E Memblock 9 came back online outside Movable: valid_zones reads \"Normal Movable\""}},
    {"NormalOnly", "Normal\n", "online",
     {"D Onlined block: 9", "E Memblock 9 came back online outside Movable: valid_zones reads \"Normal\""}},
    {"MovableAsPartOfAWord", "Normal MovableX\n", "online",
     {"D Onlined block: 9", "E Memblock 9 came back online outside Movable: valid_zones reads \"Normal MovableX\""}},
    {"Empty", "", "online",
     {"D Onlined block: 9", "E Memblock 9 came back online outside Movable: valid_zones reads \"\""}},
    {"Unreadable", nullptr, "online", {"D Onlined block: 9"}},
};

}  // namespace

TEST_P(BlockOnline, TheWordFollowsValidZones) {
  const ZonesCase& c = GetParam();
  tree.blocks(8, 4, "Movable", "offline\n");
  start();
  if (c.zones != nullptr) {
    tree.file(kZones, c.zones);
  } else {
    tree.unreadable(kZones);
  }
  EXPECT_EQ(impl::pasr_online_block(9), 0);
  const std::string state = tree.read(SysrootTree::state_path(9));
  EXPECT_EQ(state.substr(0, state.find('\0')), c.word);
  Lines want = {kFreeLine};
  want.insert(want.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(lines(), want);
}

INSTANTIATE_TEST_SUITE_P(Zones, BlockOnline, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ZonesCase>& info) { return std::string(info.param.name); });
