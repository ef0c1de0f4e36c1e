#include <gtest/gtest.h>

#include "dos/cp866.h"

TEST(Placeholder, CompilesLiteral) { EXPECT_EQ(dos::cp866("Ё").view(), "\xf0"); }
