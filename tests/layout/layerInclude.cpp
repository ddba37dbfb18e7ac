// Compiled by the layer tests only: includes the header the test names with
// the include roots of the layer the test names.
#include KV_LAYER_TEST_HEADER
