#!/usr/bin/env python3
"""Writes inputs built against the parsers, for one fuzz target, into a folder.

  hostile_inputs.py TARGET FOLDER LIMIT

Each input is scaled to at most LIMIT bytes where its shape allows (the
fuzzing corpus wants them under the run's -max_len; the timing replay asks
for a few MiB). Names tell what each one is; a target without inputs of
its own gets none.
"""

import json
import os
import sys


def fit(unit: bytes, limit: int, head: bytes = b"", tail: bytes = b"") -> bytes:
    """head + unit repeated as often as fits in limit + tail."""
    n = max(1, (limit - len(head) - len(tail)) // max(1, len(unit)))
    return head + unit * n + tail


def nested(limit: int, open_: bytes = b"[", close: bytes = b"]") -> bytes:
    n = max(1, limit // 2)
    return open_ * n + close * n


def netlinx_page(limit: int) -> dict:
    mode = b"<option selected='selected' >URL</option>"
    field = b'<input id="devicenumber"  value="'
    return {
        "long-device-number": fit(b"7", limit - 2, mode + field, b'">'),
        "long-device-number-unclosed": fit(b"7", limit, mode + field),
        "broken-fields": fit(field + b'1x">', limit - 40, mode, field + b'34">'),
        "repeated-mode-marker": fit(b"selected='selected' >", limit, b"", field + b'5">'),
        "crlf": mode + b"\r\n" + field + b'12">\r\n',
    }


def localplay_texts(limit: int) -> dict:
    tail = b' data-width="1" data-height="2" data-filename="f" value="v">'
    table = lambda t: json.dumps({"IS_HOST": "y", "PLAYLIST_IMG_INFO_TABLE": t}).encode()
    return {
        "openings-no-end": fit(b' data-width="', limit, b'<option title="'),
        "option-starts": fit(b'<option title="a"', limit),
        "elements-on-one-line": fit(b'<option title="a"' + tail, limit),
        "line-breaks-between": fit(b"\n", limit - 80, b"<option", b'title="a"' + tail),
        "references": fit(b"&amp;&#39;&#x1F600;", limit - 80, b'<option title="a"' + tail[:-4] + b'"', b'">'),
        "long-reference": fit(b"9", limit - 80, b'<option title="a"' + tail[:-4] + b'"&#', b';">'),
        "status-nested": nested(limit),
        "status-nested-member": b'{"STATE":' + nested(limit - 12) + b"}",
        "status-table-nested": table(nested(limit - 60).decode()),
        "status-table-empties": table("[" + "{}," * max(1, (limit - 60) // 3) + "{}]"),
        "status-crlf": b'? ({\r\n"IS_HOST":"y",\r\n"SN":"N1"\r\n});\n',
    }


def r2600_key(limit: int) -> dict:
    begin, end = b"-----BEGIN PUBLIC KEY-----\n", b"\n-----END PUBLIC KEY-----\n"
    return {
        "long-body": fit(b"A", limit, begin, end),
        "body-lines": fit(b"QUJD\n", limit, begin, end),
        "repeated-begin": fit(begin, limit),
        "rsa-label": b"-----BEGIN RSA PUBLIC KEY-----\nMAoCAwEAAQIDAQAB\n-----END RSA PUBLIC KEY-----\n",
    }


def version_text(limit: int) -> dict:
    return {
        "digits": fit(b"9", limit - 4, b"", b"\n1.0"),
        "dotted-groups": fit(b".1", limit - 4, b"1", b"\n1.0"),
        "local-label": fit(b"a", limit - 4, b"1.0+", b"\n1.0"),
        "separators": fit(b"-", limit - 4, b"1a", b"\n1.0"),
        "spaces": fit(b" ", limit - 8, b"", b"1.0\n1.0"),
        "crlf": b"1.0\r\n1.0\r\n",
    }


def package_header(limit: int) -> dict:
    # Version texts are read up to 64 KiB; within that, as many keys as fit.
    keys = min(limit, 64 << 10)
    lines = b"".join(b"K%d:v\n" % i for i in range(max(1, keys // 4)))
    return {
        "no-end-marker": fit(b"SWVER:1.0\n", limit),
        "distinct-keys": lines[:keys],
        "crlf": b"SWVER:1.0\r\nINCLUDE:N2\r\nVER_END\r\n" + b"\x00" * 64,
        "carriage-returns": fit(b"\r", limit),
        "marker-at-block-edge": b"A" * 1020 + b"VER_END\n" + b"image",
    }


def campaign_journal(limit: int) -> dict:
    # First byte: even, the file as it is; odd, each line sealed behind a sealed header.
    unit = lambda i: b'{"ip":"10.%d.%d.%d","state":"waiting","release":"R"}\n' % (
        (i >> 16) & 255, (i >> 8) & 255, i & 255)
    units = b"".join(unit(i) for i in range(max(1, limit // 64)))
    return {
        "raw-line-ends": fit(b"\n", limit, b"\x00"),
        "raw-long-line": fit(b"a", limit, b"\x00"),
        "raw-nested-header": b"\x00" + nested(limit - 1),
        "raw-seal-tails": fit(b'{"a":1,"seal":"' + b"0" * 64 + b'"}\n', limit, b"\x00"),
        "sealed-units": b"\x03" + units[: max(0, limit - 1)],
        "sealed-nested": b"\x01{" + nested(limit - 3) + b"}",
        "sealed-repeated-unit": fit(unit(0), limit, b"\x01"),
        "sealed-long-texts": fit(b"x", limit - 60, b'\x01{"ip":"10.0.0.1","state":"waiting","release":"', b'"}\n'),
        "sealed-torn-last": b"\x03" + unit(0) + unit(1)[:-5],
    }


TARGETS = {
    "fuzz_campaign_journal": campaign_journal,
    "fuzz_netlinx_page": netlinx_page,
    "fuzz_localplay_texts": localplay_texts,
    "fuzz_r2600_key": r2600_key,
    "fuzz_version_text": version_text,
    "fuzz_package_header": package_header,
}


def main() -> int:
    target, folder, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
    make = TARGETS.get(target)
    if make is None:
        return 0
    os.makedirs(folder, exist_ok=True)
    for name, data in make(limit).items():
        with open(os.path.join(folder, "hostile-" + name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
