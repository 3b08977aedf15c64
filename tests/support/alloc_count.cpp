/*
 * Counts calls to malloc, calloc and realloc between StartCountingAllocations and
 * StopCountingAllocations. Each wrapper bumps the counter while the flag is set and then forwards
 * to the C library's own entry point. In the sanitizer build the wrappers are left out, so the
 * count stays zero.
 */
#include "alloc_count.h"

#include <cstddef>

namespace {
bool sCounting = false;
int sAllocations = 0;
} // namespace

#ifndef BEAM_ASAN
// Wraps the C allocator, which the sanitizer runtime replaces with its own.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t size) {
  if (sCounting) ++sAllocations;
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  if (sCounting) ++sAllocations;
  return __libc_calloc(count, size);
}
void *realloc(void *old, size_t size) {
  // Every realloc call counts as one, whether it moves the block or not.
  if (sCounting) ++sAllocations;
  return __libc_realloc(old, size);
}
}
#endif

namespace beamtest {

void StartCountingAllocations() {
  // Resetting before the flag is set keeps the previous window's count out.
  sAllocations = 0;
  sCounting = true;
}

int StopCountingAllocations() {
  sCounting = false;
  return sAllocations;
}

} // namespace beamtest
