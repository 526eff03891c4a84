#!/usr/bin/env python3
"""A hostile unit for the test lab: floods the workstation with units of
distinct MAC addresses, to measure what a flood costs the program.

  unit_flood.py replies --address A --count N [--filler BYTES]
      Answers the first probe that reaches A (UDP 50001/50006) with N status
      replies, each naming a unit with its own MAC address; with --filler the
      NAME field holds that many control characters (0x01).
  unit_flood.py announce --address A --count N [--seconds S]
      Sends N announcements with distinct MAC addresses to the units'
      multicast group from A, spread over S seconds.

It refuses to run outside a lab namespace (/run/netns/vlm-*): it must never
reach a real network.  Exits after --timeout seconds (default 60) at most.
"""
import argparse
import os
import select
import socket
import sys
import time

PROBE_PORTS = (50001, 50006)
GROUP, GROUP_PORT = "239.254.12.16", 50019
CR = "\r"


def in_lab_namespace() -> bool:
    me = os.stat("/proc/self/ns/net")
    try:
        names = os.listdir("/run/netns")
    except OSError:
        return False
    for name in names:
        if not name.startswith("vlm-"):
            continue
        st = os.stat(os.path.join("/run/netns", name))
        if (st.st_dev, st.st_ino) == (me.st_dev, me.st_ino):
            return True
    return False


def mac(n: int) -> str:
    return "02:%02x:%02x:%02x:%02x:%02x" % (0x5a, (n >> 24) & 0xFF, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF)


def reply(n: int, address: str, filler: int) -> bytes:
    name = "\x01" * filler if filler else "Flood %d" % n
    lines = ["RUZE_RXGEN2:N%07d" % (n % 10000000), "NAME:" + name, "IP:" + address, "MAC:" + mac(n)]
    return (CR.join(lines) + CR).encode()


def announcement(n: int, address: str) -> bytes:
    buf = bytearray(128)
    buf[0:14] = b"RUZE-Discovery"
    buf[14:16] = b"\x00\x01"
    buf[16:22] = bytes(int(x, 16) for x in mac(n).split(":"))
    buf[22:26] = socket.inet_aton(address)
    buf[30:44] = (b"N%07d" % (n % 10000000)).ljust(14, b"\0")
    buf[50:67] = (b"Flood %d" % n)[:17].ljust(17, b"\0")
    return bytes(buf)


def flood_replies(args) -> None:
    socks = []
    for port in PROBE_PORTS:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 8 << 20)
        s.bind((args.address, port))
        socks.append(s)
    print("ready", file=sys.stderr, flush=True)
    deadline = time.monotonic() + args.timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select(socks, [], [], 0.5)
        if not ready:
            continue
        s = ready[0]
        _, src = s.recvfrom(65536)
        started = time.monotonic()
        for n in range(args.count):
            while True:
                try:
                    s.sendto(reply(n, args.address, args.filler), src)
                    break
                except BlockingIOError:
                    time.sleep(0.001)
        print("sent %d replies to %s:%d in %.2f s" % (args.count, src[0], src[1], time.monotonic() - started),
              file=sys.stderr)
        return


def flood_announcements(args) -> None:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.address))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    s.bind((args.address, 0))
    started = time.monotonic()
    gap = args.seconds / max(1, args.count)
    for n in range(args.count):
        if time.monotonic() - started > args.timeout:
            break
        s.sendto(announcement(n, args.address), (GROUP, GROUP_PORT))
        late = started + (n + 1) * gap - time.monotonic()
        if late > 0:
            time.sleep(late)
    print("sent %d announcements in %.2f s" % (args.count, time.monotonic() - started), file=sys.stderr)


def main() -> None:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("mode", choices=("replies", "announce"))
    p.add_argument("--address", required=True)
    p.add_argument("--count", type=int, required=True)
    p.add_argument("--filler", type=int, default=0)
    p.add_argument("--seconds", type=float, default=30.0)
    p.add_argument("--timeout", type=float, default=60.0)
    args = p.parse_args()
    if not in_lab_namespace():
        sys.exit("unit_flood: not inside a lab namespace (/run/netns/vlm-*); refusing to send")
    if args.mode == "replies":
        flood_replies(args)
    else:
        flood_announcements(args)


if __name__ == "__main__":
    main()
