// What the tests of the Windows backend share: a fresh fake with one NTFS-like volume "C:", the
// backend under test, and a check after each test that the backend left no handle open and no
// backup context alive.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/win32_file_system.h"
#include "support/entry_facts_of.h"
#include "win32_fake/win32_fake.h"

namespace win32test {

// A path as the wide calls take it, for the tests' own opens.
inline std::u16string wide(const char* path) {
    std::u16string units;
    for (const char* c = path; *c != 0; ++c) units += static_cast<char16_t>(*c);
    return units;
}

inline win32fake::Bytes bytesOf(const std::string& text) {
    return win32fake::Bytes(text.begin(), text.end());
}

// A stream name as the seam takes it: ":NAME:$DATA".
inline std::u16string seamName(const std::u16string& name) { return u":" + name + u":$DATA"; }

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32fake::reset();
        win32fake::addVolume("C:", FILE_NAMED_STREAMS);
        win32fake::makeDirectory("C:\\dir");
    }
    void TearDown() override {
        EXPECT_EQ(win32fake::openHandles(), 0) << "the backend left a handle open";
        EXPECT_EQ(win32fake::liveBackupContexts(), 0) << "the backend left a backup context";
    }

    platform::Status openForWriting(const std::string& path, const std::u16string& name,
                                    uint32_t attributes, bool* created,
                                    std::unique_ptr<platform::StreamWriting>* out) {
        std::u16string full = seamName(name);
        return files_.openStreamForWriting(path.c_str(), full.c_str(),
                                           static_cast<int32_t>(full.size()),
                                           test::factsWithAttributes(attributes), created, out);
    }

    static platform::Status writeAll(platform::StreamWriting& writing, const std::string& text) {
        uint32_t written = 0;
        platform::Status status = writing.write(reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<uint32_t>(text.size()), &written);
        EXPECT_TRUE(!status.ok() || written == text.size());
        return status;
    }

    platform::Win32FileSystem files_;
};

}  // namespace win32test
