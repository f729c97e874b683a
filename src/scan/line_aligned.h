// Placement of the loops that floods of tags spend their time in.
#ifndef SMFCARVE_SCAN_LINE_ALIGNED_H_
#define SMFCARVE_SCAN_LINE_ALIGNED_H_

/// Starts a function on a cache line: where the linker puts these loops
/// otherwise moves a scan's speed from one build to the next.
#if defined(__GNUC__)
#define SMFCARVE_LINE_ALIGNED __attribute__((aligned(64)))
#else
#define SMFCARVE_LINE_ALIGNED
#endif

#endif  // SMFCARVE_SCAN_LINE_ALIGNED_H_
