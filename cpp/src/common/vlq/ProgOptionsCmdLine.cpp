// ProgOptImpl: the command line, read with ACE_Get_Opt. Every registered
// ParamDef is a long option ("--name", "--name=value" or "--name value"), and
// those with a short letter are short options too; options and other
// arguments may be mixed. A "--" of its own (not an option's value) ends the
// options: everything after it is a non-option argument, even "-a.tgz".
#include <ace/Get_Opt.h>

#include <cctype>

#include "LogUtil.h"
#include "ProgOptions.h"

namespace VLQ {

namespace {

using ParamDef = ProgOptImpl::ParamDef;

bool isLongOptionElement(const std::string& element)
{
    return element.size() > 2 && element[0] == '-' && element[1] == '-';
}

// One pass over a copy of the arguments, so that the parser's reordering
// never reaches the caller's vector.
class CmdLineReader {
public:
    CmdLineReader(ProgOptImpl& owner, int argc, char** argv)
        : owner_(owner),
          argc_(argc),
          args_(argv, argv + argc),
          // In order rather than permuted: ACE's permutation reads options
          // after "--" as options. Non-options are still handed over last.
          getOpt_(argc, terminated(args_), ACE_TEXT(""), 1, 0, ACE_Get_Opt::RETURN_IN_ORDER, 0)
    {
        registerOptions();
    }

    void run()
    {
        // The parser reads past the end of a vector without even a program name.
        if (argc_ > 0) {
            readOptions();
            for (const std::string& argument : nonOptions_)
                owner_.onNonOptionArgument(argument);
        }
        owner_.afterCmdLine();
    }

private:
    void readOptions()
    {
        for (;;) {
            const int before = getOpt_.opt_ind();
            const int result = getOpt_();
            if (result == EOF) {
                // Read in order, the parse ends at the last element or at
                // "--", and the parser's index is then past it.
                for (int i = getOpt_.opt_ind(); i < argc_; ++i)
                    nonOptions_.push_back(element(i));
                return;
            }
            if (result == kNonOption)
                nonOptions_.push_back(getOpt_.opt_arg() != nullptr ? getOpt_.opt_arg() : "");
            else if (result == '?')
                onFailure(before);
            else
                onFound(result);
        }
    }

    static char** terminated(std::vector<char*>& args)
    {
        args.push_back(nullptr);
        return args.data();
    }

    void registerOptions()
    {
        for (const ProgOptImpl::ParamGroup& group : owner_.getGroups()) {
            for (const ParamDef& def : group.params) {
                const auto mode = static_cast<ACE_Get_Opt::OPTION_ARG_MODE>(def.optArgMode);
                const int rc = def.shortName != 0 ? getOpt_.long_option(def.longName.c_str(), def.shortName, mode)
                                                  : getOpt_.long_option(def.longName.c_str(), mode);
                if (rc == 0)
                    registered_.push_back(def);
                else
                    LogUtil::logDebugPlain(
                        "ProgOptImpl::parseCmdLineArguments) Failed to add option: '%c'/'%s' (optArgMode %d)\n",
                        def.shortName, def.longName.c_str(), def.optArgMode);
            }
        }
    }

    // The parser placed an option.
    void onFound(int result)
    {
        const char* name = getOpt_.long_option();
        const std::string value = getOpt_.opt_arg() != nullptr ? getOpt_.opt_arg() : "";
        if (name == nullptr) {
            const ParamDef* def = registeredShort(static_cast<char>(result));
            if (def != nullptr)
                owner_.onOption(*def, value);
            else
                reportUnexpected(std::string("-") + static_cast<char>(result), getOpt_.opt_ind());
            return;
        }
        // An option without a long name has no long form, and a flag takes no
        // value: "--remove=false" must not remove.
        const std::string typed = element(getOpt_.opt_ind() - 1);
        const ParamDef* def = *name != '\0' ? registeredLong(name) : nullptr;
        if (def == nullptr || (def->optArgMode == ParamDef::NoArg && typed.find('=') != std::string::npos))
            reportUnexpected(typed, getOpt_.opt_ind());
        else
            owner_.onOption(*def, value);
    }

    // The parser refused an element: an unknown or ambiguous option, or a
    // known one whose required value is missing at the end of the line. The
    // failing option itself is the one to judge, not what follows it.
    void onFailure(int before)
    {
        const int after = getOpt_.opt_ind();
        const std::string previous = after > 0 ? element(after - 1) : std::string();
        // A long element is always consumed whole; a short option may stop in
        // the middle of a group of letters without moving the index.
        if (before < after && isLongOptionElement(previous)) {
            const std::string name = previous.substr(2);
            const ParamDef* def = name.find('=') == std::string::npos ? registeredLong(name) : nullptr;
            if (def != nullptr)
                owner_.onOption(*def, std::string());
            else
                reportUnexpected(previous, after);
            return;
        }
        const char* last = getOpt_.last_option();
        const char letter = last != nullptr && *last != '\0' ? *last : '?';
        const ParamDef* def = std::isalnum(static_cast<unsigned char>(letter)) ? registeredShort(letter) : nullptr;
        if (def != nullptr)
            owner_.onOption(*def, std::string());
        else
            reportUnexpected(std::string("-") + letter, after);
    }

    // The option as typed, followed by the next element when that would be
    // taken as its value (it is still handed over as a non-option argument).
    void reportUnexpected(const std::string& option, int nextIndex)
    {
        std::string text = option;
        if (option.find('=') == std::string::npos && nextIndex < argc_) {
            const std::string next = element(nextIndex);
            if (!next.empty() && next[0] != '-')
                text += " " + next;
        }
        owner_.onUnexpectedOption(text);
    }

    std::string element(int index) const
    {
        char* const* args = getOpt_.argv();
        return index >= 0 && index < argc_ && args[index] != nullptr ? args[index] : "";
    }

    template <class Match>
    const ParamDef* findRegistered(Match match) const
    {
        for (const ParamDef& def : registered_) {
            if (match(def))
                return &def;
        }
        return nullptr;
    }

    const ParamDef* registeredLong(const std::string& name) const
    {
        return findRegistered([&name](const ParamDef& def) { return def.longName == name; });
    }

    const ParamDef* registeredShort(char letter) const
    {
        return findRegistered([letter](const ParamDef& def) { return def.shortName == letter; });
    }

    // What the in-order parser returns for a non-option argument.
    static constexpr int kNonOption = 1;

    ProgOptImpl& owner_;
    const int argc_;
    std::vector<char*> args_; // the caller's texts
    ACE_Get_Opt getOpt_;
    // Copies of what the parser accepted, so that a handler that registers
    // further options cannot invalidate them.
    std::vector<ParamDef> registered_;
    std::vector<std::string> nonOptions_; // in command-line order
};

} // namespace

void ProgOptImpl::parseCmdLineArguments(int argc, char** argv)
{
    setProgramTexts(argc, argv);
    CmdLineReader(*this, argc, argv).run();
}

void ProgOptImpl::setProgramTexts(int argc, char** argv)
{
    const std::string argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    const size_t slash = argv0.rfind('/');
    programName = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    programDir = slash == std::string::npos ? "." : argv0.substr(0, slash);
    commandLine = "./" + programName + " ";
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr)
            commandLine.append(argv[i]).append(" ");
    }
}

} // namespace VLQ
