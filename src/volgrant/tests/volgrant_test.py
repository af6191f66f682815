#!/usr/bin/env python3
"""End-to-end tests of volgrant: real runs of the binary as root and as an
unprivileged user.

The tool acts on fixed paths (/mnt/data, /var/run/mirelund/qtm17, /run/lock,
/vez_data), so the whole test process first moves into a private mount
namespace and changes its root to a tmpfs: the real top-level directories
appear there as read-only bind mounts, and the allowed roots, /tmp and a
canary folder outside the roots are fresh tmpfs mounts. Everything dies with
this process; nothing on the real filesystem is created or changed.

Environment: VOLGRANT_BINARY is the tool under test. Runs as root.
"""

import contextlib
import ctypes
import os
import re
import shutil
import stat
import subprocess
import sys
import time
import unittest

BINARY = os.environ.get("VOLGRANT_BINARY", "")
# The same tool built without sanitizers, for runs under an address-space limit.
UNSANITIZED = os.environ.get("VOLGRANT_UNSANITIZED_BINARY", "")
# Test helper: an unprivileged user's moves while the tool walks its folder.
ATTACKER = os.environ.get("VOLGRANT_ATTACKER", "")
# Test helper preloaded into the tool: moves a file between its two lookups of an argument.
SWAP_LIBRARY = os.environ.get("VOLGRANT_SWAP_LIBRARY", "")
NOBODY = 65534
ROOTS = ["/mnt/data", "/var/run/mirelund/qtm17", "/run/lock", "/vez_data"]
CANARY = "/canary"
# Everything a run could touch by mistake: checked to be unchanged where it must be.
WATCHED = ["/mnt", "/run", "/vez_data", CANARY]

USAGE = (
    "Usage: ./volgrant [--uid <uid>] [--gid <gid>] [--setgid] <path>...\n"
    "Change the group of all provided files or directories to that of the specified uid/gid and ensure "
    "that the file or directory is group-writable. If --setgid is passed, also toggle the setgid bit on "
    "all visited directories (but not files). \n"
    "\n"
    "For security reasons this binary does not operate on symlinks and only operates on subdirectories "
    "of the following paths: \n"
    ' - "/mnt/data"\n'
    ' - "/var/run/mirelund/qtm17"\n'
    ' - "/run/lock"\n'
    ' - "/vez_data"\n'
)


# --- the sandbox ------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
_libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p]
_libc.unshare.argtypes = [ctypes.c_int]
_libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]
CLONE_NEWNS = 0x00020000
MS_RDONLY, MS_REMOUNT, MS_BIND, MS_REC, MS_PRIVATE = 1, 32, 4096, 16384, 1 << 18


def _checked(rc, what):
    if rc != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"{what}: {os.strerror(err)}")


def _mount(source, target, fstype=None, flags=0, data=None):
    enc = lambda s: s.encode() if s is not None else None
    _checked(_libc.mount(enc(source), enc(target), enc(fstype), flags, enc(data)), f"mount {target}")


def _umount(target):
    MNT_DETACH = 2
    _checked(_libc.umount2(target.encode(), MNT_DETACH), f"umount {target}")


def _tmpfs(target, mode="755"):
    os.makedirs(target, exist_ok=True)
    _mount("tmpfs", target, "tmpfs", 0, f"mode={mode}")


def enter_sandbox():
    """Private mount namespace, root changed to a tmpfs mirroring the real
    top-level entries read-only, with fresh tmpfs at the roots and the canary."""
    _checked(_libc.unshare(CLONE_NEWNS), "unshare")
    os.umask(0o022)  # folders on the way to the roots must not be group-writable
    _mount(None, "/", None, MS_REC | MS_PRIVATE)
    fresh = {"mnt", "run", "tmp", "vez_data", CANARY.strip("/")}
    names = sorted(set(os.listdir("/")) - fresh)
    new_root = "/tmp"  # exists everywhere; the tmpfs over it is seen in this namespace only
    _tmpfs(new_root)
    for name in names:
        source, target = "/" + name, os.path.join(new_root, name)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
            continue
        if os.path.isdir(source):
            os.mkdir(target)
        else:
            open(target, "w").close()
        _mount(source, target, None, MS_BIND | MS_REC)
        _mount(None, target, None, MS_REMOUNT | MS_BIND | MS_RDONLY)
    os.chroot(new_root)
    os.chdir("/")
    if os.path.realpath("/var/run") != "/run":
        raise RuntimeError("these tests expect /var/run to be a link to /run")
    for directory in ["/mnt/data", "/vez_data", CANARY, "/run"]:
        _tmpfs(directory)
    _tmpfs("/tmp", "1777")
    _tmpfs("/run/lock", "1777")
    _tmpfs("/run/mirelund/qtm17")


def install_program(name, program):
    """Writes a program into the sandbox; returns its path."""
    os.makedirs("/tmp/under-test", mode=0o755, exist_ok=True)
    path = "/tmp/under-test/" + name
    with open(path, "wb") as copy:
        copy.write(program)
    os.chmod(path, 0o755)
    return path


# --- helpers ----------------------------------------------------------------


def quoted(path):
    """A path as the tool writes it: control bytes as \\x and two hex digits."""
    escaped = path.replace("\\", "\\\\").replace('"', '\\"')
    return '"' + re.sub(r"[\x00-\x1f\x7f]", lambda m: f"\\x{ord(m.group()):02x}", escaped) + '"'


def make(base, entries, owner=(0, 0)):
    """Creates (relative path, kind, mode or link target) entries below base;
    a "hard" entry is a second name of the entry at its target below base,
    whose owner and mode stay as they are."""
    for rel, kind, arg in entries:
        path = os.path.join(base, rel)
        if kind == "hard":
            os.link(os.path.join(base, arg), path)
            continue
        if kind == "dir":
            os.mkdir(path)
        elif kind == "file":
            open(path, "w").close()
        else:
            os.symlink(arg, path)
        os.lchown(path, *owner)
        if kind != "link":
            os.chmod(path, arg)  # after the owner, which may clear set-id bits


def make_chain(levels, top="/mnt/data/deep"):
    """A chain of directories "d", each beside files "a" and "z": whatever the
    listing order, a file is handled after the directory beside it, so every
    level waits for the one below. Returns the last directory."""
    os.mkdir(top)
    for _ in range(levels):
        make(top, [("a", "file", 0o600), ("d", "dir", 0o700), ("z", "file", 0o600)])
        top = os.path.join(top, "d")
    return top


def snapshot(*tops):
    """Owner, group, mode and link target of everything at and below tops."""
    seen = {}

    def note(path):
        st = os.lstat(path)
        target = os.readlink(path) if stat.S_ISLNK(st.st_mode) else None
        seen[path] = (st.st_uid, st.st_gid, st.st_mode, target)

    for top in tops:
        if not os.path.lexists(top):
            continue
        note(top)
        for directory, dirs, files in os.walk(top):
            for name in dirs + files:
                note(os.path.join(directory, name))
    return seen


def owner(path):
    st = os.lstat(path)
    return st.st_uid, st.st_gid


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def walk_order(path):
    """The entries a run handles, in its order: a directory, then its entries
    last-listed first, depth first; symbolic links are left out."""
    st = os.lstat(path)
    if stat.S_ISLNK(st.st_mode):
        return []
    order = [path]
    if stat.S_ISDIR(st.st_mode):
        for name in reversed(os.listdir(path)):
            order += walk_order(os.path.join(path, name))
    return order


def updated(paths):
    return "".join(f"Updated ownership and permissions for {quoted(p)}\n" for p in paths)


def volgrant(*args, user=None, binary=None, cwd="/", env=None, wrapper=()):
    command = [binary or BINARY, *args]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
    command = [*wrapper, *command]
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=300, env=env)


@contextlib.contextmanager
def hard_link_protection(setting):
    """The kernel's hard-link protection as the tool reads it, set in this
    namespace alone, whatever the machine's own setting."""
    with open("/tmp/protection", "w") as setting_file:
        setting_file.write(setting + "\n")
    _mount("/tmp/protection", "/proc/sys/fs/protected_hardlinks", None, MS_BIND)
    try:
        yield
    finally:
        _umount("/proc/sys/fs/protected_hardlinks")


def set_user_id_copy():
    """A set-user-id root copy of the tool and the environment to run it in
    (the leak checker cannot trace a set-user-id process)."""
    os.makedirs("/tmp/bin", exist_ok=True)
    binary = "/tmp/bin/volgrant"
    shutil.copy(BINARY, binary)
    os.chmod(binary, 0o4755)
    return binary, dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


def empty(directory):
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)


class Case(unittest.TestCase):
    """Starts every test with empty roots and a canary folder of root's files."""

    maxDiff = None
    CANARY_TREE = [("secret", "file", 0o600), ("s", "dir", 0o700), ("s/f", "file", 0o600)]

    def setUp(self):
        for name in set(os.listdir("/mnt")) - {"data"}:
            shutil.rmtree(os.path.join("/mnt", name))
        for directory in [*ROOTS, CANARY]:
            empty(directory)
        make(CANARY, self.CANARY_TREE)
        self.canary = snapshot(CANARY)

    def assertCanaryUnchanged(self):
        self.assertEqual(snapshot(CANARY), self.canary)

    def assertOutput(self, result, returncode, stdout="", stderr=""):
        self.assertEqual((result.returncode, result.stdout, result.stderr), (returncode, stdout, stderr))


# --- the tests --------------------------------------------------------------


class CommandLineTest(Case):
    def test_options_and_exit_statuses(self):
        cases = [
            # arguments, exit status, expected text in stderr before the usage (None: no usage)
            (["-h"], 0, ""),
            (["-?"], 1, ""),
            (["--bogus"], 1, "unrecognized option '--bogus'"),
            (["-x"], 1, "invalid option -- 'x'"),
            (["-u"], 1, "option requires an argument -- 'u'"),
            (["--gid"], 1, "option '--gid' requires an argument"),
            (["-h", "/mnt/data"], 0, ""),
            ([], 0, None),
            (["--uid=0", "--gid", "0", "--setgid"], 0, None),
        ]
        before = snapshot(*WATCHED)
        for args, returncode, message in cases:
            with self.subTest(args=args):
                result = volgrant(*args)
                self.assertEqual(result.returncode, returncode)
                self.assertEqual(result.stdout, "")
                if message is None:
                    self.assertEqual(result.stderr, "")
                else:
                    self.assertTrue(result.stderr.endswith(USAGE), result.stderr)
                    self.assertIn(message, result.stderr[: -len(USAGE)])
        self.assertEqual(snapshot(*WATCHED), before)


class AllowedPathTest(Case):
    def setUp(self):
        super().setUp()
        for root in ROOTS:
            make(root, [("sub", "dir", 0o700), ("sub/f", "file", 0o600)])
        os.mkdir("/mnt/database")
        make("/mnt/database", [("f", "file", 0o600)])
        make("/mnt/data", [("link", "link", "/mnt/data/sub"), ("out", "link", CANARY)])

    def test_allowed_paths(self):
        cases = [
            # argument, working directory, allowed
            ("/mnt/data", "/", True),
            ("/mnt/data/", "/", True),
            ("/mnt/data/sub", "/", True),
            ("/mnt/data/sub/f", "/", True),
            ("/mnt/data/../data/sub", "/", True),
            ("sub", "/mnt/data", True),
            ("/var/run/mirelund/qtm17/sub", "/", True),  # the root itself lies behind the /var/run link
            ("/run/mirelund/qtm17/sub", "/", True),
            ("/run/lock/sub", "/", True),
            ("/vez_data/sub", "/", True),
            ("/mnt/data/not-yet", "/", True),  # allowed, then counted as a failure
            ("/mnt/database", "/", False),
            ("/mnt/database/f", "/", False),
            ("/mnt/data/sub/../../database", "/", False),
            ("/mnt", "/", False),
            ("/mnt/data/..", "/", False),
            ("/", "/", False),
            ("/run", "/", False),
            (CANARY + "/secret", "/", False),
            ("/mnt/data/link", "/", False),  # a symbolic link, even though it points inside
            ("/mnt/data/out", "/", False),
            ("/mnt/data/out/secret", "/", False),  # an intermediate link that leads out
            ("/mnt/data/out/s/f", "/", False),
            ("../database", "/mnt/data", False),
        ]
        for argument, cwd, allowed in cases:
            with self.subTest(argument=argument):
                self.setUp()
                before = snapshot(*WATCHED)
                result = volgrant("-u", "1234", "-g", "2345", argument, cwd=cwd)
                target = os.path.realpath(os.path.join(cwd, argument))
                if not allowed:
                    self.assertOutput(result, 1, "", f"Error: path {quoted(argument)} is not an allowed path.\n" + USAGE)
                    self.assertEqual(snapshot(*WATCHED), before)
                elif not os.path.lexists(target):
                    error = f"Failed to update ownership of{quoted(argument)}: (2) No such file or directory\n"
                    self.assertOutput(result, 1, "", error)
                else:
                    os.chdir(cwd)
                    expected = updated(walk_order(argument))
                    os.chdir("/")
                    self.assertEqual((result.returncode, result.stdout), (0, expected))
                    for line in result.stderr.splitlines():  # the links in /mnt/data
                        self.assertRegex(line, r' is a symlink, not modifying permission$')
                    self.assertEqual(owner(target), (1234, 2345))
                self.assertCanaryUnchanged()

    def test_refused_path_stops_everything(self):
        before = snapshot(*WATCHED)
        result = volgrant("/mnt/data/sub", "/mnt/database", "/run/lock/sub")
        self.assertOutput(result, 1, "", 'Error: path "/mnt/database" is not an allowed path.\n' + USAGE)
        self.assertEqual(snapshot(*WATCHED), before)


class OwnershipTest(Case):
    TREE = [
        # path, kind, mode before, mode after, mode after with --setgid
        ("t", "dir", 0o700, 0o740, 0o2760),
        ("t/dir", "dir", 0o755, 0o755, 0o2775),
        ("t/sgid-dir", "dir", 0o2700, 0o2740, 0o2760),
        ("t/dir/file", "file", 0o600, 0o640, 0o640),
        ("t/dir/deeper", "dir", 0o000, 0o040, 0o2060),
        ("t/dir/deeper/file", "file", 0o644, 0o644, 0o644),
        ("t/setuid", "file", 0o4755, 0o755, 0o755),  # root's owner change clears set-user-id
        ("t/setgid", "file", 0o2750, 0o750, 0o750),
        ('t/odd "name" \\', "file", 0o400, 0o440, 0o440),
    ]

    def setUp(self):
        super().setUp()
        make("/mnt/data", [(p, kind, before) for p, kind, before, _, _ in self.TREE], owner=(1000, 1000))

    def test_owner_group_and_bits(self):
        for options, column in [([], 3), (["--setgid"], 4), (["-s"], 4)]:
            with self.subTest(options=options):
                self.setUp()
                expected_order = walk_order("/mnt/data/t")
                result = volgrant("-u", "1234", "--gid", "2345", *options, "/mnt/data/t")
                self.assertOutput(result, 0, updated(expected_order))
                for entry in self.TREE:
                    path = os.path.join("/mnt/data", entry[0])
                    self.assertEqual((owner(path), oct(mode(path))), ((1234, 2345), oct(entry[column])), path)

    def test_order_over_several_arguments(self):
        make("/run/lock", [("x", "dir", 0o700), ("x/y", "file", 0o600)])
        arguments = ["/mnt/data/t/dir", "/run/lock/x", "/mnt/data/t/setuid"]
        expected = [p for argument in reversed(arguments) for p in walk_order(argument)]
        result = volgrant(*arguments)
        self.assertOutput(result, 0, updated(expected))

    def test_ids(self):
        cases = [
            # options, owner afterwards
            ([], (0, 0)),  # root's own ids
            (["-u", "abc", "-g", "7"], (0, 7)),
            (["-u", "-1", "-g", "-1"], (1000, 1000)),  # unchanged
            (["-u", "5"], (5, 0)),
            (["-g", "5", "-g", "6"], (0, 6)),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                self.setUp()
                result = volgrant(*options, "/mnt/data/t")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual({owner(p) for p in walk_order("/mnt/data/t")}, {expected})
                self.assertEqual(mode("/mnt/data/t/dir/file"), 0o640)

    def test_second_foreign_uid_refused_even_for_root(self):
        before = snapshot(*WATCHED)
        result = volgrant("-u", "5", "-u", "6", "/mnt/data/t")
        self.assertOutput(result, 1, "", "Error: can only set foreign uid as root\n")
        self.assertEqual(snapshot(*WATCHED), before)

    def test_symbolic_links_in_tree_left_alone(self):
        make("/mnt/data/t", [("to-file", "link", CANARY + "/secret"), ("to-dir", "link", CANARY),
                             ("dir/to-sub", "link", "../../t"), ("dangling", "link", "/nowhere")],
             owner=(1000, 1000))
        links = ["/mnt/data/t/to-file", "/mnt/data/t/to-dir", "/mnt/data/t/dir/to-sub", "/mnt/data/t/dangling"]
        result = volgrant("-u", "1234", "-g", "2345", "--setgid", "/mnt/data/t")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, updated(walk_order("/mnt/data/t")))
        self.assertEqual(sorted(result.stderr.splitlines()),
                         sorted(f"{quoted(p)} is a symlink, not modifying permission" for p in links))
        for link in links:
            self.assertEqual(owner(link), (1000, 1000))
        self.assertCanaryUnchanged()

    def test_deep_tree_with_a_low_descriptor_limit(self):
        # A directory's descriptor stays open while any of its entries waits.
        path = make_chain(200)
        result = volgrant("-u", "1234", "/mnt/data/deep", wrapper=["prlimit", "--nofile=32:4096"])
        self.assertEqual((result.returncode, result.stderr, len(result.stdout.splitlines())), (0, "", 601))
        self.assertEqual([owner(path), owner(path + "/../a")], [(1234, 0), (1234, 0)])

    def test_failed_entries_counted(self):
        missing = ["/mnt/data/gone", "/mnt/data/t/gone", "/run/lock/gone/deeper"]
        result = volgrant("-u", "1234", missing[0], "/mnt/data/t/dir", *missing[1:])
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stdout, updated(walk_order("/mnt/data/t/dir")))
        self.assertEqual(
            result.stderr,
            "".join(f"Failed to update ownership of{quoted(p)}: (2) No such file or directory\n" for p in reversed(missing)))
        self.assertEqual(owner("/mnt/data/t/dir/deeper/file"), (1234, 0))

    def test_more_than_255_failures_still_fail(self):
        for count, returncode in [(255, 255), (256, 255), (300, 255)]:
            with self.subTest(count=count):
                result = volgrant(*(f"/mnt/data/gone{i}" for i in range(count)))
                self.assertEqual((result.returncode, len(result.stderr.splitlines())), (returncode, count))


class NonRootCallerTest(Case):
    def setUp(self):
        super().setUp()
        make("/mnt/data", [("n", "dir", 0o700), ("n/own", "file", 0o600)], owner=(NOBODY, NOBODY))

    def test_foreign_ids_refused(self):
        cases = [
            # options, exit status, stderr
            (["-u", "0"], 1, "Error: can only set foreign uid as root\n"),
            (["--uid", "1234"], 1, "Error: can only set foreign uid as root\n"),
            (["-u", "abc"], 1, "Error: can only set foreign uid as root\n"),  # read as 0
            (["-g", "0"], 1, "Error: can only set foreign gid as root\n"),
            (["-u", str(NOBODY), "-g", "1234"], 1, "Error: can only set foreign gid as root\n"),
            (["-u", str(NOBODY), "-g", str(NOBODY)], 0, ""),
            ([], 0, ""),
        ]
        for options, returncode, stderr in cases:
            with self.subTest(options=options):
                self.setUp()
                before = snapshot(*WATCHED)
                result = volgrant(*options, "/mnt/data/n", user=NOBODY)
                self.assertEqual((result.returncode, result.stderr), (returncode, stderr))
                if returncode:
                    self.assertEqual(snapshot(*WATCHED), before)
                else:
                    self.assertEqual(mode("/mnt/data/n/own"), 0o640)

    def test_failures_of_an_unprivileged_walk(self):
        make("/mnt/data/n", [("root-owned", "file", 0o644)])
        make("/mnt/data/n", [("unsearchable", "dir", 0o700), ("unsearchable/f", "file", 0o600),
                             ("unreadable", "dir", 0o700), ("unreadable/g", "file", 0o600)], owner=(NOBODY, NOBODY))
        os.chmod("/mnt/data/n/unsearchable", 0o600)
        os.chmod("/mnt/data/n/unreadable", 0o300)
        result = volgrant("/mnt/data/n", user=NOBODY)
        f, g = "/mnt/data/n/unsearchable/f", "/mnt/data/n/unreadable"
        self.assertEqual(result.returncode, 3)  # the unlisted directory counts too
        self.assertEqual(sorted(result.stderr.splitlines()), sorted([
            'Failed to update ownership of"/mnt/data/n/root-owned": (1) Operation not permitted',
            f"Failed to get status of {quoted(f)}: filesystem error: symlink_status: Permission denied [{f}]",
            f"Warning: Failed to iterate {quoted(g)}: filesystem error: directory iterator cannot open directory: "
            f"Permission denied [{g}] (will still try to fix directory permissions)",
        ]))
        self.assertEqual([mode("/mnt/data/n/unsearchable"), mode(g), mode("/mnt/data/n/root-owned")],
                         [0o640, 0o340, 0o644])

    def test_set_user_id_install(self):
        binary, env = set_user_id_copy()
        make("/mnt/data", [("r", "dir", 0o700), ("r/f", "file", 0o600)])
        for options in (["-u", "0"], ["-g", "0"]):
            with self.subTest(options=options):
                result = volgrant(*options, "/mnt/data/r", user=NOBODY, binary=binary, env=env)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(owner("/mnt/data/r/f"), (0, 0))
        result = volgrant("/mnt/data/r", user=NOBODY, binary=binary, env=env)
        self.assertOutput(result, 0, updated(["/mnt/data/r", "/mnt/data/r/f"]))
        self.assertEqual([owner("/mnt/data/r/f"), mode("/mnt/data/r/f")], [(NOBODY, NOBODY), 0o640])


class CallerAttackTest(Case):
    """What the owner of a folder under a root, or of a folder on the way to
    one, can set up before the tool runs. The binary before these were
    closed (built from main) lost each of these in every run."""

    def run_as(self, caller, *args, **kwargs):
        if caller == "set-user-id":
            binary, env = set_user_id_copy()
            kwargs.update(user=NOBODY, binary=binary, env=env)
        return volgrant(*args, **kwargs)

    def test_hard_link_to_a_file_outside_the_roots(self):
        # A folder inside a root on the same file system as a file outside the
        # roots, hard-linked into the folder: a root-owned set-user-id file (as
        # anyone may link when the kernel's protection is off), or another
        # user's file that anyone may read and write (as anyone may link when
        # it is on).
        _tmpfs("/tmp/volume")
        self.addCleanup(_umount, "/tmp/volume")
        make("/tmp/volume", [("outside", "dir", 0o755), ("outside/secret", "file", 0o4755), ("inside", "dir", 0o755)])
        os.mkdir("/mnt/data/hl")
        _mount("/tmp/volume/inside", "/mnt/data/hl", None, MS_BIND)
        self.addCleanup(_umount, "/mnt/data/hl")
        link = "/mnt/data/hl/link"
        refused = (f'Failed to update ownership of{quoted(link)}: the file has 2 hard links and '
                   '"/proc/sys/fs/protected_hardlinks" is not 1\n')
        not_owned = f"Failed to update ownership of{quoted(link)}: the file has 2 hard links and belongs to uid 4321\n"
        cases = [
            # protection, caller, owner and mode of the file outside before, exit status, stderr,
            # its owner and mode afterwards
            ("0", "root", (0, 0), 0o4755, 1, refused, (0, 0), 0o4755),
            ("0", "set-user-id", (0, 0), 0o4755, 1, refused, (0, 0), 0o4755),
            ("1", "root", (0, 0), 0o4755, 0, "", (1234, 1234), 0o755),  # linked by its owner: handed over as before
            ("1", "set-user-id", (4321, 4321), 0o666, 1, not_owned, (4321, 4321), 0o666),
            ("1", "root", (4321, 4321), 0o666, 0, "", (1234, 1234), 0o666),
        ]
        for protection, caller, before_owner, before_mode, returncode, stderr, outside_owner, outside_mode in cases:
            with self.subTest(protection=protection, caller=caller, before_owner=before_owner):
                os.chown("/tmp/volume/outside/secret", *before_owner)
                os.chmod("/tmp/volume/outside/secret", before_mode)
                for name in os.listdir("/mnt/data/hl"):
                    os.unlink(os.path.join("/mnt/data/hl", name))
                os.link("/tmp/volume/outside/secret", "/tmp/volume/inside/link")
                make("/mnt/data/hl", [("own", "file", 0o600)], owner=(NOBODY, NOBODY))
                ids = [] if caller == "set-user-id" else ["-u", "1234", "-g", "1234"]
                with hard_link_protection(protection):
                    result = self.run_as(caller, *ids, "/mnt/data/hl/link", "/mnt/data/hl/own")
                self.assertEqual((result.returncode, result.stderr), (returncode, stderr))
                self.assertEqual(result.stdout.splitlines()[0], f"Updated ownership and permissions for {quoted('/mnt/data/hl/own')}")
                self.assertEqual((owner("/tmp/volume/outside/secret"), mode("/tmp/volume/outside/secret")),
                                 (outside_owner, outside_mode))

    def test_root_reached_through_a_folder_of_the_caller(self):
        root = "/run/mirelund/qtm17"
        _umount(root)

        def restore():
            if os.path.islink(root):
                os.unlink(root)
            os.chown("/run/mirelund", 0, 0)
            os.chmod("/run/mirelund", 0o755)
            _tmpfs(root)

        self.addCleanup(restore)
        os.rmdir(root)
        make("/mnt/data", [("mine", "dir", 0o700)], owner=(NOBODY, NOBODY))
        cases = [
            # owner and mode of the folder above the root, why the root is not used
            ((NOBODY, NOBODY), 0o755, '"/run/mirelund" is owned by uid 65534'),
            ((0, NOBODY), 0o775, '"/run/mirelund" is writable by group or others'),
            ((0, 0), 0o757, '"/run/mirelund" is writable by group or others'),
        ]
        for (uid, gid), folder_mode, why in cases:
            with self.subTest(why=why):
                os.chown("/run/mirelund", uid, gid)
                os.chmod("/run/mirelund", folder_mode)
                # What the one who may write the folder does: the root becomes a link to "/".
                os.symlink("/", root)
                os.lchown(root, uid, gid)
                try:
                    self.check_root_not_used(why)
                finally:
                    os.unlink(root)

    def check_root_not_used(self, why):
        warning = f'Warning: not using allowed path "/var/run/mirelund/qtm17": {why}\n'
        for argument in ["/var/run/mirelund/qtm17" + CANARY, "/run/mirelund/qtm17" + CANARY + "/secret"]:
            result = self.run_as("set-user-id", argument)
            self.assertOutput(result, 1, "", f"{warning}Error: path {quoted(argument)} is not an allowed path.\n{USAGE}")
            self.assertCanaryUnchanged()
        result = self.run_as("set-user-id", "/mnt/data/mine")  # the other roots still serve
        self.assertOutput(result, 0, updated(["/mnt/data/mine"]), warning)

    def test_folder_shared_with_the_sticky_bit(self):
        # "/run/lock" as services share it: root's, mode 1777, holding root's
        # folder with its lock file, lock files of another user, of root and
        # of the caller, and the caller's own folder with a file root put
        # there and a second name of each of these lock files, as the kernel
        # lets anyone link a file it may read and write.
        tree = [("subsys", "dir", 0o755, 0), ("subsys/service", "file", 0o644, 0), ("other.lock", "file", 0o666, 1234),
                ("root.lock", "file", 0o666, 0), ("own.lock", "file", 0o600, NOBODY),
                ("mine", "dir", 0o755, NOBODY), ("mine/root-file", "file", 0o600, 0),
                ("mine/other.lock", "hard", "other.lock", None), ("mine/root.lock", "hard", "root.lock", None),
                ("mine/own.lock", "hard", "own.lock", None)]
        mine = ["/run/lock/mine", "/run/lock/mine/root-file", "/run/lock/mine/own.lock", "/run/lock/own.lock"]

        def directory(path, uid):
            return path, f"a directory shared with the sticky bit stays with its owner, uid {uid}"

        def entry(path, uid):
            return path, f"owned by uid {uid} inside a directory shared with the sticky bit"

        def linked(path, uid):
            return path, f"the file has 2 hard links and belongs to uid {uid}"

        linked_in_mine = [linked("/run/lock/mine/other.lock", 1234), linked("/run/lock/mine/root.lock", 0)]
        cases = [
            # caller (root names the caller's ids), arguments, limits, exit status, refused entries,
            # entries handed over (None: all)
            ("set-user-id", ["/run/lock"], [], 6,
             [directory("/run/lock", 0), entry("/run/lock/subsys", 0), entry("/run/lock/other.lock", 1234),
              entry("/run/lock/root.lock", 0), *linked_in_mine], mine),
            ("set-user-id", ["/var/run/lock/subsys", "/run/lock/mine/../other.lock", "/run/lock/./subsys/"], [], 3,
             [entry("/var/run/lock/subsys", 0), entry("/run/lock/mine/../other.lock", 1234),
              entry("/run/lock/./subsys/", 0)], []),
            ("set-user-id", ["/run/lock/mine"], [], 2, linked_in_mine, mine),
            # Not entered on the way to a deeper argument either, in any spelling.
            ("set-user-id", ["/var/run/lock/subsys/service"], [], 1, [entry("/run/lock/subsys", 0)], []),
            ("set-user-id", ["/run/lock/mine/../subsys/./service"], [], 1, [entry("/run/lock/subsys", 0)], []),
            # The caller's own stack limit leaves no room for large buffers on the stack.
            ("set-user-id", ["/run/lock/mine"], ["prlimit", f"--stack={40 << 10}"], 2, linked_in_mine, mine),
            ("root", ["/run/lock"], [], 0, [], None),
        ]
        self.addCleanup(os.chown, "/run/lock", 0, 0)
        for caller, arguments, limits, returncode, refused, handed_over in cases:
            with self.subTest(caller=caller, arguments=arguments, limits=limits):
                self.setUp()
                os.chown("/run/lock", 0, 0)
                os.chmod("/run/lock", 0o1777)
                for rel, kind, entry_mode, uid in tree:
                    make("/run/lock", [(rel, kind, entry_mode)], owner=(uid, uid))
                before = snapshot("/run/lock")
                handed_over = list(before) if handed_over is None else handed_over
                ids = [] if caller == "set-user-id" else ["-u", str(NOBODY), "-g", str(NOBODY)]
                with hard_link_protection("1"):
                    result = self.run_as(caller, *ids, *arguments, wrapper=limits)
                # In the order of the walk: the last argument first, a folder before its entries.
                order = [p for argument in reversed(arguments) for p in walk_order(argument)]
                lines = dict(refused)
                # A folder refused on the way to an argument comes before the walk.
                said = [p for p in lines if p not in order] + [p for p in order if p in lines]
                self.assertOutput(result, returncode, updated(p for p in order if p in handed_over),
                                  "".join(f"Failed to update ownership of{quoted(p)}: {lines[p]}\n" for p in said))
                after = snapshot("/run/lock")
                for path in before:
                    if path in handed_over:
                        self.assertEqual(after[path][:2], (NOBODY, NOBODY), path)
                    else:
                        self.assertEqual(after[path], before[path], path)

    def test_argument_in_another_form(self):
        make("/mnt/data", [("sub", "dir", 0o700), ("file", "file", 0o600)])
        cases = [
            # argument, errno and its text
            ("/mnt/data/missing/..", "(2) No such file or directory"),
            ("/mnt/data/file/..", "(20) Not a directory"),
            ("/mnt/data/sub/missing/../..", "(2) No such file or directory"),
            ("/mnt/data/file/", "(20) Not a directory"),
        ]
        for argument, error in cases:
            with self.subTest(argument=argument):
                before = snapshot(*WATCHED)
                result = volgrant("-u", "1234", "--setgid", argument)
                self.assertOutput(result, 1, "", f"Failed to update ownership of{quoted(argument)}: {error}\n")
                self.assertEqual(snapshot(*WATCHED), before)

    def test_deep_chain_under_an_address_space_limit(self):
        # 1,000 levels of 200-character names, each also holding a file on
        # either side of its directory, so that every level waits for the one
        # below: a path text kept per level would take 100 MB.
        levels, name = 1000, "d" * 200
        fd = os.open("/mnt/data", os.O_RDONLY | os.O_DIRECTORY)
        for level in range(levels + 1):
            # Made in this order, one file is listed on either side of the directory.
            os.close(os.open("a", os.O_CREAT | os.O_WRONLY, 0o600, dir_fd=fd))
            if level == levels:
                break
            os.mkdir(name, dir_fd=fd)
            os.close(os.open("z", os.O_CREAT | os.O_WRONLY, 0o600, dir_fd=fd))
            down = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = down
        self.addCleanup(_tmpfs, "/mnt/data")
        self.addCleanup(_umount, "/mnt/data")  # faster than removing the chain
        result = subprocess.run(["prlimit", f"--as={64 << 20}", UNSANITIZED, "-u", "1234", "/mnt/data/"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=300)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual([os.stat(".", dir_fd=fd).st_uid, os.stat("a", dir_fd=fd).st_uid], [1234, 1234])
        os.close(fd)

    def test_out_of_memory_said_not_aborted(self):
        # 40,000 waiting entries of 250-character names need more than 8 MiB.
        os.mkdir("/mnt/data/wide")
        fd = os.open("/mnt/data/wide", os.O_RDONLY | os.O_DIRECTORY)
        for i in range(40000):
            os.close(os.open(f"{i:06d}" + "x" * 244, os.O_CREAT | os.O_WRONLY, 0o600, dir_fd=fd))
        os.close(fd)
        before = snapshot("/mnt/data")
        result = subprocess.run(["prlimit", f"--as={8 << 20}", UNSANITIZED, "-u", "1234", "/mnt/data/wide"],
                                capture_output=True, text=True, timeout=300)
        self.assertOutput(result, 1, "", "Error: out of memory, entries left unchanged\n")
        self.assertEqual(snapshot("/mnt/data"), before)

    def test_descriptor_limit_leaves_a_directory_unlisted(self):
        make_chain(30)
        result = volgrant("-u", "1234", "/mnt/data/deep", wrapper=["prlimit", "--nofile=16:16"])
        warnings = re.findall(r'^Warning: Failed to iterate "(.*)": filesystem error: directory iterator cannot open '
                              r'directory: Too many open files \[\1\] \(will still try to fix directory permissions\)$',
                              result.stderr, re.M)
        self.assertEqual((result.returncode, len(warnings), len(result.stderr.splitlines())), (1, 1, 1), result.stderr)
        unlisted = warnings[0]
        self.assertEqual([owner(unlisted), owner(unlisted + "/a"), owner(unlisted + "/../a")],
                         [(1234, 0), (0, 0), (1234, 0)])

    def test_control_bytes_in_names(self):
        forged = 'x\nUpdated ownership and permissions for "secret"'
        make("/mnt/data", [("n", "dir", 0o755), ("n/" + forged, "file", 0o600), ("n/tab\tdel\x7f", "file", 0o600)])
        result = volgrant("/mnt/data/n")
        self.assertOutput(result, 0, updated(walk_order("/mnt/data/n")))
        self.assertIn(r'"/mnt/data/n/x\x0aUpdated ownership and permissions for \"secret\""', result.stdout)
        self.assertIn(r'"/mnt/data/n/tab\x09del\x7f"', result.stdout)
        self.assertEqual(len(result.stdout.splitlines()), 3)


def set_id_for_another(st, attacker=NOBODY):
    """Whether a file's set-user-id or set-group-id bit acts for someone
    other than the attacker."""
    if stat.S_ISDIR(st.st_mode):
        return False
    set_uid = st.st_mode & stat.S_ISUID and st.st_uid != attacker
    set_gid = st.st_mode & stat.S_ISGID and st.st_mode & stat.S_IXGRP and st.st_gid != attacker
    return bool(set_uid or set_gid)


class RaceTest(Case):
    """Attacks by an unprivileged user who owns a folder under a root and
    changes it while the tool, run by root or set-user-id by that user, walks
    it. None may leave a canary entry changed, nor a file whose set-id bit
    acts for someone other than the attacker.

    Except for the links, the tool runs with each examining and changing call
    held back for a moment after it is made (strace's delay injection), as on
    a busy machine: the attacker's moves then land between its calls. Each
    attack is bounded to 6 runs and 10 seconds. The binary before entries
    were held by descriptors (built from main) lost, over 12 runs each on a
    busy machine:
      links, root or set-user-id caller:       in none (that walk already held its directories)
      set-user-id files, root caller:          in 10 (1 to 4 root-owned set-user-id files each)
      set-user-id files, set-user-id caller:   in none (the files stay the caller's own)
      directory for a file, root caller:       in 7 (set-group-id files of group 1234)
    Within the bound of 6 runs, three runs of this test against that binary
    each failed both of these attacks (lost in 1 to 4 of the 6 runs).
    """

    CANARY_TREE = Case.CANARY_TREE + [(f"s{j}", "dir", 0o700) for j in range(10)] + [
        (f"s{j}/f{k}", "file", 0o600) for j in range(10) for k in range(5)] + [(f"f{k}", "file", 0o600) for k in range(5)]
    MESSAGES = re.compile(r'Updated ownership and permissions for ".*"$'
                          r'|".*" is a symlink, not modifying permission$'
                          r'|Failed to (update ownership of|update permissions of |get status of )".*": '
                          r'|Warning: Failed to iterate ".*": .* \(will still try to fix directory permissions\)$')
    TOP = "/mnt/data/race"
    RUNS, SECONDS = 6, 10
    SLOW_CALLS = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=openat,newfstatat,fchownat",
                  "-e", "inject=openat,newfstatat,fchownat:delay_exit=2000"]

    def links_tree(self):
        tree = []
        for i in range(40):
            tree += [(f"d{i}", "dir", 0o700)] + [(f"d{i}/f{k}", "file", 0o600) for k in range(5)]
            for j in range(10):
                tree += [(f"d{i}/s{j}", "dir", 0o700)] + [(f"d{i}/s{j}/f{k}", "file", 0o600) for k in range(5)]
        names = [f"d{i}" for i in range(40)] + [f"d{i}/s{j}" for i in range(40) for j in range(10)]
        return tree, [CANARY] + names

    def set_user_id_tree(self):
        names = [f"{side}{i}" for i in range(10) for side in "ab"]
        return [(name, "file", 0o4755) for name in names], names

    def directory_and_file_tree(self):
        names = [f"{side}{i}" for i in range(10) for side in "df"]
        return [(name, "dir" if name[0] == "d" else "file", 0o755) for name in names], names

    ATTACKS = [
        # what the folder holds, how the attacker moves, who runs the tool, its options, calls held back
        ("links", links_tree, "symlink", "root", ["-u", str(NOBODY), "-g", str(NOBODY), "--setgid"], False),
        ("links", links_tree, "symlink", "set-user-id", ["--setgid"], False),
        ("set-user-id files", set_user_id_tree, "follow", "root", [], True),
        ("set-user-id files", set_user_id_tree, "follow", "set-user-id", [], True),
        ("directory for a file", directory_and_file_tree, "follow", "root", ["-g", "1234", "--setgid"], True),
    ]

    def test_attacks(self):
        for what, tree, how, caller, options, slow in self.ATTACKS:
            with self.subTest(tree=what, attacker=how, caller=caller):
                runs, lost = self.attack(tree, how, caller, options, slow)
                self.assertEqual(lost, [], f"lost in {len(lost)} of {runs} runs")

    def attack(self, tree, how, caller, options, slow):
        # The leak checker cannot run under a tracer nor in a set-user-id process.
        binary, env = set_user_id_copy()
        kwargs = dict(env=env, wrapper=self.SLOW_CALLS if slow else ())
        if caller == "set-user-id":
            kwargs.update(user=NOBODY, binary=binary)
        lost = []
        deadline = time.monotonic() + self.SECONDS
        for run in range(self.RUNS):
            if time.monotonic() > deadline:
                return run, lost
            self.setUp()
            entries, names = tree(self)
            # World-writable, so that the attacker keeps moving its entries once the folder is handed over.
            make("/mnt/data", [("race", "dir", 0o777)], owner=(NOBODY, NOBODY))
            make(self.TOP, entries, owner=(NOBODY, NOBODY))
            with subprocess.Popen(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                   ATTACKER, how, self.TOP, *names],
                                  stdout=subprocess.PIPE, text=True) as attacker:
                try:
                    self.assertEqual(attacker.stdout.readline(), "ready\n")
                    result = volgrant(*options, self.TOP, **kwargs)
                finally:
                    attacker.kill()
            self.assertGreaterEqual(result.returncode, 0)  # not ended by a signal
            for line in result.stdout.splitlines() + result.stderr.splitlines():
                self.assertRegex(line, self.MESSAGES)
            won = [path for path, st in self.tree_status(self.TOP) if set_id_for_another(st)]
            if won or snapshot(CANARY) != self.canary:
                lost.append((run, won[:3]))
        return self.RUNS, lost

    def test_argument_moved_between_lookups(self):
        # An argument is looked up as written and then along its canonical
        # form: when these reach different files, neither is handled. The
        # preloaded helper exchanges two entries right after the first lookup.
        cases = [
            # argument, the two entries exchanged
            ("/mnt/data/f", "/mnt/data/f", "/mnt/data/g"),
            ("/mnt/data/d", "/mnt/data/d", "/mnt/data/g"),  # a file for a directory
            ("/mnt/data/d/f", "/mnt/data/d", "/mnt/data/e"),  # the folder on the way
        ]
        for argument, a, b in cases:
            with self.subTest(argument=argument):
                self.setUp()
                make("/mnt/data", [("f", "file", 0o600), ("g", "file", 0o600), ("d", "dir", 0o700),
                                   ("d/f", "file", 0o600), ("e", "dir", 0o700), ("e/f", "file", 0o600)])
                env = dict(os.environ, LD_PRELOAD=SWAP_LIBRARY, VOLGRANT_SWAP_AFTER=argument,
                           VOLGRANT_SWAP_A=a, VOLGRANT_SWAP_B=b)
                result = volgrant("-u", "1234", argument, binary=UNSANITIZED, env=env)
                self.assertOutput(result, 1, "", f"Failed to update ownership of{quoted(argument)}: "
                                                 "(2) No such file or directory\n")
                self.assertEqual({owner for owner, _, _, _ in snapshot("/mnt/data").values()}, {0})

    @staticmethod
    def tree_status(top):
        for directory, dirs, files in os.walk(top):
            for name in dirs + files:
                path = os.path.join(directory, name)
                yield path, os.lstat(path)


if __name__ == "__main__":
    if not (BINARY and UNSANITIZED and ATTACKER and SWAP_LIBRARY) or os.geteuid() != 0:
        sys.exit("run as root with VOLGRANT_BINARY, VOLGRANT_UNSANITIZED_BINARY, VOLGRANT_ATTACKER and "
                 "VOLGRANT_SWAP_LIBRARY set")
    # The sandbox hides /tmp, /mnt and /run, where the build may lie: the
    # programs are copied into it.
    programs = {}
    for name, path in [("volgrant", BINARY), ("volgrant-unsanitized", UNSANITIZED), ("attacker", ATTACKER),
                       ("swap.so", SWAP_LIBRARY)]:
        with open(os.path.abspath(path), "rb") as built:
            programs[name] = built.read()
    enter_sandbox()
    BINARY, UNSANITIZED, ATTACKER, SWAP_LIBRARY = (install_program(name, program) for name, program in programs.items())
    unittest.main()
