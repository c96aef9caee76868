// Where the pages of a mapping lie, from /proc/self/pagemap (root only:
// others read zero page frame numbers).
#pragma once
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define PAGE_BYTES 4096UL

// The memory block of the page at addr, or -1 when it is not present.
static inline long long page_block(int pagemap_fd, const void* addr, uint64_t block_bytes) {
  uint64_t entry;
  off_t at = (off_t)((uintptr_t)addr / PAGE_BYTES * 8);
  if (pread(pagemap_fd, &entry, 8, at) != 8) return -1;
  if (!(entry & (1ULL << 63))) return -1;
  uint64_t pfn = entry & ((1ULL << 55) - 1);
  if (pfn == 0) return -1;
  return (long long)(pfn * PAGE_BYTES / block_bytes);
}

static inline uint64_t memory_block_bytes(void) {
  FILE* f = fopen("/sys/devices/system/memory/block_size_bytes", "r");
  unsigned long long bytes = 0;
  if (!f || fscanf(f, "%llx", &bytes) != 1) {
    perror("/sys/devices/system/memory/block_size_bytes");
    exit(1);
  }
  fclose(f);
  return bytes;
}

static inline int open_pagemap(void) {
  int fd = open("/proc/self/pagemap", O_RDONLY);
  if (fd < 0) {
    perror("/proc/self/pagemap");
    exit(1);
  }
  return fd;
}

// Writes text to path through a temporary file, so a reader sees all or nothing.
static inline void publish(const char* path, const char* text) {
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.new", path);
  FILE* f = fopen(tmp, "w");
  if (!f || fputs(text, f) < 0 || fclose(f) != 0 || rename(tmp, path) != 0) {
    perror(path);
    exit(1);
  }
}
