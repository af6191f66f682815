// Usage screens and sample configuration files from the registered ParamDefs.
#include <ace/OS_NS_sys_time.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <set>

#include "Exceptions.h"
#include "IoUtil.h"
#include "LogUtil.h"
#include "ProgOptions.h"
#include "TimeText.h"

namespace VLQ {

namespace {

// Help texts of sample-file entries are wrapped wider than the rest.
constexpr unsigned kSampleHelpWidth = 160;

// Works on a copy and trims its right end before its left, so the caller's text stays as it was.
std::string trimmedBothEnds(const std::string& text)
{
    String<char> copy(text);
    copy.trimRight();
    copy.trimLeft();
    return copy;
}

// The argument word as usage texts show it after an option.
std::string argumentText(const ProgOptImpl::ParamDef& def)
{
    // An empty argName shows nothing in any mode. A required argument "N" gives " N". An optional
    // one gives "[N]" with no leading space, so it sits directly against the option, as
    // "--name[N]". NoArg gives nothing.
    if (def.argName.empty())
        return std::string();
    if (def.optArgMode == ProgOptImpl::ParamDef::ArgRequired)
        return " " + def.argName;
    if (def.optArgMode == ProgOptImpl::ParamDef::ArgOptional)
        return "[" + def.argName + "]";
    return std::string();
}

// A listing being rearranged: the entries as they stood when the step began,
// and the order they stand in now, by their index in the former. Entries are
// tracked by that index, as nameless ones cannot be told apart otherwise.
class Arrangement {
public:
    // The order starts as the identity: three entries give {0, 1, 2}.
    explicit Arrangement(const std::vector<ProgOptImpl::ParamDef>& listing) : entries_(listing), order_(listing.size())
    {
        for (size_t i = 0; i < order_.size(); ++i)
            order_[i] = i;
    }

    size_t size() const { return order_.size(); }
    const ProgOptImpl::ParamDef& entry(size_t index) const { return entries_[index]; }
    // The scan is linear. An index is always found, because order_ stays a permutation of 0 to
    // size - 1.
    size_t placeOf(size_t index) const
    {
        return static_cast<size_t>(std::find(order_.begin(), order_.end(), index) - order_.begin());
    }
    // The place of the first entry with the essential name, or npos.
    size_t placeOfName(const std::string& name) const
    {
        // Searches in the current order, not the original one, so the first match is the one
        // standing earliest now.
        for (size_t place = 0; place < order_.size(); ++place) {
            if (entries_[order_[place]].getEssentialName() == name)
                return place;
        }
        return std::string::npos;
    }
    // Moves the entry at place `from` before the entry that now stands at
    // place `before` (or last when `before` is the size).
    void moveBefore(size_t from, size_t before)
    {
        // Example: order {0,1,2,3} and moveBefore(0, 3). Erasing gives {1,2,3}, `before` drops to
        // 2, and inserting gives {1,2,0,3}. Entry 0 now stands just before entry 3, which stood at
        // place 3.
        const size_t index = order_[from];
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(from));
        if (from < before)
            --before;
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(before), index);
    }
    std::vector<ProgOptImpl::ParamDef> result() const
    {
        std::vector<ProgOptImpl::ParamDef> listing;
        for (size_t index : order_)
            listing.push_back(entries_[index]);
        return listing;
    }

private:
    std::vector<ProgOptImpl::ParamDef> entries_;
    std::vector<size_t> order_;
};

// Each entry with a position p within the listing goes before the entry that
// stood at p (a forward move therefore ends at p - 1).
void applyPositions(std::vector<ProgOptImpl::ParamDef>& listing)
{
    // Entries are visited by original index, not by current place. Negative or out-of-range
    // positions are ignored. With four entries, entry 3 at position 1 gives {0,3,1,2}. An entry at
    // place 0 with position 3 ends at place 2. A later move can shift an entry that was placed
    // earlier.
    Arrangement arrangement(listing);
    for (size_t index = 0; index < arrangement.size(); ++index) {
        const int position = arrangement.entry(index).position;
        if (position < 0 || static_cast<size_t>(position) >= arrangement.size())
            continue;
        const size_t from = arrangement.placeOf(index);
        if (from != static_cast<size_t>(position))
            arrangement.moveBefore(from, static_cast<size_t>(position));
    }
    listing = arrangement.result();
}

// The alternative an entry names moves right behind it unless it already
// stands next to it.
void applyAlternatives(std::vector<ProgOptImpl::ParamDef>& listing)
{
    // The alternative is skipped when it is the entry itself or already stands directly before or
    // after it. Otherwise it is inserted at at + 1. Example: the alternative at place 0 and the
    // entry at place 3. The erase shifts the entry to place 2, `before` drops to 3, and the
    // alternative lands right behind the entry.
    Arrangement arrangement(listing);
    for (size_t index = 0; index < arrangement.size(); ++index) {
        const std::string& after = arrangement.entry(index).after;
        if (after.empty())
            continue;
        const size_t at = arrangement.placeOf(index);
        const size_t alternative = arrangement.placeOfName(after);
        if (alternative == std::string::npos || alternative == at || alternative + 1 == at || alternative == at + 1)
            continue;
        arrangement.moveBefore(alternative, at + 1);
    }
    listing = arrangement.result();
}

// Adds a finished synopsis line, stripped at both ends, to the result.
void endSynopsisLine(std::string& result, std::string& line)
{
    // Puts a line break only between lines, so the result never ends with one.
    if (!result.empty())
        result += "\n";
    result += trimmedBothEnds(line);
    line.clear();
}

void placeSynopsisItem(std::string& result, std::string& line, const std::string& item, unsigned width)
{
    // Breaks before the item when the line holds text and the total would reach the width. With
    // width 10, a 6-character line and a 4-character item, the item starts a new line. An item
    // wider than the limit is still placed on an empty line.
    if (!line.empty() && line.size() + item.size() >= width)
        endSynopsisLine(result, line);
    line += item;
}

} // namespace

// ---------------------------------------------------------------- ParamDef texts

std::string ProgOptImpl::ParamDef::getSynopsisItem() const
{
    // Example: longName "port", shortName 'p', required argName "N" gives "[--port|-p N] ". The
    // trailing space separates it from the next item.
    std::string item = "[--" + longName;
    if (shortName != 0)
        item += std::string("|-") + shortName;
    return item + argumentText(*this) + "] ";
}

std::string ProgOptImpl::ParamDef::getTitleWithShort() const
{
    // Example: "port (-p)", or just "port" without a short letter.
    return shortName != 0 ? longName + " (-" + shortName + ")" : std::string(longName);
}

// ---------------------------------------------------------------- listings

void ProgOptImpl::collectParamDefs(const std::vector<std::string>& groupNames, std::vector<ParamDef>& listing) const
{
    // Groups are taken in the order of `groups`, not of groupNames, and are appended to whatever
    // listing already holds. The steps run in this order: stable sort, then mandatory entries
    // first with their order kept, then positions, then alternatives last. Alternatives go last so
    // that no later move separates an entry from its alternative.
    for (const ParamGroup& group : groups) {
        if (std::find(groupNames.begin(), groupNames.end(), group.name) != groupNames.end())
            listing.insert(listing.end(), group.params.begin(), group.params.end());
    }
    std::stable_sort(listing.begin(), listing.end());
    std::stable_partition(listing.begin(), listing.end(), [](const ParamDef& def) { return def.mandatory; });
    applyPositions(listing);
    applyAlternatives(listing);
}

std::vector<std::string> ProgOptImpl::groupNames() const
{
    std::vector<std::string> names;
    for (const ParamGroup& group : groups)
        names.push_back(group.name);
    return names;
}

bool ProgOptImpl::isOnUsageLine(int usageLine, int usageLine2, int lineId)
{
    // A usageLine of 0 puts an entry on every line with a non-negative id. With usageLine 0,
    // lineId 2 matches but lineId -1 does not. Otherwise either of the two line ids must equal
    // lineId.
    return usageLine2 == lineId || usageLine == lineId || (usageLine == 0 && lineId >= 0);
}

void ProgOptImpl::hideParam(const std::string& longName)
{
    // Marks only the first entry with that long name across all groups. An unknown name changes
    // nothing.
    for (ParamGroup& group : groups) {
        for (ParamDef& def : group.params) {
            if (def.longName == longName) {
                def.hidden = true;
                return;
            }
        }
    }
}

const ProgOptImpl::ParamDef* ProgOptImpl::findParamDef(const std::string& longName) const
{
    return findParamByLongName(longName);
}

// ---------------------------------------------------------------- usage screen

void ProgOptImpl::printUsageAndDie()
{
    // Every overload ends in the AbortApp throw below and never returns. This one uses all groups
    // for both the synopsis and the help.
    printUsageAndDie(groupNames());
}

void ProgOptImpl::printUsageAndDie(const std::vector<std::string>& groups)
{
    printUsageAndDie(groups, groups);
}

void ProgOptImpl::printUsageAndDie(const std::vector<std::string>& synopsisGroups,
                                   const std::vector<std::string>& helpGroups)
{
    // Prints the description and synopsis, then each help group in the given order, then the
    // epilogue if enabled, and then aborts.
    printUsageHeader(synopsisGroups, helpGroups);
    for (const std::string& group : helpGroups)
        printGroupHelp(group);
    if (printEpilogue)
        IoUtil::printWrapped(getUsageEpilogue(), std::cout, "", kUsageWidth);
    throw AbortApp(kSourceFile, __LINE__, "ProgOptImpl::printUsageAndDie", "Usage");
}

void ProgOptImpl::printUsageHeader(const std::vector<std::string>& synopsisGroups,
                                   const std::vector<std::string>& helpGroups)
{
    IoUtil::printWrapped(getDescription(helpGroups), std::cout, "", kUsageWidth);
    std::cout << std::endl << "Usage:" << std::endl;
    printSynopsis(synopsisGroups);
}

void ProgOptImpl::printSynopsis(const std::vector<std::string>& synopsisGroups)
{
    std::vector<ParamDef> listing;
    collectParamDefs(synopsisGroups, listing);
    std::set<int> lineIds;
    for (const ParamDef& def : listing)
        lineIds.insert(def.usageLine);
    if (lineIds.size() > 1)
        lineIds.erase(0);

    const std::string program = programName + " ";
    const std::string indentation(program.size(), ' ');
    // The width shrinks by the program name and its space. When that reaches kUsageWidth, the
    // width is 0 and each item after the first starts its own line.
    const unsigned width = program.size() < kUsageWidth ? kUsageWidth - static_cast<unsigned>(program.size()) : 0;
    for (auto id = lineIds.begin(); id != lineIds.end(); ++id) {
        if (id != lineIds.begin())
            IoUtil::printWrappedIndented("-- or --", std::cout, " ", " ", kUsageWidth);
        std::string text = trimmedBothEnds(program + buildSynopsis(listing, width, std::string(), *id));
        // Collapses doubled line breaks before the text is wrapped again.
        replaceAll(text, "\n\n", "\n");
        IoUtil::printWrappedIndented(text, std::cout, "", indentation, kUsageWidth);
    }
}

std::string ProgOptImpl::buildSynopsis(const std::vector<ParamDef>& listing, unsigned width,
                                       const std::string& trailing, int lineId) const
{
    // Entries that are not command-line options, or not on this line, are skipped and leave
    // alternativeOpen unchanged. Example: an optional -a whose alternative "b" is listed next
    // gives "[-a | ", then -b closes the group with "-b] ".
    std::string result;
    std::string line;
    bool alternativeOpen = false;
    for (size_t i = 0; i < listing.size(); ++i) {
        const ParamDef& def = listing[i];
        if (!def.isCmdLineOption() || !isOnUsageLine(def.usageLine, def.usageLine2, lineId))
            continue;
        std::string item;
        if (!def.mandatory && !alternativeOpen)
            item += "[";
        if (def.bracketed)
            item += "[";
        // The short form is preferred; the long name appears only for entries without a letter.
        item += def.shortName != 0 ? std::string("-") + def.shortName : "--" + def.longName;
        if (def.bracketed)
            item += "]";
        item += argumentText(def);
        // An alternative listed next keeps the bracket open for a later item.
        alternativeOpen =
            !def.after.empty() && i + 1 < listing.size() && listing[i + 1].getEssentialName() == def.after;
        if (!alternativeOpen && !def.mandatory)
            item += "]";
        item += alternativeOpen ? " | " : " ";
        placeSynopsisItem(result, line, item, width);
    }
    if (!trailing.empty())
        placeSynopsisItem(result, line, trailing, width);
    if (!line.empty())
        endSynopsisLine(result, line);
    return result;
}

void ProgOptImpl::printGroupHelp(const std::string& group)
{
    std::vector<ParamDef> listing;
    collectParamDefs({group}, listing);
    // A group with no entries prints no heading at all.
    if (listing.empty())
        return;
    IoUtil::printWrapped(String<char>(64, "\n%s:\n\n", group.c_str()), std::cout, "", kUsageWidth);
    std::vector<std::pair<std::string, std::string>> columns;
    for (const ParamDef& def : listing) {
        if (!def.isCmdLineOption())
            continue;
        std::string name;
        // The name column reads "-p, --port", "-p" or "--port". A default is appended to the help
        // text, as "... Default: 8080".
        if (def.shortName != 0)
            name = std::string("-") + def.shortName;
        if (def.shortName != 0 && !def.longName.empty())
            name += ", ";
        if (!def.longName.empty())
            name += "--" + def.longName;
        std::string description = def.help;
        if (!def.defaultValue.empty())
            description += " Default: " + def.defaultValue;
        columns.emplace_back(name, description);
    }
    IoUtil::printColumns(columns, std::cout, "", kUsageWidth);
}

std::string ProgOptImpl::printLocalTimeBanner()
{
    // Returns the text rather than printing it. Both forms come from the same instant; the UTC
    // form is built from its whole seconds.
    const ACE_Time_Value now = ACE_OS::gettimeofday();
    return "Local time is " + formatIso8601Local(now) + " (" + formatIso8601Utc(now.sec(), 0) + ")";
}

// ---------------------------------------------------------------- sample file

void ProgOptImpl::writeSampleConfigFile(const std::string& path)
{
    // The sample file covers every registered group.
    writeSampleConfigFile(path, groupNames());
}

void ProgOptImpl::writeSampleConfigFile(const std::string& path, const std::vector<std::string>& groupNames)
{
    std::vector<ParamDef> listing;
    collectParamDefs(groupNames, listing);
    writeSampleConfig(path, listing);
}

void ProgOptImpl::writeSampleConfig(const std::string& path, const std::vector<ParamDef>& listing)
{
    IoUtil::ensureFileExists(path, true);
    std::ofstream out(path.c_str());
    // A file that cannot be opened only logs a warning and writes nothing; no exception is thrown.
    if (!out.is_open()) {
        LogUtil::logWarningPlain("Warning: Failed to create sample config file \"%s\"\n", path.c_str());
        return;
    }
    // A rule of '#' signs as wide as the usage screen frames the header, which is written with a
    // "# " prefix.
    const std::string rule(kUsageWidth, '#');
    out << rule << std::endl;
    IoUtil::printWrapped(getSampleConfigHeader(), out, "# ", kUsageWidth);
    out << rule << std::endl << "#" << std::endl;
    // Each file option gets its help text, an instruction and its setting. The setting is
    // commented with a bare "#", so deleting one character enables it: "Port" with default "8080"
    // gives "#Port: 8080". A NoArg option gives just "#Port", which the config parser accepts
    // without a separator.
    for (const ParamDef& def : listing) {
        if (!def.isFileOption())
            continue;
        IoUtil::printWrapped(String<char>(256, "%s: %s\n", def.fileName.c_str(), def.help.c_str()), out, "# ",
                             kSampleHelpWidth);
        IoUtil::printWrapped("Uncomment the following line to set this parameter.", out, "# ", kUsageWidth);
        std::string setting = def.fileName;
        if (def.optArgMode != ParamDef::NoArg)
            setting += ": " + def.defaultValue;
        IoUtil::printWrapped(setting + "\n\n", out, "#", kUsageWidth);
    }
}

// ---------------------------------------------------------------- text helper

void replaceAll(std::string& text, const std::string& from, const std::string& to, size_t start)
{
    // An empty `from` would match at every place without end, so it is refused. The search resumes
    // after the inserted text, so a replacement that contains `from` is not replaced again: "a" to
    // "aa" turns "a" into "aa" and stops.
    if (from.empty())
        return;
    for (size_t at = text.find(from, start); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace VLQ
