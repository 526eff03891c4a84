#!/usr/bin/env python3
"""Unit lists for the loopback scale benches (bench C and D).

  loopback_units.py command-port OUTDIR [--units 1000] [--silent 100]
      OUTDIR/sim.json      every unit the simulator hosts: the ordinary units
                           on 127.0.10.1 upwards, then the silent ones
                           ("api_no_answer") on 127.0.20.1 upwards
      OUTDIR/rows-all.json     the rows of the first run: the ordinary units
      OUTDIR/rows-silent.json  the rows of the second run: the same count, every
                               tenth row a silent unit (spread through the queue)

  loopback_units.py range OUTDIR [--units 100] [--network 127.0.4.0/22]
      OUTDIR/sim.json      units spread evenly over the host addresses of the
                           network (first and last host included)

Every unit has its own 127.x address, so its command port (TCP 50001) and its
probe ports (UDP 50001/50006) are its own; the simulator then runs with
--loopback inside a lab namespace. Writes JSON; prints one summary line.
"""

import argparse
import ipaddress
import json
import os

SERIALS = ["N26", "N24", "N23", "N11", "N21", "N31", "N41"]


def mac_of(ip: str) -> str:
    return "02:00:" + ":".join(f"{int(b):02x}" for b in ip.split("."))


def unit(ip: str, i: int, switches=None) -> dict:
    kind = "TX" if i % 2 == 0 else "RX"
    serial = f"{SERIALS[i % len(SERIALS)]}{1 if kind == 'TX' else 2}2-{i + 1:04d}"
    u = {"ip": ip, "mac": mac_of(ip), "kind": kind, "serial": serial,
         "name": f"Bench {i + 1:04d}", "netmask": "255.0.0.0", "gateway": ""}
    if switches:
        u["switches"] = switches
    return u


def hosts_from(first: str, n: int) -> list:
    """n addresses from first upwards, skipping .0 and .255 in the last byte."""
    out, a = [], ipaddress.IPv4Address(first)
    while len(out) < n:
        if str(a).rsplit(".", 1)[1] not in ("0", "255"):
            out.append(str(a))
        a += 1
    return out


def write(path: str, units: list) -> None:
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"units": units}, f, indent=1)
        f.write("\n")


def command_port(outdir: str, n: int, silent: int) -> None:
    ordinary = [unit(ip, i) for i, ip in enumerate(hosts_from("127.0.10.1", n))]
    quiet = [unit(ip, n + i, {"api_no_answer": True})
             for i, ip in enumerate(hosts_from("127.0.20.1", silent))]
    write(os.path.join(outdir, "sim.json"), ordinary + quiet)
    write(os.path.join(outdir, "rows-all.json"), ordinary)
    rows, k = [], 0
    step = max(1, n // silent) if silent else 0
    for i, u in enumerate(ordinary):
        if step and i % step == step - 1 and k < silent:
            rows.append(quiet[k])
            k += 1
        else:
            rows.append(u)
    write(os.path.join(outdir, "rows-silent.json"), rows)
    print(f"command-port: {n} ordinary units from 127.0.10.1, {silent} silent from 127.0.20.1; "
          f"second run: {k} of {len(rows)} rows silent")


def range_units(outdir: str, n: int, network: str) -> None:
    net = ipaddress.IPv4Network(network)
    hosts = list(net.hosts())
    if not 0 < n <= len(hosts):
        raise SystemExit(f"--units must be 1..{len(hosts)}")
    picks = [hosts[round(i * (len(hosts) - 1) / (n - 1))] if n > 1 else hosts[0] for i in range(n)]
    units = [unit(str(ip), i) for i, ip in enumerate(picks)]
    write(os.path.join(outdir, "sim.json"), units)
    print(f"range: {n} units over {net} ({len(hosts)} host addresses), {picks[0]} .. {picks[-1]}")


def main() -> None:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("what", choices=["command-port", "range"])
    p.add_argument("outdir")
    p.add_argument("--units", type=int)
    p.add_argument("--silent", type=int, default=100)
    p.add_argument("--network", default="127.0.4.0/22")
    a = p.parse_args()
    os.makedirs(a.outdir, exist_ok=True)
    if a.what == "command-port":
        command_port(a.outdir, a.units or 1000, a.silent)
    else:
        range_units(a.outdir, a.units or 100, a.network)


if __name__ == "__main__":
    main()
