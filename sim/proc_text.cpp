/*
 * Formats zone and node statistics as the text of /proc/meminfo and /proc/zoneinfo. Both entry
 * points work only on the NodeStats they are given and build one string through append;
 * meminfo_text sums the zones into kB lines, while zoneinfo_text walks the zones and prints page
 * counts. Values with no counterpart in the statistics are printed as 0 or derived from a related
 * figure, so that the lines are still there for a parser.
 */
#include "sim/proc_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

namespace pasr_sim {

namespace {

// Statistics are in pages and meminfo in kB; a page of 4096 bytes gives a factor of 4.
constexpr uint64_t kKbPerPage = kPageSize / 1024;
constexpr uint64_t kVmallocTotalKb = 263061440;  // a 39-bit kernel address space

// Formats twice, first to learn the length and then into the string. The first vsnprintf uses up
// args, so the second needs its own copy. The string may move when it grows, so no argument may
// point into out.
__attribute__((format(printf, 2, 3))) void append(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const size_t at = out.size();
    // One byte more than the text, for the NUL that vsnprintf writes; the resize below drops it
    // again.
    out.resize(at + static_cast<size_t>(n) + 1);
    vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, again);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

// "MemTotal:" padded to 16 columns, then the value right-aligned in 8.
void kb_line(std::string& out, const char* key, uint64_t kb) {
  append(out, "%-16s%8" PRIu64 " kB\n", key, kb);
}

// Position of the highest set bit counted from 1: 0 gives 0, 1 gives 1, 8 gives 4.
unsigned fls(uint64_t value) {
  unsigned bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// 12 has fls 4 and gives 1 << 3 = 8. Zero is handled apart because fls(0) - 1 would wrap to a
// shift far beyond 64 bits.
uint64_t rounddown_pow_of_two(uint64_t value) { return value == 0 ? 0 : uint64_t{1} << (fls(value) - 1); }

// The kernel's per-CPU batch size, always one below a power of two. A zone of 131072 pages gives
// 128 / 4 = 32, then 32 + 16 = 48 rounds down to 32, so the batch is 31. The cap of 256 pages
// before the division limits it to 63, and a tiny zone ends at 0.
uint64_t pcp_batch(const ZoneStats& z) {
  uint64_t batch = std::min<uint64_t>(z.managed >> 10, (1u << 20) / kPageSize) / 4;
  if (batch < 1) batch = 1;
  return rounddown_pow_of_two(batch + batch / 2) - 1;
}

void append_node_counters(std::string& out, const NodeStats& node) {
  const uint64_t file = node.total(&ZoneStats::file);
  uint64_t active_anon = 0, inactive_anon = 0, active_file = 0, inactive_file = 0;
  for (const ZoneStats& z : node.zones) {
    active_anon += z.active_anon();
    inactive_anon += z.inactive_anon();
    active_file += z.active_file();
    inactive_file += z.inactive_file();
  }
  // The order here is the order printed. Figures cover the whole node, not the zone they appear
  // under.
  const std::pair<const char*, uint64_t> counters[] = {
      {"nr_inactive_anon", inactive_anon},
      {"nr_active_anon", active_anon},
      {"nr_inactive_file", inactive_file},
      {"nr_active_file", active_file},
      {"nr_unevictable", 0},
      {"nr_slab_reclaimable", node.total(&ZoneStats::slab_reclaimable)},
      {"nr_slab_unreclaimable", node.total(&ZoneStats::unmovable)},
      {"nr_isolated_anon", 0},
      {"nr_isolated_file", 0},
      {"workingset_nodes", 0},
      {"workingset_refault_anon", 0},
      {"workingset_refault_file", 0},
      {"workingset_activate_anon", 0},
      {"workingset_activate_file", 0},
      {"workingset_restore_anon", 0},
      {"workingset_restore_file", 0},
      {"workingset_nodereclaim", 0},
      {"nr_anon_pages", node.total(&ZoneStats::anon)},
      {"nr_mapped", file / 4},
      {"nr_file_pages", file},
      {"nr_dirty", 0},
      {"nr_writeback", 0},
      {"nr_writeback_temp", 0},
      {"nr_shmem", 0},
      {"nr_shmem_hugepages", 0},
      {"nr_shmem_pmdmapped", 0},
      {"nr_file_hugepages", 0},
      {"nr_file_pmdmapped", 0},
      {"nr_anon_transparent_hugepages", 0},
      {"nr_vmscan_write", 0},
      {"nr_vmscan_immediate_reclaim", 0},
      {"nr_dirtied", 0},
      {"nr_written", 0},
      {"nr_throttled_written", 0},
      {"nr_kernel_misc_reclaimable", node.total(&ZoneStats::kernel_misc_reclaimable)},
      {"nr_foll_pin_acquired", 0},
      {"nr_foll_pin_released", 0},
      {"nr_kernel_stack", 0},
      {"nr_shadow_call_stack", 0},
      {"nr_page_table_pages", 0},
      {"nr_sec_page_table_pages", 0},
      {"nr_swapcached", 0},
  };
  out += "\n  per-node stats";
  // Each line starts with its newline instead of ending with one, so the text is left open for
  // whatever follows. Names longer than 12 characters simply push the value to the right.
  for (const auto& [name, value] : counters) append(out, "\n      %-12s %" PRIu64, name, value);
}

void append_zone_counters(std::string& out, const ZoneStats& z) {
  const std::pair<const char*, uint64_t> counters[] = {
      {"nr_free_pages", z.free},
      {"nr_zone_inactive_anon", z.inactive_anon()},
      {"nr_zone_active_anon", z.active_anon()},
      {"nr_zone_inactive_file", z.inactive_file()},
      {"nr_zone_active_file", z.active_file()},
      {"nr_zone_unevictable", 0},
      {"nr_zone_write_pending", 0},
      {"nr_mlock", 0},
      {"nr_bounce", 0},
      {"nr_zspages", 0},
      {"nr_free_cma", z.cma_free},
      {"nr_file_pages", z.file},
      {"nr_slab_reclaimable", z.slab_reclaimable},
      {"nr_kernel_misc_reclaimable", z.kernel_misc_reclaimable},
  };
  for (const auto& [name, value] : counters) append(out, "\n      %-12s %" PRIu64, name, value);
}

void append_pagesets(std::string& out, const ZoneStats& z, unsigned cpus) {
  const uint64_t batch = pcp_batch(z);
  // The zone's low watermark shared among the CPUs, but at least four batches: low 9000 on 8 CPUs
  // gives 1125, above 4 * 63 = 252. cpus must not be 0.
  const uint64_t high = std::max<uint64_t>(z.low / cpus, batch << 2);
  // Grows with the logarithm of the CPU count and of the zone's size in units of 128 MiB (2^15
  // pages of 4 KiB). With 8 CPUs and 131072 pages it is 2 * 4 * (1 + 3) = 32; 125 is the ceiling.
  const unsigned threshold =
      std::min(125u, 2 * fls(cpus) * (1 + fls(z.managed >> (27 - 12))));
  out += "\n  pagesets";
  for (unsigned cpu = 0; cpu < cpus; ++cpu) {
    append(out,
           "\n    cpu: %u"
           "\n              count: %" PRIu64
           "\n              high:  %" PRIu64
           "\n              batch: %" PRIu64,
           cpu, std::min(high, batch * (cpu % 3)), high, batch);
    append(out, "\n  vm stats threshold: %u", threshold);
  }
}

}  // namespace

std::string meminfo_text(const DeviceConfig& config, const NodeStats& node) {
  uint64_t active_anon = 0, inactive_anon = 0, active_file = 0, inactive_file = 0;
  for (const ZoneStats& z : node.zones) {
    active_anon += z.active_anon();
    inactive_anon += z.inactive_anon();
    active_file += z.active_file();
    inactive_file += z.inactive_file();
  }
  const uint64_t total = node.total(&ZoneStats::managed);
  const uint64_t anon = node.total(&ZoneStats::anon);
  const uint64_t file = node.total(&ZoneStats::file);
  const uint64_t slab = node.total(&ZoneStats::slab_reclaimable);
  const uint64_t misc = node.total(&ZoneStats::kernel_misc_reclaimable);
  const uint64_t unreclaimable = node.total(&ZoneStats::unmovable);
  // The CMA lines below take their figures from this zone alone.
  const ZoneStats& normal = node.zone(Zone::kNormal);

  std::string out;
  kb_line(out, "MemTotal:", total * kKbPerPage);
  kb_line(out, "MemFree:", node.total(&ZoneStats::free) * kKbPerPage);
  kb_line(out, "MemAvailable:", node.available_pages() * kKbPerPage);
  kb_line(out, "Buffers:", 0);
  kb_line(out, "Cached:", file * kKbPerPage);
  kb_line(out, "SwapCached:", 0);
  kb_line(out, "Active:", (active_anon + active_file) * kKbPerPage);
  kb_line(out, "Inactive:", (inactive_anon + inactive_file) * kKbPerPage);
  kb_line(out, "Active(anon):", active_anon * kKbPerPage);
  kb_line(out, "Inactive(anon):", inactive_anon * kKbPerPage);
  kb_line(out, "Active(file):", active_file * kKbPerPage);
  kb_line(out, "Inactive(file):", inactive_file * kKbPerPage);
  kb_line(out, "Unevictable:", 0);
  kb_line(out, "Mlocked:", 0);
  kb_line(out, "SwapTotal:", 0);
  kb_line(out, "SwapFree:", 0);
  kb_line(out, "Dirty:", 0);
  kb_line(out, "Writeback:", 0);
  kb_line(out, "AnonPages:", anon * kKbPerPage);
  // Dividing before converting keeps whole pages, so this agrees with nr_mapped in zoneinfo: 10
  // file pages give 2 pages, or 8 kB.
  kb_line(out, "Mapped:", file / 4 * kKbPerPage);
  kb_line(out, "Shmem:", 0);
  // The misc reclaimable pages count here but not in Slab, which is exactly SReclaimable plus
  // SUnreclaim.
  kb_line(out, "KReclaimable:", (slab + misc) * kKbPerPage);
  kb_line(out, "Slab:", (slab + unreclaimable) * kKbPerPage);
  kb_line(out, "SReclaimable:", slab * kKbPerPage);
  kb_line(out, "SUnreclaim:", unreclaimable * kKbPerPage);
  kb_line(out, "KernelStack:", 0);
  kb_line(out, "ShadowCallStack:", 0);
  kb_line(out, "PageTables:", 0);
  kb_line(out, "SecPageTables:", 0);
  kb_line(out, "NFS_Unstable:", 0);
  kb_line(out, "Bounce:", 0);
  kb_line(out, "WritebackTmp:", 0);
  // Half of the memory, which is the kernel's default overcommit ratio when there is no swap.
  kb_line(out, "CommitLimit:", total / 2 * kKbPerPage);
  kb_line(out, "Committed_AS:", anon * kKbPerPage);
  kb_line(out, "VmallocTotal:", kVmallocTotalKb);
  kb_line(out, "VmallocUsed:", 0);
  kb_line(out, "VmallocChunk:", 0);
  kb_line(out, "Percpu:", config.cpus * 704);
  kb_line(out, "AnonHugePages:", 0);
  kb_line(out, "ShmemHugePages:", 0);
  kb_line(out, "ShmemPmdMapped:", 0);
  kb_line(out, "FileHugePages:", 0);
  kb_line(out, "FilePmdMapped:", 0);
  kb_line(out, "CmaTotal:", normal.cma * kKbPerPage);
  kb_line(out, "CmaFree:", normal.cma_free * kKbPerPage);
  // These four are numbers of pages, not sizes, so they carry no kB and bypass kb_line.
  out += "HugePages_Total:       0\n";
  out += "HugePages_Free:        0\n";
  out += "HugePages_Rsvd:        0\n";
  out += "HugePages_Surp:        0\n";
  kb_line(out, "Hugepagesize:", 2048);
  kb_line(out, "Hugetlb:", 0);
  return out;
}

std::string zoneinfo_text(const DeviceConfig& config, const NodeStats& node) {
  std::string out;
  bool node_counters_shown = false;
  for (const ZoneStats& z : node.zones) {
    append(out, "Node 0, zone %8s", zone_name(z.zone));
    // The flag makes the node's counters appear once, even when several zones are populated. If
    // none is, they are left out.
    if (!node_counters_shown && z.populated()) {
      append_node_counters(out, node);
      node_counters_shown = true;
    }
    append(out,
           "\n  pages free     %" PRIu64
           "\n        boost    0"
           "\n        min      %" PRIu64
           "\n        low      %" PRIu64
           "\n        high     %" PRIu64
           "\n        spanned  %" PRIu64
           "\n        present  %" PRIu64
           "\n        managed  %" PRIu64
           "\n        cma      %" PRIu64,
           z.free, z.min, z.low, z.high, z.spanned, z.present, z.managed, z.cma);
    append(out, "\n        protection: (%" PRIu64, z.lowmem_reserve[0]);
    for (size_t i = 1; i < kZoneCount; ++i) append(out, ", %" PRIu64, z.lowmem_reserve[i]);
    out += ')';
    // An empty zone ends after its protection line, with no counters, pagesets or start_pfn. The
    // newline closes the line left open, so that the next zone header starts on its own.
    if (!z.populated()) {
      out += '\n';
      continue;
    }
    append_zone_counters(out, z);
    append_pagesets(out, z, config.cpus);
    append(out,
           "\n  node_unreclaimable:  0"
           "\n  start_pfn:           %" PRIu64,
           z.start_pfn);
    out += '\n';
  }
  return out;
}

}  // namespace pasr_sim
