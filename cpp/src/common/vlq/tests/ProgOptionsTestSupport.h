/*
 * Supplies an option set, a recording ProgOptImpl subclass and an argument vector for tests of the
 * options framework. SampleOptions owns eleven ParamDef members and stores the values handed to
 * it, either in a map keyed by option name or in a list of ports. RecordingOptions builds a
 * SampleOptions, registers copies of its definitions with the framework, appends one text per hook
 * call to calls, and then passes each option value on to the set. Public flags switch file and
 * readability hooks between recorded answers and the base class behaviour. Argv keeps owned
 * strings and a null-terminated char* array pointing into them, and current() reads those pointers
 * back.
 */
#pragma once
// Fixtures for the options framework: a small option set in the shape every
// option set has, a ProgOptImpl subclass that registers it and records every
// hook call in order, and an argument vector.
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "ProgOptions.h"

namespace vlqtest {

using ParamDef = VLQ::ProgOptImpl::ParamDef;

// The option set: single-valued settings keep the last value, "port" is a
// list that every occurrence adds to, and a value "bad" is refused the way
// option handlers refuse values.
class SampleOptions {
public:
    // The arguments follow the order short name, long name, key, mode, argument name, help, group
    // and default, as makeDef in the usage tests names them. fileOnly has an empty long name, so
    // nameOf keys its value by its file name.
    SampleOptions()
        : verbose('v', "verbose", "", ParamDef::NoArg, "", "More output", "General"),
          configDir('c', "config-dir", "", ParamDef::ArgRequired, "directory", "Configuration directory", "General"),
          commsEndpoint(0, "comms-endpoint", "Comms Endpoint", ParamDef::ArgRequired, "host[:port]", "Comms", "QSR"),
          siteKey(0, "site-key", "Site Key", ParamDef::ArgRequired, "key", "Site key", "QSR"),
          ssl(0, "ssl", "SSL", ParamDef::ArgRequired, "true/false", "TLS", "QSR", "true"),
          proxyPassword(0, "proxy-password", "Proxy Password", ParamDef::ArgRequired, "password", "Password", "Proxy"),
          remove(0, "remove", "", ParamDef::NoArg, "", "Remove afterwards", "General"),
          dryRun('n', "dry-run", "Dry Run", ParamDef::NoArg, "", "Upload nothing", "General"),
          level('l', "level", "Level", ParamDef::ArgOptional, "n", "Level", "General"),
          port(0, "port", "Port", ParamDef::ArgRequired, "number", "Ports, one per occurrence", "QSR"),
          fileOnly(0, "", "File Only", ParamDef::ArgRequired, "text", "Only in files", "General")
    {
        // These flags are set in the body, before any call to getParamDefs copies the members, so
        // the copies that RecordingOptions registers carry them.
        commsEndpoint.strict = true;
        siteKey.strict = true;
        proxyPassword.raw = true;
    }

    // Builds a fresh vector of copies on each call, in a fixed order that is also the registration
    // order.
    std::vector<ParamDef> getParamDefs() const
    {
        return {verbose, configDir, commsEndpoint, siteKey, ssl, proxyPassword, remove, dryRun, level, port, fileOnly};
    }

    // Matches by operator== rather than by address, so a definition handed back by the framework
    // still counts as the set's own when it is a copy. Returns false for a definition the set does
    // not hold. A value of "bad" throws before anything is stored.
    bool onOption(const ParamDef& def, const std::string& value)
    {
        for (const ParamDef& own : getParamDefs()) {
            if (own == def) {
                if (value == "bad")
                    throw VLQ::AbortApp(__FILE__, __LINE__, "SampleOptions::onOption", "Parameter error");
                // Ports accumulate: two "--port" occurrences give two list entries. Every other
                // option overwrites its map entry, so the last value wins.
                if (own == port)
                    ports.push_back(value);
                else
                    values[nameOf(own)] = value;
                return true;
            }
        }
        return false;
    }

    // For example, verbose gives "verbose" and fileOnly gives "File Only".
    static std::string nameOf(const ParamDef& def) { return def.longName.empty() ? def.fileName : def.longName; }

    // Members are declared before values and ports, so they are initialised first. The
    // constructor's initialiser list sets them in this order.
    ParamDef verbose, configDir, commsEndpoint, siteKey, ssl, proxyPassword, remove, dryRun, level, port, fileOnly;
    std::map<std::string, std::string> values;
    std::vector<std::string> ports;
};

// Records each hook call as one text, e.g. "option site-key=abc",
// "unexpected --bogus", "fileUnexpected Site Key: fatal", "nonOption file".
class RecordingOptions : public VLQ::ProgOptImpl {
public:
    // The member set is fully constructed before this body runs, so its strict and raw flags are
    // already in the definitions that get registered.
    RecordingOptions()
    {
        for (const ParamDef& def : set.getParamDefs())
            addParamDef(def);
    }

    void onOption(const ParamDef& def, const std::string& value) override
    {
        // The call is recorded before it is forwarded. A "bad" value that throws in the set
        // therefore still leaves its "option name=bad" entry in calls.
        calls.push_back("option " + SampleOptions::nameOf(def) + "=" + value);
        if (!set.onOption(def, value))
            calls.push_back("not owned");
    }
    void onUnexpectedOption(const std::string& text) override { calls.push_back("unexpected " + text); }
    // Appends " fatal" only when the framework reports the line as fatal. The base class handling
    // runs only when useDefaultFileHook is set, so by default the line is just recorded.
    void onUnexpectedFileOption(const std::string& line, bool fatal) override
    {
        calls.push_back("fileUnexpected " + line + (fatal ? " fatal" : ""));
        if (useDefaultFileHook)
            ProgOptImpl::onUnexpectedFileOption(line, fatal);
    }
    // Help texts are empty because these fixtures record parsing and do not render usage.
    std::string getDescription(const std::vector<std::string>&) override { return ""; }
    std::string getSampleConfigHeader() override { return ""; }
    std::string getAdditionalText() override { return ""; }
    std::string getUsageEpilogue() override { return ""; }
    void onNonOptionArgument(const std::string& argument) override { calls.push_back("nonOption " + argument); }
    // These three entries mark phase boundaries in calls, so a test can check which option calls
    // came before and after each phase.
    void afterCmdLine() override { calls.push_back("afterCmdLine"); }
    void beforeParse(int, char**) override { calls.push_back("beforeParse"); }
    void afterParse() override { calls.push_back("afterParse"); }
    // Each path is empty unless a test assigns the matching field.
    std::string getMainConfigFile() override { return mainFile; }
    std::string getSecondConfigFile() override { return secondFile; }
    std::string getThirdConfigFile() override { return thirdFile; }
    std::vector<std::string> getExtraConfigFiles() override { return extraFiles; }
    bool isMainConfigRequired() override { return mainRequired; }
    // When answerReadable is false, the call goes to the base class and nothing is recorded.
    // Otherwise it is recorded as "canRead path", and the answer is whether an ifstream can open
    // the path.
    bool canReadConfigFile(std::string path) override
    {
        if (!answerReadable)
            return ProgOptImpl::canReadConfigFile(path);
        calls.push_back("canRead " + path);
        return std::ifstream(path).is_open();
    }

    SampleOptions set;
    std::vector<std::string> calls;
    // When false, unexpected file lines are only recorded and never reach the base class handler.
    bool useDefaultFileHook = false;
    bool answerReadable = true; // false: the framework's own answer
    bool mainRequired = false;
    std::string mainFile, secondFile, thirdFile;
    std::vector<std::string> extraFiles;
};

// A mutable argument vector built from texts; "prog" is argv[0].
class Argv {
public:
    Argv(std::initializer_list<std::string> args) : Argv(std::vector<std::string>(args)) {}
    // The pointers point into texts_, so texts_ must not be resized after construction. The
    // trailing nullptr follows the argv convention and is not counted by argc().
    explicit Argv(std::vector<std::string> args) : texts_(std::move(args))
    {
        for (std::string& text : texts_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    // Counts only the strings, not the terminating null pointer.
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }
    // The vector as the caller sees it now.
    std::vector<std::string> current() const
    {
        // Builds the strings from the pointer array minus its null terminator, so any reordering
        // of argv entries by the code under test shows here.
        return std::vector<std::string>(pointers_.begin(), pointers_.end() - 1);
    }

private:
    std::vector<std::string> texts_;
    // Holds one pointer per string plus a final nullptr; argv() hands out its data directly.
    std::vector<char*> pointers_;
};

} // namespace vlqtest
