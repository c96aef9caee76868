// fill-mem-offline: serves the memory-offline driver's files from a stock
// kernel, for a guest that has no such driver.
//
//   fill-mem-offline DIR GRANULE_BYTES            create DIR, its offline_granule
//                                                 and one memoryN/ per block that
//                                                 is online in the Movable zone now
//   fill-mem-offline --refresh DIR                rewrite every memoryN/allocated_bytes
//
// allocated_bytes is the number of pages of the block's pfn range that are in
// use, times 4096, taken from the kernel's /proc/kpageflags and
// /proc/kpagecount at the moment of the refresh. A page counts as in use
// when it is mapped (kpagecount above 0) or carries a flag that only
// allocated pages have: on an LRU list, anonymous, slab, page table,
// compound, reserved (the boot-time memory map lies there), huge or
// offline. Free pages (buddy heads and the flagless pages behind them, and
// pages waiting on the per-CPU lists) do not count. An offline block
// reads 0.
//
// How far that matches a vendor's memory-offline driver: such a driver
// keeps its figure live from the page allocator's own accounting, so it
// counts every allocated page, flagless kernel allocations included, and
// changes between two reads. This one is a snapshot taken before each
// request, and it misses kernel pages that carry no flag at all. In the
// Movable zone, which holds only user memory, page cache and the
// boot-time reservations, the two agree; in other zones this would
// undercount, but no file is made for those blocks.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MEMORY_DIR "/sys/devices/system/memory"

enum {
  KPF_LRU = 5,
  KPF_SLAB = 7,
  KPF_BUDDY = 10,
  KPF_COMPOUND_HEAD = 15,
  KPF_COMPOUND_TAIL = 16,
  KPF_HUGE = 17,
  KPF_NOPAGE = 20,
  KPF_OFFLINE = 23,
  KPF_PGTABLE = 26,
  KPF_ANON = 12,
  KPF_RESERVED = 32,
};

static const uint64_t kInUseFlags = (1ULL << KPF_LRU) | (1ULL << KPF_SLAB) | (1ULL << KPF_ANON) |
                                    (1ULL << KPF_COMPOUND_HEAD) | (1ULL << KPF_COMPOUND_TAIL) |
                                    (1ULL << KPF_HUGE) | (1ULL << KPF_OFFLINE) |
                                    (1ULL << KPF_PGTABLE) | (1ULL << KPF_RESERVED);

static int read_text(const char* path, char* buf, size_t len) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buf, len - 1);
  close(fd);
  if (n < 0) return -1;
  buf[n] = '\0';
  return 0;
}

static int write_text(const char* dir, const char* name, const char* text) {
  char path[4096], tmp[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  snprintf(tmp, sizeof tmp, "%s/.%s.new", dir, name);
  FILE* f = fopen(tmp, "w");
  if (!f) return -1;
  fputs(text, f);
  if (fclose(f) != 0) return -1;
  return rename(tmp, path);
}

static uint64_t block_size(void) {
  char text[64];
  if (read_text(MEMORY_DIR "/block_size_bytes", text, sizeof text) != 0) {
    perror("fill-mem-offline: " MEMORY_DIR "/block_size_bytes");
    exit(1);
  }
  return strtoull(text, NULL, 16);
}

static int block_text(unsigned long long index, const char* file, char* buf, size_t len) {
  char path[256];
  snprintf(path, sizeof path, MEMORY_DIR "/memory%llu/%s", index, file);
  return read_text(path, buf, len);
}

// Bytes in use in the block, or -1 when the page files cannot be read.
static long long in_use_bytes(unsigned long long index, uint64_t block_bytes, int flags_fd, int count_fd) {
  char state[64];
  if (block_text(index, "state", state, sizeof state) != 0) return -1;
  if (strncmp(state, "offline", 7) == 0) return 0;
  const uint64_t pages = block_bytes / 4096;
  const uint64_t first = index * pages;
  const size_t chunk = 4096;
  uint64_t flags[4096], counts[4096];
  long long used = 0;
  for (uint64_t done = 0; done < pages; done += chunk) {
    size_t n = pages - done < chunk ? (size_t)(pages - done) : chunk;
    off_t at = (off_t)((first + done) * 8);
    if (pread(flags_fd, flags, n * 8, at) != (ssize_t)(n * 8)) return -1;
    if (pread(count_fd, counts, n * 8, at) != (ssize_t)(n * 8)) return -1;
    for (size_t i = 0; i < n; ++i) {
      if (flags[i] & (1ULL << KPF_NOPAGE)) continue;
      if (counts[i] > 0 || (flags[i] & kInUseFlags)) used += 4096;
    }
  }
  return used;
}

static int refresh(const char* dir) {
  const uint64_t block_bytes = block_size();
  int flags_fd = open("/proc/kpageflags", O_RDONLY);
  int count_fd = open("/proc/kpagecount", O_RDONLY);
  if (flags_fd < 0 || count_fd < 0) {
    perror("fill-mem-offline: /proc/kpageflags");
    return 1;
  }
  DIR* d = opendir(dir);
  if (!d) {
    perror(dir);
    return 1;
  }
  int status = 0;
  struct dirent* entry;
  while ((entry = readdir(d)) != NULL) {
    unsigned long long index;
    char tail;
    if (sscanf(entry->d_name, "memory%llu%c", &index, &tail) != 1) continue;
    long long used = in_use_bytes(index, block_bytes, flags_fd, count_fd);
    if (used < 0) {
      fprintf(stderr, "fill-mem-offline: memory%llu: cannot read its pages\n", index);
      status = 1;
      continue;
    }
    char sub[4096], text[32];
    snprintf(sub, sizeof sub, "%s/%s", dir, entry->d_name);
    snprintf(text, sizeof text, "%lld\n", used);
    if (write_text(sub, "allocated_bytes", text) != 0) {
      perror(sub);
      status = 1;
    }
  }
  closedir(d);
  close(flags_fd);
  close(count_fd);
  return status;
}

static int create(const char* dir, const char* granule) {
  if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
    perror(dir);
    return 1;
  }
  char text[64];
  snprintf(text, sizeof text, "%s\n", granule);
  if (write_text(dir, "offline_granule", text) != 0) {
    perror(dir);
    return 1;
  }
  DIR* d = opendir(MEMORY_DIR);
  if (!d) {
    perror(MEMORY_DIR);
    return 1;
  }
  int made = 0;
  struct dirent* entry;
  while ((entry = readdir(d)) != NULL) {
    unsigned long long index;
    char tail;
    if (sscanf(entry->d_name, "memory%llu%c", &index, &tail) != 1) continue;
    char state[64], zones[128];
    if (block_text(index, "state", state, sizeof state) != 0) continue;
    if (block_text(index, "valid_zones", zones, sizeof zones) != 0) continue;
    if (strncmp(state, "online", 6) != 0 || strncmp(zones, "Movable", 7) != 0) continue;
    char sub[4096];
    snprintf(sub, sizeof sub, "%s/%s", dir, entry->d_name);
    if (mkdir(sub, 0755) != 0 && errno != EEXIST) {
      perror(sub);
      closedir(d);
      return 1;
    }
    ++made;
  }
  closedir(d);
  if (made == 0) {
    fprintf(stderr, "fill-mem-offline: no online Movable block\n");
    return 1;
  }
  return refresh(dir);
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--refresh") == 0) return refresh(argv[2]);
  if (argc == 3 && argv[1][0] != '-') return create(argv[1], argv[2]);
  fprintf(stderr, "usage: fill-mem-offline DIR GRANULE_BYTES | --refresh DIR\n");
  return 2;
}
