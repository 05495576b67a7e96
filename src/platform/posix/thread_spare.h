// One object of a kind per thread, put aside when it is released and handed out again at the
// next take, so that the storage of its strings is reused from one open to the next: most opens
// of a kind come one after another, on one thread. Memory stays flat: a string kept in a spare
// holds at most KEPT_STORAGE_BYTES.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>

namespace posix {

constexpr size_t KEPT_STORAGE_BYTES = 4096;

// Gives back the storage of `text` when it is larger than a spare may keep.
inline void dropLargeStorage(std::string* text) {
    if (text->capacity() > KEPT_STORAGE_BYTES) std::string().swap(*text);
}

template <typename T>
class ThreadSpare {
public:
    T* take() { return spare_ ? spare_.release() : new T; }

    // Keeps `object` as the spare once `empty(object)` has emptied it, or deletes it when there
    // is a spare already.
    template <typename Empty>
    void release(T* object, Empty empty) {
        if (spare_) {
            delete object;
            return;
        }
        empty(object);
        spare_.reset(object);
    }

private:
    std::unique_ptr<T> spare_;
};

}  // namespace posix
