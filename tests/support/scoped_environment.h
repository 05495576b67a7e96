// Sets or removes environment variables for as long as the object lives (POSIX only), for tests
// whose outcome depends on the locale variables.
#pragma once

#ifndef _WIN32

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

namespace test {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.first) {
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // `value` null removes the variable.
    void set(const char* name, const char* value) {
        const char* old = getenv(name);
        saved_.push_back({name, {old != nullptr, old ? old : ""}});
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // The locale that the help's language follows: LC_ALL, else LC_MESSAGES, else LANG.
    void setLocale(const char* lcAll, const char* lcMessages, const char* lang) {
        set("LC_ALL", lcAll);
        set("LC_MESSAGES", lcMessages);
        set("LANG", lang);
    }

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

}  // namespace test

#endif
