// touch-anon MB REPORT: maps MB of anonymous memory, writes a pattern into
// every page and publishes REPORT: "pages N blocks B:COUNT ...", where the
// pages lie. On SIGUSR1 it checks the pattern of every page and publishes
// REPORT again, with "verified" or "corrupt PAGE" in front. It runs until
// killed.
#define _GNU_SOURCE
#include "page_blocks.h"

#include <signal.h>
#include <string.h>
#include <sys/mman.h>

static volatile sig_atomic_t check_requested;
static void on_usr1(int sig) {
  (void)sig;
  check_requested = 1;
}

static uint64_t pattern(size_t page, size_t word) { return 0x9e3779b97f4a7c15ULL * (page + 1) ^ word; }

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: touch-anon MB REPORT\n");
    return 2;
  }
  const size_t pages = strtoull(argv[1], NULL, 10) * 256;
  const uint64_t block_bytes = memory_block_bytes();
  const int pagemap = open_pagemap();
  uint64_t* mem = mmap(NULL, pages * PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    perror("mmap");
    return 1;
  }
  const size_t words = PAGE_BYTES / 8;
  for (size_t p = 0; p < pages; ++p)
    for (size_t w = 0; w < words; ++w) mem[p * words + w] = pattern(p, w);

  signal(SIGUSR1, on_usr1);
  const char* verdict = "";
  for (;;) {
    // One count per block, blocks found in the order the pages meet them.
    static long long block[4096], count[4096];
    size_t seen = 0;
    for (size_t p = 0; p < pages; ++p) {
      long long b = page_block(pagemap, mem + p * words, block_bytes);
      size_t i = 0;
      while (i < seen && block[i] != b) ++i;
      if (i == seen && seen < 4096) block[seen++] = b, count[i] = 0;
      if (i < seen) ++count[i];
    }
    static char text[65536];
    int n = snprintf(text, sizeof text, "%spages %zu blocks", verdict, pages);
    for (size_t i = 0; i < seen && n < (int)sizeof text - 64; ++i)
      n += snprintf(text + n, sizeof text - n, " %lld:%lld", block[i], count[i]);
    snprintf(text + n, sizeof text - n, "\n");
    publish(argv[2], text);

    while (!check_requested) pause();
    check_requested = 0;
    static char corrupt[64];
    verdict = "verified ";
    for (size_t p = 0; p < pages && verdict[0] == 'v'; ++p)
      for (size_t w = 0; w < words; ++w)
        if (mem[p * words + w] != pattern(p, w)) {
          snprintf(corrupt, sizeof corrupt, "corrupt %zu ", p);
          verdict = corrupt;
          break;
        }
  }
}
