// Test support: counts calls into the C allocator (operator new ends there
// too). Only binaries that compile alloc_count.cpp count; the sanitizer
// build owns the allocator itself, so there nothing is counted.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BEAM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BEAM_ASAN 1
#endif

namespace beamtest {

#ifdef BEAM_ASAN
inline constexpr bool kCountsAllocations = false;
#else
inline constexpr bool kCountsAllocations = true;
#endif

// Counts from zero until the stop, which gives the count.
void StartCountingAllocations();
int StopCountingAllocations();

} // namespace beamtest
