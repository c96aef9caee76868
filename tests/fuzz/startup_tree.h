#pragma once
// The fixture tree that one fuzz_startup input describes.
//
// The bytes are read with FuzzedDataProvider: every choice is one byte taken
// from the END of the input, and raw texts are taken from the FRONT
// (ConsumeRandomLengthString: a backslash followed by any other byte ends a
// text, "\\\\" is one backslash). An input that runs out reads as choice 0 and
// empty texts. A "text choice" picks an entry of a short list of typical
// texts, where "-" means the file is left out; the choice one past the list
// reads a raw text of up to 24 bytes. Choices, in order:
//
//   1. layout       bits 0-1: allocated_bytes layout (0 mem-offline,
//                   1 hotplug, 2 both, 3 none); bit 2 leaves out the
//                   mem-offline dir, bit 3 the memory dir (with all below)
//   2. block_size_bytes  {8000000 10000000 4000000 100000 80000 -}
//   3. offline_granule   {536870912 1073741824 268435456 134217728 0
//                         68719476736 68720525312 -}: the last two make
//                         65536 and 65537 blocks of 1 MB, past 16 bits
//   4. block count 0-24, then the first index 0-7; per block:
//        gap before it 0-3 (missing indexes), then
//        valid_zones {Movable, Normal, "Movable Normal", "Normal Movable", None, -}
//        state       {online offline going-offline -}
//        removable   {1 0 -}
//        allocated   {0 4096 134217728 -}
//   5. differing_seg_sizes {- 0 1 -1}
//   6. seg_info: a byte, odd for the directory (even leaves out seg_info and
//        all below it); segment count 0-6;
//        num_segment {the count, count + 1, -}; per segment:
//        memblk_start: a byte; 0-251 the index of block (byte % count), or
//                      the byte itself without blocks; 252 left out; 253-255 raw
//        num_memblks {1 2 4 0 3 -}
//   7. meminfo {a short typical text, -}; raw here reads up to 512 bytes
//
// Every text of the list ends in a newline, as the kernel writes them.
// Start-up reads no zoneinfo, so the tree has none.

#include "tests/fuzz/temp_root.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace pasr_fuzz {

struct StartupTree {
  std::set<std::string> dirs;                // kernel paths
  std::map<std::string, std::string> files;  // kernel path -> contents

  // The contents at a kernel path, or nullptr when the file is left out.
  const std::string* text(const std::string& path) const;
  void write_to(const TempRoot& root) const;
};

StartupTree decode_startup_tree(const uint8_t* data, size_t size);

// Kernel paths of the files of one block.
std::string block_file(uint64_t block, const char* name);

}  // namespace pasr_fuzz
