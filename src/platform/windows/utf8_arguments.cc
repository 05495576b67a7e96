#include "platform/utf8_arguments.h"

#include "platform/windows/system_path.h"

namespace platform {

namespace {

constexpr WCHAR REPLACEMENT_CHARACTER = 0xFFFD;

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
        std::basic_string<WCHAR> shown(reinterpret_cast<const WCHAR*>(units.data()), units.size());
        replaceLoneSurrogates(&shown, REPLACEMENT_CHARACTER);
        narrowToUtf8(shown.c_str(), static_cast<int32_t>(shown.size()), &texts_[i]);
    }
    for (std::string& text : texts_) pointers_.push_back(&text[0]);
    pointers_.push_back(nullptr);
}

}  // namespace platform
