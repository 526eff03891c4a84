#!/usr/bin/env python3
"""Unit lists for the test lab.

  lab_units.py              the default lab: ordinary units on both subnets
                            plus the special (misbehaving) units
  lab_units.py --units N    N ordinary units on subnet A (scale benches); more
                            than 253 put subnet A on WIDE_NET_A, a /22 (up to 1,021)

Writes units.json to standard output.
"""

import argparse
import ipaddress
import json
import sys

NET_A = "198.51.100"
NET_B = "203.0.113"
# Subnet A of a lab with more units than a /24 holds (a benchmarking range).
WIDE_NET_A = ipaddress.IPv4Network("198.18.0.0/22")

FW_QUICK = {"fw_extract": 0.5, "fw_reboot": 1, "fw_rate": 4 * 1048576}

# (subnet, host, kind, serial, name, extra fields)
ORDINARY = [
    (NET_A, 10, "TX", "N2612-0001", "Lobby", {}),
    (NET_A, 11, "RX", "N2622-0002", "Lobby Wall", {"status": {"FCPC": "V1"}}),
    (NET_A, 12, "TX", "N2412-0003", "Conf A Table", {}),
    (NET_A, 13, "RX", "N2422-0004", "Conf A Screen", {"status": {"HTTPS": "1"}}),
    (NET_A, 14, "TX", "N2312-0005", "Rack 1 Feed", {}),
    (NET_A, 15, "RX", "N2322-0006", "Conference Room North Wall", {}),
    (NET_A, 16, "TX", "N1112-0007", "Studio Cam", {}),
    (NET_A, 17, "RX", "N4122-0008", "Ops Desk", {}),
    # Its NetLinx connects quickly: the command line polls at the lab's pace.
    (NET_A, 18, "TX", "N9012-0009", "Prototype", {"switches": {"netlinx_connect_delay": 0.5}}),
    (NET_B, 10, "TX", "N3112-0101", "Classroom 1", {}),
    (NET_B, 11, "RX", "N3122-0102", "Classroom 1 Proj",
     {"status": {"AES67": "1", "AESRX": "239.1.2.3:5004"}}),
    (NET_B, 12, "TX", "N2112-0103", "Gym", {}),
    (NET_B, 13, "RX", "N2222-0104", "Gym Board", {}),
    (NET_B, 14, "TX", "N4112-0105", "Caf\u00e9 Menu", {}),
    (NET_B, 15, "RX", "N1122-0106", "Hall Display", {}),
]

SPECIAL = [
    (NET_A, 200, "TX", "N2112-0200", "Silent", {"switches": {"silent": True}}),
    (NET_A, 201, "RX", "N2122-0201", "Not RUZE", {"switches": {"non_ruze": True}}),
    (NET_A, 202, "TX", "N2112-0202", "Announce Only", {"switches": {"announce_only": True}}),
    (NET_A, 203, "RX", "N2122-0203", "Bad UTF-8", {"switches": {"bad_utf8": True}}),
    (NET_A, 210, "TX", "N2112-0210", "API Refuse", {"switches": {"api_refuse": True}}),
    (NET_A, 211, "RX", "N2122-0211", "API No Answer", {"switches": {"api_no_answer": True}}),
    (NET_A, 212, "TX", "N2112-0212", "API Reset", {"switches": {"api_reset": True}}),
    (NET_A, 213, "RX", "N2122-0213", "API Not RUZE", {"switches": {"api_non_ruze": True}}),
    (NET_A, 214, "TX", "N2112-0214", "API Slow", {"switches": {"api_slow": 2}}),
    (NET_B, 200, "RX", "N2622-0300", "Port 50002", {"api_port": 50002}),
    (NET_A, 220, "RX", "N2422-0220", "Web Refuse", {"switches": {"web_refuse": True}}),
    (NET_A, 221, "TX", "N2412-0221", "Web Slow", {"switches": {"web_slow": {"/login.php": 12}}}),
    (NET_A, 222, "RX", "N2422-0222", "Web 500", {"switches": {"web_500": ["/netlinx.php"]}}),
    (NET_A, 223, "TX", "N2412-0223", "Web Stall", {"switches": {"web_stall": True}}),
    (NET_A, 224, "RX", "N2422-0224", "NetLinx One Blank", {"switches": {"netlinx_markup": "one_blank"}}),
] + [
    # Firmware upgrades (.150 up; .230 up belongs to local play): short extraction
    # and reboot, downloads held to 4 MiB/s.
    (net, host, kind, serial, name, {**extra, "switches": {**FW_QUICK, **extra.get("switches", {})}})
    for net, host, kind, serial, name, extra in [
        (NET_A, 150, "TX", "N2612-0230", "FW Normal", {}),
        (NET_A, 151, "TX", "N2612-0231", "FW Update 0", {"switches": {"fw_update": "0", "fw_swver": "0.0.9"}}),
        (NET_A, 152, "TX", "N2612-0232", "FW Other SWVER", {"switches": {"fw_swver": "0.0.9"}}),
        (NET_A, 153, "TX", "N2612-0233", "FW Never Fetch", {"switches": {"fw_never_fetch": True}}),
        (NET_A, 154, "TX", "N2612-0234", "FW Stop Half", {"switches": {"fw_stop_at": 0.5}}),
        (NET_A, 155, "RX", "N2422-0235", "FW Second Model", {}),
        (NET_A, 156, "TX", "N2612-0236", "FW Wide Mask", {"netmask": "255.255.0.0"}),
        (NET_A, 157, "TX", "N2612-0237", "FW Confirm Late", {"switches": {"fw_confirm_drops": 2}}),
        (NET_A, 158, "TX", "N2612-0238", "FW Confirm Never", {"switches": {"fw_confirm_drops": 99}}),
        (NET_A, 159, "TX", "N2612-0239", "FW Refuse Once", {"switches": {"fw_refuse_updates": 1}}),
        # Away longer than the shortest campaign time limit (1 min), then back.
        (NET_A, 160, "TX", "N2612-0240", "FW Long Reboot", {"switches": {"fw_reboot": 75}}),
        (NET_B, 230, "RX", "N2622-0330", "FW Both Ports", {"api_port": [50001, 50002]}),
    ]
]

# Local play: units whose page or web API misbehaves in one way each.
LOCALPLAY = [
    (NET_A, 230, "RX", "N2422-0230", "LP Two Per Line",
     {"switches": {"localplay_per_line": 2},
      "localplay_files": ["LP_a.png_720x480.raw", "LP_logo.png_1280x720.raw", "LP_b.png_720x480.raw"]}),
    (NET_A, 231, "RX", "N2422-0231", "LP Bin",
     {"switches": {"localplay_kind": "bin"}, "localplay_files": ["LP_splash.png_1920x1080.bin"]}),
    (NET_A, 232, "RX", "N2422-0232", "LP Never Starts", {"switches": {"localplay_never_start": True}}),
    (NET_A, 233, "RX", "N2422-0233", "LP Never Ends", {"switches": {"localplay_never_end": True, "localplay_convert_delay": 0}}),
    (NET_A, 234, "RX", "N2422-0234", "LP Silent 10", {"switches": {"localplay_silent_at_poll": 10}}),
    (NET_A, 235, "RX", "N2422-0235", "LP Silent 11", {"switches": {"localplay_silent_at_poll": 11}}),
    (NET_A, 236, "RX", "N2422-0236", "LP 500 Upload", {"switches": {"localplay_500": ["upload"]}}),
    (NET_A, 237, "RX", "N2422-0237", "LP 500 Delete",
     {"switches": {"localplay_500": ["delete"]}, "localplay_files": ["LP_logo.png_1280x720.raw"]}),
    (NET_A, 238, "RX", "N2422-0238", "LP 500 Poll", {"switches": {"localplay_500": ["poll"]}}),
    (NET_A, 239, "RX", "N2422-0239", "LP 500 Playlist", {"switches": {"localplay_500": ["playlist"]}}),
    (NET_A, 240, "RX", "N2622-0240", "R2600 Status 500", {"switches": {"r2600_500": ["status"]}}),
    (NET_A, 241, "RX", "N2622-0241", "R2600 Not JSON", {"switches": {"r2600_status_body": "<html>busy</html>"}}),
    (NET_A, 242, "RX", "N2622-0242", "R2600 Upload 500", {"switches": {"r2600_500": ["upload"]}}),
    (NET_A, 243, "RX", "N2622-0243", "R2600 Playlist 500", {"switches": {"r2600_500": ["playlist"]}}),
    (NET_A, 244, "RX", "N2622-0244", "R2600 Bare Status",
     {"switches": {"r2600_status_wrap": False}, "r2600_images": ["logo.png"]}),
    (NET_A, 245, "RX", "N2622-0245", "R2600 Table Not JSON", {"switches": {"r2600_image_table": "[{oops"}}),
    (NET_A, 246, "RX", "N2622-0246", "R2600 Login 500", {"switches": {"web_500": ["/login"]}}),
    (NET_A, 247, "RX", "N2622-0247", "R2600 Slow Login", {"switches": {"web_slow": {"/login": 5}}}),
    (NET_A, 248, "RX", "N2622-0248", "R2600 Slow Playlist", {"switches": {"r2600_slow": {"playlist": 5}}}),
]

SCALE_SERIALS = ["N26", "N24", "N23", "N11", "N21", "N31", "N41"]


def unit(net, host, kind, serial, name, extra):
    u = {
        "ip": f"{net}.{host}",
        "mac": f"02:00:{0x0a if net == NET_A else 0x0b:02x}:80:{host >> 8:02x}:{host & 0xff:02x}",
        "kind": kind,
        "serial": serial,
        "name": name,
        "netmask": "255.255.255.0",
        "gateway": f"{net}.1",
    }
    u.update(extra)
    return u


def default_units():
    return [unit(*row) for row in ORDINARY + SPECIAL + LOCALPLAY]


def scale_units(n, web_stall=0, no_r2600=False, half_r2600=False, two_models=False):
    hosts = list(range(10, 255)) + list(range(2, 10))
    if not 0 < n <= WIDE_NET_A.num_addresses - 3:
        raise SystemExit(f"--units must be 1..{WIDE_NET_A.num_addresses - 3}")
    if n > len(hosts):
        return wide_units(n)
    out = []
    for i, host in enumerate(hosts[:n]):
        kind = "TX" if i % 2 == 0 else "RX"
        prefix = SCALE_SERIALS[i % len(SCALE_SERIALS)]
        if half_r2600:
            prefix = "N26" if i % 2 == 0 else "N24"
        if no_r2600 and prefix == "N26":
            prefix = "N24"
        if two_models:  # one model key per kind: N2612 encoders, N2422 decoders
            prefix = "N26" if kind == "TX" else "N24"
        serial = f"{prefix}{1 if kind == 'TX' else 2}2-{i + 1:04d}"
        extra = {"switches": {"web_stall": True}} if i >= n - web_stall else {}
        out.append(unit(NET_A, host, kind, serial, f"Unit {i + 1:03d}", extra))
    return out


def wide_units(n):
    """n ordinary units on WIDE_NET_A from its third address on (the first
    is the workstation's)."""
    gateway = str(WIDE_NET_A.network_address + 1)
    out = []
    for i in range(n):
        offset = i + 2
        kind = "TX" if i % 2 == 0 else "RX"
        prefix = SCALE_SERIALS[i % len(SCALE_SERIALS)]
        out.append({
            "ip": str(WIDE_NET_A.network_address + offset),
            "mac": f"02:00:0c:80:{offset >> 8:02x}:{offset & 0xff:02x}",
            "kind": kind,
            "serial": f"{prefix}{1 if kind == 'TX' else 2}2-{i + 1:04d}",
            "name": f"Unit {i + 1:04d}",
            "netmask": str(WIDE_NET_A.netmask),
            "gateway": gateway,
        })
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--units", type=int, help="N ordinary units on subnet A")
    p.add_argument("--web-stall", type=int, default=0,
                   help="with --units: the last N units' web ports accept and never answer")
    p.add_argument("--no-r2600", action="store_true",
                   help="with --units: no R2600 units (their pages are the web API)")
    p.add_argument("--half-r2600", action="store_true",
                   help="with --units: every other unit an R2600 (N26), the rest N24")
    p.add_argument("--two-models", action="store_true",
                   help="with --units: only two model keys, N2612 (TX) and N2422 (RX)")
    p.add_argument("--refuse-updates", type=int, default=0,
                   help="with --units: the first N units ignore their first update command")
    p.add_argument("--never-return", type=int, default=0,
                   help="with --units: the last N units never come back from their reboot")
    a = p.parse_args()
    units = scale_units(a.units, a.web_stall, a.no_r2600, a.half_r2600, a.two_models) if a.units else default_units()
    for i, u in enumerate(units if a.units else []):
        if i < a.refuse_updates:
            u.setdefault("switches", {})["fw_refuse_updates"] = 1
        if i >= len(units) - a.never_return:
            u.setdefault("switches", {})["fw_never_return"] = True
    doc = {"units": units}
    if a.units and a.units > 253:
        doc = {"subnet_a": str(WIDE_NET_A), **doc}
    json.dump(doc, sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
