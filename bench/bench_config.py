#!/usr/bin/env python3
"""The configuration file work of bench_config done with Python's json module:
save = json.dumps of every unit + json.dumps of the settings + writing the
file as the program does (temporary file, fsync, rename); load = reading the file + json.loads of it + json.loads of every unit.
Usage: bench_config.py FILE [ROUNDS]   (FILE as bench_config --keep left it)"""
import json
import os
import sys
import tempfile
import time


def measure(rounds, work):
    work()
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000.0)
    times.sort()
    return times[len(times) // 2], times[0]


def main():
    path = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with open(path, encoding="utf-8") as f:
        prefs = json.loads(f.read())
    units = [json.loads(text) for text in prefs["main_list"]]
    out_dir = tempfile.mkdtemp(prefix="velmora-bench-py-")
    out = os.path.join(out_dir, "Velmora.json")

    def to_json():
        doc = dict(prefs)
        doc["main_list"] = [json.dumps(u, indent=2) for u in units]
        return json.dumps(doc, indent=2)

    def save():
        text = to_json()
        with open(out + ".tmp", "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(out + ".tmp", out)

    def load():
        with open(path, encoding="utf-8") as f:
            doc = json.loads(f.read())
        return [json.loads(text) for text in doc["main_list"]]

    same = to_json() == open(path, encoding="utf-8").read()
    text_med, text_best = measure(rounds, to_json)
    save_med, save_best = measure(rounds, save)
    load_med, load_best = measure(rounds, load)
    os.remove(out)
    os.rmdir(out_dir)
    print("units                 %d" % len(units))
    print("save_text_ms          %.2f (best %.2f)   json.dumps of units and settings" % (text_med, text_best))
    print("save_ms               %.2f (best %.2f)   json.dumps + durable write" % (save_med, save_best))
    print("load_ms               %.2f (best %.2f)   read + json.loads of file and units" % (load_med, load_best))
    print("same_bytes            %s" % ("yes" if same else "NO"))


if __name__ == "__main__":
    main()
