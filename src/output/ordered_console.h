// The console of a run that works on several directories at once (/MT). Each piece of output (a
// directory's lines, a line of the walk) gets a ticket, numbered in the order a single thread
// would print them, and the console prints the tickets' texts in that order: a ticket's text is
// kept in the ticket's own bounded buffer until every earlier ticket has been printed, and once
// the ticket is next it goes straight through. A writer whose buffer is full waits for its turn,
// so memory stays the same whatever the tree holds. Safe to use from any thread.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>

#include "output/byte_target.h"

// At most this many tickets wait to be printed at once, each with this much text.
constexpr uint32_t ORDERED_TICKETS_MAX = 256;
constexpr uint32_t ORDERED_TEXT_SIZE = 16384;

class OrderedConsole {
public:
    // Prints into `console`, which only this object writes to between open() and the moment
    // waitUntilPrinted() returns.
    explicit OrderedConsole(ByteTarget& console);
    OrderedConsole(const OrderedConsole&) = delete;
    OrderedConsole& operator=(const OrderedConsole&) = delete;

    // Starts with `tickets` buffers (1 to ORDERED_TICKETS_MAX) and nothing waiting. A console
    // that prints nowhere (`printing` false) keeps no text at all.
    void open(uint32_t tickets, bool printing);
    // The next ticket in print order; waits while every buffer holds a ticket not yet printed.
    uint32_t openTicket();
    // Adds text to `ticket` (already in the console's line ends).
    void write(uint32_t ticket, const char* bytes, uint32_t length);
    // The ticket's text is complete: it is printed, with every ticket after it that is complete
    // too, as soon as every ticket before it has been.
    void close(uint32_t ticket);
    // Waits until every ticket opened so far has been closed and printed.
    void waitUntilPrinted();

private:
    struct Ticket {
        uint32_t number;
        uint32_t length;
        bool closed;
        char text[ORDERED_TEXT_SIZE];
    };

    Ticket& slotOf(uint32_t ticket) { return slots_[ticket % slotCount_]; }
    void printPending(Ticket& slot);
    void advance();

    ByteTarget& console_;
    std::mutex lock_;
    std::condition_variable printed_;  // the next ticket to print has changed
    uint32_t slotCount_;
    uint32_t nextTicket_;  // the number openTicket gives next
    uint32_t head_;        // the first ticket not yet printed in full
    bool keepsText_;
    Ticket slots_[ORDERED_TICKETS_MAX];
};

// The target of a sink whose text is one ticket's: what the sink flushes is added to the ticket.
class TicketTarget final : public ByteTarget {
public:
    TicketTarget(OrderedConsole& order, uint32_t ticket) : order_(&order), ticket_(ticket) {}

    bool write(const char* bytes, uint32_t count) override {
        order_->write(ticket_, bytes, count);
        return true;
    }

private:
    OrderedConsole* order_;
    uint32_t ticket_;
};
