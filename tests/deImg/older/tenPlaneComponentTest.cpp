// The component framework's ten-plane build on the families' shared rings:
// plane names and the plane limit, the ring's block (n x w x 4 + 8 bytes,
// lines 8-aligned past its start), the ten input slots, and lines pulled
// through a two-stage graph.
#include "older/tenPlaneComponent.h"

#include "support/kvlAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace older_tests {
namespace {

using namespace kv::img::older;

// Writes line number x 100 + plane into every sample of each of its planes,
// plus input 0's plane 9 at the same line when it has an input.
class PlaneStage : public CTenPlaneComponent {
public:
    PlaneStage(int32_t kernel, int32_t planes, int32_t width = 100)
        : CComponent("planes", kernel, width, 50, 4, planes) {}
    kv::img::older::Status Process(int32_t first, int32_t last) override {
        for (int32_t y = first; y <= last; ++y) {
            int32_t from = 0;
            if (input(0) != nullptr) {
                for (int32_t d = -kernelLines() / 2; d <= kernelLines() / 2; ++d)
                    if (input(0)->LinePointer(y + d, 9) == nullptr) return status::MissingInput;
                from = input(0)->LinePointer(y, 9)[0];
            }
            for (int32_t p = 0; p < planeCount_; ++p) {
                int32_t *line = LinePointer(y, p);
                if (line == nullptr) return status::MissingInput;
                for (int32_t x = 0; x < width(); ++x)
                    line[x] = (currentLine() + y) * 100 + p + from;
            }
        }
        return status::Ok;
    }
};

TEST(TenPlaneComponent, NamesTenPlanesAndNoMore) {
    PlaneStage ten(1, 10), nine(1, 9), eleven(1, 11);
    for (int32_t p = 0; p < 10; ++p) {
        ASSERT_NE(ten.output(p), nullptr);
        EXPECT_EQ(std::string(ten.output(p)->Name()), "Component" + std::to_string(p));
    }
    EXPECT_EQ(nine.output(9), nullptr);
    EXPECT_EQ(eleven.output(10), nullptr); // the limit holds whatever is asked
    ASSERT_EQ(ten.Start(0), status::Ok);
    EXPECT_NE(ten.LinePointer(0, 9), nullptr);
    EXPECT_EQ(ten.LinePointer(0, 10), nullptr);
    ASSERT_EQ(nine.Start(0), status::Ok);
    EXPECT_EQ(nine.LinePointer(0, 9), nullptr);
}

TEST(TenPlaneComponent, RingsTakeTheCoresBlockAndPullLines) {
    // A consumer of five kernel lines makes its producer keep 5 lines: the
    // producer's rings are blocks of 5 x 100 x 4 + 8 bytes whose first
    // line starts 8 bytes in.
    PlaneStage producer(1, 10), consumer(5, 1);
    ASSERT_EQ(consumer.AddInput(&producer), status::Ok);
    ASSERT_EQ(consumer.Start(20), status::Ok);
    for (int32_t p = 0; p < 10; ++p) {
        ASSERT_EQ(producer.output(p)->LineCount(), 5);
        int32_t *lowest = producer.LinePointer(-2, p);
        for (int32_t d = -1; d <= 2; ++d) lowest = std::min(lowest, producer.LinePointer(d, p));
        const auto *first = reinterpret_cast<const uint8_t *>(lowest);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
        EXPECT_EQ(kvlBlockSize(first - 8), 5u * 100 * 4 + 8);
    }
    // Line 20 of the consumer reads plane 9 of the producer's line 20.
    EXPECT_EQ(consumer.LinePointer(0, 0)[0], 20 * 100 + (20 * 100 + 9));
    ASSERT_EQ(consumer.RequestLine(21), status::Ok);
    EXPECT_EQ(producer.currentLine(), 21);
    EXPECT_EQ(consumer.LinePointer(0, 0)[0], 21 * 100 + (21 * 100 + 9));
}

TEST(TenPlaneComponent, TenInputSlots) {
    PlaneStage consumer(1, 1);
    PlaneStage inputs[11] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1},
                             {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
    for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(consumer.AddInput(&inputs[i]), status::Ok);
    EXPECT_EQ(consumer.AddInput(&inputs[10]), status::InputsFull);
    EXPECT_EQ(consumer.input(9), &inputs[9]);
}

} // namespace
} // namespace older_tests
