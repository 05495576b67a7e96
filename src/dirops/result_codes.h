// The codes with which a directory operation or a restore ends; 0 is success.
#pragma once

#include <stdint.h>

// One directory (backup, restore, clean).
constexpr int32_t DIR_DUMP_NOT_DELETED = 3100;     // DeleteFileA of the dump file failed
constexpr int32_t DIR_PATH_TOO_LONG = 3201;        // the argument has MAX_PATH or more characters
constexpr int32_t DIR_PART_TOO_LONG = 3202;        // the appended separator does not fit
constexpr int32_t DIR_PATTERN_TOO_LONG = 3203;     // directory part and "*" do not fit
constexpr int32_t DIR_DUMP_PATH_TOO_LONG = 3204;   // directory part and a dump name do not fit
constexpr int32_t DIR_ENTRY_PATH_TOO_LONG = 3208;  // an entry's full path did not fit
constexpr int32_t DIR_SEARCH_FAILED = 3210;        // FindFirstFileA failed
constexpr int32_t DIR_LISTING_FAILED = 3212;       // FindNextFileA stopped with an error
constexpr int32_t DIR_DUMP_NOT_WRITTEN = 3213;     // the new dump could not be written or put in place
constexpr int32_t DIR_DUMP_NOT_OPENED = 3215;      // missing, not a dump, or cannot be created

// The restore of one dump file.
constexpr int32_t RESTORE_DIR_NOT_CONVERTED = 3051;   // the directory part is not convertible
constexpr int32_t RESTORE_READ_FAILED = 3052;         // ReadFile on the dump failed
constexpr int32_t RESTORE_LINE_TOO_LONG = 3053;       // a line exceeds the line store
constexpr int32_t RESTORE_NAME_NOT_CONVERTED = 3054;  // a file line's name does not convert or fit
constexpr int32_t RESTORE_WRITE_FAILED = 3060;        // WriteFile of stream data failed
constexpr int32_t RESTORE_WRITE_SHORT = 3061;         // WriteFile wrote fewer bytes than asked
constexpr int32_t RESTORE_NAME_TOO_LONG = 3064;       // a stream-name unit lies beyond the path
constexpr int32_t RESTORE_PATH_TOO_LONG = 3065;       // the stream path's terminator does not fit
constexpr int32_t RESTORE_CREATE_FAILED = 3067;       // CreateFileW of the stream failed
