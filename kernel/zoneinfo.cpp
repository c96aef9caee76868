#include "kernel/statistics.h"
#include "kernel/text_scan.h"
#include "state/logging.h"
#include "state/manager_state.h"

#include <pasrutils.h>

#include <array>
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
// The text is read in one pass that stops only where a word that matters at
// that point may start (see text_scan.h): before the first zone line only
// "Normal" and "Movable", in a zone whose lines are kept out only " zone ",
// elsewhere " zone " and the counters' keys.

namespace {

using text_scan::Bytes;
using text_scan::Marks;
using text_scan::splat;

// The words looked for. The counters' keys come first, in the order they
// rank: of the keys one line contains, the first selects the field.
enum Word : uint8_t {
  kNrFreePages,
  kNrFilePages,
  kNrKernelMiscReclaimable,
  kNrSlabReclaimable,
  kMin,
  kLow,
  kHigh,
  kProtection,
  kNumKeys,
  kZoneHeader = kNumKeys,
  kNormal,
  kMovable,
  kNumWords,
};

struct WordSpec {
  constexpr WordSpec(const char* t, uint64_t zone_stats::*f, size_t a)
      : text(t), length(text_scan::length_of(t)), field(f), anchor(a) {}
  const char* text;
  size_t length;
  uint64_t zone_stats::*field;  // for a counter's key
  size_t anchor;                // offset of the anchor in the text
};

// In the order of Word.
constexpr WordSpec kWords[kNumWords] = {
    {"nr_free_pages", &zone_stats::nr_free_pages, 3},
    {"nr_file_pages", &zone_stats::nr_file_pages, 3},
    {"nr_kernel_misc_reclaimable", &zone_stats::nr_kernel_misc_reclaimable, 23},
    {"nr_slab_reclaimable", &zone_stats::nr_slab_reclaimable, 6},
    {"min ", &zone_stats::min, 2},
    {"low ", &zone_stats::low, 2},
    {"high ", &zone_stats::high, 3},
    {"protection", &zone_stats::protection, 7},
    {" zone ", nullptr, 0},
    {"Normal", nullptr, 0},
    {"Movable", nullptr, 0},
};

// Anchors, chosen as rare in the kernel's text. Before the first zone line:
// 'N' and 'M'. In a zone whose lines are stored: 'f' and 'b' alone; "n ",
// "w " and "h " (the ends of "min ", "low ", "high "); " z"; "io". In a zone
// whose lines are kept out: " z".
constexpr bool is_seek_anchor(char c0, char) { return c0 == 'N' || c0 == 'M'; }
constexpr bool is_header_anchor(char c0, char c1) { return c0 == ' ' && c1 == 'z'; }
constexpr bool is_key_anchor(char c0, char c1) {
  return c0 == 'f' || c0 == 'b' || (c1 == ' ' && (c0 == 'n' || c0 == 'w' || c0 == 'h')) ||
         is_header_anchor(c0, c1) || (c0 == 'i' && c1 == 'o');
}

inline Marks mark_seek(Bytes v0, Bytes) { return (v0 == splat('N')) | (v0 == splat('M')); }
inline Marks mark_header(Bytes v0, Bytes v1) { return (v0 == splat(' ')) & (v1 == splat('z')); }
inline Marks mark_keys(Bytes v0, Bytes v1) {
  const Marks single = (v0 == splat('f')) | (v0 == splat('b'));
  const Marks before_blank =
      (v1 == splat(' ')) & ((v0 == splat('n')) | (v0 == splat('w')) | (v0 == splat('h')));
  const Marks pairs = mark_header(v0, v1) | ((v0 == splat('i')) & (v1 == splat('o')));
  return single | before_blank | pairs;
}

constexpr bool anchored(const WordSpec& w, bool (*is_anchor)(char, char)) {
  if (w.anchor >= w.length) return false;
  return is_anchor(w.text[w.anchor], w.anchor + 1 < w.length ? w.text[w.anchor + 1] : '\0');
}

constexpr bool every_word_anchored() {
  for (size_t k = 0; k < kNumKeys; ++k) {
    if (!anchored(kWords[k], is_key_anchor)) return false;
  }
  return anchored(kWords[kZoneHeader], is_header_anchor) && anchored(kWords[kNormal], is_seek_anchor) &&
         anchored(kWords[kMovable], is_seek_anchor);
}
static_assert(every_word_anchored(), "a zoneinfo word the anchor scan cannot find");

// For each anchor byte, the words that hold it at their anchor: at most two.
struct Candidates {
  uint8_t count = 0;
  uint8_t words[2] = {};
};

constexpr std::array<Candidates, 256> candidates_of(size_t first, size_t last) {
  std::array<Candidates, 256> table = {};
  for (size_t k = first; k < last; ++k) {
    Candidates& c = table[static_cast<unsigned char>(kWords[k].text[kWords[k].anchor])];
    c.words[c.count++] = static_cast<uint8_t>(k);
  }
  return table;
}

constexpr std::array<Candidates, 256> kKeyCandidates = candidates_of(0, kNumKeys + 1);  // keys and header

// A counter's key counts only as a whole name: newer kernels print counters
// that extend one (nr_free_pages_blocks after nr_free_pages), and taking those
// would overwrite the counter with another one's value. Keys that end with a
// blank end themselves.
constexpr bool needs_name_end(size_t k) {
  return k < kNumKeys && text_scan::is_name_char(kWords[k].text[kWords[k].length - 1]);
}

bool contains(const char* begin, const char* end, const WordSpec& w) {
  return memmem(begin, static_cast<size_t>(end - begin), w.text, w.length) != nullptr;
}

// The word k at anchor, within the text [begin, end): its start, or null.
const char* word_at(const char* anchor, size_t k, const char* begin, const char* end) {
  const WordSpec& w = kWords[k];
  if (static_cast<size_t>(anchor - begin) < w.anchor) return nullptr;
  const char* at = anchor - w.anchor;
  if (static_cast<size_t>(end - at) < w.length || !text_scan::same_bytes(at, w.text, w.length)) {
    return nullptr;
  }
  if (needs_name_end(k) && at + w.length < end && text_scan::is_name_char(at[w.length])) return nullptr;
  return at;
}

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

  // First pass: the first line that names Normal (looked for first) or
  // Movable chooses the target; the line after it is dropped.
  zone_stats* target = nullptr;
  const char* from = end;
  text_scan::for_each_anchor(begin, end, mark_seek, [&](const char* anchor) {
    const size_t k = anchor[0] == 'N' ? kNormal : kMovable;
    const char* at = word_at(anchor, k, begin, end);
    if (at == nullptr) return false;
    lines.reach(at);
    target = contains(lines.begin(), lines.end(), kWords[kNormal]) ? &zones->normal : &zones->movable;
    from = lines.end_of_next_line();
    return true;
  });
  if (target == nullptr) return 0;

  // Second pass, from the line after the dropped one. A header chooses the
  // target from its own line and ends that line; keyed lines are stored when
  // the scan has left them, and the best key of the line decides.
  unsigned line_key = kNumKeys;
  auto store_line = [&] {
    if (line_key < kNumKeys && target != nullptr) {
      target->*kWords[line_key].field =
          parse_num_from_text(lines.begin(), static_cast<size_t>(lines.end() - lines.begin()));
    }
    line_key = kNumKeys;
  };
  while (from < end) {
    const char* resume = nullptr;
    auto on_anchor = [&](const char* anchor) {
      const Candidates& c = kKeyCandidates[static_cast<unsigned char>(anchor[0])];
      for (size_t i = 0; i < c.count; ++i) {
        const size_t k = c.words[i];
        const char* at = word_at(anchor, k, begin, end);
        if (at == nullptr) continue;
        if (lines.has_line() && at >= lines.end()) store_line();
        lines.reach(at);
        if (k == kZoneHeader) {
          line_key = kNumKeys;  // no value is taken from a header
          const bool movable = contains(lines.begin(), lines.end(), kWords[kMovable]);
          const bool normal = contains(lines.begin(), lines.end(), kWords[kNormal]);
          target = movable ? &zones->movable : normal ? &zones->normal : nullptr;
          resume = lines.end();
          return true;
        }
        if (k < line_key) line_key = static_cast<unsigned>(k);
      }
      return false;
    };
    if (target != nullptr) {
      text_scan::for_each_anchor(from, end, mark_keys, on_anchor);
    } else {
      text_scan::for_each_anchor(from, end, mark_header, on_anchor);
    }
    if (resume == nullptr) break;
    from = resume;
  }
  store_line();
  return 0;
}

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
