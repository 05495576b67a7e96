// Helpers shared by the tests: scratch directories, files, and running the program.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace test {

// A new empty directory under the system's temporary directory, removed with its whole
// contents when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + separator + name
    std::string operator/(const std::string& name) const;

private:
    std::string path_;
};

// Writes `bytes` to `path`, creating or emptying it.
void writeFile(const std::string& path, const std::string& bytes);
// The whole content of `path`; empty when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void makeDirectory(const std::string& path);

// Output of a run of the program inside this process (standard output captured).
struct RunResult {
    std::string output;  // every byte the run wrote to standard output
    std::string errors;  // every byte it wrote to standard error
    int exitCode = 0;
};
// Runs the program's run flow in this process with the given arguments (without the program
// name), in the current directory, with standard output and standard error redirected to
// capture files; the run reaches the system through `files`. `unreadableArgument` is passed on
// to runQelvor.
RunResult runInProcess(const std::vector<std::string>& args,
                       platform::FileSystem& files = platform::systemFileSystem(),
                       int unreadableArgument = 0);

}  // namespace test
