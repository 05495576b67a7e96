// Builds dump file texts for the restore tests, line by line the way the writer lays them out,
// so that a test can also bend a dump in one place (case of digits, a missing line, a bad name).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "support/dump_checks.h"
#include "support/run_texts.h"

namespace test {

// Bytes as hex lines of 16 after `prefix`, with fillers and, when `text`, a text column.
inline std::string hexLines(char prefix, const std::string& bytes, bool text = false,
                            bool upperCase = false) {
    static const char* LOWER = "0123456789abcdef";
    static const char* UPPER = "0123456789ABCDEF";
    const char* digits = upperCase ? UPPER : LOWER;
    std::string out;
    for (size_t start = 0; start < bytes.size(); start += 16) {
        out += prefix;
        size_t j = start;
        for (; j < start + 16 && j < bytes.size(); ++j) {
            unsigned char b = static_cast<unsigned char>(bytes[j]);
            out += ' ';
            out += digits[b >> 4];
            out += digits[b & 0xF];
        }
        for (; j % 16 != 0; ++j) out += " --";
        if (text) {
            out += " # ";
            for (size_t k = start; k < start + 16 && k < bytes.size(); ++k) {
                unsigned char b = static_cast<unsigned char>(bytes[k]);
                out += (b >= 0x20 && b <= 0x7e) ? static_cast<char>(b) : '.';
            }
        }
        out += '\n';
    }
    return out;
}

inline std::string littleEndian(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The 20 bytes of a stream header.
inline std::string headerBytes(uint32_t id, uint64_t size, uint32_t nameSize) {
    return littleEndian(id, 4) + littleEndian(0, 4) + littleEndian(size, 8) +
           littleEndian(nameSize, 4);
}

// A stream name as the backup interface reports it: each byte one UTF-16LE unit (ASCII names).
inline std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// One stream block: stream line, header lines, name lines and data lines.
inline std::string streamBlock(uint32_t id, const std::string& name, const std::string& data) {
    std::string wideName = utf16(name);
    std::string out = "# Stream 1. stream\n";
    out += hexLines('@', headerBytes(id, data.size(), static_cast<uint32_t>(wideName.size())));
    out += hexLines('$', wideName, true);
    if (id == 1 && name.empty()) {
        out += "% ... dump skipped ...\n";
    } else {
        out += hexLines('%', data, id == 4);
    }
    return out;
}

// A named alternate data stream ":NAME:$DATA".
inline std::string namedStream(const std::string& name, const std::string& data) {
    return streamBlock(4, ":" + name + ":$DATA", data);
}

// A file record with the given stream blocks.
inline std::string fileRecord(const std::string& fileName, const std::string& blocks) {
    return "<" + fileName + ">\n# File attributes: 00000020\n#- Archive\n"
           "# LastWriteTime: 01c58a1b2c3d4e00\n" + blocks + "#\n";
}

// A whole dump as a backup writes it: the signature line and `records`, every line in CR LF,
// with the marker, the records' check lines and the end line.
inline std::string dumpText(const std::string& records) {
    return withChecks(crlf("[StreamDumpFileCreatedByQELVOR]\n" + records));
}

// The same without any check, as a backup wrote it before dumps checked themselves.
inline std::string uncheckedDumpText(const std::string& records) {
    return crlf("[StreamDumpFileCreatedByQELVOR]\n" + records);
}

}  // namespace test
