// Whether a directory's volume keeps named streams, from the volume's flags as the backend reads
// them and as this build's rules take them.
#include "platform/stream_rules.h"
#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

using platform::VolumeStreams;

// A volume without the flag keeps no streams where the flags tell (None), and may keep them all
// the same where they do not (Doubtful). A volume that cannot be asked is left to each stream's
// open to tell.
TEST_F(BackendTest, VolumeStreamsFollowTheFlagAsThisBuildsRulesTakeIt) {
    const VolumeStreams flagMissing =
        platform::VOLUME_FLAGS_TELL_NAMED_STREAMS ? VolumeStreams::None : VolumeStreams::Doubtful;
    win32fake::addVolume("F:", FILE_ATTRIBUTE_READONLY);  // flags without FILE_NAMED_STREAMS
    win32fake::makeDirectory("F:\\dir");
    struct Case {
        const char* directory;
        DWORD volumeCallError;  // GetVolumeInformationByHandleW fails with it, when not 0
        VolumeStreams expected;
    } cases[] = {
        {"C:\\dir", 0, VolumeStreams::Kept},
        {"C:\\", 0, VolumeStreams::Kept},
        {"F:\\dir", 0, flagMissing},
        {"F:\\", 0, flagMissing},
        {"F:\\dir", ERROR_INVALID_FUNCTION, VolumeStreams::Kept},
        {"F:\\none", 0, VolumeStreams::Kept},
    };
    for (const Case& c : cases) {
        if (c.volumeCallError != 0) {
            win32fake::failCall("GetVolumeInformationByHandleW", c.volumeCallError);
        }
        EXPECT_EQ(files_.volumeStreams(c.directory), c.expected)
            << c.directory << " error " << c.volumeCallError;
    }
}

}  // namespace
}  // namespace win32test
