// README's table of codes is made from the program's own list (scripts/error_table.py): every
// code the program prints has its row there, with the cause the list gives it.
#include <gtest/gtest.h>

#include <string>

#include "common/error_codes.h"
#include "support/test_support.h"

namespace {

struct Code {
    int32_t value;
    const char* cause;
};

#define QELVOR_CODE_ENTRY(name, value, cause) Code{value, cause},
const Code CODES[] = {QELVOR_PRINTED_CODES(QELVOR_CODE_ENTRY)};
#undef QELVOR_CODE_ENTRY

TEST(ReadmeCodes, EveryPrintedCodeHasItsRowWithItsCause) {
    std::string readme = test::readFile(std::string(QELVOR_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty());
    for (const Code& code : CODES) {
        std::string cause = code.cause;
        cause[0] = static_cast<char>(toupper(static_cast<unsigned char>(cause[0])));
        std::string row = "| " + std::to_string(code.value) + " | " + cause + ". | ";
        EXPECT_NE(readme.find(row), std::string::npos)
            << "README lacks the row of " << code.value << "; run scripts/error_table.py";
    }
}

}  // namespace
