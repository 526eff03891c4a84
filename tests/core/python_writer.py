#!/usr/bin/env python3
"""Writes a Velmora.json the way any writer that follows the file's layout
does with Python's json module, from a JSON description:

  {"prefs": {setting: value, ...},       # missing settings take defaults
   "units": [{field: value, ...}, ...]}  # missing fields take defaults;
                                          # arrival_time as ISO text
Passwords are given as token texts and stored as standard Base64 of their
bytes. Usage: python_writer.py DESCRIPTION OUTPUT [--crlf]"""
import base64
import datetime
import json
import sys

UNIT_FIELDS = [
    ("arrival_time", None), ("name", ""), ("box_type", ""), ("model", ""), ("ruze_type", ""),
    ("mac_address", ""), ("ip_address", ""), ("netmask_address", ""), ("gateway_addresses", ""),
    ("serial_number", ""), ("stream", ""), ("mode", ""), ("resolution", ""), ("audio", ""), ("hdcp", ""),
    ("https", ""), ("netlinx_enable", ""), ("netlinx_status", ""), ("master_mode", ""), ("netlinx_ip", ""),
    ("netlinx_port", ""), ("netlinx_device", ""), ("netlinx_system", ""), ("raw_netlinx", ""),
    ("firmware_release", ""), ("software_version", ""), ("web_version", ""), ("update_val", ""),
    ("updtry", ""), ("updfailed", ""), ("update_stage", ""), ("lldp_sys_name", ""), ("lldp_port_id", ""),
    ("lldp_port_desc", ""), ("lldp_chassis_id", ""), ("lldp_sys_desc", ""), ("get_status", {}),
    ("raw_multicast", ""), ("lldp", {}), ("aes67", ""), ("aes67address", ""), ("status", ""),
    ("playlistmodes", []), ("selected_scale", "1280x720"), ("file_types", []),
]

PREF_FIELDS = [
    ("multicast_listen", True), ("check_for_updates", True), ("last_filter", None),
    ("cols_selected", ["Time", "Name", "Type", "Model", "MAC", "IP", "Serial", "Stream", "Mode",
                       "Resolution", "Audio", "Status"]),
    ("ruze_username", "admin"), ("ruze_password", ""), ("firmware_directory", ""), ("tmp_directory", ""),
    ("start_ip", ""), ("end_ip", ""), ("master_mode", "URL"), ("last_netlinx_device", "0"),
    ("last_master_ip", ""), ("netlinx_username", ""), ("netlinx_password", ""), ("last_aes_67_address", ""),
    ("last_aes_67_port", ""), ("ruze_api_port", "50001"),
]


def unit_text(given):
    unit = {}
    for name, default in UNIT_FIELDS:
        value = given.get(name, default)
        if name == "arrival_time":
            value = datetime.datetime.fromisoformat(value).isoformat()
        if name == "raw_multicast":
            value = ""
        unit[name] = value
    return json.dumps(unit, indent=2)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        description = json.load(f)
    given = description.get("prefs", {})
    prefs = {"main_list": [unit_text(u) for u in description.get("units", [])]}
    for name, default in PREF_FIELDS:
        value = given.get(name, default)
        if name in ("ruze_password", "netlinx_password"):
            value = base64.b64encode(value.encode()).decode()
        prefs[name] = value
    newline = "\r\n" if "--crlf" in sys.argv[3:] else "\n"
    with open(sys.argv[2], "w", encoding="utf-8", newline=newline) as f:
        f.write(json.dumps(prefs, indent=2))


if __name__ == "__main__":
    main()
