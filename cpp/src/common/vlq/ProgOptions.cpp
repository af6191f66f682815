#include "ProgOptions.h"

#include "ControlBytes.h"
#include "Exceptions.h"
#include "LogUtil.h"

namespace VLQ {

namespace {

// A key as it is compared: lower-cased, without surrounding blanks.
String<char> normalizedKey(const std::string& key)
{
    String<char> text(key);
    text.toLower();
    text.trimRight();
    text.trimLeft();
    return text;
}

String<char> lowerCased(const std::string& text)
{
    String<char> copy(text);
    copy.toLower();
    return copy;
}

} // namespace

// ---------------------------------------------------------------- ParamDef

ProgOptImpl::ParamDef::ParamDef(char shortName, const String<char>& longName, const String<char>& fileName,
                                int optArgMode, const String<char>& argName, const String<char>& help,
                                const String<char>& group, const String<char>& defaultValue)
    : shortName(shortName),
      longName(longName),
      fileName(fileName),
      optArgMode(optArgMode),
      argName(argName),
      help(help),
      group(group),
      defaultValue(defaultValue)
{
}

std::string ProgOptImpl::ParamDef::getEssentialName() const
{
    if (shortName != 0)
        return std::string(1, shortName);
    if (!longName.empty())
        return longName;
    if (!fileName.empty())
        return fileName;
    LogUtil::logDebugPlain("ProgOptImpl::ParamDef::getEssentialName) Warning! Nameless parameter!\n");
    return std::string();
}

bool ProgOptImpl::ParamDef::operator<(const ParamDef& other) const
{
    return lowerCased(getEssentialName()) < lowerCased(other.getEssentialName());
}

bool ProgOptImpl::ParamDef::operator==(const ParamDef& other) const
{
    return shortName == other.shortName && longName == other.longName && fileName == other.fileName;
}

bool ProgOptImpl::ParamDef::isCmdLineOption() const
{
    return !hidden && (shortName != 0 || !longName.empty());
}

bool ProgOptImpl::ParamDef::isFileOption() const
{
    return !hidden && !fileName.empty();
}

// ---------------------------------------------------------------- registry

void ProgOptImpl::addParamDef(const ParamDef& def)
{
    static const char* const kLabel = "ProgOptImpl::addParamDef";
    if (!def.longName.empty() && findParamByLongName(def.longName) != nullptr)
        throw RuntimeException(kSourceFile, __LINE__, kLabel,
                               String<char>(256, "Long option %s is not unique", def.longName.c_str()));
    if (def.shortName != 0 && findParamByShortOption(def.shortName) != nullptr)
        throw RuntimeException(kSourceFile, __LINE__, kLabel,
                               String<char>(256, "Short option %c is not unique", def.shortName));
    if (!def.fileName.empty() && findParamByFileName(def.fileName) != nullptr)
        throw RuntimeException(kSourceFile, __LINE__, kLabel,
                               String<char>(256, "File option %s is not unique", def.fileName.c_str()));
    groupNamed(def.group).params.push_back(def);
}

ProgOptImpl::ParamGroup& ProgOptImpl::groupNamed(const std::string& name)
{
    for (ParamGroup& group : groups) {
        if (group.name == name)
            return group;
    }
    groups.push_back(ParamGroup{name, {}});
    return groups.back();
}

template <class Match>
const ProgOptImpl::ParamDef* ProgOptImpl::findParam(Match match) const
{
    for (const ParamGroup& group : groups) {
        for (const ParamDef& def : group.params) {
            if (match(def))
                return &def;
        }
    }
    return nullptr;
}

const ProgOptImpl::ParamDef* ProgOptImpl::findParamByFileName(const std::string& key) const
{
    const String<char> wanted = normalizedKey(key);
    // A line such as ":x" must not reach an option that has no key.
    if (wanted.empty())
        return nullptr;
    return findParam([&wanted](const ParamDef& def) { return normalizedKey(def.fileName) == wanted; });
}

const ProgOptImpl::ParamDef* ProgOptImpl::findParamByLongName(const std::string& longName) const
{
    return findParam([&longName](const ParamDef& def) { return def.longName == longName; });
}

const ProgOptImpl::ParamDef* ProgOptImpl::findParamByShortOption(char shortName) const
{
    return findParam([shortName](const ParamDef& def) { return def.shortName == shortName; });
}

std::string ProgOptImpl::getProgramPath() const
{
    return programDir + "/" + programName;
}

// ---------------------------------------------------------------- parse order

void ProgOptImpl::parse(int argc, char** argv, bool readMainConfig, bool runFinalHook)
{
    beforeParse(argc, argv);
    const std::string second = getSecondConfigFile();
    if (!second.empty())
        readConfigFileIfAllowed(second);
    const std::string third = getThirdConfigFile();
    if (!third.empty())
        readConfigFileIfAllowed(third);
    for (const std::string& path : getExtraConfigFiles())
        readConfigFileIfAllowed(path);
    parseMainConfigFile(readMainConfig);
    parseCmdLineArguments(argc, argv);
    if (runFinalHook)
        afterParse();
}

void ProgOptImpl::readConfigFileIfAllowed(const std::string& path)
{
    if (canReadConfigFile(path))
        parseConfigFile(path);
}

void ProgOptImpl::parseMainConfigFile(bool readMainConfig)
{
    const std::string path = getMainConfigFile();
    const bool required = isMainConfigRequired();
    if (!readMainConfig && !required)
        return;
    if (canReadConfigFile(path))
        parseConfigFile(path);
    else if (required)
        throw FileOpenFailure(kSourceFile, __LINE__, "ProgOptions", path);
}

// ---------------------------------------------------------------- default hooks

std::vector<std::string> ProgOptImpl::getExtraConfigFiles()
{
    return {};
}

void ProgOptImpl::onNonOptionArgument(const std::string&) {}

void ProgOptImpl::afterCmdLine() {}

void ProgOptImpl::beforeParse(int, char**) {}

std::string ProgOptImpl::getMainConfigFile()
{
    return std::string();
}

std::string ProgOptImpl::getSecondConfigFile()
{
    return std::string();
}

std::string ProgOptImpl::getThirdConfigFile()
{
    return std::string();
}

bool ProgOptImpl::canReadConfigFile(std::string)
{
    return false;
}

bool ProgOptImpl::isMainConfigRequired()
{
    return false;
}

void ProgOptImpl::afterParse() {}

void refuseOption(const char* file, unsigned line, const char* label, const char* message, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    String<char> text;
    text.vformat(format, args);
    va_end(args);
    // The text is one line; the values quoted in it may hold any byte, and
    // none of them may end that line or start another.
    const bool lineEnd = !text.empty() && text.back() == '\n';
    std::string shown = escapeControlBytes(std::string_view(text).substr(0, text.size() - (lineEnd ? 1 : 0)));
    if (lineEnd)
        shown += '\n';
    LogUtil::logErrorPlain("%s", shown.c_str());
    throw AbortApp(file, line, label, message);
}

} // namespace VLQ
