#pragma once
// A simulated device mounted for one test (see sim/README.md):
//
//   TEST(Engine, OfflinesTheLeastAllocatedSegment) {
//     SimMount sim;
//     PASR_START_SIM(sim, DeviceJson::phone().allocated(40, 16_MiB));
//     sysroot_set(sim.root().c_str());
//     ...
//   }
//
// Without FUSE (no /dev/fuse, or the mount is refused) the test is skipped,
// or fails when the environment sets PASR_REQUIRE_FUSE=1. The device is
// unmounted when the SimMount goes, also after a failed assertion.

#include "sim/launcher.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pasr_test {

namespace sim_units {
constexpr uint64_t operator""_KiB(unsigned long long v) { return v << 10; }
constexpr uint64_t operator""_MiB(unsigned long long v) { return v << 20; }
constexpr uint64_t operator""_GiB(unsigned long long v) { return v << 30; }
}  // namespace sim_units

// Builds a device description text, one block at a time or from a shipped file.
class DeviceJson {
 public:
  // 128 MiB blocks, a mem-offline directory with 512 MiB segments, no blocks.
  DeviceJson();
  // A shipped description, by name in sim/devices ("default", "differing", "faults").
  static DeviceJson shipped(const std::string& name);
  // sim/devices/default.json: 8 GiB, blocks 32..63 Movable in 8 segments.
  static DeviceJson phone() { return shipped("default"); }
  static DeviceJson from_file(const std::string& path);

  DeviceJson& block_size(uint64_t bytes);
  DeviceJson& granule(uint64_t bytes);
  // Online, empty blocks first..first+count-1 in a zone ("Normal", "Movable", ...).
  DeviceJson& blocks(uint64_t first, uint64_t count, const std::string& zone);
  DeviceJson& offline_blocks(uint64_t first, uint64_t count);
  DeviceJson& remove_block(uint64_t index);
  // Sets a member of one block: "allocated", "file", "reserved", "unmovable", ...
  DeviceJson& block_field(uint64_t index, const std::string& key, nlohmann::json value);
  DeviceJson& allocated(uint64_t index, uint64_t bytes) { return block_field(index, "allocated", bytes); }
  DeviceJson& file(uint64_t index, uint64_t bytes) { return block_field(index, "file", bytes); }
  // A fault preset on a block: fault(40, "refuse_write"), fault(41, "allocated_delay_ms", 30).
  DeviceJson& fault(uint64_t index, const std::string& kind, nlohmann::json value = true);
  DeviceJson& online_policy(const std::string& policy) { return set("online_policy", policy); }
  // Any top-level member, or a member of mem_offline.
  DeviceJson& set(const std::string& key, nlohmann::json value);
  DeviceJson& mem_offline(const std::string& key, nlohmann::json value);
  DeviceJson& without_mem_offline();

  std::string text() const;

 private:
  nlohmann::json top_;
  std::map<uint64_t, nlohmann::json> blocks_;
};

class SimMount {
 public:
  SimMount() = default;
  ~SimMount();
  SimMount(const SimMount&) = delete;
  SimMount& operator=(const SimMount&) = delete;

  // Start the device and return true when it runs. Otherwise the test has
  // been marked skipped (no FUSE) or failed, and should return, as
  // PASR_START_SIM does. In SetUp() a false return already keeps the body
  // from running.
  bool start(const DeviceJson& device);
  bool start_json(const std::string& json_text);
  bool start_file(const std::string& path);

  bool running() const { return device_ != nullptr; }
  const std::string& root() const { return device_->root(); }
  std::string path(const std::string& relative) const { return device_->path(relative); }
  // A file below the root, read whole; a test failure and "" when it cannot be.
  std::string read(const std::string& relative) const;
  // A command to sim-control; a test failure naming the reason when refused.
  void control(const std::string& command) const;
  nlohmann::json state() const { return device_->state(); }
  pasr_sim::SimDevice& device() { return *device_; }
  // Unmounts now; the destructor does it otherwise.
  void stop();

 private:
  bool start_device(const std::string& what,
                    const std::function<std::unique_ptr<pasr_sim::SimDevice>()>& launch);

  std::unique_ptr<pasr_sim::SimDevice> device_;
};

// True when PASR_REQUIRE_FUSE=1: a device that cannot be mounted fails the test.
bool fuse_required();

}  // namespace pasr_test

#define PASR_START_SIM(sim, description) \
  do {                                   \
    if (!(sim).start(description)) return; \
  } while (0)
