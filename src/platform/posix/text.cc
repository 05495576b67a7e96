// MultiByteToWideChar for the "ANSI code page", which is UTF-8 here, and its internal reverse.
#include "platform/posix/text.h"

#include <string.h>

#include "platform/faults.h"
#include "platform/posix/errors.h"

namespace posix {
namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

size_t utf8SequenceLength(const unsigned char* p, size_t left, char32_t* cp) {
    unsigned char b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range allowed for the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;   // no overlong forms
        if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!isContinuation(p[i])) return 0;
    }
    char32_t value = b & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) value = (value << 6) | (p[i] & 0x3F);
    *cp = value;
    return length;
}

namespace {

// Writes the UTF-8 form of `cp` at `out`; returns the position after it.
char* putUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isEscapedByte(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

}  // namespace

std::u16string wideFromBytes(const char* bytes, size_t count) {
    std::u16string out;
    out.reserve(count);
    forEachWideUnit(bytes, count, [&out](char16_t unit) { out.push_back(unit); });
    return out;
}

namespace {

// Writes each of `count` units as one byte at `at`; true when all of them are ASCII, so that these
// bytes are their UTF-8 form. Nearly every path is such, and this conversion is made for every
// CreateFileW: whole blocks of units go through a local block, which the compiler turns into a
// few vector instructions (it may not assume that `at` and `wide` do not overlap).
bool narrowedAscii(const WCHAR* wide, size_t count, char* at) {
    constexpr size_t BLOCK_UNITS = 16;
    char16_t seen = 0;  // every unit ORed in
    size_t i = 0;
    for (; i + BLOCK_UNITS <= count; i += BLOCK_UNITS) {
        char block[BLOCK_UNITS];
        for (size_t j = 0; j < BLOCK_UNITS; ++j) {
            seen |= wide[i + j];
            block[j] = static_cast<char>(wide[i + j]);
        }
        memcpy(at + i, block, BLOCK_UNITS);
    }
    for (; i < count; ++i) {
        seen |= wide[i];
        at[i] = static_cast<char>(wide[i]);
    }
    return seen < 0x80;
}

// The bytes of any units (see text.h).
void putAnyUnits(const WCHAR* wide, size_t count, std::string* out) {
    // Room for the longest form: three bytes per unit (a surrogate pair's four bytes take two).
    out->resize(3 * count);
    char* const start = &(*out)[0];
    char* at = start;
    for (size_t i = 0; i < count; ++i) {
        char16_t u = wide[i];
        if (u < 0x80) {  // ASCII, most names
            *at++ = static_cast<char>(u);
        } else if (isHighSurrogate(u) && i + 1 < count && isLowSurrogate(wide[i + 1])) {
            char32_t high = char32_t(u) - 0xD800, low = char32_t(wide[i + 1]) - 0xDC00;
            at = putUtf8(0x10000 + (high << 10) + low, at);
            ++i;
        } else if (isEscapedByte(u)) {
            *at++ = static_cast<char>(u - ESCAPE_BASE);
        } else {
            at = putUtf8(u, at);
        }
    }
    out->resize(static_cast<size_t>(at - start));
}

size_t unitsBeforeNul(const WCHAR* nulTerminated) {
    size_t count = 0;
    while (nulTerminated[count] != 0) ++count;
    return count;
}

void putBytesOfWide(const WCHAR* wide, size_t count, std::string* out) {
    // Resized to the ASCII length alone: a reused string fills no more than it grows by.
    out->resize(count);
    if (count == 0 || narrowedAscii(wide, count, &(*out)[0])) return;
    putAnyUnits(wide, count, out);
}

}  // namespace

std::string bytesFromWide(const WCHAR* wide, size_t count) {
    std::string out;
    putBytesOfWide(wide, count, &out);
    return out;
}

void bytesFromWide(const WCHAR* nulTerminated, std::string* out) {
    putBytesOfWide(nulTerminated, unitsBeforeNul(nulTerminated), out);
}

std::string bytesFromWide(const WCHAR* nulTerminated) {
    return bytesFromWide(nulTerminated, unitsBeforeNul(nulTerminated));
}

}  // namespace posix

namespace {

bool isThisCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// The number of units in `count` units of `text`, -1 meaning up to and including the NUL.
template <typename Unit>
size_t unitsToConvert(const Unit* text, int count) {
    if (count != -1) return static_cast<size_t>(count);
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length + 1;  // the NUL is converted too, and counted in the result
}

// Whether a conversion of `size` units is copied to a buffer of `capacity` units, as both
// conversion calls decide it; `*result` is what the call returns: the size (also when only the
// size is asked for, `capacity` 0, and nothing is copied), or 0 with ERROR_INSUFFICIENT_BUFFER
// when it does not fit (ERROR_INVALID_PARAMETER when no int can count it).
bool mayCopy(size_t size, int capacity, int* result) {
    *result = 0;
    if (size > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int needed = static_cast<int>(size);
    if (capacity != 0 && needed > capacity) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    *result = needed;
    return capacity != 0;
}

// Whether the fault hook fails this conversion of `length` bytes. The bytes are often a path part
// without a NUL: the hook then gets a terminated copy, on the stack when it is as short as a name
// (the restore converts every file name it reads).
bool conversionFails(const char* bytes, int count, size_t length) {
    if (count == -1) return posix::injectedFailure("MultiByteToWideChar", bytes);
    char shortCopy[256];
    std::string longCopy;
    const char* terminated = shortCopy;
    if (length < sizeof shortCopy) {
        memcpy(shortCopy, bytes, length);
        shortCopy[length] = '\0';
    } else {
        longCopy.assign(bytes, length);
        terminated = longCopy.c_str();
    }
    return posix::injectedFailure("MultiByteToWideChar", terminated);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR bytes, int count, WCHAR* wide, int capacity) {
    if (!isThisCodePage(codePage) || bytes == nullptr || count == 0 || count < -1 ||
        capacity < 0 || (capacity > 0 && wide == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = unitsToConvert(bytes, count);
    if (conversionFails(bytes, count, length)) return 0;
    // Never more units than bytes: where `wide` has room for `length` units, they are decoded
    // straight into it in one pass. Else they are counted first, then decoded there if they fit.
    if (capacity > 0 && length <= static_cast<size_t>(capacity)) {
        WCHAR* at = wide;
        posix::forEachWideUnit(bytes, length, [&at](char16_t unit) { *at++ = unit; });
        return static_cast<int>(at - wide);
    }
    size_t units = 0;
    posix::forEachWideUnit(bytes, length, [&units](char16_t) { ++units; });
    int result = 0;
    if (mayCopy(units, capacity, &result)) {
        posix::forEachWideUnit(bytes, length, [&wide](char16_t unit) { *wide++ = unit; });
    }
    return result;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int count, LPSTR bytes,
                        int capacity, LPCSTR defaultChar, LPBOOL usedDefault) {
    if (!isThisCodePage(codePage) || flags != 0 || defaultChar != nullptr || wide == nullptr ||
        count == 0 || count < -1 || capacity < 0 || (capacity > 0 && bytes == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefault != nullptr) *usedDefault = FALSE;
    std::string converted = posix::bytesFromWide(wide, unitsToConvert(wide, count));
    int result = 0;
    if (mayCopy(converted.size(), capacity, &result)) converted.copy(bytes, converted.size());
    return result;
}
