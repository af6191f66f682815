#pragma once
// The options framework. Options are declared as data: one ParamDef per
// option, gathered from option sets and registered by a program-specific
// subclass of ProgOptImpl (addParamDef), which then reads its configuration
// files and finally the command line (parse). Every occurrence of an option is
// handed at once, in the order read, to the subclass's onOption; the framework
// keeps no values itself, so a single-valued setting keeps the last value read
// (the command line wins) and a list setting adds to what came before.
//
// Long names, short letters and configuration keys are unique; keys are
// compared without regard to case and surrounding blanks.
//
// An option set (no common base class) owns one ParamDef per option and the
// parsed values, and offers:
//   std::vector<ParamDef> getParamDefs() const;   // listing order
//   bool onOption(const ParamDef& def, const std::string& value);
// where onOption compares def with its own ParamDefs by operator== and, on a
// match, validates and stores the value and returns true.
//
// The same ParamDefs document the options: a usage screen (description,
// synopsis lines, the options of chosen groups in two columns, epilogue) on
// standard output, and a commented sample configuration file with one
// commented-out setting per option (ProgOptionsUsage.cpp).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "String.h"

class InputFile;

namespace VLQ {

class ProgOptImpl {
public:
    // The declaration of one option; a value record, copied freely.
    struct ParamDef {
        // Argument modes, the numbers of ACE_Get_Opt's modes.
        enum ArgMode : int { NoArg = 0, ArgRequired = 1, ArgOptional = 2 };

        ParamDef() = default;
        // The leading fields in declaration order; the flags and the usage
        // placement keep their defaults and are set afterwards where needed.
        ParamDef(char shortName, const String<char>& longName, const String<char>& fileName, int optArgMode,
                 const String<char>& argName, const String<char>& help, const String<char>& group,
                 const String<char>& defaultValue = String<char>());

        char shortName = 0;         // "-c"; 0 = none
        String<char> longName;      // "--name"; empty = none
        String<char> fileName;      // configuration-file key, also the option's title
        int optArgMode = NoArg;     // NoArg, ArgRequired, ArgOptional
        String<char> argName;       // word naming the argument in usage texts
        String<char> help;          // help text, may hold line ends
        String<char> group;         // group the option is listed under
        String<char> defaultValue;  // shown in usage and sample files; never applied
        bool hidden = false;        // left out of usage and sample listings
        bool mandatory = false;     // listed first, unbracketed in the synopsis
        bool bracketed = false;     // the option name itself is bracketed in the synopsis
        bool strict = false;        // file value checked for non-graphic bytes; missing value fatal
        bool raw = false;           // file value runs to the end of the line ("#" kept)
        int usageLine = 1;          // synopsis line showing the option; 0 = every line
        int usageLine2 = 0;         // a second synopsis line; 0 = none
        String<char> after;         // essential name of the alternative listed right after
        int position = -1;          // wanted index in listings; -1 = none

        // The short letter as text, else the long name, else the key; empty
        // (with a debug line) when the option has none of them.
        std::string getEssentialName() const;
        // Essential names compared lower-cased, byte by byte.
        bool operator<(const ParamDef& other) const;
        // Same short letter, long name and key (exact); option sets dispatch on it.
        bool operator==(const ParamDef& other) const;
        bool operator!=(const ParamDef& other) const { return !(*this == other); }
        bool isCmdLineOption() const;
        bool isFileOption() const;
        // "[--name|-c arg] ": the option as one synopsis item.
        std::string getSynopsisItem() const;
        // "name (-c)", or the long name alone.
        std::string getTitleWithShort() const;
    };

    struct ParamGroup {
        std::string name;
        std::vector<ParamDef> params; // in order of registration
    };

    // Groups that several option sets list options under.
    static constexpr const char* kDeprecatedOptions = "Deprecated Options";
    static constexpr const char* kHiddenOptions = "Hidden Options";

    ProgOptImpl() = default;
    virtual ~ProgOptImpl() = default;
    ProgOptImpl(const ProgOptImpl&) = default;
    ProgOptImpl(ProgOptImpl&&) = default;
    ProgOptImpl& operator=(const ProgOptImpl&) = default;
    ProgOptImpl& operator=(ProgOptImpl&&) = default;

    // Further configuration files, read after the second and third and before
    // the main one.
    virtual std::vector<std::string> getExtraConfigFiles();
    // One occurrence of a registered option, from a file or the command line.
    virtual void onOption(const ParamDef& def, const std::string& value) = 0;
    // A command-line option that cannot be placed, as typed (an unknown
    // option, possibly followed by what would be its value, or a value given
    // to an option that takes none).
    virtual void onUnexpectedOption(const std::string& text) = 0;
    // A configuration-file line (trimmed) whose key matches no option, or
    // whose option lacks its required value (fatal for a strict option). The
    // default logs the key, never the value, and aborts when fatal.
    virtual void onUnexpectedFileOption(const std::string& line, bool fatal);
    // Texts of the usage screen and sample file.
    virtual std::string getDescription(const std::vector<std::string>& helpGroups) = 0;
    virtual std::string getSampleConfigHeader() = 0;
    virtual std::string getAdditionalText() = 0;
    virtual std::string getUsageEpilogue() = 0;
    virtual void onNonOptionArgument(const std::string& argument);
    virtual void afterCmdLine();
    virtual void beforeParse(int argc, char** argv);
    virtual std::string getMainConfigFile();
    virtual std::string getSecondConfigFile();
    virtual std::string getThirdConfigFile();
    // No file is read unless a subclass answers true here.
    virtual bool canReadConfigFile(std::string path);
    // A configuration file allowed above that cannot be opened or read, is no
    // regular file or holds more than kMaxConfigFileSize bytes. The default
    // throws RuntimeException "Failed to open config file: '<path>'" (with
    // ": " and the reason when it did open).
    virtual void onConfigFileRefused(const InputFile& file);
    virtual bool isMainConfigRequired();
    virtual void afterParse();

    // Registers a copy; throws RuntimeException for a long name, short letter
    // or key that is already registered, and then registers nothing.
    void addParamDef(const ParamDef& def);

    // Registered ParamDefs, or null. Pointers stay valid until the next
    // addParamDef. An empty (or blank) key names no option.
    const ParamDef* findParamByFileName(const std::string& key) const;
    const ParamDef* findParamByLongName(const std::string& longName) const;
    const ParamDef* findParamByShortOption(char shortName) const;

    // The second, third, extra and main configuration files (each when
    // canReadConfigFile allows), then the command line, then afterParse when
    // runFinalHook is set. Throws FileOpenFailure when the main file is
    // required and cannot be read; handlers' exceptions pass unchanged.
    void parse(int argc, char** argv, bool readMainConfig, bool runFinalHook);

    // One configuration file, line by line, as read from one descriptor (at
    // most kMaxConfigFileSize bytes; a FIFO is never waited on); a file that
    // cannot serve goes to onConfigFileRefused. A line over 1023 characters
    // is reported and skipped.
    void parseConfigFile(const std::string& path);
    void parseConfigLine(const std::string& line);

    // The command line through ACE_Get_Opt; ends with afterCmdLine.
    void parseCmdLineArguments(int argc, char** argv);

    const std::vector<ParamGroup>& getGroups() const { return groups; }
    const std::string& getProgramName() const { return programName; }
    const std::string& getProgramDir() const { return programDir; }
    const std::string& getCommandLine() const { return commandLine; }
    std::string getProgramPath() const;

    // ---- Usage screens and sample configuration files.
    // Listings hold the ParamDefs of the named groups sorted by essential
    // name (case ignored), mandatory ones first, then moved to their wanted
    // positions and with each alternative ("after") right behind its option.
    // Hidden ParamDefs are listed but never shown.

    // Prints the usage screen to standard output and throws AbortApp
    // ("Usage"): the description, "Usage:" and one synopsis line per usage
    // line id of the synopsis groups, the option lists of the help groups,
    // and the epilogue when printEpilogue is set. Without groups every
    // registered group is used, in registration order; one list or one to
    // five names serve as both.
    [[noreturn]] void printUsageAndDie();
    [[noreturn]] void printUsageAndDie(const std::vector<std::string>& groups);
    [[noreturn]] void printUsageAndDie(const std::vector<std::string>& synopsisGroups,
                                       const std::vector<std::string>& helpGroups);
    template <class... Names, class = std::enable_if_t<(sizeof...(Names) >= 1 && sizeof...(Names) <= 5 &&
                                                        (std::is_convertible_v<const Names&, std::string> && ...))>>
    [[noreturn]] void printUsageAndDie(const Names&... groups)
    {
        printUsageAndDie(std::vector<std::string>{std::string(groups)...});
    }
    // The description, "Usage:" and the synopsis lines.
    void printUsageHeader(const std::vector<std::string>& synopsisGroups, const std::vector<std::string>& helpGroups);
    // One group's heading and option list; nothing for a group without
    // registered options.
    void printGroupHelp(const std::string& group);
    // The synopsis of one usage line id, broken into lines shorter than
    // `width` joined by "\n", with `trailing` placed as a last item.
    std::string buildSynopsis(const std::vector<ParamDef>& listing, unsigned width, const std::string& trailing,
                              int lineId) const;
    void collectParamDefs(const std::vector<std::string>& groupNames, std::vector<ParamDef>& listing) const;
    // A commented sample configuration file of every registered group, or of
    // the named ones. Creates missing directories and empties an existing
    // file; FileOpenFailure when that fails, a warning when the file then
    // cannot be opened for writing.
    void writeSampleConfigFile(const std::string& path);
    void writeSampleConfigFile(const std::string& path, const std::vector<std::string>& groupNames);
    void writeSampleConfig(const std::string& path, const std::vector<ParamDef>& listing);
    // Hides the first ParamDef with that long name (an empty name: the first
    // without one); nothing when there is none.
    void hideParam(const std::string& longName);
    const ParamDef* findParamDef(const std::string& longName) const;
    // "Local time is <local ISO 8601 time> (<UTC ISO 8601 time>)" for now.
    static std::string printLocalTimeBanner();
    // Whether a ParamDef of these usage lines shows on synopsis line `lineId`
    // (usage line 0 shows on every line).
    static bool isOnUsageLine(int usageLine, int usageLine2, int lineId);

    // The layout width of usage screens and sample files.
    static constexpr unsigned kUsageWidth = 80;

    // The longest configuration-file line, its LF not counted.
    static constexpr size_t kMaxConfigLineLength = 1023;
    static constexpr uint64_t kMaxConfigFileSize = 1024 * 1024;

protected:
    std::vector<ParamGroup> groups; // in order of the first registration of each name
    std::string programName;        // set by the command-line parse
    std::string programDir;
    std::string commandLine;
    bool printEpilogue = true;

private:
    // Where the framework's exceptions say they come from.
    static constexpr const char* kSourceFile = "cpp/src/common/vlq/ProgOptions";

    template <class Match>
    const ParamDef* findParam(Match match) const;
    ParamGroup& groupNamed(const std::string& name);
    void readConfigFileIfAllowed(const std::string& path);
    void parseMainConfigFile(bool readMainConfig);
    void setProgramTexts(int argc, char** argv);
    std::vector<std::string> groupNames() const;
    void printSynopsis(const std::vector<std::string>& synopsisGroups);
};

// Removes blanks and control characters (bytes up to 0x20, and 0x7F) from
// both ends of the text in place, first the end, then the start, and returns
// a copy. Bytes from 0x80 up are kept, so UTF-8 text stays whole.
String<char> trim(String<char>& text);

// Replaces, from `start` on, every occurrence of `from` by `to`; the search
// goes on after each inserted `to`. Nothing happens for an empty `from`.
void replaceAll(std::string& text, const std::string& from, const std::string& to, size_t start = 0);

// An option handler's refusal: writes its text (the "Error: ..." line) with
// LogUtil::logErrorPlain, every control byte but its final line end escaped
// (escapeControlBytes), and throws AbortApp(file, line, label, message).
[[noreturn]] void refuseOption(const char* file, unsigned line, const char* label, const char* message,
                               const char* format, ...) VLQ_PRINTF(5, 6);

// An option set's onOption over a table of (its ParamDef, its handler):
// hands the value to the handler whose ParamDef equals def; false when the
// set has none.
template <class Set>
struct OptionHandler {
    const ProgOptImpl::ParamDef* def;
    void (Set::*handle)(const std::string&);
};

template <class Set>
bool dispatchOption(Set& set, const ProgOptImpl::ParamDef& def, const std::string& value,
                    std::initializer_list<OptionHandler<Set>> handlers)
{
    for (const OptionHandler<Set>& handler : handlers) {
        if (*handler.def == def) {
            (set.*handler.handle)(value);
            return true;
        }
    }
    return false;
}

} // namespace VLQ
