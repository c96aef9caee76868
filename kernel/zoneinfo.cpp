#include "kernel/statistics.h"
#include "kernel/text_scan.h"
#include "state/logging.h"
#include "state/manager_state.h"

#include <pasrutils.h>

#include <cstring>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// /proc/zoneinfo, as far as it is read here:
//
//   Node 0, zone      DMA            <- a header: contains " zone "
//     pages free     3973
//           min      8
//           low      10
//           high     12
//           ...
//           protection: (0, 2991, 7902, 7902, 7902)
//         nr_free_pages 3973
//         nr_file_pages 0 ...
//   Node 0, zone   Normal
//     ...
//
// A first pass skips everything up to the first line that names Normal or
// Movable, which chooses the zone, and drops the line after it. From then on a
// header chooses the zone its lines go to, and keyed lines are stored in it.
// The lines of a zone that is neither Normal nor Movable (DMA32 after a
// Normal, Device after Movable) are kept out: storing them would overwrite
// the counters of the zone listed before.
//
// The text is read in one pass that stops only where a word below may start
// (see text_scan.h); a line is judged by all the words found in it.

namespace {

using text_scan::Bytes;
using text_scan::Marks;
using text_scan::splat;

// What a word found in a line tells about it. The counters' keys come first,
// in the order they rank: of the keys one line contains, the first selects
// the field.
enum Word : unsigned {
  kNrFreePages,
  kNrFilePages,
  kNrKernelMiscReclaimable,
  kNrSlabReclaimable,
  kMin,
  kLow,
  kHigh,
  kProtection,
  kNumKeys,
  kNormal = kNumKeys,
  kMovable,
  kZoneHeader,
};

struct WordSpec {
  constexpr WordSpec(const char* t, Word w, uint64_t zone_stats::*f, size_t a)
      : text(t), length(text_scan::length_of(t)), word(w), field(f), anchor(a) {}
  const char* text;
  size_t length;
  Word word;
  uint64_t zone_stats::*field;  // for a counter's key
  size_t anchor;                // offset of the anchor in the text
};

constexpr WordSpec kWords[] = {
    {"nr_free_pages", kNrFreePages, &zone_stats::nr_free_pages, 3},
    {"nr_file_pages", kNrFilePages, &zone_stats::nr_file_pages, 3},
    {"nr_kernel_misc_reclaimable", kNrKernelMiscReclaimable, &zone_stats::nr_kernel_misc_reclaimable, 23},
    {"nr_slab_reclaimable", kNrSlabReclaimable, &zone_stats::nr_slab_reclaimable, 6},
    {"min ", kMin, &zone_stats::min, 2},
    {"low ", kLow, &zone_stats::low, 2},
    {"high ", kHigh, &zone_stats::high, 3},
    {"protection", kProtection, &zone_stats::protection, 7},
    {"Normal", kNormal, nullptr, 0},
    {"Movable", kMovable, nullptr, 0},
    {" zone ", kZoneHeader, nullptr, 0},
};

// Anchors, chosen as rare in the kernel's text: 'N', 'M', 'f', 'b' alone;
// "n ", "w " and "h " (ends of "min ", "low ", "high "); " z"; "io".
constexpr bool is_anchor(char c0, char c1) {
  return c0 == 'N' || c0 == 'M' || c0 == 'f' || c0 == 'b' ||
         (c1 == ' ' && (c0 == 'n' || c0 == 'w' || c0 == 'h')) || (c0 == ' ' && c1 == 'z') ||
         (c0 == 'i' && c1 == 'o');
}

inline Marks mark_anchors(Bytes v0, Bytes v1) {
  const Marks single = (v0 == splat('N')) | (v0 == splat('M')) | (v0 == splat('f')) | (v0 == splat('b'));
  const Marks before_blank =
      (v1 == splat(' ')) & ((v0 == splat('n')) | (v0 == splat('w')) | (v0 == splat('h')));
  const Marks pairs = ((v0 == splat(' ')) & (v1 == splat('z'))) | ((v0 == splat('i')) & (v1 == splat('o')));
  return single | before_blank | pairs;
}

constexpr bool every_word_anchored() {
  for (const WordSpec& w : kWords) {
    const size_t n = w.length;
    if (w.anchor >= n) return false;
    const char next = w.anchor + 1 < n ? w.text[w.anchor + 1] : '\0';
    if (!is_anchor(w.text[w.anchor], next)) return false;
  }
  return true;
}
static_assert(every_word_anchored(), "a zoneinfo word the anchor scan cannot find");

// A counter's key counts only as a whole name: newer kernels print counters
// that extend one (nr_free_pages_blocks after nr_free_pages), and taking those
// would overwrite the counter with another one's value. Keys that end with a
// blank end themselves.
constexpr bool needs_name_end(const WordSpec& w) {
  return w.word < kNumKeys && text_scan::is_name_char(w.text[w.length - 1]);
}

// What one line holds.
struct LineWords {
  unsigned key = kNumKeys;  // best key found
  bool normal = false;
  bool movable = false;
  bool header = false;
};

}  // namespace

int32_t get_zoneinfo(zone* zones) {
  char* text = reread_file(&zoneinfo_file);
  if (text == nullptr) {
    ALOGE("failed to get zoneinfo");
    return -1;
  }
  const char* const begin = text;
  const char* const end = text + strlen(text);
  text_scan::Lines lines(begin, end);
  LineWords found;
  // Before the first zone line is found: nothing stored, no target. After
  // it, the next line is dropped: words before `resume` are not looked at.
  bool seeking = true;
  const char* resume = begin;
  zone_stats* target = nullptr;

  auto judge_line = [&] {
    if (seeking) {
      if (found.normal) {
        target = &zones->normal;
      } else if (found.movable) {
        target = &zones->movable;
      }
      if (target != nullptr) {
        seeking = false;
        resume = lines.end_of_next_line();
      }
    } else if (found.header) {
      target = found.movable ? &zones->movable : found.normal ? &zones->normal : nullptr;
    } else if (target != nullptr && found.key < kNumKeys) {
      target->*kWords[found.key].field =
          parse_num_from_text(lines.begin(), static_cast<size_t>(lines.end() - lines.begin()));
    }
    found = LineWords();
  };

  text_scan::for_each_anchor(begin, end, mark_anchors, [&](const char* anchor) {
    if (anchor < resume) return;
    for (const WordSpec& w : kWords) {
      if (w.text[w.anchor] != anchor[0]) continue;
      if (static_cast<size_t>(anchor - begin) < w.anchor) continue;
      const char* at = anchor - w.anchor;
      const size_t length = w.length;
      if (static_cast<size_t>(end - at) < length || memcmp(at, w.text, length) != 0) continue;
      if (needs_name_end(w) && at + length < end &&
          text_scan::is_name_char(at[length])) {
        continue;
      }
      if (lines.has_line() && at >= lines.end()) {
        judge_line();
        if (at < resume) return;
      }
      lines.reach(at);
      switch (w.word) {
        case kNormal: found.normal = true; break;
        case kMovable: found.movable = true; break;
        case kZoneHeader: found.header = true; break;
        default:
          if (w.word < found.key) found.key = w.word;
      }
    }
  });
  if (lines.has_line()) judge_line();
  return 0;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
