#include "support/test_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "app/run.h"

namespace fs = std::filesystem;

namespace test {

TempDir::TempDir() {
    static int sequence = 0;
    fs::path base = fs::temp_directory_path();
    // create_directory returns false for a name that exists, such as one left by an earlier
    // process with the same id; the next number is then tried, "-1" before "-2".
    for (;;) {
        std::ostringstream name;
        name << "qelvor-test-" << static_cast<long>(
#ifdef _WIN32
            GetCurrentProcessId()
#else
            getpid()
#endif
        ) << "-" << ++sequence;
        fs::path candidate = base / name.str();
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& name) const {
#ifdef _WIN32
    return path_ + "\\" + name;
#else
    return path_ + "/" + name;
#endif
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    // Looks at the entry itself, so a dangling link exists. Any other error, such as a parent that
    // may not be searched, counts as not existing.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found &&
           !ec;
}

void makeDirectory(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
}

RunResult runInProcess(const std::vector<std::string>& args, platform::FileSystem& files,
                       int unreadableArgument) {
    std::vector<std::string> storage;
    storage.push_back("qelvor");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    TempDir captureDir;
    std::string capturePath = captureDir / "stdout.txt";
    std::string errorPath = captureDir / "stderr.txt";
    RunResult result;
    fflush(stdout);
    fflush(stderr);
#ifdef _WIN32
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE savedError = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE capture = CreateFileA(capturePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, 0, nullptr);
    HANDLE errorCapture = CreateFileA(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, 0, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, capture);
    SetStdHandle(STD_ERROR_HANDLE, errorCapture);
    result.exitCode =
        runQelvor(static_cast<int>(storage.size()), argv.data(), files, unreadableArgument);
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    SetStdHandle(STD_ERROR_HANDLE, savedError);
    CloseHandle(capture);
    CloseHandle(errorCapture);
#else
    int saved = dup(1);
    int savedError = dup(2);
    FILE* capture = fopen(capturePath.c_str(), "wb");
    FILE* errorCapture = fopen(errorPath.c_str(), "wb");
    dup2(fileno(capture), 1);
    dup2(fileno(errorCapture), 2);
    result.exitCode =
        runQelvor(static_cast<int>(storage.size()), argv.data(), files, unreadableArgument);
    dup2(saved, 1);
    dup2(savedError, 2);
    close(saved);
    close(savedError);
    fclose(capture);
    fclose(errorCapture);
#endif
    result.errors = readFile(errorPath);
    result.output = readFile(capturePath);
    return result;
}

}  // namespace test
