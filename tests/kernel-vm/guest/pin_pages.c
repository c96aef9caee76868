// pin-pages MB FIRST LAST REPORT: touches MB of anonymous memory, finds the
// memory block between FIRST and LAST that holds the most of its pages,
// and takes a reference on up to 256 of them by vmsplice-ing them into a
// pipe that is never read. The rest of the memory is given back. A page
// with such a reference cannot be migrated (mlock would not do: mlocked
// pages still migrate), so taking its block offline retries until a
// signal ends the write. Publishes REPORT: "pinned N pages in memoryB",
// then sleeps until killed.
#define _GNU_SOURCE
#include "page_blocks.h"

#include <string.h>
#include <sys/mman.h>
#include <sys/uio.h>

#define MAX_PINNED 256

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: pin-pages MB FIRST LAST REPORT\n");
    return 2;
  }
  const size_t pages = strtoull(argv[1], NULL, 10) * 256;
  const long long first = strtoll(argv[2], NULL, 10), last = strtoll(argv[3], NULL, 10);
  const uint64_t block_bytes = memory_block_bytes();
  const int pagemap = open_pagemap();
  char* mem = mmap(NULL, pages * PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    perror("mmap");
    return 1;
  }
  for (size_t p = 0; p < pages; ++p) memset(mem + p * PAGE_BYTES, (int)(p | 1), PAGE_BYTES);

  static size_t in_block[4096];
  long long best = -1;
  for (size_t p = 0; p < pages; ++p) {
    long long b = page_block(pagemap, mem + p * PAGE_BYTES, block_bytes);
    if (b < first || b > last || b - first >= 4096) continue;
    if (++in_block[b - first] > (best < 0 ? 0 : in_block[best - first])) best = b;
  }
  if (best < 0) {
    fprintf(stderr, "pin-pages: no page in memory%lld..memory%lld\n", first, last);
    return 1;
  }

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0 || fcntl(pipe_fds[1], F_SETPIPE_SZ, MAX_PINNED * PAGE_BYTES) < 0) {
    perror("pipe");
    return 1;
  }
  size_t pinned = 0;
  for (size_t p = 0; p < pages; ++p) {
    char* page = mem + p * PAGE_BYTES;
    if (pinned < MAX_PINNED && page_block(pagemap, page, block_bytes) == best) {
      struct iovec iov = {page, PAGE_BYTES};
      if (vmsplice(pipe_fds[1], &iov, 1, SPLICE_F_NONBLOCK) != (ssize_t)PAGE_BYTES) {
        perror("vmsplice");
        return 1;
      }
      ++pinned;
    } else {
      madvise(page, PAGE_BYTES, MADV_DONTNEED);
    }
  }
  char text[128];
  snprintf(text, sizeof text, "pinned %zu pages in memory%lld\n", pinned, best);
  publish(argv[4], text);
  for (;;) pause();
}
