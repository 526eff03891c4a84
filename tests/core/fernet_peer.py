#!/usr/bin/env python3
"""Another Fernet implementation for the interoperability test: reads a JSON
request {"key", "token", "plain"}, decrypts "token" and encrypts "plain" with
Python's cryptography package, and writes {"decrypted", "token"}.
Exits 77 when the package is not installed."""
import json
import sys

try:
    from cryptography.fernet import Fernet, InvalidToken
except ImportError:
    sys.exit(77)

with open(sys.argv[1], encoding="utf-8") as f:
    request = json.load(f)
fernet = Fernet(request["key"].encode())
try:
    decrypted = fernet.decrypt(request["token"].encode()).decode("utf-8")
except InvalidToken:
    decrypted = None
reply = {"decrypted": decrypted, "token": fernet.encrypt(request["plain"].encode("utf-8")).decode()}
with open(sys.argv[2], "w", encoding="utf-8") as f:
    json.dump(reply, f)
