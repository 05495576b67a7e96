/*
 * Lays out a listed tree, making missing parents for each entry, so a file may be listed before
 * its directory and a directory may be named twice.
 */
#include "support/tree_builder.h"

#include <filesystem>

#include "support/test_support.h"

namespace test {

void buildTree(const std::string& root, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        std::filesystem::path full = std::filesystem::path(root) / std::filesystem::path(entry);
        if (!entry.empty() && entry.back() == '/') {
            makeDirectory(full.string());
        } else {
            makeDirectory(full.parent_path().string());
            writeFile(full.string(), "x");
        }
    }
}

}  // namespace test
