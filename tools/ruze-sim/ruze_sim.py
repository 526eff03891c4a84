#!/usr/bin/env python3
"""RUZE N-series unit simulator.

Hosts many simulated units in one process, each on its own IPv4 address:

  * discovery probe replies on UDP 50001 and 50006 (broadcast or unicast),
  * multicast announcements to 239.254.12.16:50019,
  * the TCP command port (50001 by default, per-unit "api_port"),
  * the web pages and the R2600 web API (web_pages.py),
  * the firmware fetch, reboot and new version of an upgrade (unit_upgrade.py).

Everything the units receive is appended to a JSON-lines event log that the
tests read while the simulator runs.

Outside --loopback mode the simulator must run inside a lab network namespace
(scripts/lab); it refuses to start in the host's own namespace.

Python 3.11 standard library only.
"""

from __future__ import annotations

import argparse
import array
import asyncio
import fcntl
import ipaddress
import json
import os
import resource
import signal
import socket
import struct
import sys
import time
from dataclasses import dataclass
from typing import Awaitable, Callable, Optional

PROBE_PORTS = (50001, 50006)
ANNOUNCE_GROUP = "239.254.12.16"
ANNOUNCE_PORT = 50019
ANNOUNCE_SIGNATURE = b"RUZE-Discovery"
ANNOUNCE_LEN = 128
DEFAULT_API_PORT = 50001

# Linux constants the socket module does not export in every build.
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)
SIOCGIFCONF = 0x8912
IFREQ_SIZE = 40  # struct ifreq on 64-bit Linux

CR = "\r"


# --------------------------------------------------------------------------
# Event log
# --------------------------------------------------------------------------

class EventLog:
    """Append-only JSON-lines log; one write() per line so that several
    simulator processes can share one file."""

    def __init__(self, path: Optional[str]):
        self.fd = None
        if path:
            self.fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)

    def write(self, obj: dict) -> None:
        if self.fd is None:
            return
        os.write(self.fd, (json.dumps(obj) + "\n").encode())

    def received(self, unit: Optional[str], proto: str, port: int, src, data: bytes,
                 **extra) -> None:
        ev = {
            "t": time.time(),
            "unit": unit,
            "proto": proto,
            "port": port,
            "src": f"{src[0]}:{src[1]}",
            "hex": data.hex(),
            "text": data.decode("utf-8", errors="replace"),
        }
        ev.update(extra)
        self.write(ev)


# --------------------------------------------------------------------------
# Units
# --------------------------------------------------------------------------

def _mac_from_ip(ip: str) -> str:
    b = socket.inet_aton(ip)
    return "02:00:" + ":".join(f"{x:02x}" for x in b)


def _merge(base: dict, over: dict) -> dict:
    """Shallow merge with one extra level for the dict-valued fields."""
    out = dict(base)
    for k, v in over.items():
        if isinstance(v, dict) and isinstance(out.get(k), dict):
            out[k] = {**out[k], **v}
        else:
            out[k] = v
    return out


class Unit:
    """One simulated unit: its identity, its switches and its live state
    (the key:value pairs of its status reply)."""

    def __init__(self, cfg: dict):
        self.cfg = cfg
        self.ip: str = cfg["ip"]
        ipaddress.IPv4Address(self.ip)
        self.kind: str = cfg.get("kind", "TX").upper()
        if self.kind not in ("TX", "RX"):
            raise ValueError(f"{self.ip}: kind must be TX or RX")
        host = int(self.ip.rsplit(".", 1)[1])
        self.mac: str = cfg.get("mac") or _mac_from_ip(self.ip)
        self.serial: str = cfg.get("serial", f"N2612-{host:04d}")
        self.name: str = cfg.get("name", f"Unit {self.ip}")
        self.netmask: str = cfg.get("netmask", "255.255.255.0")
        self.gateway: str = cfg.get("gateway", "")
        self.network = ipaddress.IPv4Network(f"{self.ip}/{self.netmask}", strict=False)
        self.switches: dict = dict(cfg.get("switches", {}))
        ports = cfg.get("api_port", DEFAULT_API_PORT)
        self.api_ports: list[int] = [int(p) for p in (ports if isinstance(ports, list) else [ports])]
        self.ifindex: Optional[int] = None
        # Upgrade state (unit_upgrade.py): None, "fetching", "extracting",
        # "rebooting" or "confirm"; a unit that is down answers nothing.
        self.upgrade_phase: Optional[str] = None
        self.upgrade_task: Optional[asyncio.Task] = None
        self.down = False
        self.confirms_dropped = 0
        self.updates_refused = 0
        self.sim: Optional["Simulator"] = None
        self.api_servers: list = []
        self.api_conns: set = set()

        aes_key = "AESTX" if self.kind == "TX" else "AESRX"
        st: dict[str, str] = {
            "MAC": self.mac,
            "IP": self.ip,
            "NM": self.netmask,
            "GW": self.gateway,
            "STREAM": str(cfg.get("stream", host)),
            "PLAYMODE": cfg.get("playmode", "live" if self.kind == "TX" else "stream"),
            "INPUTRES": cfg.get("inputres", "1920x1080p60"),
        }
        if self.kind == "RX":
            st["STREAMAUDIO"] = cfg.get("streamaudio", "hdmi")
        st["FCPC"] = "off" if self.kind == "TX" else "auto"
        st["AES67"] = "0"
        st[aes_key] = "0.0.0.0:5004"
        if self.kind == "TX":
            st["TXENABLE"] = "on"
        st.update({
            "INTERLEAVE": "off",
            "rel": "2.6.1",
            "SWVER": "2.6.1.1004",
            "WEBVER": "1714060800",
            "UPDATE": "0",
            "UPDTRY": "0",
            "UPDFAILED": "0",
            "HTTPS": "0",
        })
        # Overrides; a null value removes the key from the reply.
        for k, v in cfg.get("status", {}).items():
            if v is None:
                st.pop(k, None)
            else:
                st[k] = str(v)
        self.state = st

        self.lldp: dict[str, str] = cfg.get("lldp") or {
            "ChassisId": "02:00:5e:00:53:01",
            "PortId": f"ge-0/0/{host}",
            "PortDescr": f"Port {host}",
            "SysName": "lab-switch",
            "SysDescr": "Lab switch, simulated",
        }

    # -- switches -----------------------------------------------------------

    def sw(self, name: str, default=None):
        return self.switches.get(name, default)

    @property
    def answers_probe(self) -> bool:
        return not (self.down or self.sw("silent") or self.sw("announce_only"))

    @property
    def announces(self) -> bool:
        return not (self.down or self.sw("silent") or self.sw("no_announce"))

    @property
    def holds_connections(self) -> bool:
        """While an upgrade is under way (and until it is confirmed) the
        command port serves several commands per connection, as the reboot
        monitor and the confirmation expect."""
        return self.upgrade_phase in ("fetching", "extracting", "confirm")

    # -- replies ------------------------------------------------------------

    def status_text(self) -> str:
        lines = [f"RUZE_{self.kind}GEN2:{self.serial}", f"NAME:{self.name}"]
        lines += [f"{k}:{v}" for k, v in self.state.items()]
        return CR.join(lines) + CR

    def status_reply(self) -> bytes:
        return self.status_text().encode("utf-8")

    def probe_reply(self) -> bytes:
        if self.sw("non_ruze"):
            # Same reply with the first key in lower case: not a status reply.
            return ("ruze" + self.status_text()[4:]).encode("utf-8")
        if self.sw("bad_utf8"):
            head = f"RUZE_{self.kind}GEN2:{self.serial}{CR}NAME:".encode()
            rest = CR + CR.join(f"{k}:{v}" for k, v in self.state.items()) + CR
            return head + b"\xff\xfe\xc3(" + rest.encode()
        return self.status_reply()

    def announcement(self) -> bytes:
        pad = b" " if self.sw("announce_pad") == "space" else b"\0"

        def field(text: str, size: int) -> bytes:
            raw = text.encode("utf-8")
            if len(raw) > size:  # cut on a character boundary
                raw = raw[:size].decode("utf-8", errors="ignore").encode("utf-8")
            return raw.ljust(size, pad)

        buf = bytearray(max(ANNOUNCE_LEN, 67))
        sig = self.sw("announce_signature")
        buf[0:14] = (sig.encode() if sig is not None else ANNOUNCE_SIGNATURE).ljust(14, b"\0")[:14]
        buf[14:16] = b"\x00\x01"
        buf[16:22] = bytes(int(x, 16) for x in self.mac.split(":"))
        buf[22:26] = socket.inet_aton(self.ip)
        buf[30:44] = field(self.serial, 14)
        buf[50:67] = field(self.name, 17)
        n = int(self.sw("announce_len", ANNOUNCE_LEN))
        return bytes(buf[:n]) if n <= len(buf) else bytes(buf) + bytes(n - len(buf))

    def lldp_reply(self) -> bytes:
        return "".join(f"{k}:{v}{CR}" for k, v in self.lldp.items()).encode("utf-8")


# --------------------------------------------------------------------------
# Command port: handler table
# --------------------------------------------------------------------------

@dataclass
class Request:
    raw: bytes
    text: str       # decoded, errors replaced
    name: str       # command name used for dispatch
    arg: str        # text after "name:" on the first line, terminator removed


# A handler gets the unit and the request and returns the reply bytes, or
# None for "no reply, close the connection".
Handler = Callable[[Unit, Request], Optional[bytes]]


@dataclass
class Command:
    name: str
    terminator: str   # "\r" or "" (nothing after the command text)
    handler: Handler


COMMANDS: dict[str, Command] = {}


def command(name: str, terminator: str):
    def deco(fn: Handler) -> Handler:
        COMMANDS[name] = Command(name, terminator, fn)
        return fn
    return deco


def parse_request(raw: bytes) -> Request:
    text = raw.decode("utf-8", errors="replace")
    first = text.split(CR, 1)[0]
    if text.startswith("aes67"):
        return Request(raw, text, "aes67", "")
    if first.startswith("setSettings:"):
        parts = first.split(":", 2)
        name = "setSettings:" + parts[1]
        return Request(raw, text, name, parts[2] if len(parts) > 2 else "")
    name, _, arg = first.partition(":")
    return Request(raw, text, name, arg)


def terminator_ok(cmd: Command, req: Request) -> bool:
    if cmd.terminator == CR:
        return req.text.endswith(CR) and not req.text.endswith("\n")
    return not req.text.endswith((CR, "\n"))


OK = b"OK" + CR.encode()


@command("getStatus", CR)
def _get_status(unit: Unit, req: Request) -> bytes:
    if unit.sw("api_non_ruze"):
        return f"BUSY:1{CR}IP:{unit.ip}{CR}MAC:{unit.mac}{CR}".encode()
    return unit.status_reply()


@command("getNetStatus", "")
def _get_net_status(unit: Unit, req: Request) -> bytes:
    return unit.lldp_reply()


@command("rxforcecp", "")
def _rx_force_cp(unit: Unit, req: Request) -> None:
    modes = {"0": "auto", "1": "V1", "2": "off"}
    if req.arg in modes:
        unit.state["FCPC"] = modes[req.arg]
    return None


@command("setSettings:contentProtection", "")
def _content_protection(unit: Unit, req: Request) -> None:
    if req.arg in ("on", "off"):
        unit.state["FCPC"] = req.arg
    return None


@command("txenable", CR)
def _tx_enable(unit: Unit, req: Request) -> bytes:
    unit.state["TXENABLE"] = "on"
    return OK


@command("txdisable", CR)
def _tx_disable(unit: Unit, req: Request) -> bytes:
    unit.state["TXENABLE"] = "off"
    return OK


@command("setSettings:interleaveMC", CR)
def _interleave(unit: Unit, req: Request) -> bytes:
    arg = req.arg.rstrip(CR)
    if arg in ("on", "off"):
        unit.state["INTERLEAVE"] = arg
    return OK


@command("aes67", CR)
def _aes67(unit: Unit, req: Request) -> bytes:
    kv = {}
    for line in req.text.split(CR):
        k, sep, v = line.partition(":")
        if sep:
            kv[k] = v
    aes_key = "AESTX" if unit.kind == "TX" else "AESRX"
    audio = kv.get("aes67Audio")
    if audio == "on":
        unit.state["AES67"] = "1"
        unit.state[aes_key] = f"{kv.get('aes67MCIPAddr', '')}:{kv.get('aes67Port', '')}"
        if "aes67Channels" in kv:
            unit.state["AESCHANNELS"] = kv["aes67Channels"]
    elif audio == "off":
        unit.state["AES67"] = "0"
    return OK


@command("setSettings:updateUnit", "")
def _update_unit(unit: Unit, req: Request) -> None:
    if unit.upgrade_task is not None and not unit.upgrade_task.done():
        return None  # one upgrade at a time; the command is logged all the same
    # fw_refuse_updates: the first N update commands since the unit started
    # are taken and ignored.
    refuse = int(unit.sw("fw_refuse_updates") or 0)
    if unit.updates_refused < refuse:
        unit.updates_refused += 1
        unit.sim.log.write({"t": time.time(), "unit": unit.ip, "event": "firmware_refused",
                            "count": unit.updates_refused})
        return None
    unit.upgrade_task = asyncio.get_running_loop().create_task(
        run_upgrade(unit.sim, unit, req.arg.strip()))
    return None


@command("setSettings:confirmUpdate", CR)
def _confirm_update(unit: Unit, req: Request) -> Optional[bytes]:
    # fw_confirm_drops: the first N confirmations go unanswered and untaken.
    drops = int(unit.sw("fw_confirm_drops") or 0)
    if unit.confirms_dropped < drops:
        unit.confirms_dropped += 1
        return None
    unit.state["UPDATE"] = "0"
    if unit.upgrade_phase == "confirm":
        unit.upgrade_phase = None
    return OK


def unknown_command(unit: Unit, req: Request) -> bytes:
    return ("ECHO:" + req.text.rstrip(CR + "\n")[:200] + CR).encode("utf-8")


def dispatch(unit: Unit, req: Request) -> tuple[Optional[bytes], Optional[Command]]:
    cmd = COMMANDS.get(req.name)
    if cmd is None:
        return unknown_command(unit, req), None
    return cmd.handler(unit, req), cmd


# --------------------------------------------------------------------------
# Per-unit services (command port; web servers slot in the same way)
# --------------------------------------------------------------------------

# A service factory starts listeners for one unit and returns what it opened
# (objects with close(), e.g. asyncio servers).  Later services, such as the
# unit web pages on 80/443, add a factory here.
ServiceFactory = Callable[["Simulator", Unit], Awaitable[list]]
SERVICES: list[ServiceFactory] = []


def service(fn: ServiceFactory) -> ServiceFactory:
    SERVICES.append(fn)
    return fn


async def _command_connection(sim: "Simulator", unit: Unit, port: int,
                              reader: asyncio.StreamReader,
                              writer: asyncio.StreamWriter) -> None:
    peer = writer.get_extra_info("peername") or ("?", 0)
    log = sim.log
    first = True
    keep_open = False
    unit.api_conns.add(writer)
    try:
        while True:
            if unit.sw("api_reset"):
                try:
                    data = await asyncio.wait_for(reader.read(65536), 1.0)
                except asyncio.TimeoutError:
                    data = b""
                log.received(unit.ip, "tcp", port, peer, data, action="reset")
                sock = writer.get_extra_info("socket")
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                writer.transport.abort()
                return

            data = await reader.read(65536)
            if not data:
                if first:  # connected and closed without sending anything
                    log.received(unit.ip, "tcp", port, peer, b"", cmd=None, replied=False)
                return
            first = False
            req = parse_request(data)
            if unit.sw("api_no_answer"):
                log.received(unit.ip, "tcp", port, peer, data, cmd=req.name, action="no_answer")
                while await reader.read(65536):
                    pass
                return
            reply, cmd = dispatch(unit, req)
            log.received(unit.ip, "tcp", port, peer, data,
                         cmd=cmd.name if cmd else None,
                         term_ok=terminator_ok(cmd, req) if cmd else None,
                         replied=reply is not None)
            delay = unit.sw("api_slow")
            if delay:
                await asyncio.sleep(float(delay))
            if reply is not None:
                writer.write(reply)
                await writer.drain()
            # Once held open for an upgrade, a connection stays so.
            keep_open = keep_open or bool(unit.sw("api_keep_open")) or unit.holds_connections
            if not keep_open:
                return
    except (ConnectionError, OSError):
        pass
    finally:
        unit.api_conns.discard(writer)
        if not writer.transport.is_closing():
            writer.close()
        try:
            await writer.wait_closed()
        except (ConnectionError, OSError):
            pass


async def open_command_ports(sim: "Simulator", unit: Unit) -> None:
    for port in unit.api_ports:
        host = sim.tcp_bind_address(unit)

        def handler(r, w, port=port):
            return _command_connection(sim, unit, port, r, w)

        unit.api_servers.append(await asyncio.start_server(handler, host, port,
                                                           reuse_address=True, backlog=64))


class CommandPorts:
    """The unit's command-port listeners, which a reboot replaces."""

    def __init__(self, unit: Unit):
        self.unit = unit

    def close(self) -> None:
        for s in self.unit.api_servers:
            s.close()
        self.unit.api_servers = []


@service
async def command_port(sim: "Simulator", unit: Unit) -> list:
    if unit.sw("api_refuse"):
        return []
    await open_command_ports(sim, unit)
    return [CommandPorts(unit)]


# The units' web pages and R2600 web API (web_pages.py).
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_pages import web_service  # noqa: E402
from unit_upgrade import run_upgrade  # noqa: E402

service(web_service)


# --------------------------------------------------------------------------
# Discovery: probe replies and announcements (namespace-wide)
# --------------------------------------------------------------------------

def local_ipv4_addresses() -> dict[str, int]:
    """Every IPv4 address of this network namespace -> interface index."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        size = IFREQ_SIZE * 8192
        buf = array.array("B", bytes(size))
        req = struct.pack("iL", size, buf.buffer_info()[0])
        used = struct.unpack("iL", fcntl.ioctl(s.fileno(), SIOCGIFCONF, req))[0]
    finally:
        s.close()
    raw = buf.tobytes()[:used]
    out = {}
    for off in range(0, used, IFREQ_SIZE):
        label = raw[off:off + 16].split(b"\0", 1)[0].decode()
        addr = socket.inet_ntoa(raw[off + 20:off + 24])
        try:
            out[addr] = socket.if_nametoindex(label.split(":", 1)[0])
        except OSError:
            pass
    return out


class ProbeResponder:
    """One wildcard UDP socket per probe port for the whole namespace.

    A single socket sees every datagram exactly once; IP_PKTINFO tells the
    destination address and the receiving interface, from which we pick the
    units that answer: the addressed unit for unicast, every unit on the
    receiving interface for a broadcast.  Replies leave the same socket with
    the unit's address as source (IP_PKTINFO on sendmsg)."""

    def __init__(self, sim: "Simulator", port: int):
        self.sim = sim
        self.port = port
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        s.bind(("0.0.0.0", port))
        s.setblocking(False)
        self.sock = s
        asyncio.get_running_loop().add_reader(s.fileno(), self._readable)

    def close(self) -> None:
        asyncio.get_running_loop().remove_reader(self.sock.fileno())
        self.sock.close()

    def _targets(self, dst: str, ifindex: int) -> tuple[list[Unit], bool]:
        unit = self.sim.by_ip.get(dst)
        if unit is not None:
            return [unit], False
        if not dst:
            return [], False
        d = ipaddress.IPv4Address(dst)
        units = [u for u in self.sim.units if u.ifindex == ifindex
                 and (dst == "255.255.255.255" or d == u.network.broadcast_address)]
        return units, True

    def _readable(self) -> None:
        for _ in range(256):
            try:
                data, anc, _flags, src = self.sock.recvmsg(65536, socket.CMSG_SPACE(12))
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            ifindex, dst = 0, ""
            for level, typ, cdata in anc:
                if level == socket.IPPROTO_IP and typ == IP_PKTINFO and len(cdata) >= 12:
                    ifindex = struct.unpack("i", cdata[:4])[0]
                    dst = socket.inet_ntoa(cdata[8:12])
            units, bcast = self._targets(dst, ifindex)
            if not units:
                self.sim.log.received(None, "udp", self.port, src, data, dst=dst, replied=False)
            for u in units:
                answer = u.answers_probe
                self.sim.log.received(u.ip, "udp", self.port, src, data, dst=dst,
                                      replied=answer)
                if answer:
                    self._send(u, u.probe_reply(), src)

    def _send(self, unit: Unit, payload: bytes, dst) -> None:
        pktinfo = struct.pack("i4s4s", 0, socket.inet_aton(unit.ip), bytes(4))
        try:
            self.sock.sendmsg([payload], [(socket.IPPROTO_IP, IP_PKTINFO, pktinfo)], 0, dst)
        except OSError as e:
            print(f"probe reply from {unit.ip} to {dst}: {e}", file=sys.stderr)


class LoopbackProbeResponder(asyncio.DatagramProtocol):
    """--loopback: one unit's probe port on its own 127.x.y.z address,
    unicast only."""

    def __init__(self, sim: "Simulator", unit: Unit, port: int):
        self.sim, self.unit, self.port = sim, unit, port

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        answer = self.unit.answers_probe
        self.sim.log.received(self.unit.ip, "udp", self.port, addr, data,
                              dst=self.unit.ip, replied=answer)
        if answer:
            self.transport.sendto(self.unit.probe_reply(), addr)


class Announcer:
    """Sends every unit's announcement once per interval, spread evenly over
    the interval, each from a socket bound to the unit's own address."""

    def __init__(self, units: list[Unit], interval: float):
        self.interval = interval
        self.socks: list[tuple[Unit, socket.socket]] = []
        for u in units:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((u.ip, 0))
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(u.ip))
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
            s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
            s.setblocking(False)
            self.socks.append((u, s))

    def close(self) -> None:
        for _, s in self.socks:
            s.close()

    async def run(self) -> None:
        if not self.socks:
            return
        loop = asyncio.get_running_loop()
        n = len(self.socks)
        start = loop.time()
        cycle = 0
        while True:
            for i, (u, s) in enumerate(self.socks):
                delay = start + (cycle + i / n) * self.interval - loop.time()
                if delay > 0:
                    await asyncio.sleep(delay)
                if not u.announces:
                    continue
                try:
                    s.sendto(u.announcement(), (ANNOUNCE_GROUP, ANNOUNCE_PORT))
                except OSError as e:
                    print(f"announcement from {u.ip}: {e}", file=sys.stderr)
            cycle += 1


# --------------------------------------------------------------------------
# Simulator
# --------------------------------------------------------------------------

def in_lab_namespace(prefix: str = "vlm-") -> bool:
    """True when this process runs in a network namespace named by the lab
    (/run/netns/<prefix>*), i.e. never on the host's own network."""
    try:
        me = os.stat("/proc/self/ns/net")
        names = os.listdir("/run/netns")
    except OSError:
        return False
    for name in names:
        if not name.startswith(prefix):
            continue
        try:
            st = os.stat(os.path.join("/run/netns", name))
        except OSError:
            continue
        if (st.st_dev, st.st_ino) == (me.st_dev, me.st_ino):
            return True
    return False


class Simulator:
    def __init__(self, units: list[Unit], log: EventLog, loopback: bool,
                 announce_interval: float, tag: str):
        self.units = units
        self.by_ip = {u.ip: u for u in units}
        self.log = log
        self.loopback = loopback
        self.announce_interval = 0.0 if loopback else announce_interval
        self.tag = tag
        for u in units:
            u.sim = self
        self.closables: list = []
        self.tasks: list[asyncio.Task] = []

    def tcp_bind_address(self, unit: Unit) -> str:
        if self.loopback:
            return unit.ip if unit.ip.startswith("127.") else "127.0.0.1"
        return unit.ip

    def check(self) -> None:
        if len(self.by_ip) != len(self.units):
            raise SystemExit("duplicate unit addresses in the config")
        if self.loopback:
            seen = set()
            for u in self.units:
                for p in u.api_ports:
                    key = (self.tcp_bind_address(u), p)
                    if key in seen and not u.sw("api_refuse"):
                        raise SystemExit(f"--loopback: {u.ip} shares command port {key}; "
                                         "give each unit its own api_port or a 127.x address")
                    seen.add(key)
            return
        if not in_lab_namespace():
            raise SystemExit("refusing to run outside a lab network namespace "
                             "(/run/netns/vlm-*; use scripts/lab, or --loopback)")
        local = local_ipv4_addresses()
        missing = [u.ip for u in self.units if u.ip not in local]
        if missing:
            raise SystemExit("unit addresses not configured in this namespace: "
                             + ", ".join(missing[:10]))
        for u in self.units:
            u.ifindex = local[u.ip]

    async def start(self) -> None:
        self.check()
        for u in self.units:
            for factory in SERVICES:
                self.closables += await factory(self, u)
        if self.loopback:
            loop = asyncio.get_running_loop()
            for u in self.units:
                if not u.ip.startswith("127."):
                    continue
                for port in PROBE_PORTS:
                    tr, _ = await loop.create_datagram_endpoint(
                        lambda u=u, port=port: LoopbackProbeResponder(self, u, port),
                        local_addr=(u.ip, port))
                    self.closables.append(tr)
        else:
            for port in PROBE_PORTS:
                self.closables.append(ProbeResponder(self, port))
            if self.announce_interval > 0:
                ann = Announcer(self.units, self.announce_interval)
                self.closables.append(ann)
                self.tasks.append(asyncio.create_task(ann.run()))
        self.log.write({"t": time.time(), "event": "ready", "tag": self.tag,
                        "units": len(self.units), "pid": os.getpid()})
        print(f"ruze-sim[{self.tag}]: {len(self.units)} units ready", flush=True)

    async def take_unit_down(self, unit: Unit) -> int:
        """A reboot begins: listeners closed (connects are refused), every
        command connection reset, no probe replies or announcements.
        Returns how many connections were dropped."""
        unit.down = True
        for s in unit.api_servers:
            s.close()
        unit.api_servers = []
        dropped = 0
        for w in list(unit.api_conns):
            sock = w.get_extra_info("socket")
            try:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            w.transport.abort()
            dropped += 1
        unit.api_conns.clear()
        return dropped

    async def bring_unit_up(self, unit: Unit) -> None:
        if not unit.sw("api_refuse"):
            await open_command_ports(self, unit)
        # fw_refuse_updates counts from each start, so a unit upgraded once
        # refuses the first command of its next upgrade again.
        unit.updates_refused = 0
        unit.down = False

    async def stop(self) -> None:
        for u in self.units:
            if u.upgrade_task is not None:
                u.upgrade_task.cancel()
        for t in self.tasks:
            t.cancel()
        for c in self.closables:
            try:
                c.close()
            except Exception:
                pass


def load_units(path: str, subnet: Optional[str], switches: Optional[dict] = None) -> list[Unit]:
    """`switches` apply to every unit under its own and the file's defaults."""
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    defaults = _merge({"switches": switches or {}}, doc.get("defaults", {}))
    units = [Unit(_merge(defaults, u)) for u in doc["units"]]
    if subnet:
        net = ipaddress.IPv4Network(subnet, strict=False)
        units = [u for u in units if ipaddress.IPv4Address(u.ip) in net]
    return units


def raise_fd_limit() -> None:
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


async def amain(args) -> None:
    lab_switches = {name: value for name, value in (
        ("fw_rate", args.fw_rate), ("fw_extract", args.fw_extract),
        ("fw_reboot", args.fw_reboot)) if value is not None}
    units = load_units(args.config, args.subnet, lab_switches)
    sim = Simulator(units, EventLog(args.events), args.loopback,
                    args.announce_interval, args.tag)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await sim.start()
    await stop.wait()
    await sim.stop()


def main(argv=None) -> None:
    p = argparse.ArgumentParser(description="RUZE N-series unit simulator")
    p.add_argument("--config", required=True, help="units.json")
    p.add_argument("--events", help="JSON-lines event log to append to")
    p.add_argument("--announce-interval", type=float, default=1.0,
                   help="seconds between announcements of each unit; 0 = off")
    p.add_argument("--subnet", help="host only the units inside this IPv4 network")
    p.add_argument("--tag", default="sim", help="name written in the ready event")
    p.add_argument("--pidfile", help="write the process id here")
    p.add_argument("--loopback", action="store_true",
                   help="command ports on 127.0.0.1 (or the unit's own 127.x address), "
                        "probe replies only for 127.x units, no broadcast or multicast")
    p.add_argument("--fw-rate", type=float,
                   help="firmware download rate of every unit, bytes per second")
    p.add_argument("--fw-extract", type=float,
                   help="seconds every unit extracts a fetched image before it reboots")
    p.add_argument("--fw-reboot", type=float, help="seconds every unit is away rebooting")
    args = p.parse_args(argv)
    raise_fd_limit()
    if args.pidfile:
        with open(args.pidfile, "w") as f:
            f.write(f"{os.getpid()}\n")
    try:
        asyncio.run(amain(args))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
