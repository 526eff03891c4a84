"""Local play on the simulated units: the page /localplay.php of units with
PHP pages, and the R2600 web API's status, image upload and playlist command.

Written from the units' side.  A unit keeps its converted images under
"LP_<file>_<scale>.<kind>" and lists each in its page as an option element
whose value is that name with ".jpg" appended.  An upload is converted in
the background: the conversion starts after a delay (the page then shows
"Image conversion in progress...") and ends after a set time, when the
converted image joins the list.

Unit fields:
  localplay_files    stored names listed from the start (["LP_a.png_1280x720.bin"])
  r2600_images       R2600: image names in the image table from the start
Switches:
  localplay_kind          "raw" (default), "bin" or "h264": the kind the unit converts to
  localplay_per_line      option elements per line of the page (1)
  localplay_convert_delay seconds from upload to the start of the conversion (0.3)
  localplay_convert_time  seconds the conversion takes (1.0)
  localplay_never_start   the conversion never starts (no text, no image)
  localplay_never_end     the conversion starts and never ends
  localplay_silent_at_poll N: no conversion text ever; the image is listed from
                          the N-th page request after the upload on
  localplay_500           steps answered 500: "page" (every GET), "poll" (GETs
                          after an upload), "upload", "delete", "playlist"
  r2600_500               steps answered 500: "status", "upload", "playlist"
  r2600_slow              {step: seconds} before answering "status", "upload" or "playlist"
  r2600_status_wrap       false: the status answer is bare JSON even with a callback
  r2600_status_body       a text answered to the status command instead of JSON
  r2600_image_table       the text of PLAYLIST_IMG_INFO_TABLE instead of the table

Event-log members: "parts" (every multipart request: name, filename,
content_type, size, sha256, and value for parts without a file name),
"localplay" (what the page did: deleted, upload, playlist), "r2600" (upload,
playlist with the decoded argument and the image name).
"""

from __future__ import annotations

import hashlib
import html
import json
import re
import time
from typing import Optional

CONVERSION_TEXT = "Image conversion in progress..."


def parse_multipart(ctype: str, body: bytes) -> Optional[list]:
    """The parts of a multipart/form-data body, in order, or None when the
    body is not one."""
    m = re.search(r'boundary="?([^";]+)"?', ctype or "")
    if not (ctype or "").startswith("multipart/form-data") or not m:
        return None
    delimiter = b"--" + m.group(1).encode("latin-1")
    parts = []
    chunks = body.split(delimiter)
    for chunk in chunks[1:]:
        if chunk.startswith(b"--"):
            break
        if chunk.startswith(b"\r\n"):
            chunk = chunk[2:]
        if chunk.endswith(b"\r\n"):
            chunk = chunk[:-2]
        head, _, data = chunk.partition(b"\r\n\r\n")
        headers = {}
        for line in head.decode("utf-8", errors="replace").split("\r\n"):
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        disp = headers.get("content-disposition", "")
        name = re.search(r'\bname="([^"]*)"', disp)
        filename = re.search(r'\bfilename="([^"]*)"', disp)
        parts.append({
            "name": name.group(1) if name else None,
            "filename": filename.group(1) if filename else None,
            "content_type": headers.get("content-type"),
            "data": data,
        })
    return parts


def parts_for_log(parts: list) -> list:
    out = []
    for p in parts:
        e = {"name": p["name"], "filename": p["filename"], "content_type": p["content_type"],
             "size": len(p["data"]), "sha256": hashlib.sha256(p["data"]).hexdigest()}
        if p["filename"] is None:
            e["value"] = p["data"].decode("utf-8", errors="replace")
        out.append(e)
    return out


class LocalPlayState:
    def __init__(self, unit):
        self.files: list[str] = list(unit.cfg.get("localplay_files", []))
        self.conversions: list[dict] = []  # {"name", "at", "polls"}
        self.playlist: dict = {}
        self.r2600_images: list[dict] = [{"NAME": n, "ASPECT": "y", "FILL": "65565", "SCALE": "1920x1080"}
                                         for n in unit.cfg.get("r2600_images", [])]
        self.r2600_playlist: dict = {}
        self.uploaded = False

    def tick(self, unit, page_request: bool) -> bool:
        """Moves the conversions on; True while one shows its progress text."""
        now = time.time()
        showing = False
        delay = float(unit.sw("localplay_convert_delay", 0.3))
        span = float(unit.sw("localplay_convert_time", 1.0))
        silent = unit.sw("localplay_silent_at_poll")
        for c in list(self.conversions):
            if page_request:
                c["polls"] += 1
            if unit.sw("localplay_never_start"):
                continue
            if silent:
                if c["polls"] >= int(silent):
                    self._finish(c)
                continue
            if now - c["at"] < delay:
                continue
            if unit.sw("localplay_never_end") or now - c["at"] < delay + span:
                showing = True
                continue
            self._finish(c)
        return showing

    def _finish(self, c: dict) -> None:
        self.conversions.remove(c)
        if c["name"] not in self.files:
            self.files.append(c["name"])


def _state(unit) -> LocalPlayState:
    st = getattr(unit, "localplay", None)
    if st is None:
        st = unit.localplay = LocalPlayState(unit)
    return st


def _steps(unit, switch: str) -> list:
    v = unit.sw(switch) or []
    return v if isinstance(v, list) else [v]


def _page(unit, st: LocalPlayState, converting: bool) -> str:
    per_line = max(1, int(unit.sw("localplay_per_line", 1)))
    options = []
    for name in st.files:
        m = re.match(r"^LP_(.*)_(\d+)x(\d+)\.(\w+)$", name)
        w, h = (m.group(2), m.group(3)) if m else ("0", "0")
        title = m.group(1) if m else name
        options.append(f'<option title="{html.escape(title)}" data-width="{w}" data-height="{h}" '
                       f'data-filename="{html.escape(name)}" value="{html.escape(name)}.jpg">'
                       f'{html.escape(title)}</option>')
    lines = ["".join(options[i:i + per_line]) for i in range(0, len(options), per_line)]
    progress = f"<p class=\"status\">{CONVERSION_TEXT}</p>\n" if converting else ""
    listing = "\n".join(lines)
    return f"""<!DOCTYPE html><html><head><title>Local Play</title></head><body>
{progress}<form method="post" action="localplay.php" enctype="multipart/form-data">
<select name="localplayfiles" id="localplayfiles" size="8">
{listing}
</select>
<input type="file" name="newimageaudiofileArray[]">
</form></body></html>"""


def localplay_page(unit, req, logged_in: bool, ev: dict, response, login_page: str):
    """/localplay.php of a unit with PHP pages; `response` builds answers."""
    if not logged_in:
        return response(200, login_page)
    st = _state(unit)
    fails = _steps(unit, "localplay_500")
    form = dict(req.form)
    kind = unit.sw("localplay_kind", "raw")
    if req.method == "GET":
        converting = st.tick(unit, True)
        if "page" in fails or ("poll" in fails and st.uploaded):
            return response(500, "<html><body>Internal Server Error</body></html>")
        return response(200, _page(unit, st, converting))
    parts = req.parts
    if parts is not None:
        fields = {p["name"]: p for p in parts}
        files = [p for p in parts if p["filename"] is not None]
        if "upload" in fails:
            return response(500, "<html><body>Internal Server Error</body></html>")
        if fields.get("executesave", {}).get("data") == b"executesave" and files:
            scale = fields.get("scaleselect", {}).get("data", b"").decode("utf-8", errors="replace")
            f = files[0]
            stored = f"LP_{f['filename']}_{scale}.{kind}"
            st.conversions = [c for c in st.conversions if c["name"] != stored]
            st.conversions.append({"name": stored, "at": time.time(), "polls": 0})
            st.uploaded = True
            ev["localplay"] = {"upload": stored}
        st.tick(unit, False)
        return response(200, _page(unit, st, False))
    if "DeleteLPFile" in form:
        if "delete" in fails:
            return response(500, "<html><body>Internal Server Error</body></html>")
        name = form.get("file0", "")
        ev["localplay"] = {"deleted": name, "existed": name in st.files}
        if name in st.files:
            st.files.remove(name)
        return response(200, _page(unit, st, False))
    if form.get("executesave") == "doLocalPlay":
        if "playlist" in fails:
            return response(500, "<html><body>Internal Server Error</body></html>")
        st.playlist = dict(req.form)
        ev["localplay"] = {"playlist": st.playlist, "listed": form.get("image0bin") in st.files}
        return response(200, _page(unit, st, False))
    return response(200, _page(unit, st, False))


# -- R2600 ----------------------------------------------------------------------

def slow_step(unit, step: str, ev: dict) -> None:
    delay = (unit.sw("r2600_slow") or {}).get(step)
    if delay:
        ev["_delay"] = float(delay)


def r2600_status_text(unit, q: dict) -> str:
    st = _state(unit)
    body = unit.sw("r2600_status_body")
    if body is not None:
        return str(body)
    params = {"IS_HOST": "n", "STATE": "idle", "ACCESS_ON": "y", "MY_IP": unit.ip, "MY_NETMASK": unit.cfg.get("netmask", ""), "MY_MAC": unit.mac.upper(),
              "IP_HOSTNAME": f"r2600-{unit.serial}", "PRODUCT_NAME": "R2600", "SN": unit.serial,
              "FW_VER": "1.4.2", "ENABLE_DANTE_AUDIO": "n",
              "PLAYLIST_IMG_INFO_TABLE": json.dumps(st.r2600_images)}
    table = unit.sw("r2600_image_table")
    if table is not None:
        params["PLAYLIST_IMG_INFO_TABLE"] = table
    text = json.dumps(params)
    if "callback" in q and unit.sw("r2600_status_wrap", True):
        text = f"{q['callback']} ({text});\n"
    return text


def r2600_upload(unit, req, ev: dict, response):
    st = _state(unit)
    slow_step(unit, "upload", ev)
    if "upload" in _steps(unit, "r2600_500"):
        return response(500, '{"result":"error"}', "application/json")
    q = dict(req.query)
    files = [p for p in (req.parts or []) if p["name"] == "file" and p["filename"] is not None]
    if not files:
        return response(400, '{"result":"no file"}', "application/json")
    name = q.get("filename", files[0]["filename"])
    st.r2600_images = [i for i in st.r2600_images if i["NAME"] != name]
    st.r2600_images.append({"NAME": name, "ASPECT": q.get("aspect", ""), "FILL": q.get("fill", ""),
                            "SCALE": q.get("scale", "")})
    ev["r2600"] = {"upload": name}
    return response(200, '{"result":"ok"}', "application/json")


PLAYLIST_RE = re.compile(r'^WEBProc_SetupPlaylist "(.*)"$', re.S)


def r2600_playlist(unit, cmd: str, ev: dict, response):
    st = _state(unit)
    slow_step(unit, "playlist", ev)
    if "playlist" in _steps(unit, "r2600_500"):
        return response(500, "error", "text/plain")
    m = PLAYLIST_RE.match(cmd)
    out = {"raw": cmd}
    try:
        arg = json.loads(m.group(1).replace('\\"', '"'))
        out["argument"] = arg
        content = arg.get("IMG_CONTENT", "")
        out["image"] = content[1:-1] if content.startswith("{") and content.endswith("}") else content
        out["known"] = any(i["NAME"] == out["image"] for i in st.r2600_images)
        st.r2600_playlist = arg
    except Exception as e:  # noqa: BLE001 - a command the unit cannot read
        out["error"] = str(e)
    ev["r2600"] = {"playlist": out}
    return response(200, "? ({\"result\":\"ok\"});\n", "application/javascript")


def r2600_status_failed(unit) -> bool:
    return "status" in _steps(unit, "r2600_500")
