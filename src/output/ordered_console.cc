#include "output/ordered_console.h"

#include <algorithm>

OrderedConsole::OrderedConsole(ByteTarget& console)
    : console_(console), slotCount_(1), nextTicket_(0), head_(0), keepsText_(false) {}

void OrderedConsole::open(uint32_t tickets, bool printing) {
    std::lock_guard<std::mutex> held(lock_);
    slotCount_ = std::clamp<uint32_t>(tickets, 1, ORDERED_TICKETS_MAX);
    nextTicket_ = 0;
    head_ = 0;
    keepsText_ = printing;
}

uint32_t OrderedConsole::openTicket() {
    std::unique_lock<std::mutex> held(lock_);
    while (nextTicket_ - head_ >= slotCount_) printed_.wait(held);
    uint32_t ticket = nextTicket_++;
    Ticket& slot = slotOf(ticket);
    slot.number = ticket;
    slot.length = 0;
    slot.closed = false;
    return ticket;
}

// The head's kept text goes out, and from then on it writes straight through.
void OrderedConsole::printPending(Ticket& slot) {
    if (slot.length != 0) console_.write(slot.text, slot.length);
    slot.length = 0;
}

// The head ticket is complete: prints the tickets after it up to the first one still open,
// and that one's kept text too. The waiters are woken with the lock still held: one that then
// returns may let the console be destroyed, which must not come before the wake is done.
void OrderedConsole::advance() {
    for (;;) {
        ++head_;
        if (head_ == nextTicket_) break;
        Ticket& slot = slotOf(head_);
        printPending(slot);
        if (!slot.closed) break;
    }
    printed_.notify_all();
}

void OrderedConsole::write(uint32_t ticket, const char* bytes, uint32_t length) {
    if (!keepsText_ || length == 0) return;
    std::unique_lock<std::mutex> held(lock_);
    Ticket& slot = slotOf(ticket);
    if (ticket != head_ && slot.length + length <= ORDERED_TEXT_SIZE) {
        for (uint32_t i = 0; i < length; ++i) slot.text[slot.length + i] = bytes[i];
        slot.length += length;
    } else {
        // A full buffer waits for its turn instead of growing.
        while (ticket != head_) printed_.wait(held);
        console_.write(bytes, length);
    }
}

void OrderedConsole::close(uint32_t ticket) {
    std::lock_guard<std::mutex> held(lock_);
    slotOf(ticket).closed = true;
    if (ticket == head_) advance();
}

void OrderedConsole::waitUntilPrinted() {
    std::unique_lock<std::mutex> held(lock_);
    while (head_ != nextTicket_) printed_.wait(held);
}
