// native_handle_t: allocation, closing and cloning.

#include <cutils/native_handle.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// A bound that keeps the allocation size far from overflow; real handles
// carry a few descriptors and ints.
constexpr int kMaxCount = 1024;

bool is_valid(const native_handle_t* h) {
  return h != nullptr && h->version == static_cast<int>(sizeof(native_handle_t)) &&
         h->numFds >= 0 && h->numFds <= kMaxCount && h->numInts >= 0 && h->numInts <= kMaxCount;
}

}  // namespace

extern "C" native_handle_t* native_handle_create(int numFds, int numInts) {
  if (numFds < 0 || numInts < 0 || numFds > kMaxCount || numInts > kMaxCount) return nullptr;
  const size_t bytes =
      sizeof(native_handle_t) + sizeof(int) * static_cast<size_t>(numFds + numInts);
  auto* h = static_cast<native_handle_t*>(malloc(bytes));
  if (h == nullptr) return nullptr;
  h->version = static_cast<int>(sizeof(native_handle_t));
  h->numFds = numFds;
  h->numInts = numInts;
  for (int i = 0; i < numFds; ++i) h->data[i] = -1;
  for (int i = numFds; i < numFds + numInts; ++i) h->data[i] = 0;
  return h;
}

extern "C" int native_handle_close(const native_handle_t* h) {
  if (!is_valid(h)) return -EINVAL;
  int result = 0;
  for (int i = 0; i < h->numFds; ++i) {
    if (h->data[i] < 0) continue;
    if (close(h->data[i]) != 0 && result == 0) result = -errno;
  }
  return result;
}

extern "C" int native_handle_delete(native_handle_t* h) {
  if (h == nullptr) return 0;
  if (!is_valid(h)) return -EINVAL;
  free(h);
  return 0;
}

extern "C" native_handle_t* native_handle_clone(const native_handle_t* h) {
  if (!is_valid(h)) return nullptr;
  native_handle_t* copy = native_handle_create(h->numFds, h->numInts);
  if (copy == nullptr) return nullptr;
  for (int i = 0; i < h->numFds; ++i) {
    if (h->data[i] < 0) continue;  // an unset slot stays unset
    copy->data[i] = fcntl(h->data[i], F_DUPFD_CLOEXEC, 0);
    if (copy->data[i] < 0) {
      native_handle_close(copy);
      native_handle_delete(copy);
      return nullptr;
    }
  }
  for (int i = h->numFds; i < h->numFds + h->numInts; ++i) copy->data[i] = h->data[i];
  return copy;
}
