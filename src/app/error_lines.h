// Standard error where a script looks: with /Q, a byte target that takes the console's text (in
// walk order under /MT, as the ordered console prints it) and passes on its error lines to
// standard error, one line each, "qelvor: " and the directory (with /U the file) it is about,
// then the error. Without /Q nothing is attached: standard output then carries them, as always.
#pragma once

#include <stdint.h>

#include "common/growing_units.h"
#include "output/byte_target.h"
#include "output/output_sink.h"
#include "platform/path_rules.h"

class ErrorLineTarget final : public ByteTarget {
public:
    // Writes to `errors`.
    explicit ErrorLineTarget(OutputSink& errors) : errors_(errors) {}
    ErrorLineTarget(const ErrorLineTarget&) = delete;
    ErrorLineTarget& operator=(const ErrorLineTarget&) = delete;

    bool write(const char* bytes, uint32_t count) override;

private:
    // A line longer than this (a path the system opens and the words around it) is judged by
    // its start and passed on cut short.
    static constexpr uint32_t LINE_CAPACITY = platform::LONGEST_PATH_BYTES + 80;

    void takeLine();
    bool isErrorLine() const;
    bool isContextLine() const;
    void passOn(uint32_t skip);

    OutputSink& errors_;
    GrowingUnits<char> line_;  // as long as the longest line so far
    uint32_t lineLength_ = 0;
    // The directory being worked on (its echo line), or with /U the file of the record.
    GrowingUnits<char> context_;
    uint32_t contextLength_ = 0;
};

// The system's reason for `code` (a failure's message code) in a few words: "no such file or
// directory".
const char* systemReason(uint32_t code);
