// Every code the program prints, with its cause, in one list. The code that reports an error
// uses these names; the README's table and the man pages are checked against this list.
//
//   QELVOR_PRINTED_CODES(X) calls X(name, value, "cause") once per code.
#pragma once

#include <stdint.h>

#define QELVOR_PRINTED_CODES(X)                                                                  \
    /* One entry of a backup or a /U record: "error <code> at : <name>", "# Error <code>". */   \
    X(DUMP_ERROR_OPEN, 2001, "the entry could not be opened for reading")                       \
    X(DUMP_ERROR_FILE_INFO, 2002, "the entry's attributes and times could not be read")         \
    X(DUMP_ERROR_COPY_PATH, 2003, "an encrypted file's directory part does not fit")            \
    X(DUMP_ERROR_TEMP_NAME, 2004, "no scratch copy could be created for an encrypted file")     \
    X(DUMP_ERROR_COPY, 2005, "an encrypted file could not be copied")                           \
    X(DUMP_ERROR_DECRYPT, 2006, "the copy of an encrypted file could not be decrypted")         \
    X(DUMP_ERROR_OPEN_COPY, 2007, "the decrypted copy could not be opened")                     \
    X(DUMP_ERROR_READ_HEADER, 2008, "a stream header could not be read")                        \
    X(DUMP_ERROR_READ_NAME, 2009, "a stream name could not be read")                            \
    X(DUMP_ERROR_READ_DATA, 2010, "a stream's data could not be read")                          \
    X(DUMP_ERROR_NAME_NOT_CARRIED, 2011, "the listed name cannot be carried by the code page")   \
    X(DUMP_ERROR_NAME_HAS_LINE_BREAK, 2012, "the entry's name holds a line break (CR or LF)")    \
    /* A restore: "- error <code>" (3051-3053, 3057, 3058, 3070), else "error <code> at : <name>". */ \
    X(RESTORE_DIR_NOT_CONVERTED, 3051, "the directory's path does not convert to UTF-16")       \
    X(RESTORE_READ_FAILED, 3052, "the dump file could not be read")                             \
    X(RESTORE_LINE_TOO_LONG, 3053, "a line of the dump is longer than any the program writes")  \
    X(RESTORE_NAME_NOT_CONVERTED, 3054, "a file line's name does not convert or does not fit")  \
    X(RESTORE_FILE_MISSING, 3055, "the record's file does not exist; its streams are skipped")  \
    X(RESTORE_RECORD_CHECK_FAILED, 3056, "the record's check fails or is missing; nothing of it is written") \
    X(RESTORE_DUMP_INCOMPLETE, 3057, "the dump ends without its end line or holds other records than it counts") \
    X(RESTORE_STREAMS_OUTSIDE_RECORDS, 3058, "stream blocks of the dump belong to no file's record") \
    X(RESTORE_NAME_TAKEN_WITHOUT_CASE, 3059, "the name, compared without case, is that of a file or stream named earlier in the dump; it is not written") \
    X(RESTORE_WRITE_FAILED, 3060, "a stream's data could not be written")                       \
    X(RESTORE_WRITE_SHORT, 3061, "a stream's data was written only in part")                    \
    X(RESTORE_SIZE_MISMATCH, 3062, "a stream's data is not the size its header records")        \
    X(RESTORE_NAME_TOO_LONG, 3064, "a stream name does not fit in the path")                    \
    X(RESTORE_PATH_TOO_LONG, 3065, "a stream's path does not fit")                              \
    X(RESTORE_CREATE_FAILED, 3067, "a stream could not be opened for writing")                  \
    X(RESTORE_NO_NAMED_STREAMS, 3070, "the directory's volume keeps no named streams")          \
    /* One directory of a backup, restore or clean: "- error <code>". */                        \
    X(DIR_DUMP_NOT_DELETED, 3100, "the dump file could not be deleted")                         \
    X(DIR_PATH_TOO_LONG, 3201, "the directory's path is too long")                              \
    X(DIR_PART_TOO_LONG, 3202, "the separator after the directory's path does not fit")         \
    X(DIR_PATTERN_TOO_LONG, 3203, "the directory's listing pattern does not fit")               \
    X(DIR_DUMP_PATH_TOO_LONG, 3204, "the dump file's path does not fit")                        \
    X(DIR_ENTRY_PATH_TOO_LONG, 3208, "an entry's full path does not fit; it is left out")       \
    X(DIR_SEARCH_FAILED, 3210, "the directory could not be listed")                             \
    X(DIR_LISTING_FAILED, 3212, "the directory's listing broke off")                            \
    X(DIR_DUMP_NOT_WRITTEN, 3213, "the new dump could not be written or put in place")          \
    X(DIR_DUMP_NOT_OPENED, 3215, "the dump is missing, is not a dump, or cannot be created")    \
    X(DIR_NEW_DUMP_IN_USE, 3216, "another run is writing this directory's dump")               \
    /* The walk of /S: "- error <code> is encountered in directory traversing". */              \
    X(WALK_ERROR_PATH_TOO_LONG, 5001, "a path below the directory is too long")                 \
    X(WALK_ERROR_TOO_DEEP, 5002, "the tree is deeper than the walk can go")                     \
    X(WALK_ERROR_READ_FAILED, 5003, "a directory's listing failed during the walk")             \
    X(WALK_ERROR_ROOT_UNLISTABLE, 5004, "the directory itself could not be listed")

#define QELVOR_DEFINE_CODE(name, value, cause) constexpr int32_t name = value;
QELVOR_PRINTED_CODES(QELVOR_DEFINE_CODE)
#undef QELVOR_DEFINE_CODE
