#pragma once
/* A native handle: a small block of file descriptors followed by ints, as
 * passed between processes. C-compatible. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct native_handle {
  int version; /* sizeof(native_handle_t), checked before use */
  int numFds;
  int numInts;
  /* numFds descriptors, then numInts ints. A zero-length trailing array,
   * marked as an extension so that -Wpedantic builds accept it in C and C++. */
  __extension__ int data[0];
} native_handle_t;

/* Allocates a handle; its descriptor slots start at -1, its ints at 0.
 * NULL for negative or too large counts, or when out of memory. */
native_handle_t* native_handle_create(int numFds, int numInts);

/* Closes every descriptor in h (the handle stays allocated). 0 on success,
 * -EINVAL for a bad handle, or the negated errno of the first failed close. */
int native_handle_close(const native_handle_t* h);

/* Frees h without closing its descriptors. 0, or -EINVAL for a bad handle;
 * NULL is accepted and ignored. */
int native_handle_delete(native_handle_t* h);

/* A new handle with dup()ed descriptors (close-on-exec; unset slots, -1,
 * stay -1) and the same ints.
 * NULL when h is bad or a dup fails (nothing is leaked then). */
native_handle_t* native_handle_clone(const native_handle_t* h);

#ifdef __cplusplus
}
#endif
