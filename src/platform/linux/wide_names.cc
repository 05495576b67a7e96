#include "platform/linux/wide_names.h"

#include "platform/linux/attribute_values.h"
#include "platform/utf8.h"

namespace platform {
namespace linuxfs {
namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00;  // a stray byte b becomes U+DC00 + b
constexpr char16_t DATA_SUFFIX[] = u":$DATA";
constexpr int32_t DATA_SUFFIX_UNITS = 6;

bool isHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isEscapedByte(uint16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

void appendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// ':' '$' 'D' 'A' 'T' 'A' at the end, the letters in either case.
bool endsWithDataSuffix(const char16_t* name, int32_t units) {
    const char16_t* suffix = name + units - DATA_SUFFIX_UNITS;
    for (int32_t i = 0; i < DATA_SUFFIX_UNITS; ++i) {
        uint16_t unit = suffix[i];
        if (unit >= 'a' && unit <= 'z') unit = static_cast<uint16_t>(unit - 'a' + 'A');
        if (unit != DATA_SUFFIX[i]) return false;
    }
    return true;
}

}  // namespace

// Calls `put(unit)` for each UTF-16 unit of `bytes`.
template <typename Put>
void forEachWideUnit(std::string_view bytes, Put put) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t count = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < count;) {
        char32_t cp = 0;
        int32_t length = utf8CharacterAt(p + i, count - i, &cp);
        if (length == 0) {
            put(static_cast<char16_t>(ESCAPE_BASE + p[i]));
            i += 1;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
        i += length;
    }
}

void appendWideUnits(std::string_view bytes, std::u16string* out) {
    forEachWideUnit(bytes, [out](char16_t unit) { out->push_back(unit); });
}

size_t writeWideUnits(std::string_view bytes, char16_t* out, size_t room) {
    size_t count = 0;
    forEachWideUnit(bytes, [&](char16_t unit) {
        if (count < room) out[count] = unit;
        ++count;
    });
    return count;
}

void appendBytesOfUnits(const char16_t* units, size_t count, std::string* out) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t u = units[i];
        if (u < 0x80) {
            out->push_back(static_cast<char>(u));
        } else if (isHighSurrogate(u) && i + 1 < count && isLowSurrogate(units[i + 1])) {
            char32_t high = char32_t(u) - 0xD800, low = char32_t(units[i + 1]) - 0xDC00;
            appendUtf8(0x10000 + (high << 10) + low, out);
            ++i;
        } else if (isEscapedByte(u)) {
            out->push_back(static_cast<char>(u - ESCAPE_BASE));
        } else {
            appendUtf8(u, out);
        }
    }
}

std::u16string streamNameOfAttribute(std::string_view streamPart) {
    std::u16string name(u":");
    appendWideUnits(streamPart, &name);
    name.append(DATA_SUFFIX);
    return name;
}

StreamNameForm attributeOfStreamName(const char16_t* name, int32_t units, std::string* attribute) {
    if (name == nullptr || units < 1 + 1 + DATA_SUFFIX_UNITS || name[0] != ':' ||
        !endsWithDataSuffix(name, units)) {
        return StreamNameForm::Invalid;
    }
    attribute->assign(USER_PREFIX, USER_PREFIX_LENGTH);
    appendBytesOfUnits(name + 1, static_cast<size_t>(units - 1 - DATA_SUFFIX_UNITS), attribute);
    if (attribute->size() > ATTRIBUTE_NAME_MAX) return StreamNameForm::TooLong;
    return StreamNameForm::Valid;
}

}  // namespace linuxfs
}  // namespace platform
