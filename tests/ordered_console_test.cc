// The console of /MT prints each ticket's text in ticket order, however the writers interleave,
// and a writer whose text does not fit its buffer waits for its turn instead.
#include "output/ordered_console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "output/handle_target.h"
#include "support/file_target.h"
#include "support/pauses.h"
#include "support/test_support.h"

namespace {

class OrderedConsoleTest : public ::testing::Test {
protected:
    OrderedConsoleTest()
        : target(dir / "console.txt"), console(target.file()), order(new OrderedConsole(console)) {
        order->open(4, true);
    }

    void write(uint32_t ticket, const std::string& text) {
        order->write(ticket, text.data(), static_cast<uint32_t>(text.size()));
    }

    test::TempDir dir;
    test::FileTarget target;
    HandleTarget console;
    std::unique_ptr<OrderedConsole> order;
};

TEST_F(OrderedConsoleTest, TicketsArePrintedInTheirOrderWhateverOrderTheyAreWrittenIn) {
    uint32_t first = order->openTicket(), second = order->openTicket(), third = order->openTicket();
    write(third, "third ");
    write(second, "second ");
    order->close(third);
    order->close(second);
    EXPECT_EQ(target.contents(), "");
    // The first ticket is next: its text goes straight through, then the ones kept after it.
    write(first, "first ");
    EXPECT_EQ(target.contents(), "first ");
    order->close(first);
    EXPECT_EQ(target.contents(), "first second third ");
    // A ticket opened once all are printed is next at once.
    write(order->openTicket(), "fourth");
    EXPECT_EQ(target.contents(), "first second third fourth");
}

struct Writer {
    OrderedConsole* order;
    uint32_t ticket;
    std::string text;
};

void writeAndClose(Writer* writer) {
    writer->order->write(writer->ticket, writer->text.data(),
                         static_cast<uint32_t>(writer->text.size()));
    writer->order->close(writer->ticket);
}

void openWriteAndClose(Writer* writer) {
    writer->ticket = writer->order->openTicket();
    writeAndClose(writer);
}

TEST_F(OrderedConsoleTest, TextLargerThanItsBufferWaitsForItsTurn) {
    uint32_t first = order->openTicket();
    Writer later{order.get(), order->openTicket(), std::string(ORDERED_TEXT_SIZE + 1, 'L')};
    std::thread thread(writeAndClose, &later);
    test::pauseBriefly();
    write(first, "first\n");
    order->close(first);
    thread.join();
    order->waitUntilPrinted();
    EXPECT_EQ(target.contents(), "first\n" + later.text);
}

TEST_F(OrderedConsoleTest, ANewTicketWaitsWhileEveryBufferHoldsOneNotYetPrinted) {
    uint32_t first = order->openTicket();
    for (int i = 0; i < 3; ++i) order->close(order->openTicket());
    Writer fifth{order.get(), 0, "fifth"};
    std::thread thread(openWriteAndClose, &fifth);
    test::pauseBriefly();
    EXPECT_EQ(target.contents(), "");
    write(first, "first ");
    order->close(first);
    thread.join();
    EXPECT_EQ(fifth.ticket, 4u);
    EXPECT_EQ(target.contents(), "first fifth");
}

// With no console to print to, nothing is kept and no writer ever waits.
TEST(OrderedConsoleQuiet, KeepsNothingAndNeverWaits) {
    struct CountingTarget final : ByteTarget {
        bool write(const char*, uint32_t count) override {
            bytes += count;
            return true;
        }
        uint32_t bytes = 0;
    } nowhere;
    std::unique_ptr<OrderedConsole> order(new OrderedConsole(nowhere));
    order->open(2, false);
    uint32_t first = order->openTicket();
    uint32_t second = order->openTicket();
    std::string large(3 * ORDERED_TEXT_SIZE, 'q');
    order->write(second, large.data(), static_cast<uint32_t>(large.size()));
    order->close(second);
    order->close(first);
    order->waitUntilPrinted();
    EXPECT_EQ(nowhere.bytes, 0u);
}

}  // namespace
