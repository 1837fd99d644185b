#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A cursor over JSON text that takes one token at a time: punctuation, the words true, false
// and null, strings (checked, and decoded when asked) and numbers (checked against the grammar
// and skipped). It holds no tree and allocates nothing of its own, so a reader of millions of
// lines pays only for the strings it keeps. The text must outlive the tokenizer.
class JsonTokenizer {
public:
    explicit JsonTokenizer(std::string_view text)
        : at_(text.data()), end_(text.data() + text.size()) {}

    bool AtEnd() const { return at_ == end_; }
    char Peek() const { return at_ < end_ ? *at_ : '\0'; }
    void SkipSpace() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\r')) {
            ++at_;
        }
    }
    bool Take(char c) {
        if (at_ < end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool TakeWord(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) >= word.size() &&
            std::memcmp(at_, word.data(), word.size()) == 0) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    // A JSON string after its opening quote, up to and past its closing one; decoded into `out`
    // when given, else only checked.
    bool String(std::string* out);
    // A JSON number, checked against the grammar and skipped. One past what a double holds
    // (1e999, or 1e-999 that would read as 0) is refused, as the writer's JSON reader refuses it.
    bool Number();
    // A whole number from 1 up, written as digits alone (no sign, fraction, exponent or leading
    // zero) and within what int64 holds: the form a count or a sequence number takes.
    bool Counting(std::int64_t& value);

private:
    bool Digits();
    // One well-formed UTF-8 sequence of two to four bytes: no overlong form, no surrogate,
    // nothing past U+10FFFF.
    bool Utf8Sequence();
    bool Hex4(unsigned& value);
    bool Escape(std::string* out);
    // \uXXXX, a surrogate pair written as two of them, as UTF-8.
    bool Unicode(std::string* out);

    const char* at_;
    const char* end_;
};
