#include "output/ordered_console.h"

#include <algorithm>

OrderedConsole::OrderedConsole(ByteTarget& console)
    : console(console), slotCount(1), nextTicket(0), head(0), keepsText(false) {
    InitializeSRWLock(&lock);
    InitializeConditionVariable(&printed);
}

void OrderedConsole::open(uint32_t tickets, bool printing) {
    AcquireSRWLockExclusive(&lock);
    slotCount = std::clamp<uint32_t>(tickets, 1, ORDERED_TICKETS_MAX);
    nextTicket = 0;
    head = 0;
    keepsText = printing;
    ReleaseSRWLockExclusive(&lock);
}

void OrderedConsole::waitForChange() { SleepConditionVariableSRW(&printed, &lock, INFINITE, 0); }

uint32_t OrderedConsole::openTicket() {
    AcquireSRWLockExclusive(&lock);
    while (nextTicket - head >= slotCount) waitForChange();
    uint32_t ticket = nextTicket++;
    Ticket& slot = slotOf(ticket);
    slot.number = ticket;
    slot.length = 0;
    slot.closed = false;
    ReleaseSRWLockExclusive(&lock);
    return ticket;
}

// The head's kept text goes out, and from then on it writes straight through.
void OrderedConsole::printPending(Ticket& slot) {
    if (slot.length != 0) console.write(slot.text, slot.length);
    slot.length = 0;
}

// The head ticket is complete: prints the tickets after it up to the first one still open,
// and that one's kept text too.
void OrderedConsole::advance() {
    for (;;) {
        ++head;
        if (head == nextTicket) break;
        Ticket& slot = slotOf(head);
        printPending(slot);
        if (!slot.closed) break;
    }
    WakeAllConditionVariable(&printed);
}

void OrderedConsole::write(uint32_t ticket, const char* bytes, uint32_t length) {
    if (!keepsText || length == 0) return;
    AcquireSRWLockExclusive(&lock);
    Ticket& slot = slotOf(ticket);
    if (ticket != head && slot.length + length <= ORDERED_TEXT_SIZE) {
        for (uint32_t i = 0; i < length; ++i) slot.text[slot.length + i] = bytes[i];
        slot.length += length;
    } else {
        // A full buffer waits for its turn instead of growing.
        while (ticket != head) waitForChange();
        console.write(bytes, length);
    }
    ReleaseSRWLockExclusive(&lock);
}

void OrderedConsole::close(uint32_t ticket) {
    AcquireSRWLockExclusive(&lock);
    slotOf(ticket).closed = true;
    if (ticket == head) advance();
    ReleaseSRWLockExclusive(&lock);
}

void OrderedConsole::waitUntilPrinted() {
    AcquireSRWLockExclusive(&lock);
    while (head != nextTicket) waitForChange();
    ReleaseSRWLockExclusive(&lock);
}
