// The backend's process calls: the standard handles, the interrupt hook and what the system says
// of itself.
#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

int interrupts = 0;
void countInterrupt() { ++interrupts; }

TEST_F(BackendTest, StandardHandlesAreTheProcesssAndStayOpen) {
    platform::WritableFile* output = files_.standardOutput();
    platform::WritableFile* error = files_.standardError();
    ASSERT_NE(output, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(files_.standardOutput(), output);
    uint32_t written = 0;
    ASSERT_TRUE(output->write(reinterpret_cast<const uint8_t*>("out"), 3, &written).ok());
    ASSERT_TRUE(error->write(reinterpret_cast<const uint8_t*>("err"), 3, &written).ok());
    EXPECT_TRUE(output->close().ok());
    ASSERT_TRUE(output->write(reinterpret_cast<const uint8_t*>("!"), 1, &written).ok());
    EXPECT_EQ(win32fake::standardOutputText(), "out!");
    EXPECT_EQ(win32fake::standardErrorText(), "err");

    win32fake::setStandardHandles(false);
    EXPECT_EQ(files_.standardOutput(), nullptr);
    EXPECT_EQ(files_.standardError(), nullptr);
}

// The routine runs the handler and leaves the event to the system, which ends the process.
TEST_F(BackendTest, InterruptHandlerRunsOnControlEventsUntilItIsRemoved) {
    interrupts = 0;
    files_.setInterruptHandler(countInterrupt);
    EXPECT_EQ(win32fake::controlRoutines(), 1);
    EXPECT_FALSE(win32fake::raiseControlEvent(CTRL_C_EVENT));
    EXPECT_FALSE(win32fake::raiseControlEvent(CTRL_CLOSE_EVENT));
    EXPECT_EQ(interrupts, 2);
    files_.setInterruptHandler(nullptr);
    EXPECT_EQ(win32fake::controlRoutines(), 0);
    win32fake::raiseControlEvent(CTRL_C_EVENT);
    EXPECT_EQ(interrupts, 2);
}

TEST_F(BackendTest, SystemLanguageAndFamilyAreTheSystems) {
    win32fake::setSystemLanguage(0x0411);
    EXPECT_EQ(files_.systemLanguage(), 0x0411);
    EXPECT_TRUE(files_.isNtFamily());
    win32fake::setVersion(0xC0000A04u);  // bit 31: the 95 family
    EXPECT_FALSE(files_.isNtFamily());
}

}  // namespace
}  // namespace win32test
