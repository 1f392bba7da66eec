#!/usr/bin/python3
"""The Debian package python3-xmodem as the far end of a line, for the tests.

    xmodem_peer.py send|receive MODE FILE [--line PATH] [--timeout SECONDS] [--retry N]

MODE: "xmodem" (128-byte blocks; receiving asks with NAK for the checksum), "crc"
(128-byte blocks; receiving asks with "C" for CRC-16) or "1k" (sending 1024-byte blocks,
the last one filled with SUB; receiving as "crc"). A sender uses the check the receiver
asks for. --line: a tty or pty slave (made raw) or a Unix socket to connect to; without it
the line is standard input and output. --timeout: the library's wait for each answer and
block (default 5 s). Exit status 0 when the library reports success, 1 otherwise. The
library's own log goes to standard error.

The interpreter is named by path: the package installs into the system's Python, which
another python3 on PATH may not see.
"""
import argparse
import logging
import os
import select
import socket
import stat
import sys
import termios
import time
import tty

from xmodem import XMODEM


class Line:
    def __init__(self, path):
        if path is None:
            self.fd_in, self.fd_out = 0, 1
            return
        if stat.S_ISSOCK(os.stat(path).st_mode):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.connect(path)
            self.fd_in = self.fd_out = self.sock.fileno()
            return
        self.fd_in = self.fd_out = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd_in, termios.TCSANOW)

    def getc(self, size, timeout=1):
        """Exactly `size` bytes within `timeout` seconds, or None."""
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < size:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd_in], [], [], left)[0]:
                return None
            chunk = os.read(self.fd_in, size - len(data))
            if not chunk:
                return None  # the far end is gone
            data += chunk
        return data

    def putc(self, data, timeout=1):
        view = memoryview(bytes(data))
        while view:
            view = view[os.write(self.fd_out, view):]
        return len(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("direction", choices=["send", "receive"])
    parser.add_argument("mode", choices=["xmodem", "crc", "1k"])
    parser.add_argument("file")
    parser.add_argument("--line")
    parser.add_argument("--timeout", type=float, default=5)
    parser.add_argument("--retry", type=int, default=16)
    args = parser.parse_args()
    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(relativeCreated)d ms %(levelname)s %(message)s")

    line = Line(args.line)
    getc = lambda size, timeout=args.timeout: line.getc(size, timeout)
    modem = XMODEM(getc, line.putc, mode="xmodem1k" if args.mode == "1k" else "xmodem")
    if args.direction == "send":
        with open(args.file, "rb") as stream:
            ok = modem.send(stream, retry=args.retry, timeout=args.timeout, quiet=True)
    else:
        with open(args.file, "wb") as stream:
            ok = modem.recv(stream, crc_mode=0 if args.mode == "xmodem" else 1,
                            retry=args.retry, timeout=args.timeout, quiet=1) is not None
    print("xmodem_peer: " + ("done" if ok else "failed"), file=sys.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
