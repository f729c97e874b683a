// Throughput of each scanning loop on a buffer in memory: run by hand (or
// by bench/run.sh), never by the tests.
//
//   kernel_bench [MiB]      (default 1024)
//
// Prints GB/s (10^9 bytes a second, best of a few passes) of find_tags
// through every loop this CPU can run, over three buffers of that size:
// random bytes with a tag every 64 KiB or so (a disk image), a flood of
// headers (one every 14 bytes) and a flood of header and track tags. The
// hits are taken 4096 at a time in windows of 16 MiB, as a scanner would.
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scan/find_tags.h"

namespace {

const size_t kWindow = 16u << 20;
const size_t kRoom = 4096;
const int kPasses = 3;

uint64_t next_random(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void fill_dump(std::vector<unsigned char>* buffer) {
  uint64_t state = 1;
  unsigned char* p = buffer->data();
  const size_t size = buffer->size();
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = next_random(&state);
    memcpy(p + i, &v, 8);
  }
  static const char* const kTags[] = {"MThd", "MTrk", "\xFF\x2F"};
  for (size_t at = 1000; at + 4 <= size;
       at += 32768 + next_random(&state) % 65536) {
    const char* tag = kTags[next_random(&state) % 3];
    memcpy(p + at, tag, 4);  // FF 2F and its NUL
  }
}

void fill_flood(std::vector<unsigned char>* buffer, const unsigned char* unit,
                size_t unit_size) {
  for (size_t i = 0; i < buffer->size(); ++i) {
    (*buffer)[i] = unit[i % unit_size];
  }
}

// Returns the best GB/s of `isa` over the buffer; *hits_out is the count.
double measure(ScanIsa isa, const std::vector<unsigned char>& buffer,
               uint64_t* hits_out) {
  std::vector<TagHit> hits(kRoom);
  double best = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    uint64_t total = 0;
    auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < buffer.size(); at += kWindow) {
      size_t length =
          buffer.size() - at < kWindow ? buffer.size() - at : kWindow;
      size_t from = 0;
      while (from < length) {
        size_t stopped_at = 0;
        size_t n = find_tags_using(isa, buffer.data() + at, from, length,
                                   length, hits.data(), kRoom, &stopped_at);
        total += n;
        from = stopped_at;
      }
    }
    std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    double rate = static_cast<double>(buffer.size()) / took.count() / 1e9;
    if (rate > best) best = rate;
    *hits_out = total;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = 1024;
  if (argc == 2) mib = strtoull(argv[1], nullptr, 10);
  if (argc > 2 || mib == 0) {
    fprintf(stderr, "usage: kernel_bench [MiB]\n");
    return 2;
  }
  std::vector<unsigned char> buffer(mib << 20);
  static const unsigned char kHeader[] = {'M', 'T', 'h', 'd', 0, 0, 0,
                                          6,   0,   1,   0,   1, 0, 0x60};
  static const unsigned char kHeaderTrack[] = {
      'M', 'T', 'h',  'd', 0,   0,   0,   6, 0, 1, 0,
      1,   0,   0x60, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  printf("find_tags over %zu MiB in memory, GB/s (best of %d), chosen: %s\n",
         mib, kPasses, scan_isa_name(scan_isa_chosen()));
  printf("%-10s %12s %12s %12s\n", "loop", "dump", "hdr flood", "trk flood");
  double rates[kScanIsaCount][3] = {};
  uint64_t counts[3] = {};
  for (int input = 0; input < 3; ++input) {
    if (input == 0) fill_dump(&buffer);
    if (input == 1) fill_flood(&buffer, kHeader, sizeof kHeader);
    if (input == 2) fill_flood(&buffer, kHeaderTrack, sizeof kHeaderTrack);
    for (int k = 0; k < kScanIsaCount; ++k) {
      ScanIsa isa = static_cast<ScanIsa>(k);
      if (scan_isa_available(isa)) {
        rates[k][input] = measure(isa, buffer, &counts[input]);
      }
    }
  }
  for (int k = 0; k < kScanIsaCount; ++k) {
    ScanIsa isa = static_cast<ScanIsa>(k);
    if (!scan_isa_available(isa)) continue;
    printf("%-10s %12.2f %12.2f %12.2f\n", scan_isa_name(isa), rates[k][0],
           rates[k][1], rates[k][2]);
  }
  printf("hits: dump %" PRIu64 ", hdr flood %" PRIu64 ", trk flood %" PRIu64
         "\n",
         counts[0], counts[1], counts[2]);
  return 0;
}
