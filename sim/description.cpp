/*
 * Turns the JSON text of a simulated device into a DeviceDescription, or throws a DescriptionError
 * for the first problem found. load_description reads the file and hands its text to
 * parse_description, which goes over it twice: SyntaxCheck looks for what a parsed document would
 * no longer show, then parse_document walks the document and fills in the defaults. An
 * ObjectReader for the object at hand looks up members, remembers the names asked for and builds
 * the path for messages. The block size is read first, since the checks on blocks and on the
 * offline granule divide by it or compare with it.
 */
#include "sim/description.h"

#include "sim/byte_count.h"
#include "sim/text.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace pasr_sim {

namespace {

using nlohmann::json;

// Counted over the blocks that the runs expand to, not over the entries of "blocks".
constexpr uint64_t kMaxBlocks = 1u << 16;
constexpr uint64_t kMaxBlockIndex = 1u << 24;

std::string quoted(const std::string& text) { return quote(text); }

// A member's name as the messages show it: "blocks[3].zone".
std::string member_path(const std::string& path, const std::string& key) {
  return path.empty() ? escaped(key) : path + "." + escaped(key);
}

// Shortens only whole mebibytes: 134217728 gives "128M", while 1572864 (1.5M) stays "1572864", and
// 0 stays "0".
std::string byte_text(uint64_t bytes) {
  if (bytes != 0 && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + "M";
  return std::to_string(bytes);
}

// Reads the members of one JSON object and refuses members it was not asked for.
class ObjectReader {
 public:
  // Keeps a reference to the object, so the document must outlive the reader. The error uses
  // path_, because path has been moved from by then.
  ObjectReader(const json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) throw DescriptionError(path_, "expected an object");
  }

  std::string field(const std::string& key) const { return member_path(path_, key); }

  // Notes the key as known even when it is absent. The pointer leads into the document and is null
  // for a missing member.
  const json* find(const std::string& key) {
    seen_.insert(key);
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  const json& require(const std::string& key) {
    const json* value = find(key);
    if (value == nullptr) throw DescriptionError(field(key), "missing");
    return *value;
  }

  std::optional<uint64_t> number(const std::string& key) {
    const json* value = find(key);
    if (value == nullptr) return std::nullopt;
    // The parser stores -1 as signed and 1.0 as a float, so both are refused here. A whole number
    // past 64 bits, such as 18446744073709551616, becomes a float too and is refused the same way
    // rather than wrapped.
    if (!value->is_number_unsigned()) {
      throw DescriptionError(field(key), "expected a non-negative whole number");
    }
    return value->get<uint64_t>();
  }

  // A byte count: a number, or a text with a K, M or G suffix ("128M").
  std::optional<uint64_t> bytes(const std::string& key) {
    const json* value = find(key);
    if (value == nullptr) return std::nullopt;
    const std::string expected = "expected a byte count (a number, or a text like \"128M\")";
    uint64_t result = 0;
    if (value->is_number_unsigned()) {
      result = value->get<uint64_t>();
    } else if (value->is_string()) {
      const std::optional<uint64_t> parsed = parse_byte_count(value->get<std::string>());
      if (!parsed) throw DescriptionError(field(key), expected);
      result = *parsed;
    } else {
      throw DescriptionError(field(key), expected);
    }
    // Zero passes, being a multiple of the page size; a caller that can't use zero has to refuse
    // it itself, as parse_mem_offline does.
    if (result % kPageSize != 0) {
      throw DescriptionError(field(key), "must be a multiple of the 4096-byte page");
    }
    return result;
  }

  std::optional<bool> boolean(const std::string& key) {
    const json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) throw DescriptionError(field(key), "expected true or false");
    return value->get<bool>();
  }

  std::optional<std::string> text(const std::string& key) {
    const json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) throw DescriptionError(field(key), "expected a text");
    return value->get<std::string>();
  }

  // Call when every known member has been read.
  void refuse_unknown() const {
    // Compares with the names find() has collected so far, so a member that is read after this
    // call would be reported as unknown.
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      if (seen_.count(it.key()) == 0) throw DescriptionError(field(it.key()), "unknown field");
    }
  }

 private:
  const json& object_;
  std::string path_;
  std::set<std::string> seen_;
};

// Goes by the members present instead of asking for known names, so a name without a fault kind is
// refused in the loop and refuse_unknown isn't needed. Building the reader first also refuses a
// value that isn't an object before the loop calls key() on its members.
BlockFaults parse_block_faults(const json& value, const std::string& path) {
  ObjectReader reader(value, path);
  BlockFaults faults;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string field = reader.field(it.key());
    const std::optional<FaultKind> kind = fault_kind_from_name(it.key());
    if (!kind) throw DescriptionError(field, "unknown fault kind");
    switch (fault_value(*kind)) {
      case FaultValue::kNone: {
        // The key comes from the object itself, so the optional is filled whenever the reader
        // returns; a value of the wrong type has thrown by then. The same holds for the text and
        // number cases below.
        const std::optional<bool> on = reader.boolean(it.key());
        // "refuse_write": false is accepted and leaves the fault off, the same as leaving the
        // member out.
        if (*on) set_fault(faults, *kind, "", 0);
        break;
      }
      case FaultValue::kText:
        set_fault(faults, *kind, *reader.text(it.key()), 0);
        break;
      case FaultValue::kMillis: {
        const uint64_t ms = *reader.number(it.key());
        // Compared in 64 bits, before the cast to 32 bits could cut off high bits and make a huge
        // delay look small.
        if (ms > kMaxFaultDelayMs) throw DescriptionError(field, "at most 60000 ms");
        set_fault(faults, *kind, "", static_cast<uint32_t>(ms));
        break;
      }
    }
  }
  return faults;
}

void check_contents(const BlockContents& c, bool online, Zone zone, uint64_t block_size,
                    const ObjectReader& reader) {
  if (!online) {
    if (c.reserved != 0 || c.allocated != 0) {
      throw DescriptionError(reader.field(c.allocated != 0 ? "allocated" : "reserved"),
                             "an offline block holds no memory");
    }
    return;
  }
  // Testing allocated first keeps the subtraction from wrapping, and no sum is formed that could
  // overflow. In a 128M block with 100M allocated, 28M are left, so 40M reserved is refused.
  if (c.allocated > block_size || c.reserved > block_size - c.allocated) {
    throw DescriptionError(reader.field("allocated"),
                           "allocated and reserved bytes exceed the " + byte_text(block_size) +
                               " block");
  }
  const uint64_t parts = c.file + c.slab_reclaimable + c.kernel_misc_reclaimable + c.unmovable;
  if (parts > c.allocated) {
    throw DescriptionError(reader.field("allocated"),
                           "smaller than its file, slab_reclaimable, kernel_misc_reclaimable "
                           "and unmovable bytes together");
  }
  if (zone == Zone::kMovable && c.pinned()) {
    // Names the first non-zero part in this order. pinned() has found at least one of the four
    // non-zero, so when the first three are zero it must be unmovable.
    const char* key = c.reserved != 0                   ? "reserved"
                      : c.slab_reclaimable != 0         ? "slab_reclaimable"
                      : c.kernel_misc_reclaimable != 0 ? "kernel_misc_reclaimable"
                                                        : "unmovable";
    throw DescriptionError(reader.field(key), "a Movable block holds only movable memory");
  }
}

// One entry of "blocks": a block, or a run of "count" alike blocks.
void parse_block_entry(const json& value, const std::string& path, uint64_t block_size,
                       std::vector<BlockDescription>& out) {
  ObjectReader reader(value, path);
  const std::optional<uint64_t> index = reader.number("index");
  if (!index) throw DescriptionError(reader.field("index"), "missing");
  const uint64_t count = reader.number("count").value_or(1);
  if (count == 0) throw DescriptionError(reader.field("count"), "must be at least 1");
  // The index is tested first so that the subtraction can't wrap. Index 16777215 with count 1 just
  // fits; with count 2 it is refused, because 2 > 1. From here on index + count is at most
  // 16777216 and can't overflow.
  if (*index >= kMaxBlockIndex || count > kMaxBlockIndex - *index) {
    throw DescriptionError(reader.field("index"), "block numbers must stay below 16777216");
  }
  // Checked before the blocks are made: a count near the block-number limit
  // would take seconds and gigabytes only to be refused.
  if (count > kMaxBlocks - std::min(kMaxBlocks, out.size())) {
    throw DescriptionError(path, "more than 65536 blocks");
  }
  // Every byte of every block must have a 64-bit address.
  if (*index + count > UINT64_MAX / block_size) {
    throw DescriptionError(reader.field("index"),
                           "block " + std::to_string(*index + count - 1) + " of " +
                               byte_text(block_size) + " ends past the 64-bit address space");
  }

  BlockDescription block;
  const std::string state = reader.text("state").value_or("online");
  if (state != "online" && state != "offline") {
    throw DescriptionError(reader.field("state"), "expected \"online\" or \"offline\"");
  }
  block.online = state == "online";
  // Read before the state is looked at, so that an offline block with a zone gets the message
  // below and not "unknown field".
  const std::optional<std::string> zone = reader.text("zone");
  if (block.online) {
    if (!zone) throw DescriptionError(reader.field("zone"), "missing");
    const std::optional<Zone> parsed = block_zone_from_name(*zone);
    if (!parsed) throw DescriptionError(reader.field("zone"), "unknown zone " + quoted(*zone));
    block.zone = *parsed;
  } else if (zone) {
    throw DescriptionError(reader.field("zone"), "an offline block is in no zone");
  }

  BlockContents& c = block.contents;
  c.reserved = reader.bytes("reserved").value_or(0);
  c.allocated = reader.bytes("allocated").value_or(0);
  c.file = reader.bytes("file").value_or(0);
  c.slab_reclaimable = reader.bytes("slab_reclaimable").value_or(0);
  c.kernel_misc_reclaimable = reader.bytes("kernel_misc_reclaimable").value_or(0);
  c.unmovable = reader.bytes("unmovable").value_or(0);
  // Takes the reader along only to name the offending member by its full path.
  check_contents(c, block.online, block.zone, block_size, reader);

  if (const json* faults = reader.find("faults")) {
    block.faults = parse_block_faults(*faults, reader.field("faults"));
  }
  reader.refuse_unknown();

  // The byte counts and faults apply to each block of the run and aren't shared out: count 4 with
  // allocated "64M" makes four blocks of 64M, 256M together.
  for (uint64_t i = 0; i < count; ++i) {
    block.index = *index + i;
    out.push_back(block);
  }
}

std::vector<BlockDescription> parse_blocks(const json& value, uint64_t block_size) {
  if (!value.is_array()) throw DescriptionError("blocks", "expected an array");
  if (value.empty()) throw DescriptionError("blocks", "a device has at least one block");
  std::vector<BlockDescription> blocks;
  std::set<uint64_t> seen;
  for (size_t i = 0; i < value.size(); ++i) {
    const std::string path = "blocks[" + std::to_string(i) + "]";
    // The blocks from here on belong to this entry, so a clash is reported against the later of
    // two entries. After a run of blocks 0 to 3, a second entry with index 3 fails as
    // "blocks[1].index: block 3 is given twice".
    const size_t first = blocks.size();
    parse_block_entry(value[i], path, block_size, blocks);
    for (size_t b = first; b < blocks.size(); ++b) {
      if (!seen.insert(blocks[b].index).second) {
        throw DescriptionError(path + ".index",
                               "block " + std::to_string(blocks[b].index) + " is given twice");
      }
    }
  }
  // Entries may come in any order; sorting gives the ascending index that DeviceDescription
  // states. It comes after the checks, whose paths use the positions in the document.
  std::sort(blocks.begin(), blocks.end(),
            [](const BlockDescription& a, const BlockDescription& b) { return a.index < b.index; });
  return blocks;
}

MemOfflineConfig parse_mem_offline(const json& value, uint64_t block_size) {
  ObjectReader reader(value, "mem_offline");
  MemOfflineConfig config;
  const std::optional<uint64_t> granule = reader.bytes("offline_granule");
  if (!granule) throw DescriptionError(reader.field("offline_granule"), "missing");
  // Zero needs its own test, since 0 % block_size is 0. The divisor isn't zero: parse_document has
  // checked block_size before it calls this. With 128M blocks a granule of 512M passes, while 64M
  // is refused.
  if (*granule == 0 || *granule % block_size != 0) {
    throw DescriptionError(reader.field("offline_granule"),
                           "must be a multiple of block_size_bytes (" + byte_text(block_size) +
                               ")");
  }
  config.offline_granule = *granule;
  config.allocated_bytes = reader.boolean("allocated_bytes").value_or(true);
  // Stays unset when absent, which is kept apart from a given 0.
  if (const std::optional<uint64_t> differing = reader.number("differing_seg_sizes")) {
    if (*differing > 1) throw DescriptionError(reader.field("differing_seg_sizes"), "expected 0 or 1");
    config.differing_seg_sizes = static_cast<unsigned>(*differing);
  }
  if (const json* seg_info = reader.find("seg_info")) {
    if (!seg_info->is_array()) throw DescriptionError(reader.field("seg_info"), "expected an array");
    // Built on the side and stored only once the array is read, so an empty array gives an empty
    // list, while an absent member leaves seg_info unset.
    std::vector<SegmentInfo> segments;
    for (size_t i = 0; i < seg_info->size(); ++i) {
      ObjectReader segment((*seg_info)[i], reader.field("seg_info[" + std::to_string(i) + "]"));
      SegmentInfo info;
      const std::optional<uint64_t> start = segment.number("memblk_start");
      if (!start) throw DescriptionError(segment.field("memblk_start"), "missing");
      const std::optional<uint64_t> count = segment.number("num_memblks");
      if (!count) throw DescriptionError(segment.field("num_memblks"), "missing");
      if (*count == 0) throw DescriptionError(segment.field("num_memblks"), "must be at least 1");
      segment.refuse_unknown();
      info.memblk_start = *start;
      info.num_memblks = *count;
      segments.push_back(info);
    }
    config.seg_info = std::move(segments);
  }
  reader.refuse_unknown();
  return config;
}

DeviceDescription parse_document(const json& document) {
  ObjectReader reader(document, "");
  DeviceDescription description;
  DeviceConfig& config = description.config;

  const std::optional<uint64_t> block_size = reader.bytes("block_size_bytes");
  if (!block_size) throw DescriptionError("block_size_bytes", "missing");
  // A power of two has a single bit set, so clearing its lowest set bit leaves 0. For 96M, 96M &
  // (96M - 1) leaves 64M and the size is refused.
  if (*block_size < (1u << 20) || (*block_size & (*block_size - 1)) != 0) {
    throw DescriptionError("block_size_bytes", "must be a power of two of at least 1M");
  }
  config.block_size = *block_size;

  if (const json* mem_offline = reader.find("mem_offline")) {
    config.mem_offline = parse_mem_offline(*mem_offline, config.block_size);
  }
  config.hotplug_allocated_bytes = reader.boolean("hotplug_allocated_bytes").value_or(false);
  config.psi_triggers = reader.boolean("psi_triggers").value_or(true);

  const std::string policy = reader.text("online_policy").value_or("default");
  if (policy == "default") {
    config.online_policy = OnlinePolicy::kDefault;
  } else if (policy == "movable_node") {
    config.online_policy = OnlinePolicy::kMovableNode;
  } else {
    throw DescriptionError("online_policy",
                           "expected \"default\" or \"movable_node\", not " + quoted(policy));
  }

  const uint64_t cpus = reader.number("cpus").value_or(8);
  if (cpus == 0 || cpus > 256) throw DescriptionError("cpus", "expected 1 to 256");
  config.cpus = static_cast<unsigned>(cpus);
  // Left unset when absent, with no default filled in here, unlike the scale factor below.
  config.min_free_kbytes = reader.number("min_free_kbytes");
  const uint64_t scale = reader.number("watermark_scale_factor").value_or(10);
  if (scale == 0 || scale > 3000) throw DescriptionError("watermark_scale_factor", "expected 1 to 3000");
  config.watermark_scale_factor = static_cast<unsigned>(scale);

  if (const json* cma = reader.find("cma")) {
    ObjectReader cma_reader(*cma, "cma");
    config.cma_total = cma_reader.bytes("total").value_or(0);
    config.cma_free = cma_reader.bytes("free").value_or(0);
    cma_reader.refuse_unknown();
    // Both default to 0, so "free" given without "total" is refused unless it is 0.
    if (config.cma_free > config.cma_total) throw DescriptionError("cma.free", "exceeds cma.total");
  }

  description.blocks = parse_blocks(reader.require("blocks"), config.block_size);

  if (const json* faults = reader.find("faults")) {
    ObjectReader fault_reader(*faults, "faults");
    description.meminfo_unreadable = fault_reader.boolean("meminfo_unreadable").value_or(false);
    description.zoneinfo_unreadable = fault_reader.boolean("zoneinfo_unreadable").value_or(false);
    fault_reader.refuse_unknown();
  }
  // Has to stay after the last read of a top-level member; a new one must be read above this line.
  reader.refuse_unknown();
  return description;
}

// Reads the text once for what the document would hide: a member given
// twice (the document keeps the last) and a number past a double's range
// (the parser gives no position for it). Both name the member; other
// syntax errors give the byte.
class SyntaxCheck : public nlohmann::json_sax<json> {
 public:
  // The scalar events ignore the value itself and only move the position on; returning true lets
  // the parser continue.
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    // path() is worked out before the push, while the enclosing frame is still the last one, and
    // so gives the place of the new object itself.
    frames_.push_back(Frame{true, path(), {}, {}, 0});
    return true;
  }
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    // Set before the insert, so that path() names the repeated member in the error.
    frame.key = name;
    if (!frame.keys.insert(name).second) {
      error_ = DescriptionError(path(), "given twice");
      return false;
    }
    return true;
  }
  bool end_object() override { return end(); }
  bool start_array(std::size_t) override {
    frames_.push_back(Frame{false, path(), {}, {}, 0});
    return true;
  }
  bool end_array() override { return end(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    // 406 is the library's id for a number out of range, such as 1e999. The frames still point at
    // the member being read, so its path can stand in for the byte position.
    if (e.id == 406) {
      error_ = DescriptionError(path(), "number out of range");
    } else {
      error_ = DescriptionError("", "not valid JSON (at byte " + std::to_string(position) + ")");
    }
    return false;
  }

  const std::optional<DescriptionError>& error() const { return error_; }

 private:
  // An object uses key and keys, an array uses index; the other members stay at their empty start
  // values.
  struct Frame {
    bool object;
    std::string path;  // of the object or array itself
    std::string key;   // the member being read
    std::set<std::string> keys;
    size_t index;      // the element being read
  };

  // The member or element being read.
  std::string path() const {
    if (frames_.empty()) return "";
    const Frame& frame = frames_.back();
    if (frame.object) return member_path(frame.path, frame.key);
    return frame.path + "[" + std::to_string(frame.index) + "]";
  }
  // Called after a finished value. In an array it steps to the next element; in an object nothing
  // is needed, since the next key() replaces the name.
  bool value() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }
  bool end() {
    // Popping first makes value() count the closed container as one element of its parent. In
    // "blocks", the end of the first object moves the index from 0 to 1.
    frames_.pop_back();
    return value();
  }

  // The open objects and arrays, innermost last; empty outside the top-level value.
  std::vector<Frame> frames_;
  std::optional<DescriptionError> error_;
};

void check_syntax(const std::string& json_text) {
  SyntaxCheck check;
  // The handlers return false right after storing an error, which ends the parse, so the error
  // thrown is the first one met.
  if (!json::sax_parse(json_text, &check) && check.error()) throw *check.error();
}

}  // namespace

// The check has to come first, because the parsed document keeps just one of two equal names. The
// document is a temporary that lives until parse_document returns, which is long enough for the
// readers' references; the result holds its own copies.
DeviceDescription parse_description(const std::string& json_text) {
  check_syntax(json_text);
  return parse_document(json::parse(json_text));
}

DeviceDescription load_description(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DescriptionError("", "cannot read: " + errno_text(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved because close() may change errno before the message is built. A directory ends up
      // here as well: it can be opened read-only, but read() fails on it.
      const int error = errno;
      close(fd);
      throw DescriptionError("", "cannot read: " + errno_text(error));
    }
    if (n == 0) break;
    // read() may return less than was asked for, so pieces are added until it returns 0 at the end
    // of the file.
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return parse_description(text);
}

}  // namespace pasr_sim
