#pragma once
// EnumCallHomeProto: the protocol of connections that the server initiates.
// The name table has the rows 0 "invalid", 1 "TCP", 2 "count"; only the
// values strictly between Invalid and Count are real protocols. Names are
// matched exactly (case-sensitive); getName gives "error" outside 0 to 2.
// The three constants are constant-initialised, so any static initialiser
// may use them.
#include "Enum.h"

namespace nsEnumCallHomeProto {
inline constexpr VLQ::Num2Str jobProtoStrPair[3] = {{0, "invalid"}, {1, "TCP"}, {2, "count"}};
}

class EnumCallHomeProto : public VLQ::Enum<nsEnumCallHomeProto::jobProtoStrPair, 3> {
public:
    static const EnumCallHomeProto Invalid; // 0, the lower bound
    static const EnumCallHomeProto Tcp;     // 1
    static const EnumCallHomeProto Count;   // 2, the upper bound

    constexpr EnumCallHomeProto() = default;
    // 0, 1 and 2 are kept; any other number gives -1.
    constexpr explicit EnumCallHomeProto(int v) : Enum(v) {}
    // The number of the row named exactly so; -1 for no match or null.
    explicit EnumCallHomeProto(const char* text) : Enum(text) {}

    // A protocol a connection can use: strictly between Invalid and Count.
    bool isProtocol() const { return *this > Invalid && *this < Count; }
};
