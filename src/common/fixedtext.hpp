// Text put together in a fixed buffer without allocating, for what a signal
// handler says: names, numbers and messages built in place.
#pragma once

#include <cstddef>      // for size_t
#include <string_view>  // for string_view

namespace kevra {

/// Text of at most `Capacity` characters in place.  What does not fit is cut
/// off.  Every operation is async-signal-safe.
template <std::size_t Capacity>
class FixedText {
public:
    /// Appends `text` (NUL-terminated).
    FixedText& operator<<(const char* text) noexcept {
        for (const char* p = text; *p != '\0' && used_ < Capacity; ++p) {
            buf_[used_++] = *p;
        }
        return *this;
    }
    /// Appends `text`.
    FixedText& operator<<(std::string_view text) noexcept {
        for (const char c : text) {
            if (used_ == Capacity) {
                break;
            }
            buf_[used_++] = c;
        }
        return *this;
    }
    /// Appends `v` in decimal.
    FixedText& operator<<(unsigned long long v) noexcept {
        char digits[20];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0 && used_ < Capacity) {
            buf_[used_++] = digits[--k];
        }
        return *this;
    }
    /// Appends `v` in decimal, with a '-' before a negative number.
    FixedText& operator<<(long long v) noexcept {
        if (v < 0) {
            *this << "-";
            return *this << (0ULL - static_cast<unsigned long long>(v));
        }
        return *this << static_cast<unsigned long long>(v);
    }
    FixedText& operator<<(int v) noexcept { return *this << static_cast<long long>(v); }
    FixedText& operator<<(unsigned v) noexcept {
        return *this << static_cast<unsigned long long>(v);
    }
    FixedText& operator<<(long v) noexcept { return *this << static_cast<long long>(v); }
    FixedText& operator<<(unsigned long v) noexcept {
        return *this << static_cast<unsigned long long>(v);
    }

    const char* data() const noexcept { return buf_; }
    std::size_t size() const noexcept { return used_; }
    /// The text as a NUL-terminated string.
    const char* c_str() noexcept {
        buf_[used_] = '\0';
        return buf_;
    }
    /// Forgets the text.
    void clear() noexcept { used_ = 0; }

private:
    char buf_[Capacity + 1];
    std::size_t used_ = 0;
};

}  // namespace kevra
