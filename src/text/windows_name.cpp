// Extended-length Windows names.
#include "text/windows_name.h"

static bool starts_with(const std::u16string& text, const char16_t* prefix) {
  return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) ==
         0;
}

static bool is_letter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

std::u16string extended_length_name(const std::u16string& full) {
  if (starts_with(full, u"\\\\?\\") || starts_with(full, u"\\\\.\\")) {
    return full;
  }
  if (starts_with(full, u"\\\\")) return u"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && is_letter(full[0]) && full[1] == u':' &&
      full[2] == u'\\') {
    return u"\\\\?\\" + full;
  }
  return full;
}
