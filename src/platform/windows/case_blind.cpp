// Names on Windows: a file's identity (volume and file index) is the same
// by whichever case of its name it is reached, so the identity check
// alone holds there.
#include "platform/file.h"

bool file_is_input_by_case(const char*, const char*) { return false; }
