// On Windows (and under Wine, whose file system compares names without case), a dump made on
// Linux of `Readme.txt` and `README.txt` restored where only `readme.txt` exists: the first
// record's streams are written, the second gets error 3059 and none of its own.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "platform/file_system.h"
#include "support/dump_text.h"
#include "support/run_texts.h"
#include "support/test_support.h"

namespace {

// The value of the named stream NAME of `path`, read through the backend; "<none>" when it
// cannot be opened.
std::string streamValue(const std::string& path, const std::u16string& name) {
    std::u16string full = u":" + name + u":$DATA";
    std::unique_ptr<platform::StreamReading> reading;
    if (!platform::systemFileSystem()
             .openStreamForReading(path.c_str(), full.c_str(), static_cast<int32_t>(full.size()),
                                   &reading)
             .ok()) {
        return "<none>";
    }
    std::string value;
    uint8_t buffer[256];
    uint32_t got = 0;
    while (reading->read(buffer, sizeof buffer, &got).ok() && got != 0) {
        value.append(reinterpret_cast<const char*>(buffer), got);
    }
    return value;
}

TEST(WindowsCaseCollision, ACaseOnlyTwinOfAnEarlierRecordIsReportedAndNotWritten) {
    test::TempDir dir;
    test::writeFile(dir / "readme.txt", "data");
    test::writeFile(
        dir / DUMP_FILE_NAME,
        test::dumpText(test::fileRecord("Readme.txt", test::namedStream("tag", "first")) +
                       test::fileRecord("README.txt", test::namedStream("tag", "second") +
                                                          test::namedStream("more", "x"))));

    test::RunResult run = test::runInProcess({"/R", dir.path()});

    EXPECT_EQ(test::operandLines(run.output),
              (std::vector<std::string>{dir.path(), "    Readme.txt", "* restoring streams ...",
                                        "    README.txt", "error 3059 at : README.txt"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(streamValue(dir / "readme.txt", u"tag"), "first");
    EXPECT_EQ(streamValue(dir / "readme.txt", u"more"), "<none>");
}

}  // namespace

#endif  // _WIN32
