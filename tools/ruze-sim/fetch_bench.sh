#!/usr/bin/env bash
# Simulator figures for many units upgrading at once (root): brings up a lab
# of N units, serves an image of M MiB from the workstation with sendfile,
# commands every unit at once and prints how long until every unit has the
# whole image, the total rate and the simulator's CPU time. Usage:
#   tools/ruze-sim/fetch_bench.sh [UNITS] [MIB] [RATE_BYTES_PER_S]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
LAB=$ROOT/scripts/lab
UNITS=${1:-120} MIB=${2:-16} RATE=${3:-0}

trap '"$LAB" down >/dev/null' EXIT
"$LAB" up --units "$UNITS" --announce-interval 0 --fw-rate "$RATE" --fw-extract 1 --fw-reboot 1 >/dev/null
STATE=$(dirname "$("$LAB" events)")
cpu() { awk '{print $14 + $15}' "/proc/$(cat "$STATE/sim-ua.pid")/stat"; }
before=$(cpu)
"$LAB" exec python3 - "$("$LAB" config)" "$("$LAB" events)" "$MIB" <<'EOF'
import json, os, socket, sys, tempfile, threading, time

config, events, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
units = [u["ip"] for u in json.load(open(config))["units"]]
image = tempfile.NamedTemporaryFile()
image.write(b"SWVER=1.2.3\n" + os.urandom(1 << 20) * mib)
image.flush()
size = os.path.getsize(image.name)
head = (f"HTTP/1.0 200 OK\r\nContent-type: application/octet-stream\r\n"
        f"Content-Length: {size}\r\n\r\n").encode()
srv = socket.create_server(("198.51.100.1", 50005), backlog=512)

def client(c):
    c.recv(4096)
    c.sendall(head)
    with open(image.name, "rb") as f:
        c.sendfile(f)
    c.recv(1)
    c.close()

def serve():
    while True:
        c, _ = srv.accept()
        threading.Thread(target=client, args=(c,), daemon=True).start()
threading.Thread(target=serve, daemon=True).start()

start = time.monotonic()
for ip in units:
    c = socket.create_connection((ip, 50001), timeout=5)
    c.sendall(b"setSettings:updateUnit:198.51.100.1")
    c.close()
while True:
    done = [e for e in map(json.loads, open(events)) if e.get("event") == "firmware_fetch"]
    if len(done) >= len(units):
        break
    time.sleep(0.2)
took = time.monotonic() - start
ok = sum(1 for e in done if e["complete"] and e["bytes"] == size)
print(f"{len(units)} units x {mib} MiB: {ok} complete in {took:.1f} s, "
      f"{ok * size / took / 2**20:.0f} MiB/s in total")
EOF
echo "simulator CPU: $(( ($(cpu) - before) / $(getconf CLK_TCK) )) s"
