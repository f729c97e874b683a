#include "scan/find_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Test names and messages show the instruction set by name.
void PrintTo(ScanIsa isa, std::ostream* out) { *out << scan_isa_name(isa); }

namespace {

typedef std::vector<unsigned char> Bytes;

// The plain reading of find_tags' contract.
std::vector<TagHit> naive_tags(const unsigned char* bytes, size_t begin,
                               size_t end, size_t length) {
  std::vector<TagHit> hits;
  for (size_t i = begin; i < end; ++i) {
    const unsigned char* p = bytes + i;
    size_t left = length - i;
    TagKind kind;
    if (left >= 4 && memcmp(p, "MThd", 4) == 0) {
      kind = TagKind::Header;
    } else if (left >= 4 && memcmp(p, "MTrk", 4) == 0) {
      kind = TagKind::Track;
    } else if (left >= 3 && memcmp(p, "\xFF\x2F\x00", 3) == 0) {
      kind = TagKind::EndOfTrack;
    } else {
      continue;
    }
    TagHit hit = {static_cast<uint32_t>(i), 0, kind, 0};
    if (left >= 12) {
      const unsigned format = p[8] * 256u + p[9];
      hit.format = static_cast<unsigned char>(format < 255 ? format : 255);
      hit.tracks = static_cast<uint16_t>(p[10] * 256u + p[11]);
    }
    hits.push_back(hit);
  }
  return hits;
}

std::string describe(const TagHit& hit) {
  static const char* const kNames[] = {"MThd", "MTrk", "FF2F00"};
  std::ostringstream out;
  out << kNames[static_cast<int>(hit.kind)] << "@" << hit.offset;
  if (hit.format != 0 || hit.tracks != 0) {
    out << "(" << unsigned{hit.format} << "," << hit.tracks << ")";
  }
  return out.str();
}

bool same_hit(const TagHit& a, const TagHit& b) {
  return a.offset == b.offset && a.kind == b.kind && a.format == b.format &&
         a.tracks == b.tracks;
}

// Collects every hit in [begin, end) through `isa`'s loop, `capacity` at a
// time, resuming from stopped_at, and holds each call to the contract: the
// hits written are the next ones of the plain reading, and a call stops
// short only with its room full, at the first hit it could not write.
// `all` is naive_tags over [0, length). Returns "" when all holds, else
// what went wrong.
std::string check_scan(ScanIsa isa, const unsigned char* bytes, size_t begin,
                       size_t end, size_t length, size_t capacity,
                       const std::vector<TagHit>& all) {
  auto where = [&] {
    std::ostringstream out;
    out << scan_isa_name(isa) << " begin " << begin << " end " << end
        << " length " << length << " capacity " << capacity << ": ";
    return out.str();
  };
  auto at_or_after = [&](size_t offset) {
    size_t k = 0;
    while (k < all.size() && all[k].offset < offset) ++k;
    return k;
  };
  const size_t first = at_or_after(begin);
  const size_t last = at_or_after(end);
  std::vector<TagHit> room(capacity);  // exactly `capacity`, for ASan
  size_t next = first;
  size_t from = begin;
  for (;;) {
    size_t stopped_at = ~size_t{0};
    size_t n = find_tags_using(isa, bytes, from, end, length, room.data(),
                               capacity, &stopped_at);
    if (n > capacity) return where() + "more hits than room";
    for (size_t k = 0; k < n; ++k, ++next) {
      if (next >= last) {
        return where() + "extra hit " + describe(room[k]);
      }
      if (!same_hit(room[k], all[next])) {
        return where() + "hit " + describe(room[k]) + " where " +
               describe(all[next]) + " belongs";
      }
    }
    if (stopped_at == end) break;
    if (n != capacity) {
      return where() + "stopped with room left at " +
             std::to_string(stopped_at);
    }
    if (next >= last || stopped_at != all[next].offset) {
      return where() + "stopped at " + std::to_string(stopped_at) +
             ", not at the first hit not written";
    }
    from = stopped_at;
  }
  if (next != last) {
    return where() + "missed " + describe(all[next]);
  }
  return "";
}

// check_scan over bytes[0, length) with the plain reading made here.
std::string check_scan(ScanIsa isa, const unsigned char* bytes, size_t begin,
                       size_t end, size_t length, size_t capacity) {
  return check_scan(isa, bytes, begin, end, length, capacity,
                    naive_tags(bytes, 0, length, length));
}

// Random bytes made mostly of whole tags and their beginnings, so that
// every kind of near miss falls at every offset.
Bytes dense_fragments(std::mt19937* rng, size_t size) {
  static const char* const kPieces[] = {
      "M",    "MT",   "MTh",  "MThd",     "MTr",         "MTrk",
      "MTrd", "MThk", "\xFF", "\xFF\x2F", "\xFF\x2F\x00"};
  const int piece_count = sizeof kPieces / sizeof kPieces[0];
  Bytes out;
  while (out.size() < size) {
    int pick = static_cast<int>((*rng)() % (piece_count + 3));
    if (pick >= piece_count) {
      out.push_back(static_cast<unsigned char>((*rng)()));
    } else if (pick == piece_count - 1) {
      out.insert(out.end(), {0xFF, 0x2F, 0x00});  // holds a NUL
    } else {
      out.insert(out.end(), kPieces[pick],
                 kPieces[pick] + strlen(kPieces[pick]));
    }
  }
  out.resize(size);
  return out;
}

// Why the loop for `isa` cannot run here, for a test that skips it.
std::string why_loop_is_missing(ScanIsa isa) {
  const std::string name = scan_isa_name(isa);
#if defined(__x86_64__) || defined(__i386__)
  if (isa == ScanIsa::Neon) return "the neon loop is built for aarch64 only";
  return "this processor has no " + name +
         ", or SMFCARVE_MAX_ISA leaves its loop out of the build";
#elif defined(__aarch64__)
  if (isa != ScanIsa::Neon)
    return "the " + name + " loop is built for x86 only";
  return "SMFCARVE_MAX_ISA leaves the neon loop out of the build";
#else
  return "the " + name + " loop is not built for this architecture";
#endif
}

class ScanKernels : public ::testing::TestWithParam<ScanIsa> {
 protected:
  void SetUp() override {
    if (!scan_isa_available(GetParam())) {
      GTEST_SKIP() << why_loop_is_missing(GetParam());
    }
  }
};

// Every begin and end near the start, the block edges and the end, for
// every length up to a few blocks: each copy of the input is exactly
// `length` bytes long so that a read past it is caught under ASan.
TEST_P(ScanKernels, MatchPlainLoopForEveryBoundary) {
  std::mt19937 rng(7);
  const Bytes input = dense_fragments(&rng, 200);
  for (size_t length = 0; length <= input.size(); ++length) {
    std::vector<unsigned char> copy(input.begin(), input.begin() + length);
    const std::vector<TagHit> all = naive_tags(copy.data(), 0, length, length);
    std::vector<size_t> ends;
    for (size_t back = 0; back <= 68 && back <= length; ++back) {
      ends.push_back(length - back);
    }
    for (size_t begin = 0; begin <= length; ++begin) {
      // Starts near the front and the end, a few in between.
      if (begin > 66 && begin + 5 < length && begin % 13 != 0) continue;
      for (size_t end : ends) {
        if (end < begin) continue;
        ASSERT_EQ("", check_scan(GetParam(), copy.data(), begin, end, length,
                                 64, all));
      }
      for (size_t end = begin; end <= length && end < begin + 5; ++end) {
        ASSERT_EQ("", check_scan(GetParam(), copy.data(), begin, end, length,
                                 64, all));
      }
    }
  }
}

// Each tag alone at every offset of a clean input, whole, cut by `length`
// one byte short, and with `end` just at and just past its start.
TEST_P(ScanKernels, FindEachTagAtEveryOffset) {
  static const Bytes kTags[] = {
      {'M', 'T', 'h', 'd'}, {'M', 'T', 'r', 'k'}, {0xFF, 0x2F, 0x00}};
  const size_t size = 3 * 64 + 7;
  for (const Bytes& tag : kTags) {
    for (size_t at = 0; at + tag.size() <= size; ++at) {
      Bytes input(size, 'T');
      std::copy(tag.begin(), tag.end(), input.begin() + at);
      const size_t whole = at + tag.size();
      for (size_t length : {size, whole, whole - 1}) {
        Bytes copy(input.begin(), input.begin() + length);
        for (size_t end : {length, at, at + 1}) {
          if (end > length) continue;
          ASSERT_EQ("", check_scan(GetParam(), copy.data(), 0, end, length, 4));
        }
      }
    }
  }
}

// The input at every alignment of its first byte.
TEST_P(ScanKernels, MatchPlainLoopAtEveryAlignment) {
  std::mt19937 rng(11);
  const Bytes input = dense_fragments(&rng, 1000);
  for (size_t shift = 0; shift < 64; ++shift) {
    Bytes copy(shift + input.size());
    std::copy(input.begin(), input.end(), copy.begin() + shift);
    ASSERT_EQ("", check_scan(GetParam(), copy.data() + shift, 0, input.size(),
                             input.size(), 1000));
  }
}

// Long inputs of several densities, taken a few hits at a time: the
// resumption from stopped_at must lose and repeat nothing.
TEST_P(ScanKernels, ResumeAfterRunningOutOfRoom) {
  std::mt19937 rng(13);
  for (size_t sparse_every : {0, 50, 5000}) {
    Bytes input = dense_fragments(&rng, 300000);
    if (sparse_every != 0) {
      // Mostly random bytes, like a disk image, with a fragment now and then.
      for (size_t i = 0; i < input.size(); ++i) {
        if (rng() % sparse_every != 0)
          input[i] = static_cast<unsigned char>(rng());
      }
    }
    for (size_t capacity : {1, 2, 3, 5, 64, 65, 1000, 1000000}) {
      ASSERT_EQ("", check_scan(GetParam(), input.data(), 0, input.size(),
                               input.size(), capacity));
      ASSERT_EQ("", check_scan(GetParam(), input.data(), 17, input.size() - 70,
                               input.size() - 2, capacity));
    }
  }
}

// A flood of one tag fills the room every call.
TEST_P(ScanKernels, TakeFloodsInPieces) {
  for (const char* unit : {"MThd", "MTrk", "\xFF\x2F", "MThdMTrk"}) {
    Bytes input;
    while (input.size() < 10000) {
      input.insert(input.end(), unit, unit + strlen(unit));
      if (unit[0] == '\xFF') input.push_back(0x00);
    }
    for (size_t capacity : {1, 7, 100}) {
      ASSERT_EQ("", check_scan(GetParam(), input.data(), 0, input.size(),
                               input.size(), capacity));
    }
  }
}

// The densest floods with the room running out at every place of a block
// after the loop has stopped writing whole blocks unchecked: with less
// than a block's worth of room, each hit is checked.
TEST_P(ScanKernels, StopAtEveryHitOfABlockWhenRoomRunsLow) {
  for (const char* unit : {"\xFF\x2F", "MTrk\xFF\x2F", "MThdMTrk"}) {
    Bytes input;
    while (input.size() < 4000) {
      input.insert(input.end(), unit, unit + strlen(unit));
      if (unit[strlen(unit) - 1] == '\x2F') input.push_back(0x00);
    }
    for (size_t capacity = 60; capacity <= 64 + 2 * 22; ++capacity) {
      ASSERT_EQ("", check_scan(GetParam(), input.data(), 0, input.size(),
                               input.size(), capacity));
      ASSERT_EQ("", check_scan(GetParam(), input.data(), 5, input.size() - 9,
                               input.size() - 1, capacity));
    }
  }
}

std::string isa_test_name(const ::testing::TestParamInfo<ScanIsa>& info) {
  return scan_isa_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(EachIsa, ScanKernels,
                         ::testing::Values(ScanIsa::Scalar, ScanIsa::Sse2,
                                           ScanIsa::Avx2, ScanIsa::Avx512bw,
                                           ScanIsa::Avx512vbmi2, ScanIsa::Neon),
                         isa_test_name);

// find_tags uses the widest loop there is, and answers as it does.
TEST(ScanKernelDispatch, UsesTheWidestAvailableLoop) {
  ScanIsa chosen = scan_isa_chosen();
  ASSERT_TRUE(scan_isa_available(chosen));
  for (int k = static_cast<int>(chosen) + 1; k < kScanIsaCount; ++k) {
    EXPECT_FALSE(scan_isa_available(static_cast<ScanIsa>(k)))
        << scan_isa_name(static_cast<ScanIsa>(k));
  }
  std::mt19937 rng(17);
  const Bytes input = dense_fragments(&rng, 5000);
  std::vector<TagHit> hits(10000);
  size_t stopped_at = 0;
  size_t n = find_tags(input.data(), 0, input.size(), input.size(), hits.data(),
                       hits.size(), &stopped_at);
  EXPECT_EQ(input.size(), stopped_at);
  std::vector<TagHit> expected =
      naive_tags(input.data(), 0, input.size(), input.size());
  ASSERT_EQ(expected.size(), n);
  for (size_t k = 0; k < n; ++k) {
    EXPECT_TRUE(same_hit(expected[k], hits[k]))
        << describe(hits[k]) << " where " << describe(expected[k])
        << " belongs";
  }
}

}  // namespace
