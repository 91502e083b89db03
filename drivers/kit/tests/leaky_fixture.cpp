// A library that exports one symbol too many: the export check must refuse it.
extern "C" {
__attribute__((visibility("default"))) int LEAK_DRVREG = 1;
__attribute__((visibility("default"))) int LEAK(void) { return 0; }
__attribute__((visibility("default"))) int leaked_helper(void) { return 2; }
}
