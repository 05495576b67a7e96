// A directory's backup and restore keep their paths by length: every limit is the one the file
// system says (pathFits), met at the exact byte, and a path far past the old fixed buffers
// (MAX_PATH: 260 on Windows, 4096 on Linux) goes through whole. On the in-memory file system,
// under the name rules of the build, so that both builds run it.
#include <gtest/gtest.h>

#include <string>

#include "common/error_codes.h"
#include "common/mode_flags.h"
#include "dirops/directory_processor.h"
#include "platform/path_rules.h"
#include "support/captured_context.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace {

using test::MemoryFileSystem;
using test::NameRules;

constexpr ModeFlags BACKUP = 0;  // a backup is the mode without a restore, clean or verify

test::MemoryFileSystemOptions buildRules() {
#ifdef _WIN32
    return test::withRules(NameRules::Windows);
#else
    return test::withRules(NameRules::Linux);
#endif
}

// A chain of 200-byte names below "top" until the path has at least `length` bytes.
std::string deepDirectory(size_t length) {
    std::string path = "top";
    for (int i = 0; path.size() < length; ++i) {
        path += platform::APPENDED_SEPARATOR;
        path += std::to_string(i) + std::string(200, 'd');
    }
    return path;
}

std::string inside(const std::string& directory, const std::string& name) {
    return directory + platform::APPENDED_SEPARATOR + name;
}

class LongPaths : public ::testing::Test {
protected:
    LongPaths() : files_(buildRules()) {}

    // The code of one directory's work, and its console.
    int32_t process(const std::string& directory, ModeFlags mode, std::string* console) {
        test::CapturedContext context(files_);
        int32_t code = context.rc().directories().processDirectory(directory.c_str(), mode);
        *console = context.console();
        return code;
    }

    MemoryFileSystem files_;
};

// Each step of a backup asks whether its own path fits, with the byte that no longer fits
// refused: the directory, its separator, the listing pattern, the new dump's path, an entry's.
TEST_F(LongPaths, EachLimitOfABackupIsTheFileSystemsToTheByte) {
    const std::string directory = deepDirectory(5000);
    const std::string entry = "an-entry-longer-than-the-new-dump-name.txt";
    files_.addFile(inside(directory, entry), "data");
    const size_t part = directory.size() + 1;
    struct Case {
        size_t limit;
        int32_t code;
    } cases[] = {
        {directory.size() - 1, DIR_PATH_TOO_LONG},
        {directory.size(), DIR_PART_TOO_LONG},
        {part, DIR_PATTERN_TOO_LONG},         // "*" after the separator
        {part + 13, DIR_DUMP_PATH_TOO_LONG},  // qelvor.shd.new has 14 bytes
        {part + entry.size() - 1, DIR_ENTRY_PATH_TOO_LONG},
        {part + entry.size(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        files_.removeFile(inside(directory, "qelvor.shd").c_str());
        files_.setPathLimit(static_cast<uint32_t>(c.limit));
        std::string console;
        EXPECT_EQ(process(directory, BACKUP, &console), c.code);
        // An entry left out leaves the rest of the dump whole, and it is put in place.
        bool dumped = files_.exists(inside(directory, "qelvor.shd"));
        EXPECT_EQ(dumped, c.code == 0 || c.code == DIR_ENTRY_PATH_TOO_LONG);
        if (c.code == DIR_ENTRY_PATH_TOO_LONG) {
            EXPECT_NE(console.find("error 3208 at : " + entry), std::string::npos) << console;
        }
    }
}

// A dump made in a directory whose path is longer than either system's old buffers restores
// the stream onto its file there; the restore's own limit is the longest path this build's
// system opens.
TEST_F(LongPaths, BackupAndRestoreOfADirectoryFarBelowTheOldLimit) {
    const size_t longest = static_cast<size_t>(platform::LONGEST_PATH_BYTES);
    const std::string directory = deepDirectory(longest > 6000 ? 6000 : longest - 300);
    const std::string file = inside(directory, "中文.txt");
    files_.setPathLimit(static_cast<uint32_t>(longest - 1));
    files_.addFile(file, "data");
    files_.addStream(file, test::streamName("tag"), "hello");
    std::string console;
    ASSERT_EQ(process(directory, BACKUP, &console), 0) << console;
    std::optional<std::string> dump = files_.contentsOf(inside(directory, "qelvor.shd"));
    ASSERT_TRUE(dump.has_value());
    EXPECT_NE(dump->find("<中文.txt>"), std::string::npos);

    files_.addStream(file, test::streamName("tag"), "changed");
    ASSERT_EQ(process(directory, MODE_RESTORE, &console), 0) << console;
    EXPECT_EQ(files_.readStream(file, test::streamName("tag")), "hello");
}

}  // namespace
