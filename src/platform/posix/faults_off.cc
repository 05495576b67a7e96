// The fault hooks of the shipped program: nothing is ever injected. Test builds link faults.cc
// in place of this file.
#include "platform/faults.h"

namespace faults {

bool shouldFail(const char*, const char*, DWORD*) { return false; }

DWORD writeLimit(const char*, DWORD count, DWORD* error) {
    *error = ERROR_SUCCESS;
    return count;
}

bool versionIs95Family() { return false; }

DWORD extraAttributes(const char*) { return 0; }

}  // namespace faults
