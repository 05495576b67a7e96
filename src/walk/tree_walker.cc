// TEMPORARY placeholder until the tree walker is built.
#include "walk/tree_walker.h"

TreeWalker::TreeWalker() : currentName(nullptr), cursor(path), limit(path + MAX_PATH), stepFlags(0),
    currentDepth(0), depth(-1), keepRootName(0), errorCode(0) { path[0] = '\0'; }
TreeWalker::~TreeWalker() {}
bool TreeWalker::start(const char*) { return false; }
bool TreeWalker::next() { return false; }
void TreeWalker::close() {}
bool TreeWalker::failed(int32_t* code) const { if (code) *code = errorCode; return errorCode != 0; }
bool TreeWalker::appendToPath(const char*) { return false; }
