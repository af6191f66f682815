/*
 * Reads a token file through InputFile, capped at kMaxTokenFileSize, and maps InputFile's faults
 * onto TokenFileContent's own. It then judges the trimmed text: first whether it is empty, then
 * whether it is usable token text. tokenFileFaultText turns each fault back into words meant to
 * follow the file's path.
 */
#include "TokenFile.h"

#include <optional>

#include "InputFile.h"
#include "String.h"
#include "TokenText.h"

namespace {

// Builds a faulted result with the token left empty, so only a Fault::None result ever carries a
// token.
TokenFileContent failure(TokenFileContent::Fault fault, const std::string& reason = std::string())
{
    TokenFileContent content;
    content.fault = fault;
    content.reason = reason;
    return content;
}

// A fault of the file itself, with the file's own words for it.
TokenFileContent refused(const InputFile& file)
{
    using Fault = TokenFileContent::Fault;
    // Only NotRegular and TooLarge keep their own kind; every other InputFile fault, an open
    // failure included, becomes Unreadable.
    switch (file.fault()) {
    case InputFile::Fault::NotRegular:
        return failure(Fault::NotRegular, file.faultText());
    case InputFile::Fault::TooLarge:
        return failure(Fault::TooLarge, file.faultText());
    default:
        return failure(Fault::Unreadable, file.faultText());
    }
}

} // namespace

TokenFileContent readTokenFile(const std::filesystem::path& path)
{
    using Fault = TokenFileContent::Fault;
    InputFile file(path, kMaxTokenFileSize);
    // Read up to the limit whatever fstat said: a file may hold more.
    const std::optional<std::string> text = file.read();
    if (!text)
        return refused(file);
    // Trailing blanks and line ends are trimmed only for the two checks; the token stored below is
    // the untrimmed text.
    VLQ::String<char> token(*text);
    token.trimRight();
    // A file holding nothing but blanks and line ends trims to empty, so it is reported as Empty
    // rather than BadBytes.
    if (token.empty())
        return failure(Fault::Empty);
    if (!VLQ::isTokenText(token))
        return failure(Fault::BadBytes);
    TokenFileContent content;
    content.fault = Fault::None;
    content.token = *text;
    return content;
}

std::string tokenFileFaultText(const TokenFileContent& content)
{
    switch (content.fault) {
    case TokenFileContent::Fault::Unreadable:
    case TokenFileContent::Fault::NotRegular:
    case TokenFileContent::Fault::TooLarge:
        return content.reason;
    case TokenFileContent::Fault::Empty:
        return "is empty";
    case TokenFileContent::Fault::BadBytes:
        return "holds bytes other than 0x21 to 0x7E before its trailing blanks and line ends, which cannot be sent "
               "in a header";
    case TokenFileContent::Fault::None:
        break;
    }
    // Reached only for Fault::None, which has no text.
    return std::string();
}
