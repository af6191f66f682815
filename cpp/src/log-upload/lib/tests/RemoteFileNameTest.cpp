// The name an archive is stored under on the server.
#include "RemoteFileName.h"

#include <gtest/gtest.h>

TEST(RemoteFileNameTest, PrefixHostIdAndExtension)
{
    struct Case {
        const char* archive;
        bool appliance;
        const char* name;
    };
    const Case cases[] = {
        {"/tmp/out/bundle.tar.gz", true, "ApplianceLogs-mp-7-D42.tar.gz"},
        {"/tmp/out/bundle.tar.gz", false, "Logs-mp-7-D42.tar.gz"},
        {"diag.tar.zst", false, "Logs-mp-7-D42.tar.zst"},
        {"diag.tar", false, "Logs-mp-7-D42.tar"},
        {"diag.zip", false, "Logs-mp-7-D42.zip"},
        {"a.b.gz", false, "Logs-mp-7-D42.gz"},
        {"diag", false, "Logs-mp-7-D42"},
        {"/var/tmp.d/diag", false, "Logs-mp-7-D42"}, // a dot in a directory is no extension
        {".bashrc", false, "Logs-mp-7-D42"},
        {".tar.gz", false, "Logs-mp-7-D42.gz"},     // ".tar" alone is a hidden name, not an extension
        {"x.tar.tar", false, "Logs-mp-7-D42.tar.tar"},
        {"diag.", false, "Logs-mp-7-D42."},
        {"..", false, "Logs-mp-7-D42"},
        {"/tmp/out/", false, "Logs-mp-7-D42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeRemoteFileName(c.archive, c.appliance, "mp-7", "D42"), c.name) << c.archive;
    }
}

TEST(RemoteFileNameTest, TakesHostAndIdAsGiven)
{
    // Usability is the uploader's test, not this function's.
    EXPECT_EQ(makeRemoteFileName("a.tgz", false, "", "D"), "Logs--D.tgz");
    EXPECT_EQ(makeRemoteFileName("a.tgz", true, "h/x", "D 1"), "ApplianceLogs-h/x-D 1.tgz");
}
