// The check lines of a dump text, for tests: made anew for a text that a test wrote or bent, so
// that the reader takes it as a dump this program wrote; or taken out, to compare the rest.
#pragma once

#include <string>

namespace test {

// `dump` (a signature line and records, in any line ends) with the marker after the signature,
// each record's check line just before its closing "#" (or at its end), and an end line that
// counts the records; check lines and end lines already there are replaced.
std::string withChecks(const std::string& dump);

// `text` without the marker, the check lines and the end lines.
std::string withoutChecks(const std::string& text);

// The check line a record text (its file line to its closing "#") must hold.
std::string checkLineOf(const std::string& record);

}  // namespace test
