#include "output/output_sink.h"

#include <gtest/gtest.h>

TEST(OutputSinkBasics, HexAndDecimalFormatting) {
    OutputSink sink;
    sink.putHex(0x1F, 2);
    sink.putHex(0x1F, 0);
    sink.putHex(0x1F, -3);
    sink.putDecimal(0);
    sink.putChar(' ');
    sink.putDecimal(4294967295u);
    EXPECT_EQ(std::string(sink.pendingBytes(), sink.pendingLength()), "1f0 4294967295");
}
