/*
 * Implements the formatting and text helpers of VLQ::String<char>. Every formatting call goes
 * through expand, which measures the output with one vsnprintf pass on a copy of the argument list
 * and fills an exact buffer with a second pass, so the maximum-length arguments play no part.
 * split and tokenize both delegate to pieces and differ only in whether empty inner pieces are
 * kept and how an empty text is handled. The trim and case functions change the string in place.
 */
#include "String.h"

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstring>

// Hands the variadic arguments after `last` on as the va_list `args`.
#define VLQ_FORWARD_ARGS(last, call)                                                                    \
    do {                                                                                                 \
        va_list args;                                                                                    \
        va_start(args, last);                                                                            \
        call;                                                                                            \
        va_end(args);                                                                                    \
    } while (0)

namespace VLQ {

namespace {
const char* const kBlanks = "\t\r\n ";
}

template <class C>
typename String<C>::Base String<C>::expand(const C* format, va_list args)
{
    va_list sizing;
    va_copy(sizing, args);
    // A va_list can be walked only once, so each vsnprintf pass gets its own va_copy. A negative
    // length (a format error) or 0 gives the empty string.
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length <= 0) {
        return Base();
    }
    // length + 1 leaves room for the NUL that vsnprintf writes at the end.
    std::vector<C> buffer(static_cast<size_t>(length) + 1, '\0');
    va_list filling;
    va_copy(filling, args);
    std::vsnprintf(buffer.data(), buffer.size(), format, filling);
    va_end(filling);
    // An embedded NUL (e.g. "%c" of 0) ends the text there.
    return Base(buffer.data());
}

template <class C>
String<C>::String(unsigned, const C* format, ...)
{
    VLQ_FORWARD_ARGS(format, vformat(format, args));
}

template <class C>
String<C>& String<C>::vformat(const C* format, va_list args)
{
    this->assign(expand(format, args));
    return *this;
}

template <class C>
String<C>& String<C>::format(const C* format, ...)
{
    VLQ_FORWARD_ARGS(format, vformat(format, args));
    return *this;
}

template <class C>
String<C>& String<C>::format(unsigned, const C* format, ...)
{
    VLQ_FORWARD_ARGS(format, vformat(format, args));
    return *this;
}

template <class C>
String<C>& String<C>::vappendFormat(const C* format, va_list args)
{
    this->append(expand(format, args));
    return *this;
}

template <class C>
String<C>& String<C>::appendFormat(const C* format, ...)
{
    VLQ_FORWARD_ARGS(format, vappendFormat(format, args));
    return *this;
}

template <class C>
std::vector<String<C>> String<C>::pieces(const Base& separator, bool keepEmptyInner) const
{
    std::vector<String<C>> result;
    const size_t n = this->size();
    const size_t m = separator.size();
    size_t fieldStart = 0;
    size_t p = 0;
    while (p < n) {
        // compare takes at most m characters from p, so a partial separator at the end of the text
        // does not match.
        if (this->compare(p, m, separator) == 0) {
            // With separator ",", the text "a,,b," gives "a", "", "b" when empty inner pieces are
            // kept and "a", "b" when they are not. A leading separator gives an empty first piece
            // only when empty pieces are kept.
            if (keepEmptyInner || p > fieldStart) {
                result.emplace_back(this->substr(fieldStart, p - fieldStart));
            }
            p += m;
            fieldStart = p;
        } else {
            ++p;
        }
    }
    // A separator at the very end leaves fieldStart equal to n, so no empty last piece is added.
    if (fieldStart < n) {
        result.emplace_back(this->substr(fieldStart));
    }
    return result;
}

template <class C>
std::vector<String<C>> String<C>::split(const Base& separator) const
{
    // An empty separator would match at every position without advancing p, so it returns the text
    // whole. An empty text would give no pieces from pieces(), so it is returned as the one piece.
    if (separator.empty() || this->empty()) {
        return {*this};
    }
    return pieces(separator, true);
}

template <class C>
std::vector<String<C>> String<C>::tokenize(const Base& separator) const
{
    // Unlike split, an empty text reaches pieces() here and yields an empty vector.
    if (separator.empty()) {
        return {*this};
    }
    return pieces(separator, false);
}

template <class C>
String<C> String<C>::trimRightOf(const String<C>& set)
{
    if (!set.empty()) {
        // npos means every byte is in the set, so the whole string is erased.
        const size_t keep = this->find_last_not_of(set);
        this->erase(keep == Base::npos ? 0 : keep + 1);
    }
    return *this;
}

template <class C>
String<C> String<C>::trimLeftOf(const String<C>& set)
{
    if (!set.empty()) {
        // When every byte is in the set, find_first_not_of gives npos, and min turns that into
        // size() so that everything is erased.
        this->erase(0, std::min(this->find_first_not_of(set), this->size()));
    }
    return *this;
}

template <class C>
String<C>& String<C>::trimRight()
{
    trimRightOf(kBlanks);
    return *this;
}

template <class C>
String<C>& String<C>::trimLeft()
{
    trimLeftOf(kBlanks);
    return *this;
}

template <class C>
String<C>& String<C>::convertCase(int (*convert)(int))
{
    Base converted;
    converted.reserve(this->size());
    for (const C c : *this) {
        // Bytes from 0x80 up must reach the C library as unsigned values.
        converted.push_back(static_cast<C>(convert(static_cast<unsigned char>(c))));
    }
    this->assign(converted);
    return *this;
}

template <class C>
String<C>& String<C>::toUpper()
{
    // ::toupper and ::tolower follow the current C locale and leave bytes without a case mapping
    // unchanged.
    return convertCase(&::toupper);
}

template <class C>
String<C>& String<C>::toLower()
{
    return convertCase(&::tolower);
}

// The header declares this instantiation extern, so other files link against these definitions
// instead of instantiating their own.
template class String<char>;

} // namespace VLQ
