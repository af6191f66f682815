#pragma once
// VLQ::String<char>: the system's text type. A std::string (public base, no
// data of its own) with printf-style construction, formatting and appending,
// splitting at a separator text, trimming and byte-wise case conversion.
// Formatting never truncates: a maximum-length argument is only a size hint.
#include <cstdarg>
#include <string>
#include <vector>

#include "Printf.h"

namespace VLQ {

template <class C>
class String : public std::basic_string<C> {
public:
    using Base = std::basic_string<C>;
    using Base::Base;

    String() = default;
    String(const Base& s) : Base(s) {}
    String(Base&& s) : Base(std::move(s)) {}
    // The maximum length is a hint only; a longer expansion is kept whole.
    String(unsigned maxLength, const C* format, ...) VLQ_PRINTF(3, 4);
    virtual ~String() = default;

    String& format(const C* format, ...) VLQ_PRINTF(2, 3);
    String& format(unsigned maxLength, const C* format, ...) VLQ_PRINTF(3, 4);
    String& vformat(const C* format, va_list args) VLQ_PRINTF(2, 0);
    String& appendFormat(const C* format, ...) VLQ_PRINTF(2, 3);
    String& vappendFormat(const C* format, va_list args) VLQ_PRINTF(2, 0);

    // Pieces between occurrences of the separator; empty inner pieces stay,
    // an empty last piece is dropped, an empty text gives one empty piece.
    std::vector<String> split(const Base& separator) const;
    // As split, but every empty piece is dropped.
    std::vector<String> tokenize(const Base& separator) const;

    // Remove leading/trailing bytes of the set in place; return a copy.
    String trimRightOf(const String& set);
    String trimLeftOf(const String& set);
    // The same with the set "\t\r\n "; return the string itself.
    String& trimRight();
    String& trimLeft();

    String& toUpper();
    String& toLower();

    // The expansion of a printf format, empty when it cannot be expanded.
    static Base expand(const C* format, va_list args) VLQ_PRINTF(1, 0);

private:
    String& convertCase(int (*convert)(int));
    std::vector<String> pieces(const Base& separator, bool keepEmptyInner) const;
};

extern template class String<char>;

} // namespace VLQ
