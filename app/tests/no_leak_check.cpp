// Fatal paths end the process with exit() while runtime threads are suspended on their own stacks;
// the leak checker's tracer cannot walk those stacks and crashes, so the program tests run without
// it. The address and undefined-behaviour checks stay on. (Read by the sanitizer runtime at start;
// without the sanitizers nothing calls it.)
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
