#pragma once
// VLQ::Appliance: what kind of machine this is. Built once per process by
// ApplianceSingleton (ACE_Singleton<VLQ::Appliance, ACE_Recursive_Thread_Mutex>)
// from the platform description "/etc/zu-platform", the release description
// "/etc/zu-release", the variable "VELQUOR_DEPLOYMENT_TYPE" and, on hardware
// models, the MAC address of "eth0"; afterwards only read, from any thread.
//
// Missing or unreadable sources are not errors: the defaults stand (model
// "Linux", id 2, empty texts). Socket and ioctl failures are logged at ERR and
// leave the MAC address and device UUID empty. Construction never throws.
//
// The Sources constructor reads the same facts from other places, so the
// description can be checked without the real platform files.
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>

#include <cstdint>
#include <functional>
#include <string>

namespace VLQ {

class Appliance {
public:
    // Where the facts come from; the defaults are the real ones.
    struct Sources {
        std::string platformFile = "/etc/zu-platform";
        std::string releaseFile = "/etc/zu-release";
        std::string deploymentTypeVariable = "VELQUOR_DEPLOYMENT_TYPE";
        // At most 15 characters; a longer name reads as a missing interface.
        std::string interfaceName = "eth0";
    };

    explicit Appliance(const Sources& sources);

    const std::string& model() const { return model_; }
    bool platformFilePresent() const { return platformFilePresent_; }
    bool fullAppliance() const { return fullAppliance_; }
    bool capability() const { return capability_; }
    uint8_t modelId() const { return modelId_; }
    const std::string& version() const { return version_; }
    const std::string& buildDate() const { return buildDate_; }
    const std::string& macAddress() const { return macAddress_; }
    const std::string& deviceUuid() const { return deviceUuid_; }
    const std::string& deploymentType() const { return deploymentType_; }

    // The platform description existed when the object was built.
    bool isApplianceOrContainer() const { return platformFilePresent_; }
    // The platform description existed and the model is not a container.
    bool isFullAppliance() const { return fullAppliance_; }

    // Model classes, of this machine's model id and of any id.
    bool isHardware() const { return isHardwareModel(modelId_); }
    static bool isHardwareModel(uint8_t id);
    bool isModel8or9() const { return isModel8or9(modelId_); }
    static bool isModel8or9(uint8_t id);
    bool isHardwareNot8or9() const { return isHardwareNot8or9(modelId_); }
    static bool isHardwareNot8or9(uint8_t id);
    bool isVirtual() const { return isVirtualModel(modelId_); }
    static bool isVirtualModel(uint8_t id);
    bool isModel22or23() const { return isModel22or23(modelId_); }
    static bool isModel22or23(uint8_t id);
    bool isModel26or27() const { return isModel26or27(modelId_); }
    static bool isModel26or27(uint8_t id);
    bool isModel31or32() const { return isModel31or32(modelId_); }
    static bool isModel31or32(uint8_t id);
    bool isModel40to42() const { return isModel40to42(modelId_); }
    static bool isModel40to42(uint8_t id);
    bool isModel22_26_31() const { return isModel22_26_31(modelId_); }
    static bool isModel22_26_31(uint8_t id);
    bool isContainer() const { return isContainerModel(modelId_); }
    static bool isContainerModel(uint8_t id);
    bool isModel37or38() const { return isModel37or38(modelId_); }
    static bool isModel37or38(uint8_t id);
    bool isGenericPlatform() const { return isGenericPlatform(modelId_); }
    static bool isGenericPlatform(uint8_t id);
    // The model string is "Mac", "Linux-64" or "Linux".
    bool isGenericPlatformName() const;

    // The name of a model id; "unknown" above 42.
    static std::string modelName(uint8_t id);
    // Sets the model id from the model string: the first parsed name equal
    // to it ("Linux" for 2), else 17.
    void lookupModelId();
    // Model id 2 becomes 17 with the model string "Linux-64".
    void normalizePlatform();
    // Tests for the platform description again.
    void checkPlatformFile();
    // Platform description present and the model id not a container's.
    void computeFullApplianceFlag();

    // "m/d/y h:m" becomes "y-m-dTh:m:00.000Z" (pieces neither checked nor
    // padded). Anything else stays as it is, after a warning.
    static void reformatDateTime(std::string& text);

    // The construction steps.
    void readPlatformModel();
    void readReleaseInfo();
    void storeHwAddress();
    void storeDeviceUuid();

    static std::function<void()> makeEmptyCallback();

private:
    friend class ACE_Singleton<Appliance, ACE_Recursive_Thread_Mutex>;
    // The real machine; only the singleton builds it.
    Appliance();

    Sources sources_;

    std::string model_;
    bool platformFilePresent_ = false;
    bool fullAppliance_ = false;
    bool capability_ = false;
    uint8_t modelId_ = 0;
    std::string version_;
    std::string buildDate_;
    std::string macAddress_;
    std::string deviceUuid_;
    std::string deploymentType_;
};

using ApplianceSingleton = ACE_Singleton<Appliance, ACE_Recursive_Thread_Mutex>;

} // namespace VLQ
