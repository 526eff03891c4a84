#!/usr/bin/env bash
# Lab plumbing self-check (root): brings the default lab up, checks broadcast
# probes per interface, one command-port exchange, one announcement and one
# firmware upgrade, then brings the lab down again.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
LAB=$ROOT/scripts/lab

trap '"$LAB" down' EXIT
"$LAB" up --announce-interval 0.5 --fw-extract 1 --fw-reboot 1 >/dev/null

"$LAB" exec python3 - "$("$LAB" config)" "$("$LAB" events)" <<'EOF'
import json, socket, sys, time

config, events = sys.argv[1], sys.argv[2]
units = json.load(open(config, encoding="utf-8"))["units"]
PROBE = bytes.fromhex("0114CAFE1234FFFFFFFF")
IP_MULTICAST_ALL = 49


def fail(msg):
    sys.exit("selfcheck: FAIL: " + msg)


def subnet(ip):
    return ip.rsplit(".", 1)[0]


def answering(net):
    return {u["ip"] for u in units if subnet(u["ip"]) == net
            and not ({"silent", "announce_only"} & set(u.get("switches", {})))}


# 1. A broadcast from each workstation address reaches exactly its own subnet,
#    one reply per answering unit.
for local in ("198.51.100.1", "203.0.113.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind((local, 0))
    port = s.getsockname()[1]
    s.settimeout(1.0)
    s.sendto(PROBE, ("255.255.255.255", 50001))
    sources = []
    try:
        while True:
            sources.append(s.recvfrom(4096)[1][0])
    except socket.timeout:
        pass
    s.close()
    want = answering(subnet(local))
    if sorted(sources) != sorted(want):
        fail(f"broadcast from {local}: replies from {sorted(sources)}, want {sorted(want)}")
    heard = {e["unit"] for e in map(json.loads, open(events))
             if e.get("proto") == "udp" and e.get("src") == f"{local}:{port}"}
    if any(subnet(ip) != subnet(local) for ip in heard):
        fail(f"broadcast from {local} reached the other subnet: {sorted(heard)}")
    print(f"probe {local} -> 255.255.255.255: {len(sources)} replies, own subnet only")

# 2. Command port: status reply, a state change, and the change in the next reply.
def command(ip, data):
    c = socket.create_connection((ip, 50001), timeout=3)
    c.sendall(data)
    reply = c.recv(4096)
    c.close()
    return reply

reply = command("198.51.100.10", b"getStatus\r")
if not reply.startswith(b"RUZE_TXGEN2:N2612-0001\rNAME:Lobby\r") or b"\rIP:198.51.100.10\r" not in reply:
    fail(f"getStatus reply {reply[:80]!r}")
command("198.51.100.10", b"txdisable\r")
if b"\rTXENABLE:off\r" not in command("198.51.100.10", b"getStatus\r"):
    fail("txdisable not reflected in the status reply")
print("command port 198.51.100.10: getStatus, txdisable ok")

# 3. An announcement heard on 198.51.100.1 comes from subnet A with its MAC.
m = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
m.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
m.setsockopt(socket.IPPROTO_IP, IP_MULTICAST_ALL, 0)
m.bind(("0.0.0.0", 50019))
m.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton("239.254.12.16") + socket.inet_aton("198.51.100.1"))
m.settimeout(3)
data, (src, _) = m.recvfrom(1024)
mac = {u["ip"]: u["mac"] for u in units}.get(src)
if data[:14] != b"RUZE-Discovery" or subnet(src) != "198.51.100" or data[16:22].hex(":") != mac:
    fail(f"announcement from {src}: {data[:32]!r}")
print(f"announcement from {src}, MAC {mac}")
EOF

# 4. Firmware upgrade of one unit: fetch from a stand-in image server, the
#    held connection dropped at the reboot, refused while away, then the
#    image's SWVER with UPDATE 2 until the confirmation.
"$LAB" exec python3 - "$("$LAB" events)" <<'EOF'
import hashlib, json, socket, sys, threading, time

events = sys.argv[1]
UNIT, LOCAL = "198.51.100.10", "198.51.100.1"
image = b"RUZEIMG\nSWVER=9.9.9-sc\n" + bytes(range(256)) * (3 * 4096)
HEAD = ("HTTP/1.0 200 OK\r\nServer: selfcheck\r\nContent-type: application/octet-stream\r\n"
        f"Content-Length: {len(image)}\r\nConnection: Keep-Alive\r\n\r\n").encode()


def fail(msg):
    sys.exit("selfcheck: FAIL: " + msg)


srv = socket.create_server((LOCAL, 50005))
def serve():
    c, peer = srv.accept()
    c.recv(4096)
    c.sendall(HEAD + image)
    c.recv(1)  # until the unit closes
    c.close()
threading.Thread(target=serve, daemon=True).start()

def send(ip, data, read=True):
    c = socket.create_connection((ip, 50001), timeout=3)
    c.sendall(data)
    reply = c.recv(4096) if read else b""
    c.close()
    return reply

send(UNIT, b"setSettings:updateUnit:" + LOCAL.encode(), read=False)
time.sleep(0.3)
held = socket.create_connection((UNIT, 50001), timeout=3)
start = time.monotonic()
try:
    while time.monotonic() - start < 20:
        held.sendall(b"getStatus\r")
        time.sleep(0.2)
    fail("the held connection was never dropped")
except OSError:
    pass
print(f"held connection dropped after {time.monotonic() - start:.1f} s")
try:
    send(UNIT, b"getStatus\r")
    fail("the unit answered while rebooting")
except ConnectionRefusedError:
    pass
deadline = time.monotonic() + 10
while True:
    try:
        c = socket.create_connection((UNIT, 50001), timeout=3)
        break
    except ConnectionRefusedError:
        if time.monotonic() > deadline:
            fail("the unit never came back")
        time.sleep(0.2)
c.sendall(b"getStatus\r")
reply = c.recv(4096).decode()
if "\rSWVER:9.9.9-sc\r" not in reply or "\rUPDATE:2\r" not in reply:
    fail(f"after the reboot: {reply!r}")
c.sendall(b"setSettings:confirmUpdate\r")
c.recv(4096)
c.sendall(b"getStatus\r")
if "\rUPDATE:0\r" not in c.recv(4096).decode():
    fail("UPDATE not back to 0 after the confirmation")
c.close()
fetch = [e for e in map(json.loads, open(events)) if e.get("event") == "firmware_fetch"]
want = {"unit": UNIT, "bytes": len(image), "sha256": hashlib.sha256(image).hexdigest(),
        "complete": True, "status_line": "HTTP/1.0 200 OK", "swver": "9.9.9-sc"}
if len(fetch) != 1 or any(fetch[0].get(k) != v for k, v in want.items()) \
        or [h[0] for h in fetch[0]["headers"]] != ["Server", "Content-type", "Content-Length", "Connection"] \
        or not fetch[0]["src"].startswith(UNIT + ":"):
    fail(f"fetch events {fetch}")
print(f"upgrade {UNIT}: fetched {len(image)} bytes, rebooted, SWVER 9.9.9-sc, confirmed")
EOF

"$LAB" down
trap - EXIT
# Only this lab's namespaces: other named labs may be up beside it.
prefix=vlm-${VELMORA_LAB_NAME:+$VELMORA_LAB_NAME-}
if ip netns list | grep -qE "^${prefix}(ws|sw|ua|ub)( |\$)"; then
    echo "selfcheck: FAIL: namespaces left after down" >&2
    exit 1
fi
echo "selfcheck: OK"
