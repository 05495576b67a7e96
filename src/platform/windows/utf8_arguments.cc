#include "platform/utf8_arguments.h"

#include "platform/windows/system_path.h"

namespace platform {

namespace {

constexpr char16_t REPLACEMENT_CHARACTER = 0xFFFD;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// `units` with U+FFFD in the place of each surrogate that is not half of a pair.
std::u16string withLoneSurrogatesReplaced(std::u16string units) {
    for (size_t i = 0; i < units.size(); ++i) {
        bool paired =
            isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1]);
        if (paired) {
            ++i;
        } else if (isHighSurrogate(units[i]) || isLowSurrogate(units[i])) {
            units[i] = REPLACEMENT_CHARACTER;
        }
    }
    return units;
}

// The UTF-8 of `units`; false when they hold a lone surrogate.
bool toUtf8(const std::u16string& units, std::string* out) {
    return narrowToUtf8(reinterpret_cast<const WCHAR*>(units.data()),
                        static_cast<int32_t>(units.size()), out);
}

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, const char16_t* const* argv) {
    texts_.resize(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::u16string units(argv[i]);
        if (toUtf8(units, &texts_[i])) continue;
        // The program's own name is never read: only an argument after it is refused.
        if (unreadable_ == 0 && i > 0) unreadable_ = i;
        toUtf8(withLoneSurrogatesReplaced(units), &texts_[i]);
    }
    for (std::string& text : texts_) pointers_.push_back(&text[0]);
    pointers_.push_back(nullptr);
}

}  // namespace platform
