/*
 * Fills the fixed text fields and builds both ready texts; the constructor and setMessage each
 * format again after a field changes, so the texts match the fields.
 */
#include "ExceptionTraits.h"

#include <cerrno>
#include <cstring>

namespace VLQ {

namespace {

// strncpy leaves no terminator when the text has 254 or more characters, so the last byte is set
// by hand; a null text becomes empty.
void copyField(char (&field)[ExceptionTraits::kFieldSize], const char* text)
{
    std::strncpy(field, text ? text : "", ExceptionTraits::kFieldSize - 1);
    field[ExceptionTraits::kFieldSize - 1] = '\0';
}

} // namespace

ExceptionTraits::ExceptionTraits(const char* file, unsigned line, const char* method, const char* message)
    : line_(line), errno_(errno) // errno first, before anything can change it
{
    copyField(file_, file);
    copyField(method_, method);
    copyField(message_, message);
    formatTexts();
}

void ExceptionTraits::setMessage(const char* message)
{
    copyField(message_, message);
    formatTexts();
}

void ExceptionTraits::formatTexts()
{
    const unsigned error = static_cast<unsigned>(errno_);
    longText_.format("%s\n\t(method : %s;\n\t file   : %s;\n\t line   : %u;\n\t error  : %u)",
                     message_, method_, file_, line_, error);
    shortText_.format("%s (%d) : Error in %s : [%s] (System error code %u)\n",
                      file_, static_cast<int>(line_), method_, message_, error);
}

} // namespace VLQ
