"""The units' side of a firmware upgrade.

On "setSettings:updateUnit:ADDR" a unit fetches http://ADDR:50005/ from its
own address, at most at its download rate, and logs what it got (byte count,
SHA-256, the response head as received) as a "firmware_fetch" event.  With
the whole image it stays up for its extraction time, still answering and
keeping command connections open (the reboot monitor's among them), then
drops every command connection (RST), refuses connections and stops
answering probes for its reboot time, and comes back reporting the image's
version as SWVER and UPDATE "2" (or the fw_update value).  UPDATE goes back
to "0" when "setSettings:confirmUpdate" arrives.

Image version marker: the first line of the image's first 64 KiB that
begins with "SWVER=" gives the new SWVER (the rest of that line, up to LF,
CR or NUL).  An image without the marker leaves SWVER as it was.

Switches (per unit, or for the whole lab in "defaults" or by the simulator's
--fw-* options):
  fw_rate          download rate in bytes per second (0 or absent: as fast as
                   the peer sends)
  fw_extract       seconds between the end of the download and the reboot (2)
  fw_reboot        seconds the unit is away (3)
  fw_never_fetch   takes the command and never fetches
  fw_refuse_updates the first N update commands since the unit started are
                   ignored ("firmware_refused")
  fw_stop_at       fraction of the image after which the unit drops the
                   download (true = 0.5) and stays as it was
  fw_never_return  reboots and never comes back
  fw_swver         comes back reporting this SWVER instead of the image's
  fw_update        the UPDATE value reported after the reboot ("2")
  fw_confirm_drops the first N "setSettings:confirmUpdate" go unanswered
  fw_path          the path requested ("/")
  fw_fetch_timeout seconds without a byte before the download is given up (30)
"""

from __future__ import annotations

import asyncio
import hashlib
import re
import socket
import struct
import time
from typing import Optional

IMAGE_PORT = 50005
MARKER_WINDOW = 64 * 1024
MARKER_RE = re.compile(rb"(?:^|[\r\n\0])SWVER=([^\r\n\0]*)")
READ_LIMIT = 256 * 1024
# Receive buffer and stream buffer of a unit held to a rate or stopping
# half-way: what its kernel acknowledges ahead of what it read stays small.
RATE_RCVBUF = 65536
RATE_READ_LIMIT = 16 * 1024

DEFAULTS = {"fw_extract": 2.0, "fw_reboot": 3.0, "fw_update": "2", "fw_path": "/",
            "fw_fetch_timeout": 30.0}


def setting(unit, name):
    value = unit.sw(name)
    return DEFAULTS.get(name) if value is None else value


def image_version(head: bytes) -> Optional[str]:
    m = MARKER_RE.search(head[:MARKER_WINDOW])
    return m.group(1).decode("utf-8", errors="replace") if m else None


def parse_head(raw: bytes) -> tuple[str, list[list[str]]]:
    lines = raw.decode("iso-8859-1").split("\r\n")
    headers = []
    for line in lines[1:]:
        if not line:
            continue
        name, _, value = line.partition(":")
        headers.append([name, value.strip()])
    return lines[0], headers


class Fetch:
    """One download: what the unit received and how it ended."""

    def __init__(self, unit, address: str):
        self.unit = unit
        self.url = f"http://{address}:{IMAGE_PORT}{setting(unit, 'fw_path')}"
        self.address = address
        self.status_line: Optional[str] = None
        self.headers: list[list[str]] = []
        self.bytes = 0
        self.sha = hashlib.sha256()
        self.head = bytearray()
        self.complete = False
        self.action: Optional[str] = None
        self.error: Optional[str] = None
        self.src: Optional[str] = None
        self.started = time.monotonic()

    def event(self) -> dict:
        ev = {"t": time.time(), "unit": self.unit.ip, "event": "firmware_fetch",
              "url": self.url, "src": self.src, "status_line": self.status_line,
              "headers": self.headers, "bytes": self.bytes,
              "sha256": self.sha.hexdigest(), "complete": self.complete,
              "swver": image_version(bytes(self.head)),
              "seconds": round(time.monotonic() - self.started, 3)}
        if self.action:
            ev["action"] = self.action
        if self.error:
            ev["error"] = self.error
        return ev

    async def _connect(self, bind: Optional[str]):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        limited = bool(self.unit.sw("fw_stop_at") or self.unit.sw("fw_rate"))
        try:
            if limited:
                # A unit that stops half-way must not have the rest of the image
                # already sitting in its receive buffer (autotuned to megabytes),
                # or the server would rightly count the image as sent. Nor may a
                # unit held to a rate: on a slow link the bytes wait at the
                # sender, not acknowledged, so what was acknowledged is what the
                # unit can have read.
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RATE_RCVBUF)
            if bind:
                sock.bind((bind, 0))
            sock.setblocking(False)
            await asyncio.get_running_loop().sock_connect(sock, (self.address, IMAGE_PORT))
        except BaseException:
            sock.close()
            raise
        # The stream's own buffer fills up to twice its limit before it stops
        # reading the socket: kept small too when the unit is held back.
        return await asyncio.open_connection(sock=sock, limit=RATE_READ_LIMIT if limited else READ_LIMIT)

    async def run(self, bind: Optional[str]) -> None:
        timeout = float(setting(self.unit, "fw_fetch_timeout"))
        try:
            reader, writer = await asyncio.wait_for(self._connect(bind), timeout)
        except (OSError, asyncio.TimeoutError) as e:
            self.action, self.error = "connect_failed", str(e) or type(e).__name__
            return
        sockname = writer.get_extra_info("sockname")
        self.src = f"{sockname[0]}:{sockname[1]}" if sockname else None
        try:
            writer.write((f"GET {setting(self.unit, 'fw_path')} HTTP/1.1\r\n"
                          f"Host: {self.address}:{IMAGE_PORT}\r\n"
                          "User-Agent: ruze-sim\r\nAccept: */*\r\n"
                          "Connection: Keep-Alive\r\n\r\n").encode())
            await writer.drain()
            raw = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout)
            self.status_line, self.headers = parse_head(raw[:-4])
            if self.status_line.split(" ")[1:2] != ["200"]:
                self.action = "refused"
                return
            await self._body(reader, writer, timeout)
        except asyncio.TimeoutError:
            self.action, self.error = "timeout", "no data"
        except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError) as e:
            self.action, self.error = "error", str(e) or type(e).__name__
        finally:
            if self.action == "stopped":
                _reset(writer)
            writer.close()
            try:
                await writer.wait_closed()
            except OSError:
                pass

    async def _body(self, reader, writer, timeout: float) -> None:
        length = None
        for name, value in self.headers:
            if name.lower() == "content-length" and value.isdigit():
                length = int(value)
        stop_at = self.unit.sw("fw_stop_at")
        if stop_at is True:
            stop_at = 0.5
        limit = int(length * float(stop_at)) if stop_at and length is not None else None
        rate = float(self.unit.sw("fw_rate") or 0)
        # Reads of a tenth of a second's worth keep a limited rate smooth.
        chunk = max(4096, int(rate / 10)) if rate else READ_LIMIT
        loop = asyncio.get_running_loop()
        start = loop.time()
        while length is None or self.bytes < length:
            want = chunk if length is None else min(chunk, length - self.bytes)
            if limit is not None:
                want = min(want, max(1, limit - self.bytes))
            data = await asyncio.wait_for(reader.read(want), timeout)
            if not data:
                break
            if len(self.head) < MARKER_WINDOW:
                self.head += data[:MARKER_WINDOW - len(self.head)]
            self.sha.update(data)
            self.bytes += len(data)
            if limit is not None and self.bytes >= limit:
                self.action = "stopped"
                return
            if rate:
                ahead = start + self.bytes / rate - loop.time()
                if ahead > 0:
                    await asyncio.sleep(ahead)
        self.complete = length is None or self.bytes == length


def _reset(writer) -> None:
    sock = writer.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
    writer.transport.abort()


async def run_upgrade(sim, unit, address: str) -> None:
    """The whole upgrade of one unit after its update command."""
    log = sim.log
    if unit.sw("fw_never_fetch"):
        log.write({"t": time.time(), "unit": unit.ip, "event": "firmware_fetch",
                   "url": f"http://{address}:{IMAGE_PORT}{setting(unit, 'fw_path')}",
                   "action": "never_fetch", "complete": False, "bytes": 0})
        return
    unit.upgrade_phase = "fetching"
    fetch = Fetch(unit, address)
    try:
        bind = unit.ip if (not sim.loopback or unit.ip.startswith("127.")) else None
        await fetch.run(bind)
    finally:
        log.write(fetch.event())
    if not fetch.complete:
        unit.upgrade_phase = None
        return

    unit.upgrade_phase = "extracting"
    await asyncio.sleep(float(setting(unit, "fw_extract")))

    unit.upgrade_phase = "rebooting"
    dropped = await sim.take_unit_down(unit)
    log.write({"t": time.time(), "unit": unit.ip, "event": "firmware_reboot",
               "dropped": dropped})
    if unit.sw("fw_never_return"):
        return
    await asyncio.sleep(float(setting(unit, "fw_reboot")))

    swver = unit.sw("fw_swver") or image_version(bytes(fetch.head))
    if swver is not None:
        unit.state["SWVER"] = str(swver)
    update = str(setting(unit, "fw_update"))
    unit.state["UPDATE"] = update
    unit.upgrade_phase = "confirm" if update == "2" else None
    await sim.bring_unit_up(unit)
    log.write({"t": time.time(), "unit": unit.ip, "event": "firmware_back",
               "swver": unit.state.get("SWVER"), "update": update})
