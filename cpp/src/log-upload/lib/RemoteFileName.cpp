/*
 * Builds an archive's stored name by joining strings. The only logic is in the extension helper,
 * which looks one level past the single extension that std::filesystem reports, to find a ".tar".
 */
#include "RemoteFileName.h"

namespace {

// The extension as std::filesystem reads it, with one ".tar" before it kept.
std::string archiveExtension(const std::filesystem::path& archive)
{
    const std::filesystem::path name = archive.filename();
    const std::string extension = name.extension().string();
    // For diag.tar.gz the stem is diag.tar, whose own extension is .tar, so the result is .tar.gz.
    // For a.b.gz the stem's extension is .b, so the result stays .gz.
    if (name.stem().extension() == ".tar")
        return ".tar" + extension;
    return extension;
}

} // namespace

std::string makeRemoteFileName(const std::filesystem::path& archive, bool applianceOrContainer,
                               const std::string& hostName, const std::string& diagnosticsId)
{
    const std::string prefix = applianceOrContainer ? "ApplianceLogs-" : "Logs-";
    return prefix + hostName + "-" + diagnosticsId + archiveExtension(archive);
}
