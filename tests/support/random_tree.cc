/*
 * Builds directory trees from a seeded generator and reads trees back as maps of text that can be
 * compared. Builder goes depth first and draws its counts, names, contents and attributes from one
 * generator, so an added or moved pick() changes everything drawn after it for the same seed. The
 * times are set only when the tree is complete, because creating an entry changes the time of its
 * directory. The maps are keyed by the path with the root cut off, so trees under different roots
 * can be compared.
 */
#ifndef _WIN32

#include "support/random_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "support/test_support.h"
#include "support/user_attributes.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// Pieces of names that the program must carry as they are.
const char* const ODD_NAMES[] = {
    "plain",  "with space", "10:30.txt", ".hidden", "\xc3\xbcn\xc3\xaf", "bad\xff\xfe utf",
    "line\nfeed", "star*", "q?", "[br]", "back\\slash", "%s%n", "-dash", "tab\tin",
};

class Builder {
public:
    Builder(uint32_t seed, bool unlistable) : random(seed), unlistable(unlistable) {}

    // Fills one directory, then recurses, down to depth 4, where no subdirectories are made. The
    // root has at least three subdirectories, so depth 1 is always reached and the first directory
    // there gets the only large one.
    void directory(const std::string& path, int depth) {
        int files = pick(0, 10);
        for (int i = 0; i < files; ++i) file(path + "/" + name(i, "f"));
        if (pick(0, 3) == 0) special(path);
        if (depth == 1 && !madeLarge) largeDirectory(path + "/large");
        if (depth >= 4) return;
        int subdirectories = pick(depth == 0 ? 3 : 0, depth == 0 ? 6 : 4);
        for (int i = 0; i < subdirectories; ++i) {
            std::string sub = path + "/" + name(i, "d");
            // With `unlistable` false the second condition makes no draw, so one seed gives
            // different trees for the two settings. When it applies, about one time in seven, the
            // name drawn above is dropped but its draws are spent.
            if (unlistable && pick(0, 6) == 0) sub = path + "/" + UNLISTABLE_PART + std::to_string(i);
            makeDirectory(sub);
            attributes(sub);
            directory(sub, depth + 1);
        }
    }

private:
    // Both ends are included: pick(0, 3) == 0 holds one time in four.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::string name(int index, const char* kind) {
        std::string base = ODD_NAMES[pick(0, sizeof ODD_NAMES / sizeof *ODD_NAMES - 1)];
        // With its suffix the longest name is a little over 200 bytes, under the usual limit of
        // 255.
        if (pick(0, 9) == 0) base = std::string(static_cast<size_t>(pick(100, 200)), 'n');
        // Kind and index keep names in one directory apart even when the same piece is drawn
        // twice: "plain-f0", "plain-f1", "plain-d0".
        return base + "-" + kind + std::to_string(index);
    }

    // ext4 keeps about 4 KiB of attributes per file: one value may be large, the others not.
    std::string value(bool mayBeLarge) {
        int largest = mayBeLarge && pick(0, 9) == 0 ? 2500 : 200;
        std::string bytes(static_cast<size_t>(pick(0, largest)), '\0');
        for (char& byte : bytes) byte = static_cast<char>(pick(0, 255));
        return bytes;
    }

    void attributes(const std::string& path) {
        int count = pick(0, 3);
        // Only a0 may be large, so the values of one entry come to at most 2500 + 200 + 200 = 2900
        // bytes.
        for (int i = 0; i < count; ++i) setUserAttribute(path, "a" + std::to_string(i), value(i == 0));
    }

    void file(const std::string& path) {
        writeFile(path, "data " + std::to_string(pick(0, 1000)));
        attributes(path);
    }

    // Links, a FIFO and the files that the faults aim at.
    void special(const std::string& path) {
        // This link points back up the tree, so a walk that followed links would go round in
        // circles; the iterators below do not follow them.
        symlink("..", (path + "/link-up").c_str());
        symlink("missing", (path + "/link-dangling").c_str());
        mkfifo((path + "/fifo").c_str(), 0644);
        file(path + "/" + FAILING_READ_PART + std::to_string(pick(0, 99)));
        file(path + "/" + FAILING_OPEN_PART + std::to_string(pick(0, 99)));
    }

    // More console text than a worker keeps while earlier directories are printed.
    void largeDirectory(const std::string& path) {
        madeLarge = true;
        makeDirectory(path);
        for (int i = 0; i < 700; ++i) {
            // Written directly and not through file(), so these 700 entries take no draws from the
            // generator.
            writeFile(path + "/a-rather-long-file-name-of-the-large-directory-" + std::to_string(i),
                      "x");
        }
        setUserAttribute(path + "/a-rather-long-file-name-of-the-large-directory-7", "x", "y");
    }

    std::mt19937 random;
    bool unlistable;
    bool madeLarge = false;
};

}  // namespace

// Children before parents, so that setting a time changes no time set before.
void setFixedTimes(const std::string& root) {
    std::vector<std::string> paths{root};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        paths.push_back(entry.path().string());
    }
    // The iterator gives a directory before its contents, so going backwards reaches the contents
    // first and `root`, at index 0, last. The test decrements after comparing, which lets the
    // unsigned index stop at 0.
    for (size_t i = paths.size(); i-- > 0;) {
        // The first time is the access time, the second the modification time: the entry at index
        // 5 is modified at 1600000005.1234567 s.
        struct timespec times[2] = {{1500000000 + static_cast<time_t>(i), 0},
                                    {1600000000 + static_cast<time_t>(i), 123456700}};
        // Links are stamped themselves; following them would fail on the dangling one and restamp
        // a directory through "link-up".
        utimensat(AT_FDCWD, paths[i].c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

namespace {

std::string typeOf(const fs::directory_entry& entry) {
    // The status of the entry itself, not of a link's target, so a dangling link is still reported
    // as a link.
    fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(entry.path()).string();
    if (fs::is_directory(status)) return "directory";
    if (fs::is_fifo(status)) return "fifo";
    return "file";
}

}  // namespace

void buildRandomTree(const std::string& root, uint32_t seed, bool unlistable) {
    Builder(seed, unlistable).directory(root, 0);
    setFixedTimes(root);
}

std::map<std::string, std::string> restoredState(const std::string& root) {
    std::map<std::string, std::string> state;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string path = entry.path().string();
        std::string text = typeOf(entry) + " mtime " + lastWriteTimeHex(path);
        for (const auto& attribute : userAttributes(path)) {
            text += " user." + attribute.first + "=" + attribute.second;
        }
        // With root "/t/a" the entry "/t/a/d/f" gets the key "/d/f". A root written with a final
        // slash gives keys without the leading one, so write both roots alike when comparing.
        state[path.substr(root.size())] = text;
    }
    return state;
}

std::map<std::string, std::string> filesNamed(const std::string& root, const std::string& name) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == name) {
            files[entry.path().string().substr(root.size())] = readFile(entry.path().string());
        }
    }
    return files;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a `to` that contains `from` is not replaced
    // again: "a" to "aa" turns "aba" into "aabaa".
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace test

#endif
