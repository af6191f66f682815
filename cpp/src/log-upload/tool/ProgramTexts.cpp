/*
 * Writes the program's usage text to the given stream and flushes it. The text gives the upload
 * URL's shape, the tool and upload options with their config key names, and the order in which a
 * bearer token is looked for. It is written with a single insertion, so nothing else can land in
 * the middle of it.
 */
#include "ProgramTexts.h"

namespace log_upload {

void printUsage(std::ostream& out)
{
    // Adjacent string literals are joined into one at compile time, so each line must end in its
    // own "\n" or two lines run together. std::flush pushes the text out at once, so it is not
    // held in a buffer while later output goes to another stream.
    out << "Usage: logship --diagnostics-id <id> [options] <archive>\n"
           "\n"
           "Uploads a log archive over HTTP for debug support\n"
           "\n"
           "The archive is posted to\n"
           "  <scheme>://<host>:<port>/<uri>/<site key>/<mp guid>/<diagnostics id>/\n"
           "\n"
           "Tool options:\n"
           "  -d, --diagnostics-id <id>   last path segment of the upload URL (required)\n"
           "  -A, --auth-timeout <secs>   how long to wait for an access token (default 60, max 600)\n"
           "  -c, --config-dir <dir>      override the default configuration directory path\n"
           "  -s, --sitekey <key>         override the site key used in the upload URL\n"
           "  -g, --guid <guid>           override the MP GUID used in the upload URL\n"
           "  -n, --dry-run               print the resolved settings and URL, upload nothing\n"
           "      --remove                delete the archive once it uploads successfully\n"
           "  -v, --verbose               log at info level; -vv for notice, -vvv for debug\n"
           "  -h, --help                  print this message\n"
           "  -V, --version               print the version\n"
           "\n"
           "Upload options (also settable in config dir's seq.config under the shown name):\n"
           "      --log-upload-host <address>            Log Upload Host\n"
           "      --log-upload-port <number>             Log Upload Port\n"
           "      --log-upload-uri <string>              Log Upload URI\n"
           "      --log-upload-tls <true/false>          Log Upload TLS\n"
           "      --log-upload-use-system-proxy <t/f>    Log Upload Use System Proxy\n"
           "      --log-upload-connect-timeout <secs>    Log Upload Connect Timeout\n"
           "      --log-upload-transfer-timeout <secs>   Log Upload Transfer Timeout\n"
           "      --log-upload-bearer-token-file <path>  Log Upload Bearer Token File\n"
           "      --token-path <directory>               Token Path\n"
           "\n"
           "The bearer token is taken from, in order:\n"
           "  1. --log-upload-bearer-token-file\n"
           "  2. <Token Path>/data.jwt, written by the authorizer on appliances and containers\n"
           "  3. an in-memory token for the Data Endpoint from the Comms Endpoint named in qsr.config\n"
           "If the upload host rejects the token from 2, a token from 3 is requested and the upload retried once.\n"
        << std::flush;
}

} // namespace log_upload
