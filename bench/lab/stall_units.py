#!/usr/bin/env python3
"""Web units that stall, for the close benchmark (inside the lab's workstation
namespace only: it listens on port 80 of the addresses it is given).

--silent ADDR...   accept and never read or answer
--upload ADDR...   answer the login and an empty local-play page, then read
                   nothing more once an upload starts (the upload stalls in
                   the sender)

Prints "ready" once listening; runs until killed.
"""
import argparse
import asyncio


async def silent(reader, writer):
    await asyncio.Event().wait()  # the connection stays open, unanswered


async def upload(reader, writer):
    while True:
        head = await reader.readuntil(b"\r\n\r\n")
        first = head.split(b"\r\n", 1)[0].decode("latin-1")
        method, path = first.split(" ")[:2]
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        if method == "POST" and path.startswith("/localplay.php") and b"multipart" in head.lower():
            await asyncio.Event().wait()  # never reads the body: the upload stalls
        if length:
            await reader.readexactly(length)
        writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
        await writer.drain()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--silent", nargs="*", default=[])
    parser.add_argument("--upload", nargs="*", default=[])
    args = parser.parse_args()
    servers = []
    for address in args.silent:
        servers.append(await asyncio.start_server(silent, address, 80))
    for address in args.upload:
        servers.append(await asyncio.start_server(upload, address, 80))
    print("ready", flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
