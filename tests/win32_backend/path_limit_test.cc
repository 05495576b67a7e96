// How long a path the Windows backend takes: UTF-16 units of the path, with room for the
// long-path prefix and the NUL, whatever the UTF-8 bytes come to.
#include <string>

#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// 32,767 units less "\\?\UNC\" and the NUL leave 32,758 for the path. A three-byte character
// is one unit, a four-byte one two.
TEST_F(BackendTest, PathFitsCountsTheUtf16UnitsThePathIsOpenedWith) {
    struct Case {
        std::string path;
        bool fits;
    } cases[] = {
        {repeated("a", 32758), true},
        {repeated("a", 32759), false},
        {repeated("\xE4\xB8\xAD", 32758), true},  // 98,274 bytes
        {repeated("\xE4\xB8\xAD", 32759), false},
        {repeated("\xF0\x9F\x98\x80", 16379), true},  // 32,758 units
        {repeated("\xF0\x9F\x98\x80", 16379) + "a", false},
        {"C:\\dir\\a.txt", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files_.pathFits(c.path.c_str(), static_cast<uint32_t>(c.path.size())), c.fits)
            << c.path.size() << " bytes";
    }
}

// Only the first `length` bytes are the path: what follows them is not counted.
TEST_F(BackendTest, PathFitsCountsOnlyTheBytesItIsGiven) {
    std::string text = repeated("a", 40000);
    EXPECT_TRUE(files_.pathFits(text.c_str(), 32758));
    EXPECT_FALSE(files_.pathFits(text.c_str(), 32759));
}

}  // namespace
}  // namespace win32test
