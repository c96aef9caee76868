#pragma once
// libpasrutils: small file helpers for sysfs and procfs texts.

#include <stddef.h>
#include <stdint.h>

#include <string>

// A file that reread_file reads whole, again and again. The second field
// belongs to the library from the first call on (it keeps the open
// descriptor there); start it at -1.
struct reread_data {
  const char* const filename;
  int fd;
};

// Reads at most len - 1 bytes of path into buf, in one read from offset 0,
// and NUL-terminates the text. Returns the number of bytes read, or a
// negative errno on failure; a file that cannot be read at a position (a
// FIFO in the place of a kernel file) fails without waiting.
int sysfs_read(const char* path, char* buf, size_t len);

// Writes len bytes of text to path in one write(2). A write that a signal
// interrupts is not retried: the result is then negative. Returns the number
// of bytes written, or a negative value on failure.
int sysfs_write(const char* path, const char* text, size_t len);

// The whole current text of the record's file, NUL-terminated, in a writable
// buffer that the library owns and reuses at the next call for the same
// record; null on failure. The file is opened once and re-read from offset 0.
// Only a regular file is read, and only a text shorter than 4 MiB: anything
// else is a failure. Allocates nothing once the buffer has grown to the text.
char* reread_file(struct reread_data* data);

// The first decimal number in text (digits only; 0 when there is none; a
// number too large for 64 bits reads as the largest value).
uint64_t parse_num_from_string(std::string text);
// The same for the length bytes at text, which need not end with a NUL;
// it allocates nothing.
uint64_t parse_num_from_text(const char* text, size_t length);
