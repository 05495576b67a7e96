// The fake's state: volumes of entries, the open handles, the faults armed, the last error.
// The call files (*_calls.cc) share it; tests reach it only through win32_fake.h.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win32_fake/win32_fake.h"

namespace win32fake {

// The longest path without "\\?\" (with its NUL) and the longest with it.
constexpr size_t WINDOWS_MAX_PATH = 260;
constexpr size_t LONGEST_LITERAL_PATH = 32767;

// Codes the backend never names, with their Windows values.
constexpr DWORD ERROR_NOT_SAME_DEVICE_CODE = 17;
// The attribute bits SetFileAttributes and a create's flags may set.
constexpr DWORD SETTABLE_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A stream's data; the main data is the stream with the empty name.
struct Stream {
    std::u16string name;  // as created
    Bytes data;
    bool removalPending = false;  // goes when its last handle closes
};

struct Volume;

struct Node {
    std::string name;  // as created, UTF-8
    bool directory = false;
    DWORD attributes = 0;
    uint64_t lastWriteTime = 0;
    DWORD reparseTag = 0;
    bool caseSensitive = false;  // a directory's flag: what FileCaseSensitiveInfo reports
    Volume* volume = nullptr;
    Node* parent = nullptr;  // null for a volume's root
    // Keyed by the folded name, so that the order is the listing's.
    std::map<std::u16string, std::shared_ptr<Stream>> streams;
    std::map<std::u16string, std::shared_ptr<Node>> children;
};

struct Volume {
    std::string name;
    DWORD flags = 0;
    std::shared_ptr<Node> root;
    bool keepsStreams() const { return (flags & FILE_NAMED_STREAMS) != 0; }
};

// A path taken apart: the volume's name, the parts below it and, after the last part's first
// colon, a stream ("::$DATA" is the main data, "" there).
struct ParsedPath {
    bool literal = false;      // "\\?\" came first: nothing was resolved
    bool invalidPart = false;  // a literal path holds "", ".", ".." or '/' in a part
    std::u16string volume;
    std::vector<std::u16string> parts;
    bool namesStream = false;
    std::u16string stream;
    bool validType = true;  // the stream's type, when given, is $DATA
};

// Where a path leads: the entry (null when missing) in `parent`, or why it leads nowhere.
struct Lookup {
    DWORD error = 0;  // ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME; 0 when the parent exists
    Volume* volume = nullptr;
    std::shared_ptr<Node> parent;
    std::shared_ptr<Node> node;
    std::u16string leafName;
    ParsedPath parsed;
};

// Every open handle is one of these; the HANDLE value is its address.
struct FakeHandle {
    virtual ~FakeHandle() = default;
};

struct FileHandle final : FakeHandle {
    std::shared_ptr<Node> node;
    std::shared_ptr<Stream> stream;
    std::u16string streamKey;  // folded; "" for the main data
    DWORD access = 0;
    DWORD share = 0;
    uint64_t position = 0;
    bool readsData() const { return (access & GENERIC_READ) != 0; }
    bool writesData() const { return (access & GENERIC_WRITE) != 0; }
    bool readsAttributes() const { return (access & (GENERIC_READ | FILE_READ_ATTRIBUTES)) != 0; }
};

// The process's access token.
struct TokenHandle final : FakeHandle {
    DWORD access = 0;
};

struct ConsoleHandle final : FakeHandle {
    std::string* text = nullptr;
};

struct World {
    std::map<std::u16string, std::unique_ptr<Volume>> volumes;
    std::map<FakeHandle*, std::unique_ptr<FakeHandle>> handles;
    // What BackupRead reads from, each until an aborting BackupRead releases it.
    std::map<FakeHandle*, std::unique_ptr<FakeHandle>> backupContexts;
    struct Fault {
        std::string function;
        DWORD error;
        int nth;
        int seen;
    };
    std::vector<Fault> faults;
    std::map<std::string, int> calls;
    uint64_t clock = 132000000000000000ull;  // 100 ns units since 1601: in 2019
    bool standardHandles = true;
    std::string standardOutput;
    std::string standardError;
    ConsoleHandle outputHandle;
    ConsoleHandle errorHandle;
    std::vector<PHANDLER_ROUTINE> controlRoutines;
    LANGID language = 0x0409;
    DWORD version = 0x23F00206u;  // 6.2, build 9200, bit 31 clear
    std::u16string currentDirectory = u"C:\\";
    // The privileges the token holds, and those of them enabled.
    std::vector<std::u16string> heldPrivileges;
    std::vector<std::u16string> enabledPrivileges;
};

World& world();

// Counts the call and returns the error of a fault armed for it, else 0.
DWORD enterCall(const char* function);
// Sets the last error and returns `result`, for the failing return of a call.
template <typename T>
T failWith(DWORD error, T result) {
    SetLastError(error);
    return result;
}

// Names: UTF-16 <-> UTF-8, where a lone surrogate (which an NTFS name may hold) keeps its
// three-byte form both ways, so that every name round-trips; other bytes that are not UTF-8
// become U+FFFD. The case folding of comparisons.
bool isHigh(char16_t unit);
bool isLow(char16_t unit);
std::u16string wideOf(const std::string& utf8);
std::string utf8Of(const std::u16string& wide);
std::u16string folded(const std::u16string& name);

// Whether the path begins "\\?\": taken literally, up to LONGEST_LITERAL_PATH units; any
// other path is resolved as Win32 resolves it and refused from WINDOWS_MAX_PATH units on.
bool isLiteralPath(const std::u16string& path);
ParsedPath parsePath(const std::u16string& path);
Lookup lookUp(const std::u16string& path);
inline Lookup lookUp(const char* path) { return lookUp(wideOf(path)); }
// The node of a path that the setup API names; aborts the test run when it is missing.
std::shared_ptr<Node> nodeAt(const std::string& path);
uint64_t tick();
// A new file (with its empty main data) or directory named `name` in `parent`.
std::shared_ptr<Node> addChild(Node* parent, const std::u16string& name, bool directory,
                               DWORD attributes);

// The attribute word as the system reports it: FILE_ATTRIBUTE_NORMAL stands alone.
inline DWORD reportedAttributes(const Node& node) {
    return node.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : node.attributes;
}

// Open handles and their share modes.
HANDLE addHandle(std::unique_ptr<FakeHandle> handle);
FileHandle* fileHandleOf(HANDLE handle);
// Whether a new open with `access` and `share` of the stream `streamKey` of `node` is compatible
// with every open handle of it.
bool sharingAllows(const Node& node, const std::u16string& streamKey, DWORD access, DWORD share);
// Whether every open handle of `node` (of its stream `streamKey` alone when not null) lets it go.
bool deleteAllowed(const Node& node, const std::u16string* streamKey);
bool isOpen(const Node& node);
// Closes a handle of a file, a stream or the token; a stream or file marked for removal goes
// with its last handle. False for any other handle.
bool closeHandle(HANDLE handle);

}  // namespace win32fake
