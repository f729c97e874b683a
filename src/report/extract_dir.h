// The directory --extract writes into: made if missing, refused unless
// empty, and entered for each input's files in turn (DIR itself for one
// input, DIR/input-K for the K-th of several).
#ifndef SMFCARVE_REPORT_EXTRACT_DIR_H_
#define SMFCARVE_REPORT_EXTRACT_DIR_H_

#include <cstddef>
#include <string>

struct ExtractDir {
  std::string given;     // as the user gave it, for the records
  std::string absolute;  // once entered, for entering the inputs' folders
  size_t inputs;         // how many inputs share it
};

/// Makes `dir->given` with its parents where missing, requires it to hold
/// nothing and enters it. Returns false with the message to tell, having
/// written nothing into it.
bool extract_dir_prepare(ExtractDir* dir, std::string* message);

/// Enters the folder of the input at `index` (from 0), making it when
/// there are several inputs; sets `*records_folder` to that folder as the
/// records name it. Returns false with the message to tell.
bool extract_dir_enter_input(const ExtractDir& dir, size_t index,
                             std::string* records_folder, std::string* message);

#endif  // SMFCARVE_REPORT_EXTRACT_DIR_H_
