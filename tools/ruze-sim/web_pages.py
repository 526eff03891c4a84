"""The units' web side: the PHP pages of most units and the JSON web API of
R2600 units, on HTTP port 80 (and HTTPS 443 for units whose status says
HTTPS 1, whose port 80 then only redirects there).

Written from the units' side: it knows nothing of the program's requests
beyond what a unit's web server would see.  Every request it receives goes to
the event log (method, path, query, form fields in order, headers).

Pages of units other than R2600:
  /login.php     GET: the login page (sets the PHPSESSID cookie);
                 ?logout=true ends the session.
                 POST username/password/Login: 200 whatever the credentials
                 (the session is logged in only when they match).
                 POST ChangePassword/oldpw/newpw/confirmpw: body "1" when the
                 change was made, "0" otherwise.
  /netlinx.php   GET: the NetLinx page (master mode, device number);
                 POST getnetlinx=true: state LF address LF system LF enable LF;
                 POST changenetlinx=Save: stores the settings; with enable the
                 state reaches "connected" after netlinx_connect_delay seconds.
R2600 units (serial N26...):
  /pem/public.pem              the unit's RSA public key (PEM)
  /login                       Authorization: Bearer token -> 200 or 401
  /authjs/cgi-bin/query.cgi    cmd=chg_admin_pwd 1 <Base64 RSA password>;
                               cmd=cat /usr/local/bin/lm_params_json
  /ncmd.html                   the start page

Switches: web_refuse (no web port), web_500 (true or a list of paths answered
500), web_slow (seconds, or {path: seconds}, before answering), web_stall
(reads the request and never answers), netlinx_connect_delay (seconds, 3),
netlinx_markup ("one_blank": the device-number attribute with one blank).
Unit fields: web_user ("admin"), web_password ("password"), netlinx_device.
"""

from __future__ import annotations

import asyncio
import base64
import datetime
import html
import json
import os
import re
import secrets
import ssl
import tempfile
import time
from typing import Optional
from urllib.parse import parse_qsl, urlsplit

from localplay_pages import (localplay_page, parse_multipart, parts_for_log, r2600_playlist,
                             r2600_status_failed, r2600_status_text, r2600_upload)

try:
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
    from cryptography.x509.oid import NameOID
except ImportError:  # the web side needs python3-cryptography
    x509 = None

HTTP_PORT = 80
HTTPS_PORT = 443
NONCE_RE = re.compile(r"^[A-Za-z0-9]{10}([0-9]+)$")
NONCE_MAX_AGE_MS = 60_000

REASONS = {200: "OK", 301: "Moved Permanently", 400: "Bad Request", 401: "Unauthorized", 404: "Not Found",
           500: "Internal Server Error"}


class Keys:
    """One RSA key (R2600 logins) and one self-signed certificate per process,
    made on first use."""
    _rsa = None
    _tls: Optional[ssl.SSLContext] = None

    @classmethod
    def rsa(cls):
        if cls._rsa is None:
            cls._rsa = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        return cls._rsa

    @classmethod
    def public_pem(cls) -> bytes:
        return cls.rsa().public_key().public_bytes(
            serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)

    @classmethod
    def decrypt(cls, data: bytes) -> bytes:
        return cls.rsa().decrypt(data, padding.PKCS1v15())

    @classmethod
    def tls(cls) -> ssl.SSLContext:
        if cls._tls is None:
            key = ec.generate_private_key(ec.SECP256R1())
            name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "ruze-unit")])
            now = datetime.datetime.now(datetime.timezone.utc)
            cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
                    .public_key(key.public_key()).serial_number(x509.random_serial_number())
                    .not_valid_before(now - datetime.timedelta(days=1))
                    .not_valid_after(now + datetime.timedelta(days=3650))
                    .sign(key, hashes.SHA256()))
            with tempfile.NamedTemporaryFile("wb", suffix=".pem", delete=False) as f:
                f.write(key.private_bytes(serialization.Encoding.PEM,
                                          serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption()))
                f.write(cert.public_bytes(serialization.Encoding.PEM))
                path = f.name
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(path)
            os.unlink(path)
            cls._tls = ctx
        return cls._tls


class WebState:
    """What one unit's web server remembers."""

    def __init__(self, unit):
        cfg = unit.cfg
        self.user = cfg.get("web_user", "admin")
        self.password = cfg.get("web_password", "password")
        self.sessions: dict[str, bool] = {}  # cookie -> logged in
        self.netlinx = {
            "mastermode": "url", "ipurl": "", "port": "1319",
            "devicenumber": str(cfg.get("netlinx_device", unit.ip.rsplit(".", 1)[1])), "username": "",
            "password": "", "enable": "0", "system": "1",
        }
        self.saved_at: Optional[float] = None

    def netlinx_state(self, unit) -> str:
        if self.netlinx["enable"] != "1":
            return "disabled"
        if self.saved_at is None:
            return "disconnected"
        delay = float(unit.sw("netlinx_connect_delay", 3))
        return "connected" if time.time() - self.saved_at >= delay else "connecting"


def is_r2600(unit) -> bool:
    return unit.serial.upper().startswith("N26")


def _state(unit) -> WebState:
    st = getattr(unit, "web", None)
    if st is None:
        st = unit.web = WebState(unit)
    return st


class Request:
    def __init__(self, method, target, headers, body):
        self.method = method
        self.target = target
        parts = urlsplit(target)
        self.path = parts.path
        self.query_raw = parts.query
        self.query = parse_qsl(parts.query, keep_blank_values=True)
        self.headers = headers  # list of (name, value) in order
        self.body = body
        ctype = self.header("content-type") or ""
        self.form = []
        if method == "POST" and ctype.startswith("application/x-www-form-urlencoded"):
            self.form = parse_qsl(body.decode("utf-8", errors="replace"), keep_blank_values=True)
        self.parts = parse_multipart(ctype, body) if method == "POST" else None

    def header(self, name: str) -> Optional[str]:
        for k, v in self.headers:
            if k.lower() == name:
                return v
        return None

    def cookie(self, name: str) -> Optional[str]:
        for part in (self.header("cookie") or "").split(";"):
            k, sep, v = part.strip().partition("=")
            if sep and k == name:
                return v
        return None


class Response:
    def __init__(self, status=200, body: bytes | str = b"", ctype="text/html; charset=UTF-8",
                 headers=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.ctype = ctype
        self.headers = list(headers or [])

    def encode(self, keep_alive: bool) -> bytes:
        lines = [f"HTTP/1.1 {self.status} {REASONS.get(self.status, 'Status')}",
                 f"Content-Type: {self.ctype}", f"Content-Length: {len(self.body)}"]
        lines += [f"{k}: {v}" for k, v in self.headers]
        lines.append("Connection: keep-alive" if keep_alive else "Connection: close")
        return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8") + self.body


# -- pages of the units other than R2600 --------------------------------------

LOGIN_PAGE = """<!DOCTYPE html><html><head><title>RUZE Login</title></head><body>
<form method="post" action="login.php">
<input type="text" name="username" id="username">
<input type="password" name="password" id="password">
<input type="submit" name="Login" id="Login" value="Login">
</form></body></html>"""


def netlinx_page(unit, st: WebState) -> str:
    modes = [("auto", "Auto"), ("listen", "Listen"), ("url", "URL")]
    options = "".join(
        f"<option value='{v}' selected='selected' >{label}</option>" if v == st.netlinx["mastermode"]
        else f"<option value='{v}' >{label}</option>" for v, label in modes)
    blanks = " " if unit.sw("netlinx_markup") == "one_blank" else "  "
    n = st.netlinx
    checked = " checked" if n["enable"] == "1" else ""
    return f"""<!DOCTYPE html><html><head><title>NetLinx</title></head><body>
<form method="post" action="netlinx.php">
<input type="checkbox" name="enable" id="enable"{checked}>
<select name="mastermode" id="mastermode">{options}</select>
<input type="text" name="ipurl" id="ipurl" value="{html.escape(n['ipurl'])}">
<input type="text" name="port" id="port" value="{html.escape(n['port'])}">
<input type="text" name="devicenumber" id="devicenumber"{blanks}value="{html.escape(n['devicenumber'])}">
<input type="text" name="username" id="username" value="{html.escape(n['username'])}">
<input type="password" name="password" id="password" value="">
<input type="submit" name="changenetlinx" value="Save">
</form></body></html>"""


def php_pages(unit, req: Request, session: str, log_extra: dict) -> Response:
    st = _state(unit)
    logged_in = st.sessions.get(session, False)
    form = dict(req.form)
    if req.path == "/login.php":
        if req.method == "GET":
            if dict(req.query).get("logout") == "true":
                st.sessions[session] = False
            return Response(200, LOGIN_PAGE)
        if "ChangePassword" in form:
            ok = (logged_in and form.get("oldpw") == st.password and form.get("newpw")
                  and form.get("newpw") == form.get("confirmpw"))
            if ok:
                st.password = form["newpw"]
            return Response(200, "1" if ok else "0", "text/plain")
        if "Login" in form:
            st.sessions[session] = (form.get("username") == st.user
                                    and form.get("password") == st.password)
        return Response(200, LOGIN_PAGE)
    if req.path == "/netlinx.php":
        if not logged_in:
            return Response(200, LOGIN_PAGE)
        if req.method == "POST" and form.get("getnetlinx") == "true":
            n = st.netlinx
            text = f"{st.netlinx_state(unit)}\n{n['ipurl']}\n{n['system']}\n{n['enable']}\n"
            return Response(200, text, "text/plain")
        if req.method == "POST" and "changenetlinx" in form:
            for key in ("mastermode", "ipurl", "port", "devicenumber", "username", "password"):
                if key in form:
                    st.netlinx[key] = form[key]
            st.netlinx["enable"] = "1" if "enable" in form else "0"
            st.saved_at = time.time()
        return Response(200, netlinx_page(unit, st))
    if req.path == "/localplay.php":
        return localplay_page(unit, req, logged_in, log_extra, Response, LOGIN_PAGE)
    return Response(404, "<html><body>Not Found</body></html>")


# -- R2600 web API ------------------------------------------------------------

def _check_token(st: WebState, auth: Optional[str]) -> dict:
    """Decrypts a Bearer token; returns what the unit found in it."""
    out = {"ok": False}
    if not auth or not auth.startswith("Bearer "):
        out["error"] = "no Bearer token"
        return out
    try:
        outer = base64.b64decode(auth[7:], validate=True).decode("utf-8")
        user, _, inner = outer.partition(":")
        plain = Keys.decrypt(base64.b64decode(inner, validate=True)).decode("utf-8")
        password, _, nonce = plain.rpartition(":")
    except Exception as e:  # noqa: BLE001 - anything malformed is a refused login
        out["error"] = f"bad token: {e}"
        return out
    out.update(user=user, password=password, nonce=nonce)
    m = NONCE_RE.match(nonce)
    if not m:
        out["error"] = "bad nonce"
        return out
    age = int(time.time() * 1000) - int(m.group(1))
    out["nonce_age_ms"] = age
    if not -5_000 <= age <= NONCE_MAX_AGE_MS:
        out["error"] = "stale nonce"
        return out
    out["ok"] = user == st.user and password == st.password
    return out


def r2600_api(unit, req: Request, session: str, log_extra: dict) -> Response:
    st = _state(unit)
    if req.path == "/pem/public.pem":
        return Response(200, Keys.public_pem(), "application/x-pem-file")
    if req.path == "/login":
        found = _check_token(st, req.header("authorization"))
        log_extra["token"] = found
        if found["ok"]:
            st.sessions[session] = True
            return Response(200, '{"result":"ok"}', "application/json")
        return Response(401, '{"result":"denied"}', "application/json")
    if req.path == "/cgi-bin/upload_playlist.cgi" and req.method == "POST":
        if not st.sessions.get(session):
            return Response(401, '{"result":"denied"}', "application/json")
        return r2600_upload(unit, req, log_extra, Response)
    if req.path == "/ncmd.html":
        return Response(200, "<html><body>RUZE R2600</body></html>")
    if req.path == "/authjs/cgi-bin/query.cgi":
        if not st.sessions.get(session):
            return Response(401, '{"result":"denied"}', "application/json")
        q = dict(req.query)
        cmd = q.get("cmd", "")
        if cmd.startswith("chg_admin_pwd 1 "):
            try:
                new = Keys.decrypt(base64.b64decode(cmd[len("chg_admin_pwd 1 "):], validate=True))
                st.password = new.decode("utf-8")
                log_extra["new_password"] = st.password
            except Exception as e:  # noqa: BLE001
                log_extra["error"] = f"bad password: {e}"
                return Response(500, "error", "text/plain")
            return Response(200, "", "text/plain")
        if cmd == "cat /usr/local/bin/lm_params_json 2>/dev/null":
            if r2600_status_failed(unit):
                return Response(500, "error", "text/plain")
            return Response(200, r2600_status_text(unit, q), "application/javascript")
        if cmd.startswith("WEBProc_SetupPlaylist "):
            return r2600_playlist(unit, cmd, log_extra, Response)
        return Response(200, "", "text/plain")
    return Response(404, "<html><body>Not Found</body></html>")


# -- the server ----------------------------------------------------------------

def _switch_for_path(value, path: str):
    if isinstance(value, dict):
        return value.get(path)
    if isinstance(value, list):
        return path in value
    return value


async def _read_request(reader: asyncio.StreamReader, writer=None) -> Optional[Request]:
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        return None
    lines = head.decode("iso-8859-1").split("\r\n")
    method, target, _ = (lines[0].split(" ", 2) + ["", ""])[:3]
    headers = []
    for line in lines[1:]:
        if not line:
            continue
        k, _, v = line.partition(":")
        headers.append((k.strip(), v.strip()))
    length = 0
    for k, v in headers:
        if k.lower() == "content-length":
            length = int(v)
    expect = any(k.lower() == "expect" and v.lower() == "100-continue" for k, v in headers)
    if expect and length and writer is not None:
        writer.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        await writer.drain()
    body = await reader.readexactly(length) if length else b""
    return Request(method, target, headers, body)


async def _connection(sim, unit, port: int, tls: bool, reader, writer) -> None:
    peer = writer.get_extra_info("peername") or ("?", 0)
    proto = "https" if tls else "http"
    try:
        while True:
            req = await _read_request(reader, writer)
            if req is None:
                return
            ev = {"t": time.time(), "unit": unit.ip, "proto": proto, "port": port,
                  "src": f"{peer[0]}:{peer[1]}", "method": req.method, "path": req.path,
                  "query": req.query_raw, "query_fields": req.query, "form": req.form,
                  "headers": req.headers}
            if req.parts is not None:
                ev["parts"] = parts_for_log(req.parts)
            if unit.sw("web_stall"):
                ev["action"] = "stall"
                sim.log.write(ev)
                while await reader.read(65536):
                    pass
                return
            session = req.cookie("PHPSESSID") or req.cookie("SESSION") or ""
            new_cookie = None
            if not session:
                session = new_cookie = secrets.token_hex(16)
            https_unit = unit.state.get("HTTPS") == "1"
            if https_unit and not tls:
                resp = Response(301, "", headers=[("Location", f"https://{unit.ip}{req.target}")])
            elif _switch_for_path(unit.sw("web_500"), req.path):
                resp = Response(500, "<html><body>Internal Server Error</body></html>")
            elif is_r2600(unit):
                resp = r2600_api(unit, req, session, ev)
            else:
                resp = php_pages(unit, req, session, ev)
            if new_cookie and resp.status != 301:
                name = "SESSION" if is_r2600(unit) else "PHPSESSID"
                resp.headers.append(("Set-Cookie", f"{name}={new_cookie}; path=/"))
            ev["status"] = resp.status
            step_delay = ev.pop("_delay", None)  # a slow step of one command (localplay_pages)
            sim.log.write(ev)
            delay = step_delay or _switch_for_path(unit.sw("web_slow"), req.path)
            if delay and delay is not True:
                await asyncio.sleep(float(delay))
            keep = (req.header("connection") or "").lower() != "close"
            writer.write(resp.encode(keep))
            await writer.drain()
            if not keep:
                return
    except (ConnectionError, OSError, ValueError):
        pass
    finally:
        if not writer.transport.is_closing():
            writer.close()
        try:
            await writer.wait_closed()
        except (ConnectionError, OSError, ssl.SSLError):
            pass


async def web_service(sim, unit) -> list:
    if unit.sw("web_refuse"):
        return []
    if sim.loopback and "web_port" not in unit.cfg:
        return []  # on the host's loopback only units given their own port
    host = sim.tcp_bind_address(unit)
    servers = []
    http_port = int(unit.cfg.get("web_port", HTTP_PORT))
    servers.append(await asyncio.start_server(
        lambda r, w: _connection(sim, unit, http_port, False, r, w), host, http_port,
        reuse_address=True, backlog=128))
    if unit.state.get("HTTPS") == "1" and x509 is not None:
        https_port = int(unit.cfg.get("https_port", HTTPS_PORT))
        servers.append(await asyncio.start_server(
            lambda r, w: _connection(sim, unit, https_port, True, r, w), host, https_port,
            ssl=Keys.tls(), reuse_address=True, backlog=128))
    if is_r2600(unit) and x509 is not None:
        Keys.rsa()
    return servers
