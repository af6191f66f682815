#pragma once
// The name under which an archive is stored on the upload server:
// "ApplianceLogs-" (appliance or container) or "Logs-", the host name, "-",
// the diagnostics ID and the archive's extension, where a ".tar" just before
// the last extension is kept with it (diag.tar.gz gives .tar.gz, a.b.gz gives
// .gz, diag gives none). The name is not tested for usability here.
#include <filesystem>
#include <string>

std::string makeRemoteFileName(const std::filesystem::path& archive, bool applianceOrContainer,
                               const std::string& hostName, const std::string& diagnosticsId);
