// The names a restore refuses on Windows because they open a device or lose their last dot or
// space. The rule is tested forced on, so both builds check it; only its switch is per platform.
#include <gtest/gtest.h>

#include <string>

#include "platform/device_names.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

bool reservedIn(const std::string& name, UINT legacyCodePage) {
    return platform::isReservedDeviceNameIn(reinterpret_cast<const uint8_t*>(name.data()),
                                            static_cast<int32_t>(name.size()), legacyCodePage);
}

bool reserved(const std::string& name) { return reservedIn(name, 1252); }

TEST(DeviceNames, ReservedNamesInAnyCaseAndWithAnyExtension) {
    for (const char* name :
         {"CON", "con", "Prn", "AUX", "nul", "NUL.txt", "nul.tar.gz", "COM1", "com9.log", "COM0",
          "LPT1", "lpt0", "Lpt5.doc", "CONIN$", "conout$", "CONOUT$.x", "CON .txt", "aux  .c",
          "NUL ", "name.", "name ", "a.b.", "."}) {
        EXPECT_TRUE(reserved(name)) << name;
    }
}

TEST(DeviceNames, OrdinaryNamesAreNotReserved) {
    for (const char* name :
         {"CONS", "CO", "console.txt", "NULL", "COM", "COM10", "LPT", "LPTX", "COMA", "xCON",
          " CON", "CONIN", "CONIN$$", "AUX_", "con_1.txt", "com1x.txt", ".CON", "a.con", "\xC2\xB9",
          "COM\xC2", "LPT\xC2\xB4"}) {
        EXPECT_FALSE(reserved(name)) << name;
    }
    EXPECT_FALSE(reserved(""));
}

TEST(DeviceNames, SuperscriptDigitsAsTheBytesCarryThem) {
    // UTF-8: ¹ ² ³ are C2 B9, C2 B2, C2 B3.
    for (const char* name : {"COM\xC2\xB9", "com\xC2\xB2.txt", "LPT\xC2\xB3", "lpt\xC2\xB9 .a"}) {
        EXPECT_TRUE(reserved(name)) << name;
        EXPECT_TRUE(reservedIn(name, 932)) << name;
    }
    // The single bytes B9, B2, B3 in a name that is not UTF-8: superscripts in the Western code
    // page, ² and ³ alone in the Greek one, half-width katakana in the Japanese one.
    EXPECT_TRUE(reservedIn("COM\xB9", 1252));
    EXPECT_TRUE(reservedIn("lpt\xB2.txt", 1252));
    EXPECT_TRUE(reservedIn("COM\xB3", 1257));
    EXPECT_TRUE(reservedIn("COM\xB2", 1253));
    EXPECT_FALSE(reservedIn("COM\xB9", 1253));
    EXPECT_FALSE(reservedIn("COM\xB2", 932));
    EXPECT_FALSE(reservedIn("COM\xB9", 1250));
    // C2 B9 is read as UTF-8 only when the whole name is UTF-8: with a stray byte after it the
    // name is read in the legacy code page, where it is "COMÂ¹".
    EXPECT_FALSE(reservedIn("COM\xC2\xB9.\xE9", 1252));
}

// The single-byte superscripts above are what the code pages themselves say.
TEST(DeviceNames, LegacySuperscriptsAreTheCodePagesOwn) {
    const uint8_t candidates[] = {0xB9, 0xB2, 0xB3};
    for (UINT codePage : {1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 874u}) {
        for (uint8_t byte : candidates) {
            unsigned decoded = 0;
#ifdef _WIN32
            WCHAR unit = 0;
            const char in[1] = {static_cast<char>(byte)};
            ASSERT_EQ(MultiByteToWideChar(codePage, 0, in, 1, &unit, 1), 1);
            decoded = unit;
#else
            std::string from = "CP" + std::to_string(codePage);
            iconv_t converter = iconv_open("UTF-16LE", from.c_str());
            ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << from;
            char in[1] = {static_cast<char>(byte)};
            unsigned char out[4] = {};
            char* inPointer = in;
            char* outPointer = reinterpret_cast<char*>(out);
            size_t inLeft = 1, outLeft = sizeof out;
            ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft),
                      static_cast<size_t>(-1));
            // The Vietnamese converter holds a character back until it knows no combining mark
            // follows.
            iconv(converter, nullptr, nullptr, &outPointer, &outLeft);
            iconv_close(converter);
            decoded = out[0] | out[1] << 8;
#endif
            bool superscript = decoded == 0xB9 || decoded == 0xB2 || decoded == 0xB3;
            EXPECT_EQ(platform::device_names_detail::isLegacySuperscriptDigit(byte, codePage),
                      superscript)
                << "code page " << codePage << ", byte " << static_cast<int>(byte);
        }
    }
}

TEST(DeviceNames, RuleAppliesOnWindowsOnly) {
    const uint8_t con[] = {'C', 'O', 'N'};
    EXPECT_EQ(platform::isReservedDeviceName(con, 3), platform::RESERVED_DEVICE_NAMES);
#ifdef _WIN32
    EXPECT_TRUE(platform::RESERVED_DEVICE_NAMES);
#else
    EXPECT_FALSE(platform::RESERVED_DEVICE_NAMES);
#endif
}

}  // namespace
