#!/usr/bin/env python3
"""Does what a browser does with an auto-login page: reads its form, posts
the hidden fields to the form's action in a fresh cookie session, then asks
for the NetLinx page. Prints "logged in" when that page is the real one."""
import sys
import urllib.parse
import urllib.request
from html.parser import HTMLParser
from http.cookiejar import CookieJar


class Form(HTMLParser):
    def __init__(self):
        super().__init__()
        self.action, self.method, self.fields = None, None, []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form" and a.get("name") == "auto_login":
            self.action, self.method = a.get("action"), a.get("method")
        if tag == "input" and a.get("type") == "hidden":
            self.fields.append((a["name"], a["value"]))


page = Form()
with open(sys.argv[1], encoding="utf-8") as f:
    page.feed(f.read())
assert page.method.upper() == "POST", page.method
opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(CookieJar()))
opener.open(page.action, urllib.parse.urlencode(page.fields).encode(), timeout=5).read()
base = page.action.rsplit("/", 1)[0]
netlinx = opener.open(base + "/netlinx.php", timeout=5).read().decode()
print("logged in" if 'id="devicenumber"' in netlinx else "not logged in")
