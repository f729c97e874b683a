// Extended-length Windows names.
#include "text/windows_name.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(ExtendedLengthName, DrivesAndSharesGetTheirPrefix) {
  struct Case {
    const char* label;
    std::u16string full;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"drive", u"C:\\music\\GAME.DAT", u"\\\\?\\C:\\music\\GAME.DAT"},
      {"lower-case drive", u"z:\\tmp\\x", u"\\\\?\\z:\\tmp\\x"},
      {"drive root", u"D:\\", u"\\\\?\\D:\\"},
      {"share", u"\\\\server\\share\\dir\\GAME.DAT",
       u"\\\\?\\UNC\\server\\share\\dir\\GAME.DAT"},
      {"already extended", u"\\\\?\\C:\\GAME.DAT", u"\\\\?\\C:\\GAME.DAT"},
      {"already extended share", u"\\\\?\\UNC\\s\\h\\x",
       u"\\\\?\\UNC\\s\\h\\x"},
      {"device", u"\\\\.\\pipe\\tunes", u"\\\\.\\pipe\\tunes"},
      {"not a full name", u"GAME.DAT", u"GAME.DAT"},
      {"drive-relative", u"C:GAME.DAT", u"C:GAME.DAT"},
      {"empty", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extended_length_name(c.full), c.expected) << c.label;
  }
}

}  // namespace
