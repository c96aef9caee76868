/*
 * Renders the manager's segments as an aligned table or as JSON. Both renderers work from a copy
 * taken under the service lock and format it after the lock is released, so writing the text does
 * not hold up other users of the lock. States travel through the copy as words and single
 * characters, which the renderers count or translate back. A missing manager is carried as a flag
 * that each renderer answers in its own form.
 */
#include "tools/pasrctl/status_view.h"

#include "report/segment_report.h"
#include "service/service_lock.h"
#include "state/manager_state.h"

#include <nlohmann/json.hpp>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace pasrctl {

namespace {

namespace impl = vendor::xol::memory::pasrmanager::V1_0::implementation;

struct SegmentRow {
  uint64_t segment, first_block, blocks;
  std::string state;
  int32_t allocated_mb;       // -1 when a block could not be read
  std::string block_map;      // one character per block: o online, . offline, ? unknown
};

// While ready is false the sizes are 0 and rows is empty, which says nothing about the device, so
// test ready first.
struct Snapshot {
  bool ready = false;
  uint64_t memblock_mb = 0, segment_mb = 0, ram_mb = 0;
  std::vector<SegmentRow> rows;
};

const char* state_word(uint8_t state) {
  switch (state) {
    case impl::PASR_STATE_ONLINE: return "online";
    case impl::PASR_STATE_OFFLINE: return "offline";
    default: return "unknown";
  }
}

char block_char(uint8_t state) {
  switch (state) {
    case impl::PASR_STATE_ONLINE: return 'o';
    case impl::PASR_STATE_OFFLINE: return '.';
    default: return '?';
  }
}

Snapshot snapshot() {
  Snapshot snap;
  // Held until return, because the manager, its segments and their block states are read in place;
  // the rows hold copies, so nothing in the result points back into the manager.
  std::lock_guard<std::mutex> guard(impl::service_lock());
  const impl::pasr_manager* m = impl::g_pasr_manager;
  if (m == nullptr) return snap;
  snap.ready = true;
  snap.memblock_mb = m->memblock_size;
  snap.segment_mb = m->ddr_segment_size;
  snap.ram_mb = m->ram_size;
  for (uint64_t k = 0; k < m->num_ddr_segments; ++k) {
    const impl::pasr_ddr_segment& s = m->ddr_segments[k];
    uint64_t failed_block = 0;
    // Which block failed is not kept: a row only shows that its figure is missing, through the
    // negative value.
    SegmentRow row{s.segment_idx, s.start_idx, s.num_memblks, state_word(s.state),
                   impl::segment_figure(s, &failed_block), ""};
    for (uint16_t b = 0; b < s.num_memblks; ++b) row.block_map += block_char(s.memblocks_state[b]);
    snap.rows.push_back(row);
  }
  return snap;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The whole text however long: a row holds one character per block.
std::string format(const char* fmt, ...) {
  // Formats twice: the first pass only measures, the second writes. The first uses up args, hence
  // the copy made beforehand. A 70-character row needs a buffer of 71, as vsnprintf also writes a
  // closing NUL, and is then cut back to 70. An empty or failed format gives an empty string.
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), fmt, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace

std::string status_table() {
  const Snapshot snap = snapshot();
  if (!snap.ready) return "No PASR manager: start-up failed (see the log).\n";
  // These widths must match the row format below or the columns drift apart. The block map comes
  // last because its length varies with the segment.
  std::string out = format("%7s %11s %6s %-8s %9s  %s\n", "SEGMENT", "FIRST BLOCK", "BLOCKS", "STATE",
                           "ALLOCATED", "BLOCK MAP");
  uint64_t online = 0, offline = 0;
  for (const SegmentRow& row : snap.rows) {
    const std::string allocated =
        row.allocated_mb < 0 ? std::string("?") : std::to_string(row.allocated_mb) + " MB";
    out += format("%7llu %11llu %6llu %-8s %9s  %s\n", static_cast<unsigned long long>(row.segment),
                  static_cast<unsigned long long>(row.first_block), static_cast<unsigned long long>(row.blocks),
                  row.state.c_str(), allocated.c_str(), row.block_map.c_str());
    // Each comparison adds 1 or 0. A segment in an unknown state enters neither count, so the two
    // can add up to less than the number of rows.
    online += row.state == "online";
    offline += row.state == "offline";
  }
  out += "\n";
  out += format("Memory block size:  %8llu MB\n", static_cast<unsigned long long>(snap.memblock_mb));
  out += format("DDR segment size:   %8llu MB\n", static_cast<unsigned long long>(snap.segment_mb));
  // The size is the count times the segment size, not a sum over blocks: 3 online segments of 512
  // MB give 1536 MB.
  out += format("Segments online:    %8llu (%llu MB)\n", static_cast<unsigned long long>(online),
                static_cast<unsigned long long>(online * snap.segment_mb));
  out += format("Segments offline:   %8llu (%llu MB)\n", static_cast<unsigned long long>(offline),
                static_cast<unsigned long long>(offline * snap.segment_mb));
  return out;
}

std::string status_json() {
  const Snapshot snap = snapshot();
  nlohmann::json doc;
  doc["ready"] = snap.ready;
  // Without a manager the document holds ready alone, so a reader must check it before looking for
  // the other keys.
  if (snap.ready) {
    doc["memblock_size_mb"] = snap.memblock_mb;
    doc["ddr_segment_size_mb"] = snap.segment_mb;
    doc["ram_size_mb"] = snap.ram_mb;
    nlohmann::json segments = nlohmann::json::array();
    for (const SegmentRow& row : snap.rows) {
      nlohmann::json blocks = nlohmann::json::array();
      // Turns the map back into words in block order: "o.?" becomes online, offline, unknown.
      for (char c : row.block_map) blocks.push_back(c == 'o' ? "online" : c == '.' ? "offline" : "unknown");
      // allocated_mb keeps its -1 for an unreadable block here, where the table prints a question
      // mark.
      segments.push_back({{"segment", row.segment},
                          {"first_block", row.first_block},
                          {"blocks", row.blocks},
                          {"state", row.state},
                          {"allocated_mb", row.allocated_mb},
                          {"block_states", blocks}});
    }
    doc["segments"] = segments;
  }
  return doc.dump() + "\n";
}

}  // namespace pasrctl
