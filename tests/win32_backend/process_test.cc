// The backend's process calls: the standard handles, the interrupt hook and what the system says
// of itself.
#include <algorithm>
#include <vector>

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

// Each privilege the token holds is enabled; one it lacks (ERROR_NOT_ALL_ASSIGNED from a call
// that succeeds) counts as not held, and the token's handle is closed.
TEST_F(BackendTest, BackupPrivilegesAreEnabledWhereTheTokenHoldsThem) {
    const std::u16string BACKUP = u"SeBackupPrivilege";
    const std::u16string RESTORE = u"SeRestorePrivilege";
    struct Case {
        std::vector<std::u16string> held;
        int enabled;
    } cases[] = {
        {{}, 0},
        {{BACKUP}, 1},
        {{RESTORE, u"SeSecurityPrivilege"}, 1},
        {{BACKUP, RESTORE}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enabled);
        win32fake::setHeldPrivileges(c.held);
        EXPECT_EQ(platform::enableBackupPrivileges(), c.enabled);
        std::vector<std::u16string> expected;
        for (const std::u16string& name : {BACKUP, RESTORE}) {
            if (std::find(c.held.begin(), c.held.end(), name) != c.held.end()) {
                expected.push_back(name);
            }
        }
        EXPECT_EQ(win32fake::enabledPrivileges(), expected);
    }
    win32fake::setHeldPrivileges({BACKUP, RESTORE});
    win32fake::failCall("OpenProcessToken", ERROR_ACCESS_DENIED);
    EXPECT_EQ(platform::enableBackupPrivileges(), 0);
    EXPECT_TRUE(win32fake::enabledPrivileges().empty());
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
