// A model of what a terminal shows, for tests of what the tool writes to
// one.
#ifndef SMFCARVE_TESTS_SUPPORT_TERMINAL_SCREEN_H_
#define SMFCARVE_TESTS_SUPPORT_TERMINAL_SCREEN_H_

#include <cstddef>
#include <string>
#include <vector>

// A screen of unlimited height `columns` wide: printable bytes are
// written at the cursor, wrapping after the last column as terminals do;
// '\r' moves the cursor to the start of its row, '\n' down one row, and
// ESC [ K erases to the end of the row. Any other byte is recorded as a
// fault.
struct Screen {
  size_t columns;
  std::vector<std::string> rows{std::string()};
  size_t row = 0, column = 0;
  std::vector<std::string> faults;

  void down() {
    if (++row == rows.size()) rows.emplace_back();
  }

  void feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\r') {
        column = 0;
      } else if (c == '\n') {
        down();
      } else if (c == '\x1b' && bytes.compare(i, 3, "\x1b[K") == 0) {
        if (rows[row].size() > column) rows[row].resize(column);
        i += 2;
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        faults.push_back("control byte " + std::to_string(c) + " at " +
                         std::to_string(i));
      } else {
        if (column == columns) {
          down();
          column = 0;
        }
        std::string& line = rows[row];
        if (line.size() <= column) line.resize(column + 1, ' ');
        line[column++] = c;
      }
    }
  }

  // The rows without trailing blanks, and without empty rows at the end.
  std::vector<std::string> text() const {
    std::vector<std::string> lines;
    for (std::string line : rows) {
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
};

// Returns `lines` as a screen `columns` wide shows them.
inline std::vector<std::string> wrapped(const std::vector<std::string>& lines,
                                        size_t columns) {
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    size_t at = 0;
    do {
      rows.push_back(line.substr(at, columns));
      at += columns;
    } while (at < line.size());
  }
  return rows;
}

#endif  // SMFCARVE_TESTS_SUPPORT_TERMINAL_SCREEN_H_
