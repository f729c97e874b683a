// smfcarve: finds every complete Standard MIDI File inside any file and
// copies each one, byte for byte, into a numbered file of its own. (The
// Windows build starts in platform/windows/wmain.cpp instead, which takes
// the command line in UTF-16.)
#include "app/driver.h"

int main(int argc, char** argv) { return run_command_line(argc, argv); }
