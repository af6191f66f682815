#!/usr/bin/env python3
"""Times logship uploading a large archive over loopback against what an
operator would script instead: `openssl dgst -sha256` of the archive, then
curl's multipart upload with the same three headers. Runs alternate; prints
the median time of each, their ratio and logship's peak resident memory, also
against a server whose answer never ends (logship keeps at most 64 KiB of it),
and OpenSSL's in-memory SHA-256 rate on this machine for comparison.

usage: logship_bench.py LOGSHIP_BINARY [--size-mib 1024] [--runs 7]"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GUID = "3f2504e0-4f89-41d3-9a0c-0305e82c3301"


def start_sink(*arguments):
    sink = subprocess.Popen([sys.executable, os.path.join(HERE, "upload_sink.py")] + list(arguments),
                            stdout=subprocess.PIPE, text=True)
    port = int(sink.stdout.readline().split()[1])
    if sink.stdout.readline().strip() != "READY":
        raise RuntimeError("sink did not start")
    return sink, port


def make_archive(path, size):
    block = os.urandom(1 << 20)
    with open(path, "wb") as out:
        for _ in range(size >> 20):
            out.write(block)


def make_config(directory, port, token_file):
    with open(os.path.join(directory, "seq.config"), "w") as f:
        f.write("Log Upload Host: 127.0.0.1\nLog Upload Port: %d\nLog Upload TLS: false\n"
                "Log Upload Use System Proxy: false\n" % port)
    with open(os.path.join(directory, "qsr.config"), "w") as f:
        f.write("Site Key: benchsite\n")
    with open(os.path.join(directory, ".id"), "w") as f:
        f.write(GUID + "\n")
    with open(token_file, "w") as f:
        f.write("bench-token")


def sha256_in_memory():
    """OpenSSL's SHA-256 rate over 16 KiB blocks in memory, MB/s."""
    done = subprocess.run(["openssl", "speed", "-evp", "sha256", "-bytes", "16384", "-seconds", "3"],
                          capture_output=True, text=True, check=True)
    last = [line for line in done.stdout.splitlines() if line.lower().startswith("sha")][-1]
    return float(last.split()[-1].rstrip("k")) / 1000.0


def endless_answer_peak(logship, work, token_file, archive, env):
    """Peak RSS (KiB) of one upload whose 201 answer never ends; the
    transfer limit ends it."""
    sink, port = start_sink("--endless-answer")
    try:
        make_config(work, port, token_file)
        argv = logship + ["--log-upload-transfer-timeout", "3"]
        with tempfile.NamedTemporaryFile("r", prefix="logship-bench-rss-") as rss:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name] + argv + [archive], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return int(rss.read().split()[-1])
    finally:
        sink.terminate()
        sink.wait()


def timed(argv, env):
    """Wall time, peak resident memory (KiB) and processor time (user and
    system, children included) of one command. GNU time measures: a child
    forked from this interpreter would count the interpreter's own pages as
    its high-water mark. Processor time is the steadier figure on a busy
    machine."""
    with tempfile.NamedTemporaryFile("r", prefix="logship-bench-rss-") as rss:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", rss.name] + argv, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError("%s failed: %s" % (argv[0], done.stderr.decode(errors="replace")))
        peak, user, system = rss.read().split()[-3:]
        return elapsed, int(peak), float(user) + float(system)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("logship")
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    sink, port = start_sink()
    try:
        with tempfile.TemporaryDirectory(prefix="logship-bench-") as work:
            archive = os.path.join(work, "bench.tgz")
            token_file = os.path.join(work, "token")
            make_archive(archive, args.size_mib << 20)
            make_config(work, port, token_file)
            logship = [args.logship, "-c", work, "-d", "bench", "--log-upload-bearer-token-file", token_file,
                       archive]
            url = "http://127.0.0.1:%d/upload/benchsite/%s/bench/" % (port, GUID)
            script = ('h=$(openssl dgst -sha256 -r "$1" | cut -d" " -f1) && '
                      'curl -sS -f -o /dev/null -H "Authorization: Bearer $(cat "$2")" '
                      '-H "x-goog-meta-sha256: $h" -H "Seaweed-Sha256: $h" '
                      '-F "file=@$1;filename=bench.tgz" "$3"')
            scripted = ["bash", "-c", script, "bench", archive, token_file, url]
            timed(logship, env)  # warm the page cache and both programs
            timed(scripted, env)
            ours, theirs, memory, our_cpu, their_cpu = [], [], [], [], []
            for _ in range(args.runs):
                seconds, peak, cpu = timed(logship, env)
                ours.append(seconds)
                memory.append(peak)
                our_cpu.append(cpu)
                seconds, _, cpu = timed(scripted, env)
                theirs.append(seconds)
                their_cpu.append(cpu)
            sink.terminate()
            sink.wait()
            endless = endless_answer_peak(logship[:-1], work, token_file, archive, env)
    finally:
        sink.terminate()
        sink.wait()
    rate = sha256_in_memory()
    print("archive:            %d MiB, %d alternating runs" % (args.size_mib, args.runs))
    print("logship median:     %.3f s" % statistics.median(ours))
    print("openssl+curl median: %.3f s" % statistics.median(theirs))
    print("time ratio:         %.3f (logship / openssl+curl; goal <= 0.70)" % (statistics.median(ours) /
                                                                              statistics.median(theirs)))
    print("processor time:     %.2f s / %.2f s, ratio %.3f (user + system, medians)"
          % (statistics.median(our_cpu), statistics.median(their_cpu),
             statistics.median(our_cpu) / statistics.median(their_cpu)))
    print("logship peak RSS:   %.1f MiB (goal <= 16 MiB)" % (max(memory) / 1024.0))
    print("  endless answer:   %.1f MiB (goal <= 16 MiB)" % (endless / 1024.0))
    print("SHA-256 in memory:  %.0f MB/s (openssl speed -evp sha256, 16 KiB blocks): %.3f s for the archive"
          % (rate, (args.size_mib << 20) / (rate * 1e6)))


if __name__ == "__main__":
    main()
