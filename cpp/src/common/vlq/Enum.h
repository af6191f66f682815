#pragma once
// Small enumerations that know their names. A value is an int; -1 means that
// there is no valid value. Enum<table, count> reads a constant table of
// (number, name) rows in which the row at index i describes the value i: it
// prints a value's name and parses a name back (exact, case-sensitive).
// Comparisons compare the int values.

namespace VLQ {

struct Num2Str {
    int number;
    const char* name;
};

class EnumBaseT {
public:
    static constexpr int kInvalid = -1;

    constexpr EnumBaseT() : value_(kInvalid) {}
    virtual ~EnumBaseT() = default;

    virtual bool isInvalid() const;
    // "error" here; the table's name of the value in every Enum.
    virtual const char* getName() const;
    virtual bool isError() const;

    int getValue() const { return value_; }

    bool operator==(const EnumBaseT& other) const { return value_ == other.value_; }
    bool operator!=(const EnumBaseT& other) const { return value_ != other.value_; }
    bool operator<(const EnumBaseT& other) const { return value_ < other.value_; }
    bool operator>=(const EnumBaseT& other) const { return value_ >= other.value_; }
    bool operator>(const EnumBaseT& other) const { return value_ > other.value_; }
    bool operator<=(const EnumBaseT& other) const { return value_ <= other.value_; }

protected:
    constexpr explicit EnumBaseT(int value) : value_(value) {}

    static const char* nameIn(const Num2Str* table, int count, int value);
    static int numberOf(const Num2Str* table, int count, const char* text);

    int value_;
};

template <const Num2Str* table, int count>
class Enum : public EnumBaseT {
public:
    constexpr Enum() = default;
    // v when 0 <= v < count, else invalid.
    constexpr explicit Enum(int v) : EnumBaseT(v >= 0 && v < count ? v : kInvalid) {}
    // The number of the first row whose name equals the text; invalid for no
    // match or a null text.
    explicit Enum(const char* text) : EnumBaseT(numberOf(table, count, text)) {}

    const char* getName() const override { return nameIn(table, count, value_); }
};

} // namespace VLQ
