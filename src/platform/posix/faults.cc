// Fault injection for the test build of the layer: armed by the tests, consulted at the start of
// every layer call. Only test builds link this file; the shipped program links faults_off.cc.
#include "platform/faults.h"

#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace faults {
namespace {

// `nth` counts from 1 over the calls that match this rule, and 0 fires on each of them; `seen` is
// the rule's own tally, so two rules on one function count independently.
struct CallFault {
    std::string function;
    int nth;
    DWORD error;
    bool anyPath;
    std::string pathPart;
    int seen;
};

struct WriteFault {
    int nth;
    DWORD bytes;
    bool anyPath;
    std::string pathPart;
    DWORD error;
    int seen;
};

struct ExtraBits {
    std::string baseName;
    DWORD bits;
};

// `lock` guards every member, the `seen` tallies inside the rules included, so even the query
// hooks take it.
struct Armed {
    std::mutex lock;
    std::vector<CallFault> calls;
    std::vector<WriteFault> writes;
    std::vector<ExtraBits> attributes;
    bool family95 = false;
};

Armed& armed() {
    static Armed state;
    return state;
}

// Set while anything is armed, so that an unarmed hook costs one atomic load.
std::atomic<bool> anyArmed{false};

// A call without a path (null) matches only rules armed for any path.
bool pathMatches(bool anyPath, const std::string& part, const char* path) {
    return anyPath || (path != nullptr && strstr(path, part.c_str()) != nullptr);
}

// Counts this call for a rule and tells whether it is the one that fails.
bool countAndFire(int nth, int* seen) {
    // With `nth` 2 the first matching call passes, the second fires and the third passes again.
    ++*seen;
    return nth == 0 || *seen == nth;
}

void markArmed() { anyArmed.store(true, std::memory_order_release); }

}  // namespace

// The flag is cleared while the lock is held, so a rule armed by another thread cannot end up in
// the lists with the flag off.
void reset() {
    Armed& a = armed();
    std::lock_guard<std::mutex> guard(a.lock);
    a.calls.clear();
    a.writes.clear();
    a.attributes.clear();
    a.family95 = false;
    anyArmed.store(false, std::memory_order_release);
}

void failCall(const char* function, int nth, DWORD error, const char* pathPart) {
    Armed& a = armed();
    std::lock_guard<std::mutex> guard(a.lock);
    // A null `pathPart` becomes `anyPath`, since a std::string cannot be built from null.
    a.calls.push_back({function, nth, error, pathPart == nullptr, pathPart ? pathPart : "", 0});
    markArmed();
}

void shortWrite(int nth, DWORD bytes, const char* pathPart, DWORD error) {
    Armed& a = armed();
    std::lock_guard<std::mutex> guard(a.lock);
    a.writes.push_back({nth, bytes, pathPart == nullptr, pathPart ? pathPart : "", error, 0});
    markArmed();
}

void report95Family(bool on) {
    Armed& a = armed();
    std::lock_guard<std::mutex> guard(a.lock);
    a.family95 = on;
    // Turning the family off leaves the flag set, because other rules may still be armed; `reset`
    // clears it.
    if (on) markArmed();
}

void addAttributes(const char* baseName, DWORD bits) {
    Armed& a = armed();
    std::lock_guard<std::mutex> guard(a.lock);
    a.attributes.push_back({baseName, bits});
    markArmed();
}

// `*error` is written only when a rule fires.
bool shouldFail(const char* function, const char* path, DWORD* error) {
    if (!anyArmed.load(std::memory_order_acquire)) return false;
    Armed& a = armed();
    std::lock_guard<std::mutex> guard(a.lock);
    bool fire = false;
    for (CallFault& f : a.calls) {
        if (f.function != function || !pathMatches(f.anyPath, f.pathPart, path)) continue;
        // The tally comes before the `!fire` test, so later matching rules still count a call that
        // an earlier one already failed.
        if (countAndFire(f.nth, &f.seen) && !fire) {
            fire = true;
            *error = f.error;
        }
    }
    return fire;
}

// Returns how many of `count` bytes may be written; `*error` is the result to report after them.
DWORD writeLimit(const char* path, DWORD count, DWORD* error) {
    *error = ERROR_SUCCESS;
    if (!anyArmed.load(std::memory_order_acquire)) return count;
    Armed& a = armed();
    std::lock_guard<std::mutex> guard(a.lock);
    DWORD limit = count;
    for (WriteFault& f : a.writes) {
        if (!pathMatches(f.anyPath, f.pathPart, path)) continue;
        // The first firing rule with a real error settles the outcome; one armed with
        // ERROR_SUCCESS only shortens the write and lets later rules apply.
        if (countAndFire(f.nth, &f.seen) && *error == ERROR_SUCCESS) {
            *error = f.error;
            // The limit only shrinks: for a count of 100, `bytes` 40 gives 40 and `bytes` 500
            // leaves 100.
            if (f.bytes < limit) limit = f.bytes;
        }
    }
    return limit;
}

bool versionIs95Family() {
    if (!anyArmed.load(std::memory_order_acquire)) return false;
    Armed& a = armed();
    std::lock_guard<std::mutex> guard(a.lock);
    return a.family95;
}

DWORD extraAttributes(const char* baseName) {
    if (!anyArmed.load(std::memory_order_acquire)) return 0;
    Armed& a = armed();
    std::lock_guard<std::mutex> guard(a.lock);
    DWORD bits = 0;
    for (const ExtraBits& e : a.attributes) {
        // The name must match whole, and the bits of several matching rules add up.
        if (e.baseName == baseName) bits |= e.bits;
    }
    return bits;
}

}  // namespace faults
