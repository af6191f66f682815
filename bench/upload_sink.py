#!/usr/bin/env python3
"""A fast upload sink for the logship benchmark: answers every POST with 201
after reading and discarding its body. Speaks just enough HTTP/1.1 for libcurl:
"Expect: 100-continue", Content-Length or chunked bodies, keep-alive.
With --endless-answer the 201 carries an endless body instead (zero bytes
until the client goes away). Prints "PORT <n>" and "READY" on standard
output, then serves until killed."""
import socket
import sys
import threading

BUFFER = 4 * 1024 * 1024


def read_head(conn, pending):
    while b"\r\n\r\n" not in pending:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        pending += chunk
    head, _, rest = pending.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def discard(conn, count, pending, view):
    """Reads and drops count body bytes; returns what came after them."""
    if len(pending) >= count:
        return pending[count:]
    count -= len(pending)
    while count > 0:
        got = conn.recv_into(view, min(count, BUFFER))
        if got == 0:
            raise ConnectionError("body cut short")
        count -= got
    return b""


def read_line(conn, pending):
    while b"\r\n" not in pending:
        chunk = conn.recv(65536)
        if not chunk:
            raise ConnectionError("chunk cut short")
        pending += chunk
    line, _, rest = pending.partition(b"\r\n")
    return line, rest


def discard_chunked(conn, pending, view):
    while True:
        line, pending = read_line(conn, pending)
        size = int(line.split(b";")[0], 16)
        pending = discard(conn, size + 2, pending, view)
        if size == 0:
            return pending


ENDLESS = "--endless-answer" in sys.argv[1:]


def answer(conn):
    if not ENDLESS:
        conn.sendall(b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n")
        return
    conn.sendall(b"HTTP/1.1 201 Created\r\nConnection: close\r\n\r\n")
    block = bytes(1 << 20)
    while True:
        conn.sendall(block)


def serve(conn):
    view = memoryview(bytearray(BUFFER))
    pending = b""
    with conn:
        while True:
            head, pending = read_head(conn, pending)
            if head is None:
                return
            headers = {}
            for line in head.split("\r\n")[1:]:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            if headers.get("expect", "").lower() == "100-continue":
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            if "chunked" in headers.get("transfer-encoding", "").lower():
                pending = discard_chunked(conn, pending, view)
            else:
                pending = discard(conn, int(headers.get("content-length", "0")), pending, view)
            answer(conn)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    print("READY", flush=True)
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, BUFFER)
        threading.Thread(target=serve_quietly, args=(conn,), daemon=True).start()


def serve_quietly(conn):
    try:
        serve(conn)
    except OSError:
        pass  # a client gone, e.g. at its transfer limit


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
