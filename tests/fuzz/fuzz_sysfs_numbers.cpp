// The sysfs number and state texts, each read by the system's own reader.
// Byte 0 chooses the reader (modulo their count); the rest is the text, put
// into that reader's file of a small fixed tree (and put back afterwards).
// The two parse helpers take their arguments from the rest through
// FuzzedDataProvider: base and max from the end, the text from the front.
//
// The fixed tree: 128 MB blocks, 512 MB segments; block 0 Normal, blocks 1-3
// Movable, all online; block 7's allocated_bytes in the mem-offline layout;
// differing sizes with two segments (0: blocks 0-1, 1: blocks 2-3).

#include "kernel/geometry.h"
#include "kernel/statistics.h"
#include "kernel/sysfs_number.h"
#include "segments/segment_table.h"
#include "state/manager_state.h"
#include "tests/fuzz/fuzz_process.h"
#include "tests/fuzz/number_oracle.h"
#include "tests/fuzz/temp_root.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <optional>
#include <string>

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;
using pasr_fuzz::expected_signed32;
using pasr_fuzz::expected_unsigned;
using pasr_fuzz::require;

namespace {

// Preset for an output that a failed read must leave alone. The two megabyte checks cannot mistake
// it for a result, since a 64-bit byte count shifted right by 20 stays below 2^44.
constexpr uint64_t kUntouched = 0xa5a5a5a5a5a5a5a5ULL;
constexpr char kMemory[] = "/sys/devices/system/memory";
constexpr char kOffline[] = "/sys/kernel/mem-offline";

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// A fixed-tree record with the geometry probes' results already in place.
impl::pasr_manager probed_manager() {
  // The segment checks rest on these numbers: 512 / 128 makes 4 blocks to a segment, so blocks 0
  // to 3 hold exactly one segment when sizes do not differ, and no segment may reach past block 3.
  impl::pasr_manager m = {};
  m.memblock_size = 128;
  m.ddr_segment_size = 512;
  m.memblock_start_idx = 0;
  m.memblock_end_idx = 3;
  return m;
}

// Each check runs one reader over `seen`, the part of the file it can see.
void check_block_size(const std::string& seen) {
  // The text is a hexadecimal byte count and the result is whole megabytes: 8000000 is 134217728
  // bytes, so 128. Anything under 1 MB, such as 80000 (524288 bytes), shifts to 0 and must fail
  // like a text without a number, with mb not written.
  uint64_t mb = kUntouched;
  const int32_t result = impl::pasr_get_memblock_size(&mb);
  const std::optional<uint64_t> bytes = expected_unsigned(seen, 16, UINT64_MAX);
  if (bytes && (*bytes >> 20) >= 1) {
    require(result == 0 && mb == *bytes >> 20);
  } else {
    require(result == -1 && mb == kUntouched);
  }
}

void check_granule(const std::string& seen) {
  uint64_t mb = kUntouched;
  const int32_t result = impl::pasr_get_ddr_segment_size(&mb);
  // Same rule as for the block size, but in decimal: 536870912 >> 20 is 512, while 1048575 shifts
  // to 0 and must fail.
  const std::optional<uint64_t> bytes = expected_unsigned(seen, 10, UINT64_MAX);
  if (bytes && (*bytes >> 20) >= 1) {
    require(result == 0 && mb == *bytes >> 20);
  } else {
    require(result == -1 && mb == kUntouched);
  }
}

void check_allocated(const std::string& seen) {
  // The path pattern is a global that is cleared after each input, so it has to be set before the
  // call; block 7 then leads to the memory7 file.
  impl::allocated_bytes_path = "/sys/kernel/mem-offline/memory%llu/allocated_bytes";
  const int32_t result = impl::pasr_get_block_allocated_bytes(7);
  const std::optional<uint64_t> bytes = expected_unsigned(seen, 10, UINT32_MAX);
  // The count must fit 32 bits and comes back as the same bits in a signed result, so 2147483648
  // is expected as -2147483648.
  require(result == (bytes ? static_cast<int32_t>(static_cast<uint32_t>(*bytes)) : -1));
}

void check_differing_flag(const std::string& seen) {
  impl::pasr_manager m = probed_manager();
  const int32_t result = impl::pasr_initialize_segment_info(&m);
  const std::optional<int32_t> flag = expected_signed32(seen);
  if (!flag) {
    require(result == -1 && !m.ddr_segments);
    return;
  }
  require(result == 0 && impl::differing_seg_sizes == *flag);
  // Any nonzero flag, -1 included, selects the seg_info layout.
  require(m.num_ddr_segments == (*flag == 0 ? 1u : 2u));  // one 4-block segment, or seg_info's two
}

void check_num_segment(const std::string& seen) {
  impl::pasr_manager m = probed_manager();
  const int32_t result = impl::pasr_initialize_segment_info(&m);
  const std::optional<uint64_t> count = expected_unsigned(seen, 10, UINT32_MAX);
  // The differing flag holds its fixed 1 here, which is why num_segment matters. A count of 0 is
  // accepted and gives a record without segments.
  if (count && *count <= 2) {
    require(result == 0 && m.num_ddr_segments == *count);
  } else {
    require(result == -1);  // no such segment directory, or no table for that many
  }
}

void check_memblk_start(const std::string& seen) {
  impl::pasr_manager m = probed_manager();
  const int32_t result = impl::pasr_initialize_segment_info(&m);
  const std::optional<uint64_t> start = expected_unsigned(seen, 10, 0x7fffffff);
  // Start 2 covers blocks 2 and 3 and is the last that fits; 3 would need block 4. Sharing blocks
  // with segment 1, which also holds 2 and 3, is not an error.
  if (start && *start <= 2) {  // segment 0 has two blocks, 0-3 exist
    require(result == 0 && m.ddr_segments[0].start_idx == *start);
  } else {
    require(result == -1);
  }
}

void check_num_memblks(const std::string& seen) {
  impl::pasr_manager m = probed_manager();
  const int32_t result = impl::pasr_initialize_segment_info(&m);
  const std::optional<uint64_t> count = expected_unsigned(seen, 10, UINT16_MAX);
  // A count of 0 is accepted, and 4 ends exactly at block 3, although segment 1 already holds
  // blocks 2 and 3.
  if (count && *count <= 4) {  // segment 0 starts at block 0, 0-3 exist
    require(result == 0 && m.ddr_segments[0].num_memblks == *count);
  } else {
    require(result == -1);
  }
}

void check_state_word(const std::string& seen) {
  // start_idx stays 0, so the one block read is memory0, whose state file holds the input.
  impl::pasr_ddr_segment segment = {};
  segment.num_memblks = 1;
  // A preset that shows whether a failed read wrote the segment's state.
  segment.state = 0xee;
  segment.memblocks_state.reset(new uint8_t[1]());
  const int32_t result = impl::initialize_segment_blocks(&segment);
  const uint8_t byte = segment.memblocks_state[0];
  // Online is tested first and so decides a text that holds both words. The word offline does not
  // contain online, so a plain offline text reaches the second branch.
  if (contains(seen, "online")) {
    require(result == 0 && segment.state == impl::PASR_STATE_ONLINE);
    require(byte == impl::PASR_STATE_ONLINE);
  } else if (contains(seen, "offline")) {
    require(result == 0 && segment.state == impl::PASR_STATE_OFFLINE);
    require(byte == impl::PASR_STATE_OFFLINE);
  } else {
    require(result == -1 && segment.state == 0xee && byte == impl::PASR_STATE_UNKNOWN);
  }
}

void check_valid_zones(const std::string& seen) {
  impl::pasr_manager m = {};
  require(impl::pasr_get_memblock_index(&m) == 0);
  // Block 0 is Normal, so the first movable block is 1, or 2 when block 1's text lacks the word.
  // The word may stand anywhere in the visible text, so "Normal Movable" counts too.
  require(m.memblock_start_idx == (contains(seen, "Movable") ? 1u : 2u) && m.memblock_end_idx == 3);
}

void check_removable(const std::string&) {
  impl::pasr_manager m = {};
  require(impl::pasr_get_memblock_index(&m) == 0);  // a removable text is only reported
  require(m.memblock_start_idx == 1 && m.memblock_end_idx == 3);
}

struct FileReader {
  const char* path;
  const char* fixed_text;  // what the file holds between inputs
  void (*check)(const std::string& seen);
};

// Byte 0 picks an entry by position, so adding or moving entries changes which reader a saved
// input reaches. Each check assumes that the files of the other entries hold their fixed text.
const FileReader kFileReaders[] = {
    {"/sys/devices/system/memory/block_size_bytes", "8000000\n", check_block_size},
    {"/sys/kernel/mem-offline/offline_granule", "536870912\n", check_granule},
    {"/sys/kernel/mem-offline/memory7/allocated_bytes", "0\n", check_allocated},
    {"/sys/kernel/mem-offline/differing_seg_sizes", "1\n", check_differing_flag},
    {"/sys/kernel/mem-offline/num_segment", "2\n", check_num_segment},
    {"/sys/kernel/mem-offline/seg_info/segment0/memblk_start", "0\n", check_memblk_start},
    {"/sys/kernel/mem-offline/seg_info/segment0/num_memblks", "2\n", check_num_memblks},
    {"/sys/devices/system/memory/memory0/state", "online\n", check_state_word},
    {"/sys/devices/system/memory/memory1/valid_zones", "Movable\n", check_valid_zones},
    {"/sys/devices/system/memory/memory2/removable", "1\n", check_removable},
};
constexpr size_t kNumFileReaders = sizeof(kFileReaders) / sizeof(kFileReaders[0]);

const pasr_fuzz::TempRoot& fixed_tree() {
  const pasr_fuzz::TempRoot& root = pasr_fuzz::installed_root();
  // The static initializer lays the tree out once per process; later inputs rely on each run
  // putting its one changed file back.
  [[maybe_unused]] static const bool laid_out = [&root] {
    for (const FileReader& reader : kFileReaders) root.file(reader.path, reader.fixed_text);
    const char* zones[] = {"Normal\n", "Movable\n", "Movable\n", "Movable\n"};
    for (int block = 0; block < 4; ++block) {
      const std::string base = std::string(kMemory) + "/memory" + std::to_string(block);
      root.file(base + "/state", "online\n");
      root.file(base + "/valid_zones", zones[block]);
      root.file(base + "/removable", "1\n");
    }
    // No reader targets segment 1, so its two files are written only here.
    root.file(std::string(kOffline) + "/seg_info/segment1/memblk_start", "2\n");
    root.file(std::string(kOffline) + "/seg_info/segment1/num_memblks", "2\n");
    return true;
  }();
  return root;
}

void check_parse_unsigned(FuzzedDataProvider& in) {
  // The flag and max come off the end of the data, so the text must be drawn last, as whatever is
  // left.
  const int base = in.ConsumeBool() ? 16 : 10;
  const uint64_t max = in.ConsumeIntegral<uint64_t>();
  const std::string text = in.ConsumeRemainingBytesAsString();
  uint64_t out = kUntouched;
  const bool parsed = impl::parse_unsigned(text.c_str(), base, max, &out);
  // c_str() ends the oracle's text at the first NUL, where the parser's C string ends too.
  const std::optional<uint64_t> expected = expected_unsigned(text.c_str(), base, max);
  require(parsed == expected.has_value());
  require(parsed ? out == *expected : out == kUntouched);
}

void check_parse_signed32(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRemainingBytesAsString();
  int32_t out = 0x5a5a5a5a;
  const bool parsed = impl::parse_signed32(text.c_str(), &out);
  const std::optional<int32_t> expected = expected_signed32(text.c_str());
  require(parsed == expected.has_value());
  require(parsed ? out == *expected : out == 0x5a5a5a5a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a byte 0 there is no reader to choose, and size - 1 would wrap.
  if (size == 0) return 0;
  const pasr_fuzz::InputScope scope;
  // With ten file readers the modulus is 12: 0 to 9 pick a file, 10 the unsigned parser and 11 the
  // signed one, so byte 22 gives 10.
  const size_t choice = data[0] % (kNumFileReaders + 2);
  FuzzedDataProvider rest(data + 1, size - 1);
  if (choice == kNumFileReaders) {
    check_parse_unsigned(rest);
  } else if (choice == kNumFileReaders + 1) {
    check_parse_signed32(rest);
  } else {
    const FileReader& reader = kFileReaders[choice];
    const pasr_fuzz::TempRoot& root = fixed_tree();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    root.file(reader.path, text);
    reader.check(pasr_fuzz::seen_by_sysfs_read(text));
    // The next input expects the fixed tree. A failed check traps before this line and ends the
    // process, so no later input meets the changed file.
    root.file(reader.path, reader.fixed_text);
  }
  // Both are process-wide and changed by the checks; left alone, they would carry one input's path
  // and flag into the next.
  impl::allocated_bytes_path.clear();
  impl::differing_seg_sizes = 0;
  return 0;
}
