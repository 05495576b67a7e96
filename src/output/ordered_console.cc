#include "output/ordered_console.h"

#include <algorithm>

OrderedConsole::OrderedConsole(ByteTarget& console)
    : console_(console), slotCount_(1), nextTicket_(0), head_(0), keepsText_(false) {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&printed_);
}

void OrderedConsole::open(uint32_t tickets, bool printing) {
    AcquireSRWLockExclusive(&lock_);
    slotCount_ = std::clamp<uint32_t>(tickets, 1, ORDERED_TICKETS_MAX);
    nextTicket_ = 0;
    head_ = 0;
    keepsText_ = printing;
    ReleaseSRWLockExclusive(&lock_);
}

void OrderedConsole::waitForChange() { SleepConditionVariableSRW(&printed_, &lock_, INFINITE, 0); }

uint32_t OrderedConsole::openTicket() {
    AcquireSRWLockExclusive(&lock_);
    while (nextTicket_ - head_ >= slotCount_) waitForChange();
    uint32_t ticket = nextTicket_++;
    Ticket& slot = slotOf(ticket);
    slot.number = ticket;
    slot.length = 0;
    slot.closed = false;
    ReleaseSRWLockExclusive(&lock_);
    return ticket;
}

// The head's kept text goes out, and from then on it writes straight through.
void OrderedConsole::printPending(Ticket& slot) {
    if (slot.length != 0) console_.write(slot.text, slot.length);
    slot.length = 0;
}

// The head ticket is complete: prints the tickets after it up to the first one still open,
// and that one's kept text too.
void OrderedConsole::advance() {
    for (;;) {
        ++head_;
        if (head_ == nextTicket_) break;
        Ticket& slot = slotOf(head_);
        printPending(slot);
        if (!slot.closed) break;
    }
    WakeAllConditionVariable(&printed_);
}

void OrderedConsole::write(uint32_t ticket, const char* bytes, uint32_t length) {
    if (!keepsText_ || length == 0) return;
    AcquireSRWLockExclusive(&lock_);
    Ticket& slot = slotOf(ticket);
    if (ticket != head_ && slot.length + length <= ORDERED_TEXT_SIZE) {
        for (uint32_t i = 0; i < length; ++i) slot.text[slot.length + i] = bytes[i];
        slot.length += length;
    } else {
        // A full buffer waits for its turn instead of growing.
        while (ticket != head_) waitForChange();
        console_.write(bytes, length);
    }
    ReleaseSRWLockExclusive(&lock_);
}

void OrderedConsole::close(uint32_t ticket) {
    AcquireSRWLockExclusive(&lock_);
    slotOf(ticket).closed = true;
    if (ticket == head_) advance();
    ReleaseSRWLockExclusive(&lock_);
}

void OrderedConsole::waitUntilPrinted() {
    AcquireSRWLockExclusive(&lock_);
    while (head_ != nextTicket_) waitForChange();
    ReleaseSRWLockExclusive(&lock_);
}
