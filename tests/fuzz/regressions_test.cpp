#include "tests/fixtures/tree_test.h"

TEST(FuzzRegressions, Placeholder) {}
