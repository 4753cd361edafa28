/*
 * Pins AIRCRAFT_TABLE_SIZE at 20, so changing that value fails this test until the literal is
 * updated too.
 */
#include <gtest/gtest.h>
#include "table/aircraft_table.h"
TEST(Smoke, links) { EXPECT_EQ(AIRCRAFT_TABLE_SIZE, 20); }
