// linkary: the catalogue program. It takes no arguments but --version and --help; it works on
// LINKARY.VRX and CATEGORIES.VRX in the current folder.
#include "start_up.h"

int main(int argc, char **argv) { return linkary::start_linkary(argc, argv); }
