// The fake's code-page conversions. Its ANSI code page is UTF-8, so CP_ACP and CP_UTF8 are the
// same; a sequence that is not UTF-8, or a lone surrogate, becomes U+FFFD unless the caller asks
// for a failure instead.
#include <string.h>

#include "platform/utf8.h"
#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace {

bool isFakeCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

bool isUtf8(const std::string& text) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t left = static_cast<int32_t>(text.size());
    char32_t codePoint = 0;
    for (int32_t size = 0; left > 0; bytes += size, left -= size) {
        size = platform::utf8CharacterAt(bytes, left, &codePoint);
        if (size == 0) return false;
    }
    return true;
}

// What the conversions give for a lone surrogate when they are not asked to fail.
std::u16string withReplacements(std::u16string units) {
    for (size_t i = 0; i < units.size(); ++i) {
        if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
            ++i;
        } else if (isHigh(units[i]) || isLow(units[i])) {
            units[i] = 0xFFFD;
        }
    }
    return units;
}

bool isPairedUtf16(const std::u16string& units) { return withReplacements(units) == units; }

// Capacity 0 asks for the size; too small a capacity is a failure.
template <typename Unit, typename Text>
int deliver(const Text& converted, Unit* out, int capacity) {
    int needed = static_cast<int>(converted.size());
    if (capacity == 0) return needed;
    if (needed > capacity) return failWith(ERROR_INSUFFICIENT_BUFFER, 0);
    for (int i = 0; i < needed; ++i) out[i] = static_cast<Unit>(converted[i]);
    return needed;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR bytes, int count, WCHAR* wide,
                        int capacity) {
    if (DWORD error = enterCall("MultiByteToWideChar")) return failWith(error, 0);
    if (!isFakeCodePage(codePage) || count == 0 || capacity < 0 ||
        (flags & ~MB_ERR_INVALID_CHARS)) {
        return failWith(ERROR_INVALID_PARAMETER, 0);
    }
    size_t length = count < 0 ? strlen(bytes) + 1 : static_cast<size_t>(count);
    std::string text(bytes, length);
    if ((flags & MB_ERR_INVALID_CHARS) && !isUtf8(text)) {
        return failWith(ERROR_NO_UNICODE_TRANSLATION, 0);
    }
    return deliver(withReplacements(wideOf(text)), wide, capacity);
}

// UTF-8 takes neither a default character nor a report of one.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int count, LPSTR bytes,
                        int capacity, LPCSTR defaultChar, LPBOOL usedDefault) {
    if (DWORD error = enterCall("WideCharToMultiByte")) return failWith(error, 0);
    if (!isFakeCodePage(codePage) || count == 0 || capacity < 0 || defaultChar != nullptr ||
        usedDefault != nullptr || (flags & ~WC_ERR_INVALID_CHARS)) {
        return failWith(ERROR_INVALID_PARAMETER, 0);
    }
    std::u16string units =
        count < 0 ? std::u16string(wide) + u'\0' : std::u16string(wide, static_cast<size_t>(count));
    if ((flags & WC_ERR_INVALID_CHARS) && !isPairedUtf16(units)) {
        return failWith(ERROR_NO_UNICODE_TRANSLATION, 0);
    }
    return deliver(utf8Of(withReplacements(units)), bytes, capacity);
}
