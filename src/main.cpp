// smfcarve: finds every complete Standard MIDI File inside any file and
// copies each one, byte for byte, into a numbered file of its own.
#include "driver.h"

int main(int argc, char** argv) { return run_command_line(argc, argv); }
