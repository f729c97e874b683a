// Bytes kept for the document's end: past the bound they go to the
// temporary file and come back in order, whatever the reader takes.
#include "report/deferred_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes bytes in units of 7, leaving the rest for the next piece.
size_t take_sevens(void* context, const unsigned char* bytes, size_t length) {
  std::string* got = static_cast<std::string*>(context);
  const size_t used = length - length % 7;
  got->append(reinterpret_cast<const char*>(bytes), used);
  return used;
}

TEST(DeferredText, SpilledAndHeldComeBackInOrder) {
  DeferredText deferred;
  deferred_text_start(&deferred);
  std::string kept;
  for (int i = 0; kept.size() < 3 * kDeferredHeld; ++i) {
    const std::string piece = "record" + std::to_string(i % 10);  // 7 bytes
    deferred.held += piece;
    kept += piece;
    deferred_text_maybe_spill(&deferred);
  }
  ASSERT_LT(deferred.held.size(), kept.size());  // some went to the file
  std::string got;
  EXPECT_TRUE(deferred_text_drain(&deferred, take_sevens, &got));
  EXPECT_EQ(got, kept);
}

TEST(DeferredText, BytesLeftUnusedAreAFailure) {
  DeferredText deferred;
  deferred_text_start(&deferred);
  deferred.held = "12345678";  // one byte past a unit of 7
  std::string got;
  EXPECT_FALSE(deferred_text_drain(&deferred, take_sevens, &got));
  EXPECT_EQ(got, "1234567");
}

}  // namespace
