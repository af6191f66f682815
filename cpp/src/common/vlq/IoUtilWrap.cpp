/*
 * Wraps text to a width: each line of the text is split into words at spaces, and the words are
 * packed onto output lines that start with a prefix, with the first output line taking its own
 * prefix. The public functions all route through layOut. printColumns uses it to set name and
 * value pairs as an aligned table.
 */
#include "IoUtil.h"

#include <algorithm>

namespace {

void writeLine(std::ostream& out, const std::string& line)
{
    out << line << std::endl;
}

// The layout both wrapping functions share. With `blankAfterPrefix` a word
// that starts a text line is set one blank after a non-empty prefix; without
// it a word always follows the prefix directly.
void layOut(const std::string& text, std::ostream& out, const std::string& firstPrefix,
            const std::string& otherPrefix, unsigned width, bool blankAfterPrefix)
{
    bool firstWritten = false;
    // The first prefix applies until flush writes a line; every line after that takes the other
    // prefix.
    const auto prefix = [&]() -> const std::string& { return firstWritten ? otherPrefix : firstPrefix; };
    const auto flush = [&](const std::string& line) {
        writeLine(out, line);
        firstWritten = true;
    };
    for (const VLQ::String<char>& textLine : VLQ::String<char>(text).split("\n")) {
        std::string line = prefix();
        for (const VLQ::String<char>& word : textLine.split(" ")) {
            // The blank added below is not counted, so a line can reach exactly width characters:
            // "> aa" (4) plus "bbbbb" (5) passes at width 10 and gives "> aa bbbbb".
            if (line.size() + word.size() < width) {
                if (!line.empty() && (blankAfterPrefix || line != prefix()))
                    line += ' ';
                line += word;
            } else if (line == prefix()) {
                line += word;
            } else {
                flush(line);
                line = prefix() + word;
            }
        }
        // The last line is always written, so an empty text line prints its prefix alone.
        flush(line);
    }
}

} // namespace

void IoUtil::printWrapped(const std::string& text, std::ostream& out, const std::string& prefix, unsigned width)
{
    layOut(text, out, prefix, prefix, width, true);
}

void IoUtil::printWrappedIndented(const std::string& text, std::ostream& out, const std::string& firstPrefix,
                                  const std::string& otherPrefix, unsigned width)
{
    layOut(text, out, firstPrefix, otherPrefix, width, false);
}

void IoUtil::printColumns(const std::vector<std::pair<std::string, std::string>>& columns, std::ostream& out,
                          const std::string& prefix, unsigned width)
{
    size_t nameWidth = 0;
    for (const auto& column : columns)
        nameWidth = std::max(nameWidth, column.first.size());
    // Continuation lines begin this many spaces in, under the first value character; with prefix "
    // " and longest name "long" that is 7.
    const std::string indentation(prefix.size() + nameWidth + 1, ' ');
    for (const auto& column : columns) {
        const std::string padding(nameWidth + 1 - column.first.size(), ' ');
        printWrappedIndented(column.first + padding + column.second, out, prefix, indentation, width);
        // A blank line separates the entries.
        writeLine(out, std::string());
    }
}
