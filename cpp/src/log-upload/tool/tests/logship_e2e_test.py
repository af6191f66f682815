#!/usr/bin/env python3
"""End-to-end tests of logship: the real binary against real servers on
loopback (the HTTP fixtures of cpp/src/common/http/tests/fixtures and the
token service of the authorization tests).

The whole test process first moves into private mount and UTS namespaces:
its temporary files go to a fresh tmpfs (over an empty folder of its own in
/tmp, so that a source or build tree under /tmp stays in sight), /etc, /opt
and /var/lib become overlays whose
changes stay in this namespace, /etc/ssl/certs holds only the test CA, and
the host name is fixed. So "/etc/zu-platform" (which makes the machine an
appliance or container), the default configuration directory and the
default token path can be made and removed at will; nothing on the real
system changes, and everything dies with this process.

Environment: LOGSHIP_BINARY is the program under test, VLQ_SOURCE_DIR the
source tree. Runs as root.
"""

import base64
import ctypes
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

BINARY = os.environ.get("LOGSHIP_BINARY", "")
SOURCE_DIR = os.environ.get("VLQ_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "cpp/src/common/http/tests/fixtures"))
TOKEN_SERVICE = os.path.join(SOURCE_DIR, "cpp/src/authorization/lib/tests/fixtures/token_service.py")

from harness import Fixture, HttpServer, ProxyServer  # noqa: E402

HOST_NAME = "mp-7"
GUID = "0f8fad5b-d9cb-469f-a165-70867728950e"
SITE_KEY = "SITE1"
DIAG = "D42"
VERSION = "17.2.1.59703"
PLATFORM_FILE = "/etc/zu-platform"
DEFAULT_CONFIG_DIR = "/opt/mirelund/config"
DEFAULT_TOKEN_PATH = "/var/lib/mirelund/auth"
PROXY_VARIABLES = ["http_proxy", "https_proxy", "all_proxy", "no_proxy"]
HINT = " Pass --log-upload-bearer-token-file to supply a token instead."
RUN_SECONDS = 120

USAGE = """\
Usage: logship --diagnostics-id <id> [options] <archive>

Uploads a log archive over HTTP for debug support

The archive is posted to
  <scheme>://<host>:<port>/<uri>/<site key>/<mp guid>/<diagnostics id>/

Tool options:
  -d, --diagnostics-id <id>   last path segment of the upload URL (required)
  -A, --auth-timeout <secs>   how long to wait for an access token (default 60, max 600)
  -c, --config-dir <dir>      override the default configuration directory path
  -s, --sitekey <key>         override the site key used in the upload URL
  -g, --guid <guid>           override the MP GUID used in the upload URL
  -n, --dry-run               print the resolved settings and URL, upload nothing
      --remove                delete the archive once it uploads successfully
  -v, --verbose               log at info level; -vv for notice, -vvv for debug
  -h, --help                  print this message
  -V, --version               print the version

Upload options (also settable in config dir's seq.config under the shown name):
      --log-upload-host <address>            Log Upload Host
      --log-upload-port <number>             Log Upload Port
      --log-upload-uri <string>              Log Upload URI
      --log-upload-tls <true/false>          Log Upload TLS
      --log-upload-use-system-proxy <t/f>    Log Upload Use System Proxy
      --log-upload-connect-timeout <secs>    Log Upload Connect Timeout
      --log-upload-transfer-timeout <secs>   Log Upload Transfer Timeout
      --log-upload-bearer-token-file <path>  Log Upload Bearer Token File
      --token-path <directory>               Token Path

The bearer token is taken from, in order:
  1. --log-upload-bearer-token-file
  2. <Token Path>/data.jwt, written by the authorizer on appliances and containers
  3. an in-memory token for the Data Endpoint from the Comms Endpoint named in qsr.config
If the upload host rejects the token from 2, a token from 3 is requested and the upload retried once.
"""

# --- the sandbox ------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
_libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p]
_libc.sethostname.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
_libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]
CLONE_NEWNS, CLONE_NEWUTS = 0x00020000, 0x04000000
MS_RDONLY, MS_REMOUNT, MS_BIND, MS_REC, MS_PRIVATE = 1, 32, 4096, 16384, 1 << 18
SANDBOX = None   # the sandbox's own files, on its tmpfs
SCRATCH = None   # the folder of /tmp that the tmpfs covers
MNT_DETACH = 2


def _checked(rc, what):
    if rc != 0:
        err = ctypes.get_errno()
        raise OSError(err, "%s: %s" % (what, os.strerror(err)))


def _mount(source, target, fstype=None, flags=0, data=None):
    enc = lambda text: text.encode() if text is not None else None
    _checked(_libc.mount(enc(source), enc(target), enc(fstype), flags, enc(data)), "mount " + target)


def set_host_name(name):
    _checked(_libc.sethostname(name.encode(), len(name)), "sethostname")


def _mount_points_below(directory):
    points = []
    with open("/proc/self/mountinfo") as table:
        for line in table:
            point = line.split()[4].encode().decode("unicode_escape")
            if point.startswith(directory + "/") and not any(point.startswith(p + "/") for p in points):
                points.append(point)
    return points


def _make_like(source, target):
    if os.path.isdir(source):
        os.makedirs(target)
    else:
        open(target, "w").close()


def _overlay(directory):
    """Makes the directory writable in this namespace only: an overlay whose
    changes go to the sandbox tmpfs; mounts below it are carried over."""
    base = os.path.join(SANDBOX, directory.strip("/").replace("/", "_"))
    upper, work, stash = (os.path.join(base, name) for name in ("upper", "work", "stash"))
    for path in (upper, work, stash):
        os.makedirs(path)
    inner = _mount_points_below(directory)
    for index, point in enumerate(inner):
        kept = os.path.join(stash, str(index))
        _make_like(point, kept)
        _mount(point, kept, None, MS_BIND | MS_REC)
    _mount("overlay", directory, "overlay", 0, "lowerdir=%s,upperdir=%s,workdir=%s" % (directory, upper, work))
    for index, point in enumerate(inner):
        _mount(os.path.join(stash, str(index)), point, None, MS_BIND | MS_REC)


def enter_sandbox():
    global SANDBOX, SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="logship-e2e-")
    _checked(_libc.unshare(CLONE_NEWNS | CLONE_NEWUTS), "unshare")
    # No mount below may reach the real system's namespace.
    _mount(None, "/", None, MS_REC | MS_PRIVATE)
    _mount("tmpfs", SCRATCH, "tmpfs", 0, "mode=1777")
    # Every temporary file of the tests and their fixtures goes there.
    tempfile.tempdir = SCRATCH
    os.environ["TMPDIR"] = SCRATCH
    SANDBOX = os.path.join(SCRATCH, ".sandbox")
    os.makedirs(SANDBOX)
    for directory in ("/etc", "/opt", "/var/lib"):
        _overlay(directory)
    set_host_name(HOST_NAME)


def _openssl(*arguments, cwd):
    subprocess.run(["openssl"] + list(arguments), cwd=cwd, check=True, capture_output=True)


def make_ca(name):
    """A CA and a server certificate for 127.0.0.1 and localhost signed by
    it: (CA file, server certificate, server key)."""
    directory = os.path.join(SANDBOX, name)
    os.makedirs(directory)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=" + name, cwd=directory)
    _openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost", cwd=directory)
    with open(os.path.join(directory, "san.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", "server.pem", "-days", "2", "-extfile", "san.ext", cwd=directory)
    return tuple(os.path.join(directory, f) for f in ("ca.pem", "server.pem", "server.key"))


def trust_only(ca_file):
    """The CA store of libcurl (/etc/ssl/certs) holds this CA alone."""
    store = os.path.join(SANDBOX, "certs")
    os.makedirs(store)
    shutil.copy(ca_file, os.path.join(store, "ca-certificates.crt"))
    _mount(store, "/etc/ssl/certs", None, MS_BIND)


TRUSTED = None    # (ca, cert, key) of the CA in the store
UNTRUSTED = None  # another CA, unknown to the store


def setUpModule():
    global TRUSTED, UNTRUSTED
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root for its private namespaces")
    if not os.access(BINARY, os.X_OK):
        raise RuntimeError("LOGSHIP_BINARY is not set to the program: %r" % BINARY)
    enter_sandbox()
    TRUSTED = make_ca("logship test CA")
    UNTRUSTED = make_ca("unknown CA")
    trust_only(TRUSTED[0])


def tearDownModule():
    """The tmpfs goes with this namespace; its empty folder on the real /tmp
    is removed here."""
    if SCRATCH and _libc.umount2(SCRATCH.encode(), MNT_DETACH) == 0:
        os.rmdir(SCRATCH)


# --- helpers ----------------------------------------------------------------


class Run:
    def __init__(self, completed):
        self.rc = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr

    def __repr__(self):
        return "rc %d\n--- stdout\n%s--- stderr\n%s" % (self.rc, self.out, self.err)


def logship_environment(env=None):
    """This process's environment without the proxy variables, and env."""
    environment = {k: v for k, v in os.environ.items() if k.lower() not in PROXY_VARIABLES}
    environment.update(env or {})
    return environment


# The calls that write to a descriptor, by machine: what a process blocked on
# a full standard output waits in.
WRITE_CALLS = {"x86_64": ("1", "20"), "aarch64": ("64", "66")}


def wait_writing_to_stdout(process, seconds=RUN_SECONDS):
    """Until the process waits in a write to its standard output."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        with open("/proc/%d/syscall" % process.pid) as call:
            fields = call.read().split()
        if fields[0] in WRITE_CALLS[os.uname().machine] and fields[1] == "0x1":
            return
        time.sleep(0.01)
    raise AssertionError("logship did not wait on its standard output")


def full_pipe():
    """(reader, writer) of a pipe already full: the next write blocks."""
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    try:
        while True:
            os.write(writer, bytes(4096))
    except BlockingIOError:
        pass
    os.set_blocking(writer, True)
    return reader, writer


def drain(reader):
    data = b""
    while True:
        chunk = os.read(reader, 65536)
        if not chunk:
            return data
        data += chunk


def run_logship(arguments, env=None, cwd=None, stdout=subprocess.PIPE, binary=None, timeout=RUN_SECONDS):
    """The program with the proxy variables of the environment removed
    (unless given in env); stdout: a descriptor to write to instead of a
    captured pipe; binary runs it through another (e.g. GNU time); a run
    past the timeout (seconds) fails the test."""
    completed = subprocess.run([binary or BINARY] + list(arguments), stdout=stdout, stderr=subprocess.PIPE,
                               env=logship_environment(env), cwd=cwd, timeout=timeout, encoding="utf-8",
                               errors="surrogateescape")
    if completed.stdout is None:
        completed.stdout = ""
    return Run(completed)


def token_text_refused(what):
    return ("Error: %s holds bytes other than 0x21 to 0x7E before its trailing blanks and line ends, which cannot "
            "be sent in a header.\n" % what)


def escaped(text):
    """The text as logship writes a path or name: control bytes as \\x and two hex digits."""
    return "".join("\\x%02x" % ord(c) if ord(c) < 0x20 or ord(c) == 0x7f else c for c in text)


def uri_refused(uri):
    return ("Error: Log Upload URI '%s' holds '#', '?', '%%', whitespace, a control character or a '.' or '..' "
            "segment; give the path alone, as the server is to see it.\n" % uri)


def unencrypted(host):
    return ("Warning: Log Upload TLS is false, so the access token issued for the Data Endpoint goes unencrypted "
            "to %s.%s\n" % (host, HINT))


def other_host(host):
    return ("Warning: uploading to %s with an access token issued for the Data Endpoint 127.0.0.1; the upload "
            "may be rejected. Pass --log-upload-bearer-token-file to supply a token for that host.\n" % host)


LAB_HOST = "upload.lab.test"


def map_lab_host():
    """LAB_HOST names 127.0.0.1 in this namespace only: a hosts file of the
    sandbox is bound over /etc/hosts, so no lookup leaves the machine."""
    hosts = os.path.join(SANDBOX, "hosts")
    if not os.path.exists(hosts):
        write(hosts, "127.0.0.1 localhost\n127.0.0.1 %s\n" % LAB_HOST)
        _mount(hosts, "/etc/hosts", None, MS_BIND)


def write(path, content, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as out:
        out.write(content)
    return path


def auth_config():
    return json.dumps({"TenantId": "t1", "DeviceKey": base64.b64encode(bytes(range(64))).decode()})


class ConfigDir:
    """A configuration directory: qsr.config naming the endpoints and the
    site key, .id, auth.config; seq.config and proxy.config on request."""

    def __init__(self, path=None, comms="127.0.0.1:9443", data="127.0.0.1"):
        self.path = path or tempfile.mkdtemp(prefix="config-")
        os.makedirs(self.path, exist_ok=True)
        qsr = "Site Key: %s\n" % SITE_KEY
        if comms:
            qsr += "Comms Endpoint: %s\n" % comms
        if data:
            qsr += "Data Endpoint: %s\n" % data
        self.write("qsr.config", qsr)
        self.write(".id", GUID + "\n")
        self.write("auth.config", auth_config())

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, content):
        return write(self.file(name), content)

    def remove(self, name):
        os.unlink(self.file(name))


class TokenService(Fixture):
    """The Comms Endpoint's token service over HTTPS with the trusted test
    CA; it checks every request against this auth.config, the GUID and the
    version. script: per-request entries (see its README)."""

    def __init__(self, auth_config_file, script=()):
        script_file = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, dir=SANDBOX)
        json.dump(list(script), script_file)
        script_file.close()
        super().__init__(TOKEN_SERVICE, ["--tls-cert", TRUSTED[1], "--tls-key", TRUSTED[2],
                                         "--auth-config", auth_config_file, "--guid", GUID, "--version", VERSION,
                                         "--script", script_file.name])

    def issued(self, kind):
        return [record["issued"] for record in self.records() if record["kind"] == kind and record["issued"]]


def sha256_of(path):
    with open(path, "rb") as source:
        return hashlib.sha256(source.read()).hexdigest()


def header_values(record, names):
    """'Name: value' of the headers with these names, in the order sent."""
    return ["%s: %s" % (name, value) for name, value in record["headers"] if name in names]


UPLOAD_HEADERS = ("Authorization", "x-goog-meta-sha256", "Seaweed-Sha256")

REPORT_LABELS = (
    ("Configuration directory: ", "config_dir"),
    ("Upload host:             ", "host"),
    ("Upload port:             ", "port"),
    ("Upload URI:              ", "uri"),
    ("TLS:                     ", "tls"),
    ("Use system proxy:        ", "use_proxy"),
    ("Connect timeout:         ", "connect"),
    ("Transfer timeout:        ", "transfer"),
    ("Site key:                ", "site_key"),
    ("MP GUID:                 ", "guid"),
    ("Diagnostics ID:          ", "diag"),
)


def report_head(**values):
    """The settings lines of a dry-run report, defaults for what is not given."""
    settings = dict(host="127.0.0.1", port=443, uri="/mpm/v1/upload", tls="true", use_proxy="true",
                    connect="60s", transfer="180s", site_key=SITE_KEY, guid=GUID, diag=DIAG)
    settings.update(values)
    return "".join("%s%s\n" % (label, settings[key]) for label, key in REPORT_LABELS)


def comms_lines(note="not an appliance or container", endpoint="127.0.0.1:9443", timeout=60):
    return ("Bearer token:            obtained from Comms Endpoint (%s)\n"
            "Comms Endpoint:          %s\n"
            "Auth timeout:            %ds\n" % (note, endpoint, timeout))


def report_tail(url, archive, name):
    return "Upload URL:              %s\n\nWould upload: %s as %s\n" % (url, archive, name)


# The start of the reason line of a run whose token service (at the port)
# issued no token.
NOT_ISSUED = "Error: the Comms Endpoint at https://127.0.0.1:%d did not issue "


def answered(status):
    """The reason line of an upload that the server answered with a status
    that is no success."""
    return "Error: the server answered HTTP %d\n" % status


def summary(ok, archive, url, name, status, digest):
    return ("%s%s\n     url:      %s\n     name:     %s\n     response: %d\n     sha256:   %s\n"
            % ("OK   " if ok else "FAIL ", archive, url, name, status, digest))


class LogshipTestCase(unittest.TestCase):
    """A configuration directory, an archive and a token path of the test's
    own; the machine is no appliance unless a test makes it one."""

    maxDiff = None

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="logship-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.config = ConfigDir(os.path.join(self.work, "config"))
        self.archive = write(os.path.join(self.work, "out", "bundle.tar.gz"),
                             os.urandom(4096) + b"\r\n--boundary\0\xff", "wb")
        self.token_path = os.path.join(self.work, "auth")
        os.makedirs(self.token_path)

    def make_appliance(self):
        write(PLATFORM_FILE, "")
        self.addCleanup(lambda: os.path.exists(PLATFORM_FILE) and os.unlink(PLATFORM_FILE))

    def set_machine(self, appliance, on_disk_token, auth_config_present):
        """Platform file, on-disk token and auth.config present or not."""
        if appliance != os.path.exists(PLATFORM_FILE):
            if appliance:
                self.make_appliance()
            else:
                os.unlink(PLATFORM_FILE)
        token = os.path.join(self.token_path, "data.jwt")
        if on_disk_token:
            self.write_on_disk_token()
        elif os.path.exists(token):
            os.unlink(token)
        if auth_config_present:
            self.config.write("auth.config", auth_config())
        elif os.path.exists(self.config.file("auth.config")):
            self.config.remove("auth.config")

    def write_on_disk_token(self, text="disk-token\n"):
        return write(os.path.join(self.token_path, "data.jwt"), text)

    def base_args(self, *more):
        return ["-c", self.config.path, "-d", DIAG] + list(more)

    def upload_url(self, port=443, scheme="https"):
        return "%s://127.0.0.1:%d/mpm/v1/upload/%s/%s/%s/" % (scheme, port, SITE_KEY, GUID, DIAG)

    def start_server(self, replies=(201,), tls=None):
        server = HttpServer([{"status": status} if isinstance(status, int) else status for status in replies],
                            tls=tls)
        self.addCleanup(server.stop)
        return server

    def point_at(self, server, tls=False):
        """seq.config sends uploads to the server."""
        self.config.write("seq.config", "Log Upload Port: %d\nLog Upload TLS: %s\n"
                          % (server.port, "true" if tls else "false"))
        return self.upload_url(server.port, "https" if tls else "http")

    def token_file(self, text="file-token\n"):
        return write(os.path.join(self.work, "token"), text)


# --- command line -------------------------------------------------------------


class CommandLineTest(LogshipTestCase):
    def test_help_version_and_argument_errors(self):
        missing = os.path.join(self.work, "missing")
        not_a_dir = self.config.file(".id")
        cases = [
            # name, arguments, status, stdout, stderr
            ("version", ["-V"], 0, "Version: %s\n" % VERSION, ""),
            ("help", ["--help"], 0, USAGE, ""),
            ("help before version", ["-h", "-V"], 0, USAGE, ""),
            ("version before help", ["-V", "-h"], 0, "Version: %s\n" % VERSION, ""),
            ("version beats a bad option", ["--bogus", "-V"], 0, "Version: %s\n" % VERSION, ""),
            ("no diagnostics ID", ["-c", self.config.path, self.archive], 1, "",
             "Error: --diagnostics-id is required\n" + USAGE),
            ("no archive", self.base_args(), 1, "", "Error: an archive path is required\n" + USAGE),
            ("unknown option", self.base_args("--bogus", self.archive), 1, "",
             "Error: unexpected option: --bogus %s\n%s" % (self.archive, USAGE)),
            ("missing configuration directory", ["-c", missing, "-d", DIAG, self.archive], 1, "",
             'Error: configuration directory "%s" cannot be used: No such file or directory; '
             "pass --config-dir <directory> to point at one\n" % missing),
            ("configuration directory is a file", ["-c", not_a_dir, "-d", DIAG, self.archive], 1, "",
             'Error: configuration directory "%s" cannot be used: not a directory; '
             "pass --config-dir <directory> to point at one\n" % not_a_dir),
            ("default configuration directory missing", ["-d", DIAG, self.archive], 1, "",
             'Error: configuration directory "%s" cannot be used: No such file or directory; '
             "pass --config-dir <directory> to point at one\n" % DEFAULT_CONFIG_DIR),
            ("bad option-set value", self.base_args("--log-upload-port", "0", self.archive), 1, "",
             "Error: Invalid Log Upload Port parameter value: 0.\n"),
            # Control bytes of an option or value are escaped: each error stays one line.
            ("unknown option holding ESC", self.base_args("--bo\x1b[2Jgus", self.archive), 1, "",
             "Error: unexpected option: --bo\\x1b[2Jgus %s\n%s" % (self.archive, USAGE)),
            ("values holding control bytes",
             self.base_args("--log-upload-tls", "on\nError: forged", "-A", "5\x1b[2J", self.archive), 1, "",
             "Error: Invalid Log Upload TLS parameter value: on\\x0aError: forged. Should be true or false\n"
             "Error: invalid --auth-timeout value: '5\\x1b[2J'. Should be a positive number of seconds\n"),
            ("archive missing", self.base_args("-n", missing), 1, "",
             "Error: cannot upload %s: No such file or directory\n" % missing),
            ("archive is a directory", self.base_args("-n", self.work), 1, "",
             "Error: cannot upload %s: not a regular file\n" % self.work),
        ]
        for name, arguments, status, out, err in cases:
            with self.subTest(name):
                run = run_logship(arguments)
                self.assertEqual((run.rc, run.out, run.err), (status, out, err))
        # An option's value is never read as option letters: no version here.
        run = run_logship(["-c", self.config.path, "-dDEV42", "-n", self.archive])
        self.assertEqual(run.rc, 0, run)
        self.assertIn("Diagnostics ID:          DEV42\n", run.out)

    def test_end_of_options(self):
        """"--" ends the options for the first look at the command line and
        for the parse alike: everything after it is an operand."""
        other = ConfigDir(os.path.join(self.work, "other"))
        other.write("qsr.config", "Site Key: OTHER\nData Endpoint: 127.0.0.1\n")
        other_guid = "7c9e6679-7425-40de-944b-e07fc1f90ae7"
        other.write(".id", other_guid + "\n")
        write(os.path.join(self.work, "-a.tgz"), "archive")
        mine = self.config.path
        own = "Configuration directory: %s\n" % mine
        cases = [
            # name, arguments, status, lines in stdout, stderr
            ("an archive named like an option", ["-c", mine, "-d", DIAG, "--", "-a.tgz"], 0,
             [own, "Site key:                %s\n" % SITE_KEY, "Would upload: -a.tgz as Logs-mp-7-D42.tgz\n"], ""),
            ("options after it are operands", ["-c", mine, "-d", DIAG, "--", "-c", other.path, "-a.tgz"], 1, [],
             "Error: cannot upload -c: No such file or directory\n"),
            ("no version after it", ["-c", mine, "-d", DIAG, "--", "-a.tgz", "-V"], 0, [own], ""),
            ("an option's value", ["-c", mine, "-g", "--", "-c", other.path, "-d", DIAG, "--", "-a.tgz"], 0,
             ["Configuration directory: %s\n" % other.path, "Site key:                OTHER\n",
              "MP GUID:                 --\n"], ""),
        ]
        for name, arguments, status, lines, err in cases:
            with self.subTest(name):
                run = run_logship(["-n", "--log-upload-bearer-token-file", self.token_file()] + arguments,
                                  cwd=self.work)
                self.assertEqual(run.rc, status, run)
                for line in lines:
                    self.assertIn(line, run.out)
                self.assertEqual(run.err, err)

    def test_auth_timeout_values(self):
        for value, shown in [("1", 1), ("599", 599), ("600", 600), ("1000", 600), ("99999999999", 600)]:
            with self.subTest(value):
                run = run_logship(self.base_args("-n", "-A", value, self.archive))
                self.assertEqual(run.rc, 0, run)
                self.assertIn("Auth timeout:            %ds\n" % shown, run.out)
        for value in ["0", "+5", " 5", "5s", "", "-1"]:
            with self.subTest(value):
                run = run_logship(self.base_args("-n", "--auth-timeout", value, self.archive))
                self.assertEqual((run.rc, run.out, run.err), (1, "", "Error: invalid --auth-timeout value: '%s'. "
                                                                     "Should be a positive number of seconds\n" % value))

    def test_default_configuration_directory(self):
        config = ConfigDir(DEFAULT_CONFIG_DIR)
        self.addCleanup(shutil.rmtree, "/opt/mirelund")
        run = run_logship(["-n", "-d", DIAG, self.archive])
        self.assertEqual(run.rc, 0, run)
        self.assertTrue(run.out.startswith("Configuration directory: %s\n" % config.path), run)


# --- dry runs -------------------------------------------------------------------


class DryRunTest(LogshipTestCase):
    def dry_run(self, *arguments, env=None):
        return run_logship(self.base_args("-n", *arguments, self.archive), env)

    def expected(self, token_lines, head=None, url=None, name="Logs-mp-7-D42.tar.gz"):
        return ((head or report_head(config_dir=self.config.path)) + token_lines
                + report_tail(url or self.upload_url(), self.archive, name))

    def test_report_per_token_source(self):
        cfg = self.config.file
        data_jwt = os.path.join(self.token_path, "data.jwt")
        appliance_name = "ApplianceLogs-mp-7-D42.tar.gz"
        no_auth_config = "%s: No such file or directory; it is needed to obtain an access token.%s" % (
            cfg("auth.config"), HINT)
        cases = [
            # name, appliance, on-disk token, remove auth.config, arguments, token lines, stderr, name
            ("token file (not read in a dry run)", False, False, False,
             ["--log-upload-bearer-token-file", "/nowhere/token"], "Bearer token file:       /nowhere/token\n",
             "", None),
            ("Comms Endpoint", False, False, False, [], comms_lines(), "", None),
            ("Comms Endpoint without auth.config", False, False, True, [], comms_lines(),
             "\nWarning: " + no_auth_config + "\n", None),
            ("on-disk token", True, True, False, ["--token-path", self.token_path],
             "Bearer token:            %s (on-disk)\n" % data_jwt, "", appliance_name),
            ("on-disk token without auth.config", True, True, True, ["--token-path", self.token_path],
             "Bearer token:            %s (on-disk)\n" % data_jwt,
             "\nWarning: a rejected on-disk token cannot be replaced: " + no_auth_config + "\n", appliance_name),
            ("appliance without a token file", True, False, False, ["--token-path", self.token_path],
             comms_lines(data_jwt + ": No such file or directory"), "", appliance_name),
            ("token path switched off", True, True, False, ["--token-path", "None"],
             comms_lines("Token Path is None"), "", appliance_name),
        ]
        for name, appliance, on_disk, drop_auth, arguments, token_lines, err, stored in cases:
            with self.subTest(name):
                self.set_machine(appliance, on_disk, not drop_auth)
                run = self.dry_run(*arguments)
                self.assertEqual((run.rc, run.out, run.err),
                                 (0, self.expected(token_lines, name=stored or "Logs-mp-7-D42.tar.gz"), err))

    def test_default_token_path(self):
        self.make_appliance()
        token = write(os.path.join(DEFAULT_TOKEN_PATH, "data.jwt"), "disk-token")
        self.addCleanup(shutil.rmtree, "/var/lib/mirelund")
        run = self.dry_run()
        self.assertEqual(run.rc, 0, run)
        self.assertIn("Bearer token:            %s (on-disk)\n" % token, run.out)

    def test_settings_shown(self):
        run = self.dry_run("--log-upload-transfer-timeout", "0", "--log-upload-connect-timeout", "7",
                           "--log-upload-use-system-proxy", "FALSE", "--log-upload-uri", "up/", "-A", "30")
        head = report_head(config_dir=self.config.path, uri="up/", use_proxy="false", connect="7s",
                           transfer="0s (no limit)")
        url = "https://127.0.0.1:443/up/%s/%s/%s/" % (SITE_KEY, GUID, DIAG)
        self.assertEqual((run.rc, run.out, run.err), (0, self.expected(comms_lines(timeout=30), head, url), ""))

    def test_missing_upload_host(self):
        self.config = ConfigDir(self.config.path, data=None)
        run = self.dry_run()
        head = report_head(config_dir=self.config.path, host="")
        err = ("\nWarning: %s names no Data Endpoint to request an access token for.%s\n"
               "\nError: no upload host. Pass --log-upload-host, or point --config-dir at a configuration "
               "directory whose qsr.config names a Data Endpoint.\n" % (self.config.file("qsr.config"), HINT))
        self.assertEqual((run.rc, run.out, run.err), (1, head + comms_lines(), err))

    def test_no_comms_endpoint_and_host_warning(self):
        self.config = ConfigDir(self.config.path, comms=None)
        run = self.dry_run("--log-upload-host", "localhost")
        head = report_head(config_dir=self.config.path, host="localhost")
        url = "https://localhost:443/mpm/v1/upload/%s/%s/%s/" % (SITE_KEY, GUID, DIAG)
        err = "\nWarning: %s names no Comms Endpoint to request an access token from.%s\n" % (
            self.config.file("qsr.config"), HINT)
        self.assertEqual((run.rc, run.out, run.err), (0, self.expected(comms_lines(endpoint="(none)"), head, url),
                                                      err))
        # With every prerequisite in place, another upload host only warns.
        self.config = ConfigDir(self.config.path)
        run = self.dry_run("--log-upload-host", "localhost")
        self.assertEqual(run.rc, 0, run)
        self.assertEqual(run.err, "\nWarning: uploading to localhost with an access token issued for the Data "
                                  "Endpoint 127.0.0.1; the upload may be rejected. Pass "
                                  "--log-upload-bearer-token-file to supply a token for that host.\n")

    def test_host_name_is_cut_to_fifty_characters(self):
        set_host_name("h" * 64)
        self.addCleanup(set_host_name, HOST_NAME)
        run = self.dry_run()
        self.assertEqual(run.rc, 0, run)
        self.assertTrue(run.out.endswith(" as Logs-%s-D42.tar.gz\n" % ("h" * 50)), run)

    def test_option_precedence(self):
        """For one option the command line beats seq.config, which beats
        proxy.config, which beats qsr.config."""
        options = [
            # title, command-line option, report label, values in qsr, proxy, seq, command line
            ("Log Upload Port", "--log-upload-port", "Upload port:             ", ["1001", "1002", "1003", "1004"]),
            ("Site Key", "--site-key", "Site key:                ", ["S1", "S2", "S3", "S4"]),
            ("Log Upload Auth Timeout", "-A", "Auth timeout:            ", ["11", "12", "13", "14"]),
        ]
        files = ["qsr.config", "proxy.config", "seq.config"]
        qsr = open(self.config.file("qsr.config")).read()
        for title, option, label, values in options:
            for given in range(4, 0, -1):
                with self.subTest(title=title, sources=given):
                    contents = {"qsr.config": qsr, "proxy.config": "", "seq.config": "Unknown Key: ignored\n"}
                    for index, value in enumerate(values[:min(given, 3)]):
                        contents[files[index]] += "%s: %s\n" % (title, value)
                    for name, content in contents.items():
                        self.config.write(name, content)
                    arguments = [option, values[3]] if given == 4 else []
                    run = self.dry_run(*arguments)
                    self.assertEqual(run.rc, 0, run)
                    suffix = "s" if option == "-A" else ""
                    self.assertIn("%s%s%s\n" % (label, values[given - 1], suffix), run.out)

    def test_byte_order_mark(self):
        """A UTF-8 byte-order mark at the start of a configuration file does
        not hide its first key."""
        qsr = open(self.config.file("qsr.config")).read()
        for name, content, line in [
                ("qsr.config", qsr.replace(SITE_KEY, "BOM1"), "Site key:                BOM1\n"),
                ("proxy.config", "Log Upload Port: 1002\n", "Upload port:             1002\n"),
                ("seq.config", "Log Upload URI: /bom\n", "Upload URI:              /bom\n")]:
            with self.subTest(name):
                self.config.write(name, "\ufeff" + content)
                self.addCleanup(self.config.write, name, qsr if name == "qsr.config" else "")
                run = self.dry_run("--log-upload-bearer-token-file", self.token_file())
                self.assertEqual((run.rc, run.err), (0, ""), run)
                self.assertIn(line, run.out)

    def test_connect_timeout_in_force(self):
        """libcurl takes at most 2147483 s; the report shows what the request gets."""
        for value, shown in [("2147483", 2147483), ("2147484", 2147483), ("2147483647", 2147483), ("90", 90)]:
            with self.subTest(value):
                run = self.dry_run("--log-upload-connect-timeout", value)
                self.assertEqual(run.rc, 0, run)
                self.assertIn("Connect timeout:         %ds\n" % shown, run.out)

    def test_upload_target_is_vetted(self):
        """A URI or host that the server would not see as given, or a Comms
        Endpoint that the token requests would not reach as shown, is
        refused in the dry run as in the upload; nothing is sent."""
        server = self.start_server()
        self.point_at(server)
        service = TokenService(self.config.file("auth.config"))
        self.addCleanup(service.stop)
        host_refused = ("Error: Log Upload Host '127.0.0.1:8443' holds ':', which only an IPv6 address may; give "
                        "the port with --log-upload-port.\n")
        cases = [(["--log-upload-uri", uri], uri_refused(escaped(uri)))
                 for uri in ["/up#frag", "/up?x=1", "/a b", "/a%2Fb", "/a\tb", "/a\x01", "/a/../../b"]]
        cases.append((["--log-upload-host", "127.0.0.1:8443"], host_refused))
        # Labels of up to 63 bytes: only the length of the whole name is wrong.
        long_name = ("a" * 63 + ".") * 1562 + "a" * 32
        not_names = [".", "..", "a..b", "-", "a" * 64 + ".example", long_name]
        # Neither a DNS name nor an IP address (the escaped form grew at every
        # step of building the URL).
        for host in ["%65vil.com", "evil.com/x", "u@evil.com", "a:b", "up example", "fe80::1%eth0"] + not_names:
            cases.append((["--log-upload-host", host], "Error: Log Upload Host '%s' is not a host name or address\n"
                          % host))
        # The token requests would go elsewhere (libcurl decodes the host),
        # nowhere, or with the password shown; the host as read, password
        # masked.
        port = service.port
        for value, host in [("%%6cocalhost:%d" % port, "%6cocalhost"), ("127.0.0.1%2f..", None), ("a b", None),
                            ("[fe80::1%%25lo]:%d" % port, "fe80::1%25lo"),
                            ("u:SECRET@127.0.0.1:%d" % port, "u:*********@127.0.0.1:%d" % port)] + [
                                (name, None) for name in not_names]:
            cases.append((["--comms-endpoint", value], "Error: Comms Endpoint '%s' is not a host name or address\n"
                          % (host or value)))
        for arguments, err in cases:
            with self.subTest(arguments[1][:40]):
                # The Comms Endpoint is looked at only when the token is to come from it.
                token = [] if arguments[0] == "--comms-endpoint" else ["--log-upload-bearer-token-file",
                                                                         self.token_file()]
                before = (len(server.records()), len(service.records()))
                dry = self.dry_run(*arguments, *token)
                run = run_logship(self.base_args(*arguments, *token, self.archive))
                self.assertEqual((len(server.records()), len(service.records())), before, "something was sent")
                self.assertEqual((dry.rc, dry.err), (1, "\n" + err), dry)
                self.assertNotIn("Upload URL:", dry.out)
                self.assertEqual((run.rc, run.out, run.err), (1, "", err))
                self.assertNotIn("SECRET", dry.out + dry.err + run.err)

    def test_host_names_and_addresses(self):
        token = ["--log-upload-bearer-token-file", self.token_file()]
        url = "Upload URL:              https://%s:443/mpm/v1/upload/" + "%s/%s/%s/\n" % (SITE_KEY, GUID, DIAG)
        cases = [(["--log-upload-host", host] + token, url % url_host)
                 for host, url_host in [("Up-1.lab_2.example", "Up-1.lab_2.example"), ("10.0.0.5", "10.0.0.5"),
                                        ("2001:db8::1", "[2001:db8::1]"), ("[::1]", "[::1]"),
                                        ("up.example.", "up.example.")]]
        # The Comms Endpoint with its port, as the report shows it (without
        # one, the port of qsr.config's Comms Endpoint stays).
        cases += [(["--comms-endpoint", value], "Comms Endpoint:          %s\n" % shown)
                  for value, shown in [("Comms-1.lab_2.example:8443", "Comms-1.lab_2.example:8443"),
                                       ("comms.example.", "comms.example.:9443"), ("10.0.0.5:9443", "10.0.0.5:9443"),
                                       ("[2001:db8::1]:8443", "2001:db8::1:8443")]]
        for arguments, line in cases:
            with self.subTest(arguments[1]):
                run = self.dry_run(*arguments)
                self.assertEqual(run.rc, 0, run)
                self.assertIn(line, run.out)

    def test_unusable_identifiers_refuse_the_url(self):
        """"#", "?", "%" and "." would change the path the server sees."""
        for diag in ["a#b", "a?b", "a%2Fb", ".", "a/b", "a:b", "a b"]:
            with self.subTest(diag):
                run = run_logship(self.base_args()[:-1] + [diag, "--log-upload-bearer-token-file",
                                                           self.token_file(), self.archive])
                self.assertEqual(run.rc, 1, run)
                self.assertEqual(run.out, "")
                self.assertTrue(run.err.endswith(
                    "Error: could not build an upload URL from host '127.0.0.1', site key '%s', GUID '%s' and "
                    "diagnostics ID '%s'. Each must be non-empty and free of slashes, whitespace and control "
                    "characters.\n" % (SITE_KEY, GUID, diag)), run)


# --- input files -----------------------------------------------------------------


class InputFilesTest(LogshipTestCase):
    def test_files_that_cannot_serve(self):
        """Every file is opened without waiting and read up to its limit: a
        FIFO hangs nothing, and a file over its limit is refused (a
        configuration file with the configuration-file warning)."""
        cfg = self.config.file
        token = self.token_file()
        needed = "Error: %s: %s; it is needed to obtain an access token." + HINT + "\n"
        unread = "Warning: could not fully read the configuration files: %s: %s\n"
        cases = [
            # name, file, a FIFO or its size, arguments, status, stderr
            (".id is a FIFO", ".id", "fifo", ["-g", GUID], 1, needed % (cfg(".id"), "not a regular file")),
            (".id is a FIFO, dry run with --guid and a token file", ".id", "fifo",
             ["-n", "-g", GUID, "--log-upload-bearer-token-file", token], 0, ""),
            ("auth.config of 70 KiB", "auth.config", 70 << 10, [], 1,
             needed % (cfg("auth.config"), "larger than 65536 bytes")),
            ("auth.config of 300 MiB", "auth.config", 300 << 20, [], 1,
             needed % (cfg("auth.config"), "larger than 65536 bytes")),
            ("seq.config over 1 MiB", "seq.config", (1 << 20) + 1, ["-n"], 0,
             unread % (cfg("seq.config"), "larger than 1048576 bytes")),
            ("proxy.config is a FIFO", "proxy.config", "fifo", ["-n"], 0,
             unread % (cfg("proxy.config"), "not a regular file")),
        ]
        for name, file, kind, arguments, status, err in cases:
            with self.subTest(name):
                path = cfg(file)
                if os.path.exists(path):
                    os.unlink(path)
                if kind == "fifo":
                    os.mkfifo(path)
                else:
                    with open(path, "wb") as out:
                        out.truncate(kind)
                try:
                    run = run_logship(self.base_args(*arguments, self.archive), timeout=30)
                finally:
                    os.unlink(path)
                    self.config = ConfigDir(self.config.path)
                self.assertEqual((run.rc, run.err), (status, err), run)


# --- uploads ----------------------------------------------------------------------


class UploadTest(LogshipTestCase):
    def test_token_file_upload(self):
        server = self.start_server([201])
        url = self.point_at(server)
        run = run_logship(self.base_args("--log-upload-bearer-token-file", self.token_file(), self.archive))
        digest = sha256_of(self.archive)
        self.assertEqual((run.rc, run.out, run.err),
                         (0, summary(True, self.archive, url, "Logs-mp-7-D42.tar.gz", 201, digest), ""))
        records = server.records()
        self.assertEqual(len(records), 1)
        record = records[0]
        self.assertEqual((record["method"], record["path"], record["version"]),
                         ("POST", "/mpm/v1/upload/%s/%s/%s/" % (SITE_KEY, GUID, DIAG), "HTTP/1.1"))
        self.assertEqual(header_values(record, UPLOAD_HEADERS),
                         ["Authorization: Bearer file-token", "x-goog-meta-sha256: " + digest,
                          "Seaweed-Sha256: " + digest])
        self.assertEqual(len(record["parts"]), 1)
        part = record["parts"][0]
        self.assertEqual((part["name"], part["filename"]), ("file", "Logs-mp-7-D42.tar.gz"))
        with open(self.archive, "rb") as source:
            self.assertEqual(base64.b64decode(part["data_b64"]), source.read())
        self.assertEqual(part["sha256"], digest)

    def test_statuses(self):
        """200, 201 and 204 are success; a token file is never retried."""
        server = self.start_server()
        url = self.point_at(server)
        token = self.token_file()
        digest = sha256_of(self.archive)
        for status in [200, 201, 204, 301, 401, 403, 404, 500]:
            with self.subTest(status):
                reply = {"status": status}
                if status == 301:
                    reply["headers"] = [["Location", "/elsewhere/"]]
                server.set_replies([reply])
                before = len(server.records())
                run = run_logship(self.base_args("--log-upload-bearer-token-file", token, self.archive))
                ok = status in (200, 201, 204)
                self.assertEqual((run.rc, run.out, run.err),
                                 (0 if ok else 1, summary(ok, self.archive, url, "Logs-mp-7-D42.tar.gz", status,
                                                          digest), "" if ok else answered(status)))
                self.assertEqual(len(server.records()), before + 1)

    def test_no_response(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        port = listener.getsockname()[1]
        listener.close()
        self.config.write("seq.config", "Log Upload Port: %d\nLog Upload TLS: false\n" % port)
        run = run_logship(self.base_args("--log-upload-bearer-token-file", self.token_file(), self.archive))
        url = self.upload_url(port, "http")
        self.assertEqual((run.rc, run.out),
                         (1, summary(False, self.archive, url, "Logs-mp-7-D42.tar.gz", 0, sha256_of(self.archive))))
        self.assertRegex(run.err, r"\AError: the transfer failed: [^\n]*\(7\)[^\n]*\n\Z")

    def test_https(self):
        """The test CA is trusted; a certificate of another CA fails with no response."""
        for name, tls, ok in [("trusted", TRUSTED[1:], True), ("untrusted", UNTRUSTED[1:], False)]:
            with self.subTest(name):
                server = self.start_server([201], tls=tls)
                url = self.point_at(server, tls=True)
                run = run_logship(self.base_args("-v", "--log-upload-bearer-token-file", self.token_file(),
                                                 self.archive))
                self.assertEqual(run.rc, 0 if ok else 1, run)
                self.assertTrue(run.out.startswith(summary(ok, self.archive, url, "Logs-mp-7-D42.tar.gz",
                                                           201 if ok else 0, sha256_of(self.archive))), run)
                self.assertEqual(len(server.records()), 1 if ok else 0)
                if ok:
                    self.assertTrue(server.records()[0]["tls"])

    def test_log_lines_and_verbosity(self):
        """Without -v the upload writes no log lines; the summary and the
        "Error: "/"Warning: " lines appear whatever the verbosity."""
        server = self.start_server()
        url = self.point_at(server)
        token = self.token_file()
        uploaded = (" LogArchiveUploader::upload) Uploaded %s as Logs-mp-7-D42.tar.gz to %s (no proxy). "
                    "Response 201, sha256 %s\n" % (self.archive, url, sha256_of(self.archive)))
        failed = " LogArchiveUploader::upload) Failed to upload %s to %s (no proxy). Response 500: HTTP 500\n" % (
            self.archive, url)
        cases = [
            # verbosity options, status, text in stderr (the whole of it without -v), text absent
            ([], 201, "", None),
            ([], 500, answered(500), None),
            (["-v"], 201, uploaded, "DBG "),
            (["-v"], 500, failed, "DBG "),
            (["-vv"], 201, uploaded, "DBG "),
            (["-vvv"], 201, uploaded, None),
        ]
        for verbosity, status, present, absent in cases:
            with self.subTest(verbosity=verbosity, status=status):
                server.set_replies([{"status": status}])
                run = run_logship(self.base_args(*verbosity, "--log-upload-bearer-token-file", token, self.archive))
                self.assertEqual(run.rc, 0 if status == 201 else 1, run)
                self.assertTrue(run.out.startswith("OK   " if status == 201 else "FAIL "), run)
                if not verbosity:
                    self.assertEqual(run.err, present)
                else:
                    self.assertIn(present, run.err)
                if absent:
                    self.assertNotIn(absent, run.err)

    def test_remove(self):
        server = self.start_server()
        self.point_at(server)
        token = self.token_file()
        for status, kept in [(500, True), (201, False)]:
            with self.subTest(status):
                server.set_replies([{"status": status}])
                run = run_logship(self.base_args("--remove", "--log-upload-bearer-token-file", token, self.archive))
                self.assertEqual(run.rc, 0 if status == 201 else 1, run)
                self.assertEqual(run.err, "" if status == 201 else answered(status))
                self.assertEqual(os.path.exists(self.archive), kept)

    def test_remove_fails_after_success(self):
        """A read-only directory keeps the archive: a warning, status 0."""
        server = self.start_server()
        self.point_at(server)
        directory = os.path.dirname(self.archive)
        _mount(directory, directory, None, MS_BIND)
        self.addCleanup(subprocess.run, ["umount", directory])
        _mount(None, directory, None, MS_REMOUNT | MS_BIND | MS_RDONLY)
        run = run_logship(self.base_args("--remove", "--log-upload-bearer-token-file", self.token_file(),
                                         self.archive))
        self.assertEqual(run.rc, 0, run)
        self.assertTrue(run.out.startswith("OK   "), run)
        self.assertEqual(run.err, "Warning: could not remove %s: Read-only file system\n" % self.archive)
        self.assertTrue(os.path.exists(self.archive))

    def test_token_files_that_cannot_serve(self):
        """A token file must be a regular file of at most 64 KiB whose token
        can go on a header line; otherwise an "Error: " line, also without
        -v, and nothing is sent."""
        server = self.start_server()
        self.point_at(server)
        fifo = os.path.join(self.work, "fifo")
        os.mkfifo(fifo)
        large = write(os.path.join(self.work, "large"), "a" * (65 * 1024))
        blanks = write(os.path.join(self.work, "blanks"), "\n\t \n")
        bad_bytes = [write(os.path.join(self.work, "token-%d" % index), text) for index, text in
                     enumerate(["tok\r\nX-Injected: 1\n", "tok\nX-Injected: 1", " tok", "t\u00e9k"])]
        what = "bearer token file "
        cases = [
            # token file, stderr
            ("/dev/zero", "Error: %s/dev/zero is not a regular file.\n" % what),
            (fifo, "Error: %s%s is not a regular file.\n" % (what, fifo)),
            (large, "Error: %s%s is larger than 65536 bytes.\n" % (what, large)),
            # fstat gives 0 for it, but it holds megabytes: the limit holds for what is read.
            ("/proc/kallsyms", "Error: %s/proc/kallsyms is larger than 65536 bytes.\n" % what),
            (blanks, "Error: %s%s is empty or could not be read.\n" % (what, blanks)),
        ] + [(path, token_text_refused(what + path)) for path in bad_bytes]
        for path, err in cases:
            with self.subTest(path=path):
                run = run_logship(self.base_args("--log-upload-bearer-token-file", path, self.archive))
                self.assertEqual((run.rc, run.out, run.err), (1, "", err))
        self.assertEqual(server.records(), [])

    def test_failure_reasons(self):
        """A failed upload says why in one "Error: " line, also without -v."""
        server = self.start_server()
        url = self.point_at(server)
        token = self.token_file()
        short = "/sys/kernel/uevent_seqnum"
        if os.path.getsize(short) != 4096:
            self.skipTest("%s does not read as 4096 bytes" % short)
        cases = [
            # name, archive, stored name, reply, status, digest, stderr (a pattern)
            ("archive that ends early (fstat says 4096 bytes)", short, "Logs-mp-7-D42", {"status": 201}, 0, "",
             r"Error: %s could not be read: it ended at byte \d+ of 4096" % re.escape(short)),
            ("answer cut off", self.archive, "Logs-mp-7-D42.tar.gz", {"status": 201, "stream": 1000, "cut": 10}, 201,
             sha256_of(self.archive), r"Error: the transfer failed: [^\n]*\(18\)[^\n]*"),
        ]
        for name, archive, stored, reply, status, digest, err in cases:
            with self.subTest(name):
                server.set_replies([reply])
                run = run_logship(self.base_args("--log-upload-bearer-token-file", token, archive))
                self.assertEqual((run.rc, run.out), (1, summary(False, archive, url, stored, status, digest)), run)
                self.assertRegex(run.err, r"\A" + err + r"\n\Z")

    def test_remove_keeps_an_archive_changed_after_the_upload(self):
        """Bytes appended while the summary waits on a full standard output
        were never sent: --remove keeps the archive and says why."""
        server = self.start_server([201])
        url = self.point_at(server)
        digest = sha256_of(self.archive)
        reader, writer = full_pipe()
        self.addCleanup(os.close, reader)
        process = subprocess.Popen([BINARY] + self.base_args("--remove", "--log-upload-bearer-token-file",
                                                             self.token_file(), self.archive),
                                   stdout=writer, stderr=subprocess.PIPE, env=logship_environment())
        os.close(writer)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        wait_writing_to_stdout(process)
        with open(self.archive, "ab") as out:
            out.write(os.urandom(3000))
        drained = []
        reading = threading.Thread(target=lambda: drained.append(drain(reader)))
        reading.start()
        err = process.communicate(timeout=RUN_SECONDS)[1].decode()
        reading.join()
        self.assertEqual(process.returncode, 0, err)
        self.assertTrue(drained[0].endswith(summary(True, self.archive, url, "Logs-mp-7-D42.tar.gz", 201,
                                                    digest).encode()))
        self.assertEqual(err, "Warning: not removing %s: it changed after it was uploaded\n" % self.archive)
        self.assertTrue(os.path.exists(self.archive))
        self.assertEqual(len(server.records()), 1)

    def test_closed_standard_output(self):
        """With nobody reading the summary the upload still counts: the
        failed write is reported, the status follows the upload and
        --remove acts."""
        server = self.start_server()
        self.point_at(server)
        token = self.token_file()
        for status, rc in [(500, 1), (201, 0)]:
            with self.subTest(status):
                server.set_replies([{"status": status}])
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    run = run_logship(self.base_args("--remove", "--log-upload-bearer-token-file", token,
                                                     self.archive), stdout=writer)
                finally:
                    os.close(writer)
                self.assertEqual((run.rc, run.err), (rc, ("" if rc == 0 else answered(status))
                                                     + "Error: could not write the summary to standard output\n"))
                self.assertEqual(os.path.exists(self.archive), status != 201)
        self.assertEqual(len(server.records()), 2)

    def test_connect_timeout_reaches_the_request(self):
        """A listener whose queue is full never completes a connection: the
        connect timeout ends the attempt (libcurl's own would wait 300 s,
        past this test's limit)."""
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        port = listener.getsockname()[1]
        queued = []
        for _ in range(3):
            client = socket.socket()
            self.addCleanup(client.close)
            client.setblocking(False)
            client.connect_ex(("127.0.0.1", port))
            queued.append(client)
        self.config.write("seq.config", "Log Upload Port: %d\nLog Upload TLS: false\n" % port)
        run = run_logship(self.base_args("-v", "--log-upload-connect-timeout", "1", "--log-upload-transfer-timeout",
                                         "0", "--log-upload-bearer-token-file", self.token_file(), self.archive))
        self.assertEqual(run.rc, 1, run)
        self.assertTrue(run.out.startswith("FAIL "), run)
        self.assertIn("     response: 0\n", run.out)
        self.assertRegex(run.err, "(?i)time(d out|out was reached)", run)

    def test_proxies(self):
        """Proxies are used only with use-system-proxy; without it the
        request goes direct even with the proxy variables set. A proxy user
        name is shown with its control bytes escaped, so it cannot start a
        line of its own."""
        server = self.start_server()
        self.point_at(server)
        token = self.token_file()
        forged = "u\nError: injected"
        cases = [
            # name, use-system-proxy, where the proxy is given, its user name, via proxy
            ("environment, use-system-proxy false", "false", "environment", "", False),
            ("environment, use-system-proxy true", "true", "environment", "", True),
            ("proxy.config", "true", "proxy.config", "", True),
            ("proxy.config, use-system-proxy false", "false", "proxy.config", "", False),
            ("environment, user name holding a line end", "true", "environment", forged, True),
            ("command line, user name holding a line end", "true", "command line", forged, True),
        ]
        for name, use, where, user, via in cases:
            with self.subTest(name):
                proxy = ProxyServer()
                self.addCleanup(proxy.stop)
                credentials = "%s:pw@" % urllib.parse.quote(user, safe="") if user else ""
                proxy_url = "http://%s127.0.0.1:%d" % (credentials, proxy.port)
                env = {variable: proxy_url for variable in ("http_proxy", "HTTPS_PROXY", "ALL_PROXY")
                       } if where == "environment" else {}
                self.config.write("proxy.config", "Proxy Address: 127.0.0.1\nProxy Port: %d\n" % proxy.port
                                  if where == "proxy.config" else "")
                given = ["--proxy-address", "127.0.0.1", "--proxy-port", str(proxy.port), "--proxy-username", user,
                         "--proxy-password", "pw"] if where == "command line" else []
                before = len(server.records())
                run = run_logship(self.base_args("-v", *given, "--log-upload-use-system-proxy", use,
                                                 "--log-upload-bearer-token-file", token, self.archive), env)
                self.assertEqual(run.rc, 0, run)
                self.assertIn("(%s). Response 201" % ("via proxy" if via else "no proxy"), run.err)
                if via:
                    shown = "%s:*********@" % escaped(user) if user else ""
                    self.assertIn("Using proxy: http://%s127.0.0.1:%d/\n" % (shown, proxy.port), run.err)
                self.assertEqual([line for line in run.err.splitlines() if not re.match(r"[A-Z]{3} \(", line)], [],
                                 run)
                self.assertEqual(len(proxy.records()), 1 if via else 0)
                self.assertEqual(len(server.records()), before + 1)
                proxy.stop()

    def test_proxy_address_password_is_never_shown(self):
        """A Proxy Address written with credentials is not usable; no line
        shows its password, in a dry run or an upload, at any verbosity."""
        server = self.start_server()
        url = self.point_at(server)
        token = self.token_file()
        address = "http://user:S3CRET@127.0.0.1:3128"
        masked = "http://user:*********@127.0.0.1:3128"
        for where in ["proxy.config", "command line"]:
            self.config.write("proxy.config", "Proxy Address: %s\n" % address if where == "proxy.config" else "")
            given = ["--proxy-address", address] if where == "command line" else []
            for verbosity in [[], ["-v"], ["-vvv"]]:
                for dry in [[], ["-n"]]:
                    with self.subTest(where=where, verbosity=verbosity, dry=dry):
                        run = run_logship(self.base_args(*given, *verbosity, *dry, "--log-upload-bearer-token-file",
                                                         token, self.archive))
                        self.assertEqual(run.rc, 0, run)
                        self.assertNotIn("S3CRET", run.out + run.err)
                        self.assertIn("proxy address from config: %s\n" % masked, run.err)
                        self.assertIn("proxy address from config is not usable: %s\n" % masked, run.err)
                        if not dry:
                            self.assertTrue(run.out.startswith("OK   "), run)
        self.assertEqual(len(server.records()), 6)

    def test_control_bytes_in_the_archive_name(self):
        """CR and LF of the archive's name are written as \\x0d and \\x0a in
        every line, so it cannot forge a line of the summary or of the log;
        the stored name is sanitized as before."""
        server = self.start_server()
        url = self.point_at(server)
        token = self.token_file()
        archive = write(os.path.join(self.work, "out", "b\r\nOK   forged.g\nz"), "archive")
        shown = escaped(archive)
        name = "Logs-mp-7-D42.g\\x0az"
        for arguments in [[], ["-vvv"], ["-n"], ["-n", "-vvv"]]:
            with self.subTest(arguments):
                run = run_logship(self.base_args(*arguments, "--log-upload-bearer-token-file", token, archive))
                self.assertEqual(run.rc, 0, run)
                everything = run.out + run.err
                self.assertNotIn("\r", everything)
                self.assertEqual([line for line in everything.split("\n") if "forged" in line and shown not in line],
                                 [], run)
                if "-n" in arguments:
                    self.assertTrue(run.out.endswith(report_tail(url, shown, name)), run)
                else:
                    self.assertTrue(run.out.startswith(summary(True, shown, url, name, 201, sha256_of(archive))),
                                    run)
        self.assertEqual([record["parts"][0]["filename"] for record in server.records()],
                         ["Logs-mp-7-D42.g_z"] * 2)


def peak_rss_kib(arguments, timeout=RUN_SECONDS):
    """logship's run and its peak resident memory in KiB, measured by GNU
    time (a child forked from this interpreter would inherit its pages)."""
    rss = os.path.join(SANDBOX, "rss-%d" % os.getpid())
    run = run_logship(["-f", "%M", "-o", rss, BINARY] + list(arguments), binary="/usr/bin/time", timeout=timeout)
    with open(rss) as source:
        return run, int(source.read().split()[-1])


class ArchiveIntegrityTest(LogshipTestCase):
    """What is sent is what was hashed, and an archive that is not wholly
    and faithfully delivered is never reported as uploaded nor removed. The
    archive is over 1 MiB, so libcurl waits for "100 Continue" before the body:
    the server changes the file at that moment, after it was hashed."""

    SIZE = 2 << 20

    def setUp(self):
        super().setUp()
        self.archive = write(self.archive, os.urandom(self.SIZE), "wb")
        self.digest = sha256_of(self.archive)
        self.token = self.token_file()

    def upload(self, reply, *arguments):
        server = self.start_server([reply])
        url = self.point_at(server)
        run = run_logship(self.base_args("--remove", "--log-upload-bearer-token-file", self.token,
                                         *arguments, self.archive))
        return server, url, run

    def assert_failed_and_kept(self, run, url, statuses):
        """statuses: the status shown, or the ones it may be."""
        statuses = statuses if isinstance(statuses, tuple) else (statuses,)
        self.assertEqual(run.rc, 1, run)
        self.assertIn(run.out, [summary(False, self.archive, url, "Logs-mp-7-D42.tar.gz", status, self.digest)
                                for status in statuses], run)
        self.assertTrue(os.path.exists(self.archive), run)

    def test_archive_changed_while_it_was_read(self):
        other = write(os.path.join(self.work, "other.tgz"), os.urandom(8000), "wb")
        changed = "Error: %s changed while it was read: " % self.archive
        cases = [
            # name, change, what the error says, status, what the server got of the archive: the hashed
            # bytes (True), others (False), not known (None). libcurl waits for "100 Continue" one second
            # at most: on a slow machine some of the body may be on its way before the change.
            ("renamed over", ["rename", other, self.archive],
             "its status changed (it was renamed over, unlinked or its attributes set)", 201, True),
            ("grown", ["append", self.archive, 100],
             "its size went from %d to %d bytes" % (self.SIZE, self.SIZE + 100), 201, True),
            ("rewritten in place", ["overwrite", self.archive, 10], "it was written to", 201, None),
            # Without a transfer limit: the short file must end the transfer, not stall it.
            ("shrunk", ["truncate", self.archive, self.SIZE // 2],
             "its size went from %d to %d bytes" % (self.SIZE, self.SIZE // 2), (0, 201), None),
        ]
        for name, change, what, status, delivered in cases:
            with self.subTest(name):
                self.archive = write(self.archive, os.urandom(self.SIZE), "wb")
                self.digest = sha256_of(self.archive)
                server, url, run = self.upload({"status": 201, "before_body": change},
                                               "--log-upload-transfer-timeout", "0")
                self.assert_failed_and_kept(run, url, status)
                self.assertEqual(run.err, changed + what + "\n")
                if delivered is None:
                    continue
                [record] = server.records()
                self.assertEqual(header_values(record, ("x-goog-meta-sha256",)),
                                 ["x-goog-meta-sha256: " + self.digest])
                [part] = record["parts"]
                self.assertEqual(part["length"], self.SIZE)
                self.assertEqual(part["sha256"] == self.digest, delivered)

    def test_answers_that_do_not_take_the_archive(self):
        cases = [
            # name, reply, arguments, status, start of stderr
            ("answered before reading the body", {"status": 201, "early": True}, [], 201,
             "Error: the server answered HTTP 201 before the whole archive was sent (0 of "),
            ("no final answer after 100 Continue", {"drop": True}, [], 0, "Error: the transfer failed: "),
            ("100 Continue, then silence", {"status": 201, "delay": 30},
             ["--log-upload-transfer-timeout", "2"], 0, "Error: the transfer failed: "),
        ]
        for name, reply, arguments, status, err in cases:
            with self.subTest(name):
                _, url, run = self.upload(reply, *arguments)
                self.assert_failed_and_kept(run, url, status)
                self.assertTrue(run.err.startswith(err) and run.err.count("\n") == 1, run)

    def test_endless_answer_body_is_not_kept(self):
        """Peak memory with an endless answer (until the transfer limit) stays
        within 16 MiB of that with an empty one."""
        peaks = {}
        cases = [
            # name, reply, transfer limit, first summary line
            ("empty", {"status": 201}, "0", "OK   "),
            ("endless", {"status": 201, "stream": -1}, "3", "FAIL "),
        ]
        for name, reply, limit, outcome in cases:
            server = self.start_server([reply])
            self.point_at(server)
            run, peaks[name] = peak_rss_kib(self.base_args("--log-upload-transfer-timeout", limit,
                                                           "--log-upload-bearer-token-file", self.token,
                                                           self.archive))
            self.assertEqual(run.out.splitlines()[0], outcome + self.archive, run)
            server.stop()
        self.assertLess(peaks["endless"] - peaks["empty"], 16 * 1024, peaks)


class CommsEndpointTest(LogshipTestCase):
    """A token fresh from the Comms Endpoint's token service."""

    def setUp(self):
        super().setUp()
        self.server = self.start_server()

    def start_token_service(self, script=()):
        service = TokenService(self.config.file("auth.config"), script)
        self.addCleanup(service.stop)
        self.config = ConfigDir(self.config.path, comms="127.0.0.1:%d" % service.port)
        self.url = self.point_at(self.server)
        return service

    def upload(self, *arguments):
        return run_logship(self.base_args(*arguments, self.archive))

    def assert_good_requests(self, service, kinds):
        records = service.records()
        self.assertEqual([(record["kind"], record["problems"]) for record in records], [(k, []) for k in kinds])
        for record in records:
            if record["kind"] == "accessToken":
                self.assertEqual(json.loads(base64.b64decode(record["body"]["data_b64"])),
                                 {"audience": ["https://127.0.0.1"]})

    def test_upload_with_a_fresh_token(self):
        service = self.start_token_service()
        run = self.upload()
        self.assertEqual((run.rc, run.out, run.err),
                         (0, summary(True, self.archive, self.url, "Logs-mp-7-D42.tar.gz", 201,
                                     sha256_of(self.archive)), ""))
        self.assert_good_requests(service, ["idToken", "accessToken"])
        [access_token] = service.issued("accessToken")
        self.assertEqual(header_values(self.server.records()[0], ("Authorization",)),
                         ["Authorization: Bearer " + access_token])

    def test_no_token(self):
        """No summary, only the reason; nothing is uploaded."""
        base = NOT_ISSUED
        cases = [
            # name, script, auth timeout, start of the reason after the base, end of it
            ("refused", [{"status": 401, "body": "{}"}], "60", "an ID token (HTTP 401", ")"),
            ("not JSON", [{"status": 200, "body": "no json"}], "60", "an ID token (HTTP 200 with a response that "
                                                                     "is not valid JSON", ")"),
            ("no access token", [{}, {"fields": {"accessToken": None}}], "60",
             "an access token for 127.0.0.1 (HTTP 200 with no accessToken in the response", ")"),
            ("too slow for --auth-timeout", [{"delay": 4}], "1", "an ID token (HTTP request did not complete", ")"),
        ]
        for name, script, timeout, reason, end in cases:
            with self.subTest(name):
                service = self.start_token_service(script)
                before = len(self.server.records())
                run = self.upload("-A", timeout)
                self.assertEqual((run.rc, run.out), (1, ""), run)
                self.assertTrue(run.err.startswith((base % service.port) + reason), run)
                self.assertTrue(run.err.endswith(end + ". Rerun with -vvv for details.\n"), run)
                self.assertEqual(run.err.count("\n"), 1, run)
                self.assertEqual(len(self.server.records()), before)
        service.stop()
        run = self.upload()
        self.assertEqual(run.err, (base % service.port) + "an ID token (HTTP request did not complete). "
                                                           "Rerun with -vvv for details.\n")

    def test_token_answers_are_bounded(self):
        """At most 64 KiB of a token-service answer is kept: an endless one
        and one of 300 KiB end their request at once with the reason, within
        the run's limit (-A) and without growing the memory; nothing is
        uploaded."""
        base = NOT_ISSUED
        reason = "(response larger than 65536 bytes). Rerun with -vvv for details.\n"
        self.start_token_service()
        run, usual = peak_rss_kib(self.base_args("-A", "3", self.archive))
        self.assertEqual(run.rc, 0, run)
        uploads = len(self.server.records())
        endless = self.start_server([{"status": 200, "stream": -1}], tls=TRUSTED[1:])
        cases = [
            # name, token service script (None: the endless answer instead), what was not issued
            ("endless answer to the ID token request", None, "an ID token "),
            ("access token answer of 300 KiB", [{}, {"fields": {"accessToken": "a" * (300 * 1024)}}],
             "an access token for 127.0.0.1 "),
        ]
        for name, script, what in cases:
            with self.subTest(name):
                if script is None:
                    self.config = ConfigDir(self.config.path, comms="127.0.0.1:%d" % endless.port)
                    port = endless.port
                else:
                    port = self.start_token_service(script).port
                run, peak = peak_rss_kib(self.base_args("-A", "3", self.archive), timeout=30)
                self.assertEqual((run.rc, run.out, run.err), (1, "", (base % port) + what + reason))
                self.assertLess(peak - usual, 16 * 1024, (peak, usual))
                self.assertEqual(len(self.server.records()), uploads)

    def test_token_replies_with_header_lines_are_not_used(self):
        """Neither the ID token (the bearer of the next request) nor the
        access token may add header lines: an "Error: " line, nothing sent."""
        base = NOT_ISSUED
        cases = [
            ("ID token", [{"fields": {"idToken": "id\r\nX-Injected: 1"}}], ["idToken"],
             "an ID token (HTTP 200 with an idToken holding bytes other than 0x21 to 0x7E in the response)"),
            ("access token", [{}, {"fields": {"accessToken": "tok\r\nX-Injected: 1"}}], ["idToken", "accessToken"],
             "an access token for 127.0.0.1 (HTTP 200 with an accessToken holding bytes other than 0x21 to 0x7E "
             "in the response)"),
        ]
        for name, script, kinds, reason in cases:
            with self.subTest(name):
                service = self.start_token_service(script)
                run = self.upload()
                self.assertEqual((run.rc, run.out, run.err),
                                 (1, "", (base % service.port) + reason + ". Rerun with -vvv for details.\n"))
                self.assertEqual([record["kind"] for record in service.records()], kinds)
                self.assertEqual(self.server.records(), [])
                service.stop()

    def test_proxy_credentials_reach_the_proxy_as_given(self):
        """A proxy requiring Basic credentials holding "%" gets exactly the
        configured bytes, from proxy.config and from the command line, for
        the token requests and for the upload."""
        user, password = "u%20x", "a%41b:c@d"
        expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        for where in ["proxy.config", "command line"]:
            with self.subTest(where):
                proxy = ProxyServer(auth="%s:%s" % (user, password))
                self.addCleanup(proxy.stop)
                service = self.start_token_service()
                settings = [("Address", "127.0.0.1"), ("Port", str(proxy.port)), ("Username", user),
                            ("Password", password)]
                given = []
                if where == "proxy.config":
                    self.config.write("proxy.config", "".join("Proxy %s: %s\n" % item for item in settings))
                else:
                    self.config.write("proxy.config", "")
                    for key, value in settings:
                        given += ["--proxy-" + key.lower(), value]
                before = len(self.server.records())
                run = self.upload(*given)
                self.assertEqual(run.rc, 0, run)
                self.assertEqual(len(self.server.records()), before + 1)
                self.assertEqual(len(service.records()), 2)
                offered = {}
                for record in proxy.records():
                    offered.setdefault(record["target"], set()).add(record["proxy_authorization"])
                # libcurl asks without credentials first, then with them.
                for port in (service.port, self.server.port):
                    self.assertEqual(offered.get("127.0.0.1:%d" % port), {None, expected}, offered)
                proxy.stop()
                service.stop()

    def test_token_answers_are_logged_without_tokens(self):
        """No line holds a token of an answer: one that is not a JSON object
        is described by its length, token members of any spelling are
        removed at every depth, and a bearer that the run sent or a token it
        holds shows as "(hidden)" where the answer echoes it."""
        nested = json.dumps({"error": "e", "detail": {"idToken": "SECRET-1", "list": [{"token": "SECRET-2"}]},
                             "accessToken": "SECRET-3"})
        spellings = json.dumps({"IdToken": "SECRET-4", "id_token": "SECRET-5", "access_token": "SECRET-6",
                                "AccessToken": "SECRET-7", "refreshToken": "SECRET-8", "Token": "SECRET-9",
                                "jwt": "SECRET-10", "error": "e"})
        signed_echoed = [{"status": 401, "body": '{"message": "invalid token <bearer>"}'}]
        id_echoed = [{}, {"status": 403, "body": '{"error": {"detail": "<bearer>"}}'}]
        cases = [
            # name, script, verbosity, what the error line shows of the answer
            ("not JSON", [{"status": 200, "body": '{"idToken": "SECRET-0", cut'}], "-vvv",
             "is not valid json: 27 bytes"),
            ("nested, HTTP 200", [{"status": 200, "body": nested}], "-vvv",
             'with no idToken in the response: {"detail":{"list":[{}]},"error":"e"}'),
            ("nested, HTTP 401", [{"status": 401, "body": nested}], "-vvv", '{"detail":{"list":[{}]},"error":"e"}'),
            ("signed token echoed, -v", signed_echoed, "-v", 'HTTP 401 {"message":"invalid token (hidden)"}'),
            ("signed token echoed, -vvv", signed_echoed, "-vvv", 'HTTP 401 {"message":"invalid token (hidden)"}'),
            ("ID token echoed, -v", id_echoed, "-v", 'HTTP 403 {"error":{"detail":"(hidden)"}}'),
            ("ID token echoed, -vvv", id_echoed, "-vvv", 'HTTP 403 {"error":{"detail":"(hidden)"}}'),
            ("token members of any spelling", [{"status": 401, "body": spellings}], "-v", 'HTTP 401 {"error":"e"}'),
            ("bare text, HTTP 200", [{"status": 200, "body": '"SECRET-11"'}], "-v",
             "with no idToken in the response: 11 bytes"),
        ]
        for name, script, verbosity, shown in cases:
            with self.subTest(name):
                service = self.start_token_service(script)
                run = self.upload(verbosity)
                self.assertEqual(run.rc, 1, run)
                bearers = [value[len("Authorization: Bearer "):] for record in service.records()
                           for value in header_values(record, ("Authorization",))]
                self.assertTrue(bearers, service.records())
                for secret in ["SECRET"] + bearers + service.issued("idToken") + service.issued("accessToken"):
                    self.assertNotIn(secret, run.out + run.err)
                self.assertIn(shown, run.err)

    def test_unencrypted_to_another_host(self):
        """Log Upload TLS false towards a host that is not this machine (a
        lab name that this namespace maps to 127.0.0.1): the dry run and the
        upload give the same warnings, and the upload goes ahead."""
        map_lab_host()
        service = self.start_token_service()
        self.config.write("seq.config", "Log Upload Host: %s\nLog Upload Port: %d\nLog Upload TLS: false\n"
                          % (LAB_HOST, self.server.port))
        url = "http://%s:%d/mpm/v1/upload/%s/%s/%s/" % (LAB_HOST, self.server.port, SITE_KEY, GUID, DIAG)
        dry = self.upload("-n")
        self.assertEqual(dry.rc, 0, dry)
        self.assertEqual(dry.err, "\n" + other_host(LAB_HOST) + "\n" + unencrypted(LAB_HOST))
        self.assertTrue(dry.out.endswith(report_tail(url, self.archive, "Logs-mp-7-D42.tar.gz")), dry)
        run = self.upload()
        self.assertEqual((run.rc, run.out, run.err),
                         (0, summary(True, self.archive, url, "Logs-mp-7-D42.tar.gz", 201, sha256_of(self.archive)),
                          other_host(LAB_HOST) + unencrypted(LAB_HOST)))
        [record] = self.server.records()
        self.assertEqual(header_values(record, ("Authorization",)),
                         ["Authorization: Bearer " + service.issued("accessToken")[0]])
        self.assertEqual(dict(record["headers"]).get("Host"), "%s:%d" % (LAB_HOST, self.server.port))

    def test_rejected_on_disk_token_is_replaced_once(self):
        self.make_appliance()
        data_jwt = self.write_on_disk_token("stale-token\n")
        name = "ApplianceLogs-mp-7-D42.tar.gz"
        digest = sha256_of(self.archive)
        warning = "Warning: %s was rejected (HTTP %d); requesting a fresh token from the Comms Endpoint\n"
        cases = [
            # name, upload replies, token service script, status, stderr after the warning, uploads
            ("401, fresh token, 201", [401, 201], [], 201, "", 2),
            ("403, fresh token, 403 again", [403, 403], [], 403, answered(403), 2),
            ("401, no fresh token", [401], [{"status": 401, "body": "{}"}], 401,
             NOT_ISSUED + "an ID token (HTTP 401", 1),
        ]
        for case, replies, script, status, err, uploads in cases:
            with self.subTest(case):
                # Replies count from a server's first request: a fresh server per case.
                self.server = self.start_server(replies)
                service = self.start_token_service(script)
                run = self.upload("--token-path", self.token_path)
                ok = status == 201
                self.assertEqual((run.rc, run.out),
                                 (0 if ok else 1, summary(ok, self.archive, self.url, name, status, digest)), run)
                self.assertTrue(run.err.startswith(warning % (data_jwt, replies[0])), run)
                rest = run.err[len(warning % (data_jwt, replies[0])):]
                if "%d" in err:
                    err = err % service.port
                    self.assertTrue(rest.startswith(err), run)
                    self.assertTrue(rest.endswith(". Rerun with -vvv for details.\n" + answered(status)), run)
                else:
                    self.assertEqual(rest, err)
                records = self.server.records()
                self.assertEqual(len(records), uploads)
                bearers = [header_values(record, ("Authorization",)) for record in records]
                self.assertEqual(bearers[0], ["Authorization: Bearer stale-token"])
                if uploads == 2:
                    self.assertEqual(bearers[1], ["Authorization: Bearer " + service.issued("accessToken")[0]])
                service.stop()


class OnDiskTokenTest(LogshipTestCase):
    """The token the monitoring point keeps on disk (appliance or container)."""

    def setUp(self):
        super().setUp()
        self.make_appliance()
        self.write_on_disk_token("disk-token\n")
        self.server = self.start_server()
        self.url = self.point_at(self.server)

    def upload(self, *arguments):
        return run_logship(self.base_args("--token-path", self.token_path, *arguments, self.archive))

    def test_accepted(self):
        run = self.upload()
        self.assertEqual((run.rc, run.out, run.err),
                         (0, summary(True, self.archive, self.url, "ApplianceLogs-mp-7-D42.tar.gz", 201,
                                     sha256_of(self.archive)), ""))
        self.assertEqual(header_values(self.server.records()[0], ("Authorization",)),
                         ["Authorization: Bearer disk-token"])

    def test_rejected_without_auth_config(self):
        self.config.remove("auth.config")
        for status in [401, 403]:
            with self.subTest(status):
                self.server.set_replies([{"status": status}])
                before = len(self.server.records())
                run = self.upload()
                err = ("Error: %s was rejected (HTTP %d) and no fresh token can be requested: %s: No such file or "
                       "directory; it is needed to obtain an access token.%s\n"
                       % (os.path.join(self.token_path, "data.jwt"), status, self.config.file("auth.config"), HINT))
                self.assertEqual((run.rc, run.out, run.err),
                                 (1, summary(False, self.archive, self.url, "ApplianceLogs-mp-7-D42.tar.gz", status,
                                             sha256_of(self.archive)), err))
                self.assertEqual(len(self.server.records()), before + 1)

    def test_other_rejections_are_not_retried(self):
        for status in [400, 404, 500]:
            with self.subTest(status):
                self.server.set_replies([{"status": status}])
                before = len(self.server.records())
                run = self.upload()
                self.assertEqual((run.rc, run.err), (1, answered(status)), run)
                self.assertEqual(len(self.server.records()), before + 1)

    def test_token_that_cannot_serve(self):
        """Read in the dry run too, so both stop with the same error."""
        data_jwt = os.path.join(self.token_path, "data.jwt")
        cases = [("a" * (65 * 1024), "Error: the on-disk token %s is larger than 65536 bytes.\n" % data_jwt),
                 ("disk\r\nX-Injected: 1\n", token_text_refused("the on-disk token " + data_jwt))]
        for text, err in cases:
            with self.subTest(err):
                self.write_on_disk_token(text)
                run = self.upload()
                self.assertEqual((run.rc, run.out, run.err), (1, "", err))
                dry = self.upload("-n")
                self.assertEqual((dry.rc, dry.err), (1, "\n" + err), dry)
        self.assertEqual(self.server.records(), [])

    def test_identity_override_refuses_the_device_token(self):
        run = self.upload("--sitekey", "OTHER")
        self.assertEqual(run.rc, 1, run)
        self.assertEqual(run.err, "Error: --sitekey OTHER does not match the Site Key %s in %s, which the access "
                                  "token is issued for.%s\n" % (SITE_KEY, self.config.file("qsr.config"), HINT))
        self.assertEqual(self.server.records(), [])


if __name__ == "__main__":
    unittest.main()
