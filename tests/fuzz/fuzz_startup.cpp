// The whole start-up over a fixture tree decoded from the input (see
// startup_tree.h for the decoding). After a success the record must be
// consistent with itself and with the tree; after a failure there is none.
// Each input gets a fresh tree and leaves the process as it found it.
//
// libFuzzer's -timeout watchdog is a SIGALRM handler, so start-up installs
// its own through the seam as a no-op: replacing the watchdog would hide hangs.

#include "service/startup.h"
#include "state/manager_state.h"
#include "tests/fuzz/fuzz_process.h"
#include "tests/fuzz/number_oracle.h"
#include "tests/fuzz/startup_tree.h"
#include "tests/fuzz/temp_root.h"

#include <csignal>
#include <optional>
#include <string>

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using pasr_fuzz::require;
using pasr_fuzz::StartupTree;

namespace {

sighandler_t keep_the_watchdog(int, sighandler_t) { return SIG_DFL; }

std::optional<uint64_t> number_in(const StartupTree& tree, const std::string& path, int base,
                                  uint64_t max) {
  const std::string* text = tree.text(path);
  if (text == nullptr) return std::nullopt;
  return pasr_fuzz::expected_unsigned(pasr_fuzz::seen_by_sysfs_read(*text), base, max);
}

// The byte a block's state file must have given.
uint8_t state_in(const StartupTree& tree, uint64_t block) {
  const std::string* text = tree.text(pasr_fuzz::block_file(block, "state"));
  require(text != nullptr);
  const std::string seen = pasr_fuzz::seen_by_sysfs_read(*text);
  if (seen.find("online") != std::string::npos) return impl::PASR_STATE_ONLINE;
  require(seen.find("offline") != std::string::npos);
  return impl::PASR_STATE_OFFLINE;
}

void check_segment(const StartupTree& tree, const impl::pasr_ddr_segment& segment) {
  require(segment.state == impl::PASR_STATE_ONLINE || segment.state == impl::PASR_STATE_OFFLINE);
  require(segment.num_memblks == 0 || segment.memblocks_state);
  bool any_online = false;
  for (uint16_t j = 0; j < segment.num_memblks; ++j) {
    const uint8_t byte = segment.memblocks_state[j];
    require(byte == state_in(tree, segment.start_idx + j));
    any_online = any_online || byte == impl::PASR_STATE_ONLINE;
  }
  require(any_online == (segment.state == impl::PASR_STATE_ONLINE));
}

void check_ready_manager(const StartupTree& tree, const impl::pasr_manager& m) {
  require(m.memblock_size >= 1 && m.ddr_segment_size >= 1);
  require(m.ddr_segment_size % m.memblock_size == 0);
  const std::optional<uint64_t> block_bytes =
      number_in(tree, "/sys/devices/system/memory/block_size_bytes", 16, UINT64_MAX);
  const std::optional<uint64_t> granule_bytes =
      number_in(tree, "/sys/kernel/mem-offline/offline_granule", 10, UINT64_MAX);
  require(block_bytes && (*block_bytes >> 20) == m.memblock_size);
  require(granule_bytes && (*granule_bytes >> 20) == m.ddr_segment_size);
  require(m.memblock_start_idx <= m.memblock_end_idx);
  require(impl::allocated_bytes_path == "/sys/kernel/mem-offline/memory%llu/allocated_bytes" ||
          impl::allocated_bytes_path == "/sys/devices/system/memory/memory%llu/allocated_bytes");
  require(m.source_state != nullptr);

  const uint16_t per_segment = impl::memblocks_per_segment(m);
  if (impl::differing_seg_sizes != 0) {
    const std::optional<uint64_t> count =
        number_in(tree, "/sys/kernel/mem-offline/num_segment", 10, UINT32_MAX);
    require(count == m.num_ddr_segments);
  } else {
    require(per_segment != 0);
    require(m.num_ddr_segments == (m.memblock_end_idx - m.memblock_start_idx + 1) / per_segment);
  }
  require(m.num_ddr_segments == 0 || m.ddr_segments);
  for (uint64_t k = 0; k < m.num_ddr_segments; ++k) {
    const impl::pasr_ddr_segment& segment = m.ddr_segments[k];
    require(segment.segment_idx == k);
    if (impl::differing_seg_sizes == 0) {
      require(segment.start_idx == m.memblock_start_idx + k * per_segment);
      require(segment.num_memblks == per_segment);
      require(segment.start_idx + segment.num_memblks - 1 <= m.memblock_end_idx);
    }
    check_segment(tree, segment);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pasr_fuzz::InputScope scope;
  impl::install_signal_handler = keep_the_watchdog;
  const StartupTree tree = pasr_fuzz::decode_startup_tree(data, size);
  {
    const pasr_fuzz::TempRoot root;
    tree.write_to(root);
    root.install();
    impl::pasr_manager_startup();
    if (impl::g_pasr_manager != nullptr) check_ready_manager(tree, *impl::g_pasr_manager);
    pasr_fuzz::reset_process_state();
  }
  return 0;
}
