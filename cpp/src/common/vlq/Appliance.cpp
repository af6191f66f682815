/*
 * Builds a description of the machine in a fixed sequence of constructor steps. It checks whether
 * the platform description exists, takes a model string and capability flag from it, and looks the
 * model id up in a table by that string. It then reads the version and build date from the release
 * description, sets the full-appliance flag and, on hardware models only, reads the configured
 * interface's MAC address and derives a device UUID from it. Each step reads fields that earlier
 * steps set, so the order matters. The static model-class tests only compare ids and share no
 * state.
 */
#include "Appliance.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <utility>
#include <vector>

#include "IoUtil.h"
#include "LogUtil.h"
#include "String.h"
#include "UUID_Generator.h"

namespace VLQ {

namespace {

const char* const kReleasePrefix = "Project: Mirelund - ";
const char* const kBuildPrefix = "Build: ";
const char* const kDatePrefix = "Date: ";
// Device UUIDs are name-based in this namespace, so the same MAC address
// always gives the same UUID.
const char* const kDeviceUuidNamespace = "6b0bdef9-feca-41e1-ba86-d71089800c4e";
// The id taken when no parsed name equals the model string; it is the row of kModels named
// "Linux-64".
const uint8_t kDefaultModelId = 17;

// One row of kModels, whose index is its model id; lookupModelId and modelName both go by that
// index, so a row cannot move without changing ids.
struct ModelEntry {
    const char* name;
    // The model string that gives this id back, null when none does.
    const char* parsedAs;
};

// Indexed by model id. "appliance-j18" (8) is deliberately not parsed: that
// platform description gives the generic id.
const ModelEntry kModels[] = {
    {"unknown", nullptr},            // 0
    {"WinNT", nullptr},              // 1
    {"Linux-32", "Linux"},           // 2
    {"HPux", nullptr},               // 3
    {"Mac", nullptr},                // 4
    {"iOS", nullptr},                // 5
    {"Solaris Intel", nullptr},      // 6
    {"Solaris Sparc", nullptr},      // 7
    {"appliance-j18", nullptr},      // 8
    {"appliance-j14", "appliance-j14"},
    {"appliance-j47", "appliance-j47"},
    {"appliance-k12", "appliance-k12"},
    {"appliance-k120", "appliance-k120"},
    {"appliance-soft", "appliance-soft"},
    {"appliance-t03", "appliance-t03"},
    {"qvr", nullptr},                 // 15
    {"customApplianceType", nullptr}, // 16
    {"Linux-64", "Linux-64"},         // 17
    {"appliance-j16", "appliance-j16"},
    {"appliance-j43", "appliance-j43"},
    {"appliance-k14", "appliance-k14"},
    {"appliance-k150", "appliance-k150"},
    {"appliance-tb6", "appliance-tb6"},
    {"appliance-tb2", "appliance-tb2"},
    {"appliance-sz0", "appliance-sz0"},
    {"appliance-sy0", "appliance-sy0"},
    {"appliance-tf6", "appliance-tf6"},
    {"appliance-tf2", "appliance-tf2"},
    {"appliance-j61", "appliance-j61"},
    {"appliance-j85", "appliance-j85"},
    {"appliance-k18", "appliance-k18"},
    {"appliance-td6", "appliance-td6"},
    {"appliance-td2", "appliance-td2"},
    {"appliance-p05", "appliance-p05"},
    {"appliance-p07", "appliance-p07"},
    {"appliance-p09", "appliance-p09"},
    {"appliance-hqe", "appliance-hqe"},
    {"appliance-p04", "appliance-p04"},
    {"appliance-p01", "appliance-p01"},
    {"appliance-hqf", "appliance-hqf"},
    {"appliance-tc5", "appliance-tc5"},
    {"appliance-td5", "appliance-td5"},
    {"appliance-ta5", "appliance-ta5"}, // 42
};
// 43 rows, ids 0 to 42; modelName falls back to row 0 for any id at or above this.
const size_t kModelCount = sizeof(kModels) / sizeof(kModels[0]);

// Linear scan of a short list; true as soon as one entry equals id.
bool isOneOf(uint8_t id, std::initializer_list<uint8_t> ids)
{
    for (uint8_t candidate : ids) {
        if (candidate == id) {
            return true;
        }
    }
    return false;
}

std::string trimmed(const std::string& text)
{
    String<char> copy(text);
    copy.trimRight().trimLeft();
    return std::move(copy);
}

// The text after the first occurrence of `prefix`; false when the prefix is
// missing or nothing follows it.
bool textAfter(const std::string& text, const char* prefix, std::string& rest)
{
    // Example: "Build: 42\n" with prefix "Build: " gives rest "42\n", while "Build: " alone gives
    // false because start then equals the size.
    const size_t at = text.find(prefix);
    if (at == std::string::npos) {
        return false;
    }
    const size_t start = at + std::strlen(prefix);
    if (start >= text.size()) {
        return false;
    }
    rest = text.substr(start);
    return true;
}

// The capability flag of a platform description whose model code is `code`
// and whose text after the first "-" is `suffix`. Codes j8* have it unless
// the suffix (line end included) begins with "nw" and is 3 or more long.
bool capabilityOf(const std::string& code, const std::string& suffix)
{
    // Traces: code "k12" gives false; "j14" gives true at the second letter; "j85" with suffix
    // "nwx\n" (4 long, starting "nw") gives false, and with suffix "nw" (2 long) or "ab\n" gives
    // true.
    if (code.empty() || code[0] != 'j') {
        return false;
    }
    if (code.size() < 2 || code[1] != '8') {
        return true;
    }
    return suffix.size() < 3 || suffix.compare(0, 2, "nw") != 0;
}

// Closes the descriptor however the scope is left.
class SocketCloser {
public:
    explicit SocketCloser(int fd) : fd_(fd) {}
    ~SocketCloser() { ::close(fd_); }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    int fd_;
};

int openDatagramSocket()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Only EINVAL retries without the flag; any other failure returns the negative descriptor to
    // the caller.
    if (fd < 0 && errno == EINVAL) {
        // Kernels without SOCK_CLOEXEC refuse the flag.
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    }
    return fd;
}

} // namespace

Appliance::Appliance() : Appliance(Sources()) {}

Appliance::Appliance(const Sources& sources) : sources_(sources)
{
    // readPlatformModel tests platformFilePresent_, lookupModelId reads model_,
    // computeFullApplianceFlag needs modelId_ and platformFilePresent_, storeHwAddress tests
    // modelId_, and storeDeviceUuid needs macAddress_.
    checkPlatformFile();
    readPlatformModel();
    lookupModelId();
    readReleaseInfo();
    computeFullApplianceFlag();
    storeHwAddress();
    storeDeviceUuid();
}

bool Appliance::isHardwareModel(uint8_t id)
{
    return isModel8or9(id) || isHardwareNot8or9(id);
}

bool Appliance::isModel8or9(uint8_t id)
{
    return id == 8 || id == 9;
}

bool Appliance::isHardwareNot8or9(uint8_t id)
{
    return isOneOf(id, {10, 11, 12, 18, 19, 20, 21, 28, 29, 30});
}

bool Appliance::isVirtualModel(uint8_t id)
{
    return isOneOf(id, {13, 14}) || isModel22or23(id) || isModel26or27(id) || isModel31or32(id) ||
           isModel40to42(id);
}

bool Appliance::isModel22or23(uint8_t id)
{
    return id == 22 || id == 23;
}

bool Appliance::isModel26or27(uint8_t id)
{
    return id == 26 || id == 27;
}

bool Appliance::isModel31or32(uint8_t id)
{
    return id == 31 || id == 32;
}

bool Appliance::isModel40to42(uint8_t id)
{
    return id >= 40 && id <= 42;
}

bool Appliance::isModel22_26_31(uint8_t id)
{
    return isOneOf(id, {22, 26, 31});
}

bool Appliance::isContainerModel(uint8_t id)
{
    return id >= 33 && id <= 39;
}

bool Appliance::isModel37or38(uint8_t id)
{
    return id == 37 || id == 38;
}

bool Appliance::isGenericPlatform(uint8_t id)
{
    return isOneOf(id, {1, 2, 4, 17});
}

bool Appliance::isGenericPlatformName() const
{
    return model_ == "Mac" || model_ == "Linux-64" || model_ == "Linux";
}

std::string Appliance::modelName(uint8_t id)
{
    // Ids 43 to 255 give "unknown" instead of reading past the table.
    return id < kModelCount ? kModels[id].name : kModels[0].name;
}

void Appliance::lookupModelId()
{
    for (size_t id = 0; id < kModelCount; ++id) {
        // Rows with a null parsedAs never match: "appliance-k12" gives 11, "Linux" gives 2, and
        // "appliance-j18" matches nothing and gets 17.
        if (kModels[id].parsedAs != nullptr && model_ == kModels[id].parsedAs) {
            modelId_ = static_cast<uint8_t>(id);
            return;
        }
    }
    modelId_ = kDefaultModelId;
}

void Appliance::normalizePlatform()
{
    // Afterwards model_ and modelId_ still agree, since lookupModelId maps "Linux-64" back to 17.
    if (modelId_ == 2) {
        modelId_ = 17;
        model_ = kModels[17].name;
    }
}

void Appliance::checkPlatformFile()
{
    platformFilePresent_ = IoUtil::exists(sources_.platformFile);
}

void Appliance::computeFullApplianceFlag()
{
    // A container id (33 to 39) gives false even when the platform description exists; a missing
    // description gives false for any id.
    fullAppliance_ = !isContainerModel(modelId_) && platformFilePresent_;
}

void Appliance::readPlatformModel()
{
    // These defaults stand when the file is missing or holds no "-"; "Linux" then looks up to id
    // 2.
    model_ = "Linux";
    capability_ = false;
    if (!platformFilePresent_) {
        return;
    }
    // Used as read: the capability test counts a trailing line feed.
    std::string text;
    IoUtil::readFile(sources_.platformFile, text);
    // Example: "k12-abc\n" gives code "k12", model "appliance-k12" and suffix "abc\n"; only the
    // first "-" splits, so later dashes stay in the suffix.
    const size_t dash = text.find('-');
    if (dash != std::string::npos) {
        const std::string code = text.substr(0, dash);
        model_ = "appliance-" + code;
        capability_ = capabilityOf(code, text.substr(dash + 1));
    }
    // Reached only when the platform description exists; an unset or empty variable leaves
    // deploymentType_ empty.
    const char* deploymentType = std::getenv(sources_.deploymentTypeVariable.c_str());
    if (deploymentType != nullptr && *deploymentType != '\0') {
        deploymentType_ = deploymentType;
    }
}

void Appliance::readReleaseInfo()
{
    std::string text;
    IoUtil::readFile(sources_.releaseFile, text);
    // A missing or empty release description leaves version_ and buildDate_ empty.
    if (text.empty()) {
        return;
    }
    // Each step narrows the text to what follows its prefix, so a line is
    // only seen after the lines before it.
    std::string version;
    std::string rest;
    if (textAfter(text, kReleasePrefix, rest)) {
        text = rest;
        const size_t lineEnd = text.find('\n');
        // A release line with no line feed leaves version empty, though text is still narrowed
        // past the prefix.
        if (lineEnd != std::string::npos) {
            version = trimmed(text.substr(0, lineEnd));
        }
    }
    // The length test skips the search when fewer characters remain than "Build: " has; on success
    // the version becomes the release text, ".", then the build text, e.g. "R" and "B" give "R.B".
    if (text.size() > 6 && textAfter(text, kBuildPrefix, rest)) {
        text = rest;
        const size_t lineEnd = text.find('\n');
        if (lineEnd != std::string::npos) {
            version = trimmed(version + "." + text.substr(0, lineEnd));
        }
    }
    version_ = version;

    std::string date;
    if (text.size() > 5 && textAfter(text, kDatePrefix, rest)) {
        // Unlike the lines above, a last line without a line feed is still taken: find gives npos
        // and substr keeps all of rest.
        date = trimmed(rest.substr(0, rest.find('\n')));
        reformatDateTime(date);
    }
    buildDate_ = date;
}

void Appliance::reformatDateTime(std::string& text)
{
    try {
        // Splits on " " into date and time, then the date on "/", and joins the pieces third,
        // first, second; an exception from splitting ends up at the same warning as a text of the
        // wrong shape.
        const std::vector<String<char>> dateAndTime = String<char>(text).tokenize(" ");
        if (dateAndTime.size() >= 2) {
            const std::vector<String<char>> monthDayYear = String<char>(trimmed(dateAndTime[0])).tokenize("/");
            if (monthDayYear.size() >= 3) {
                text = monthDayYear[2] + "-" + monthDayYear[0] + "-" + monthDayYear[1] + "T" +
                       trimmed(dateAndTime[1]) + ":00.000Z";
                return;
            }
        }
    } catch (const std::exception&) {
        // Reported below like any other unparsable date.
    }
    // The text is left unchanged here, so buildDate_ keeps the trimmed original.
    LogUtil::logWarning("Appliance::reformatDateTime", "Could not parse build date string\n");
}

void Appliance::storeHwAddress()
{
    // Only hardware ids (8 to 12, 18 to 21, 28 to 30) read the MAC address; any other id leaves it
    // and deviceUuid_ empty.
    if (!isHardware()) {
        return;
    }
    const char* const label = "Appliance::storeHwAddress";
    try {
        const int fd = openDatagramSocket();
        if (fd < 0) {
            LogUtil::logError(label, "Could not create socket to access MAC address: %s\n", std::strerror(errno));
            return;
        }
        // Declared after the failed-socket return, so only an open descriptor is closed, on every
        // later return or throw.
        const SocketCloser closer(fd);

        ifreq request{};
        int result = -1;
        // The name plus its terminating NUL must fit ifr_name; "eth0" copies 5 bytes.
        if (sources_.interfaceName.size() < sizeof(request.ifr_name)) {
            std::memcpy(request.ifr_name, sources_.interfaceName.c_str(), sources_.interfaceName.size() + 1);
            result = ::ioctl(fd, SIOCGIFHWADDR, &request);
        } else {
            // Cut short it would name another interface.
            errno = ENODEV;
        }
        if (result < 0) {
            LogUtil::logError(label, "ioctl-SIOCGIFHWADDR failed: %s\n", std::strerror(errno));
            return;
        }
        // Read as unsigned so a byte above 0x7F, such as 0xAB, formats as "AB" rather than a
        // sign-extended value.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
        macAddress_ = String<char>().format("%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", bytes[0], bytes[1], bytes[2], bytes[3],
                                            bytes[4], bytes[5]);
    } catch (const std::exception& e) {
        // errno is copied before the logging call reads it.
        const int err = errno;
        LogUtil::logDebug(label, "std::exception: %s; error: %s (%d)\n", e.what(), std::strerror(err), err);
    } catch (...) {
        const int err = errno;
        LogUtil::logDebug(label, "Threw an exception, not std::exception: %s (%d)\n", std::strerror(err), err);
    }
}

void Appliance::storeDeviceUuid()
{
    // No MAC address means no device UUID.
    if (macAddress_.empty()) {
        return;
    }
    // Lower-cased before generating, so the upper-case hex written by storeHwAddress and a
    // lower-case spelling give one UUID.
    String<char> name(macAddress_);
    deviceUuid_ = UUID_Generator::generateFromName(kDeviceUuidNamespace, name.toLower());
}

std::function<void()> Appliance::makeEmptyCallback()
{
    // A callable that captures nothing and does nothing.
    return [] {};
}

} // namespace VLQ
