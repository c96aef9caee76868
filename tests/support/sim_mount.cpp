#include "tests/support/sim_mount.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace pasr_test {

namespace {

using nlohmann::json;

void record_skip(const std::string& message) { GTEST_SKIP() << message; }
void record_fatal_failure(const std::string& message) { FAIL() << message; }

void expand_blocks(const json& entries, std::map<uint64_t, json>& out) {
  for (const json& entry : entries) {
    json block = entry;
    const uint64_t first = block.at("index").get<uint64_t>();
    const uint64_t count = block.value("count", uint64_t{1});
    block.erase("count");
    for (uint64_t i = 0; i < count; ++i) {
      block["index"] = first + i;
      out[first + i] = block;
    }
  }
}

}  // namespace

bool fuse_required() {
  const char* value = getenv("PASR_REQUIRE_FUSE");
  return value != nullptr && std::string(value) == "1";
}

DeviceJson::DeviceJson() {
  top_ = json::object();
  top_["block_size_bytes"] = uint64_t{128} << 20;
  top_["mem_offline"] = json{{"offline_granule", uint64_t{512} << 20}};
}

DeviceJson DeviceJson::shipped(const std::string& name) {
  return from_file(std::string(PASR_SIM_DEVICES_DIR) + "/" + name + ".json");
}

DeviceJson DeviceJson::from_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  json document = json::parse(in);
  DeviceJson device;
  expand_blocks(document.at("blocks"), device.blocks_);
  document.erase("blocks");
  device.top_ = document;
  return device;
}

DeviceJson& DeviceJson::block_size(uint64_t bytes) { return set("block_size_bytes", bytes); }

DeviceJson& DeviceJson::granule(uint64_t bytes) { return mem_offline("offline_granule", bytes); }

DeviceJson& DeviceJson::blocks(uint64_t first, uint64_t count, const std::string& zone) {
  for (uint64_t i = first; i < first + count; ++i) blocks_[i] = json{{"index", i}, {"zone", zone}};
  return *this;
}

DeviceJson& DeviceJson::offline_blocks(uint64_t first, uint64_t count) {
  for (uint64_t i = first; i < first + count; ++i) blocks_[i] = json{{"index", i}, {"state", "offline"}};
  return *this;
}

DeviceJson& DeviceJson::remove_block(uint64_t index) {
  blocks_.erase(index);
  return *this;
}

DeviceJson& DeviceJson::block_field(uint64_t index, const std::string& key, json value) {
  json& block = blocks_[index];
  block["index"] = index;
  block[key] = std::move(value);
  return *this;
}

DeviceJson& DeviceJson::fault(uint64_t index, const std::string& kind, json value) {
  json& block = blocks_[index];
  block["index"] = index;
  block["faults"][kind] = std::move(value);
  return *this;
}

DeviceJson& DeviceJson::set(const std::string& key, json value) {
  top_[key] = std::move(value);
  return *this;
}

DeviceJson& DeviceJson::mem_offline(const std::string& key, json value) {
  top_["mem_offline"][key] = std::move(value);
  return *this;
}

DeviceJson& DeviceJson::without_mem_offline() {
  top_.erase("mem_offline");
  return *this;
}

std::string DeviceJson::text() const {
  json document = top_;
  json blocks = json::array();
  for (const auto& [index, block] : blocks_) blocks.push_back(block);
  document["blocks"] = blocks;
  return document.dump(2);
}

SimMount::~SimMount() { stop(); }

bool SimMount::start(const DeviceJson& device) { return start_json(device.text()); }

bool SimMount::start_json(const std::string& json_text) {
  return start_device("the described device",
                      [&] { return pasr_sim::SimDevice::start_json(json_text); });
}

bool SimMount::start_file(const std::string& path) {
  return start_device(path, [&] { return pasr_sim::SimDevice::start_file(path); });
}

bool SimMount::start_device(const std::string& what,
                            const std::function<std::unique_ptr<pasr_sim::SimDevice>()>& launch) {
  stop();
  try {
    device_ = launch();
    return true;
  } catch (const pasr_sim::SimStartError& e) {
    if (e.reason() != pasr_sim::SimStartError::Reason::kFuseUnavailable) {
      record_fatal_failure("cannot start " + what + ": " + e.what());
    } else if (fuse_required()) {
      record_fatal_failure("PASR_REQUIRE_FUSE=1 but the simulated device cannot be mounted: " +
                           std::string(e.what()));
    } else {
      record_skip("FUSE is not available, so the simulated device cannot be mounted: " +
                  std::string(e.what()));
    }
  } catch (const std::exception& e) {
    record_fatal_failure("cannot start " + what + ": " + e.what());
  }
  return false;
}

std::string SimMount::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << relative << ": " << strerror(errno);
    return "";
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SimMount::control(const std::string& command) const {
  try {
    device_->control(command);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

void SimMount::stop() {
  if (!device_) return;
  // A failing test shows what pasr-simfs said, e.g. a sanitizer's report.
  if (testing::Test::HasFailure()) {
    std::ifstream in(device_->log_path());
    std::ostringstream log;
    log << in.rdbuf();
    if (!log.str().empty()) std::cerr << "pasr-simfs log:\n" << log.str();
  }
  device_->stop();
  // A sanitized pasr-simfs reports a leak only as it exits.
  const std::string& log = device_->final_log();
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                             "runtime error:"}) {
    if (log.find(report) != std::string::npos) {
      ADD_FAILURE() << "pasr-simfs reported a fault:\n" << log;
      break;
    }
  }
  device_.reset();
}

}  // namespace pasr_test
