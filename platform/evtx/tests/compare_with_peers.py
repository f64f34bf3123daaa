#!/usr/bin/python3
"""Compares our reading of a .evtx file with two independent readers.

python-evtx gives the per-record values (EventRecordID, EventID, TimeCreated, Provider,
Channel, Computer, EventData); libevtx's evtxexport gives the XML, compared element by
element. Records that a peer cannot read are left out of that peer's comparison.

usage: compare_with_peers.py OUR_DUMP_TOOL FILE.evtx
Exit 0 when everything compared agrees, 1 on a difference, 77 when a peer is missing.
"""
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://schemas.microsoft.com/win/2004/08/events/event}"
HEX = re.compile(r"^0x[0-9a-fA-F]+$")
GUID = re.compile(r"^\{[0-9a-fA-F-]{36}\}$")
# Records per file compared with python-evtx.
PYTHON_RECORDS = 150
TIME = re.compile(r"^(\d{4}-\d\d-\d\d)[T ](\d\d:\d\d:\d\d)(?:\.(\d+))?Z?$")


def norm(text):
    text = (text or "").strip()
    if HEX.match(text):
        return "hex:%x" % int(text, 16)
    if GUID.match(text):
        return text.upper()
    m = TIME.match(text)
    if m:
        return "%sT%s.%s" % (m.group(1), m.group(2), (m.group(3) or "").ljust(7, "0")[:7])
    return text


def micros(text):
    date, clock = text.split("T")
    y, mo, d = (int(x) for x in date.split("-"))
    h, mi, sec = clock.split(":")
    whole, frac = (sec.split(".") + [""])[:2]
    days = y * 372 + mo * 31 + d  # order-preserving; neighbours differ by microseconds only
    return ((days * 24 + int(h)) * 60 + int(mi)) * 60_000_000 + int(whole) * 1_000_000 + int(frac.ljust(6, "0")[:6])


def lines(items):
    return [line.strip() for item in items for line in item.split("\n") if line.strip()]


def same_value(a, b):
    if a == b or a.lower() == b.lower():
        return True
    ta, tb = TIME.match(a), TIME.match(b)
    if ta and tb:  # python-evtx rounds times through a float
        return abs(micros(norm(a)) - micros(norm(b))) <= 2
    return False


def local(tag):
    return tag.split("}", 1)[-1]


def tree_diff(ours, peer, path):
    """First difference between two elements, or None."""
    here = path + "/" + local(ours.tag)
    if local(ours.tag) != local(peer.tag):
        return "%s: element %s vs %s" % (path, local(ours.tag), local(peer.tag))
    oa = {local(k): norm(v) for k, v in ours.attrib.items()}
    pa = {local(k): norm(v) for k, v in peer.attrib.items()}
    if oa != pa:
        return "%s: attributes %r vs %r" % (here, oa, pa)
    ot, pt = norm(ours.text), norm(peer.text)
    if ot != pt and not (local(ours.tag) == "Binary" and ot.upper() == pt.upper()):
        return "%s: text %r vs %r" % (here, ot, pt)
    oc, pc = list(ours), list(peer)
    # evtxexport leaves out a RenderingInfo fragment that the record carries
    if len(oc) == len(pc) + 1 and local(oc[-1].tag) == "RenderingInfo":
        oc = oc[:-1]
    if len(oc) != len(pc):
        return "%s: %d children vs %d" % (here, len(oc), len(pc))
    for a, b in zip(oc, pc):
        d = tree_diff(a, b, here)
        if d:
            return d
    return None


def record_id(event):
    node = event.find(NS + "System/" + NS + "EventRecordID")
    return int(node.text) if node is not None and node.text else None


def values(event):
    system = event.find(NS + "System")
    if system is None:
        return None

    def child(name):
        return system.find(NS + name)

    provider = child("Provider")
    created = child("TimeCreated")
    data = event.find(NS + "EventData")
    return {
        "EventRecordID": norm(child("EventRecordID").text),
        "EventID": norm(child("EventID").text),
        "TimeCreated": norm(created.get("SystemTime"))[:26] if created is not None else None,
        "Provider": provider.get("Name") if provider is not None else None,
        "Channel": norm(child("Channel").text) if child("Channel") is not None else None,
        "Computer": norm(child("Computer").text) if child("Computer") is not None else None,
        "EventData": [norm(d.text) for d in data.findall(NS + "Data")] if data is not None else [],
    }


def main():
    tool, path = sys.argv[1], sys.argv[2]
    if not shutil.which("evtxexport"):
        print("evtxexport is not installed")
        return 77
    try:
        import Evtx.Evtx as evtx  # noqa: F401  (python3-evtx)
    except ImportError:
        print("python3-evtx is not installed")
        return 77

    ours = {}
    out = subprocess.run([tool, "--xml", path], capture_output=True, text=True, check=True).stdout
    for block in out.split("\x1e"):
        block = block.strip("\n")
        if block.startswith("<"):
            # control characters are written as references, which XML 1.0 parsers refuse
            block = re.sub(r"&#([0-9]|[12][0-9]|3[01]);", lambda m: "\\x%02x" % int(m.group(1)), block)
            event = ET.fromstring(block)
            ours[record_id(event)] = event

    # evtxexport: blank-line separated events after its banner.
    peer_xml = {}
    text = subprocess.run(["evtxexport", "-f", "xml", path], capture_output=True, text=True,
                          errors="replace").stdout
    for block in re.findall(r"<Event .*?</Event>", text, re.S):
        block = re.sub(r"[\x00-\x08\x0b\x0c\x0e-\x1f]", lambda m: "\\x%02x" % ord(m.group(0)), block)
        try:
            event = ET.fromstring(block)
        except ET.ParseError:
            continue
        rid = record_id(event)
        if rid is not None:
            peer_xml[rid] = event

    peer_values = {}
    with evtx.Evtx(path) as log:
        for index, record in enumerate(log.records()):
            if index >= PYTHON_RECORDS:
                break  # python-evtx is slow; evtxexport covers the whole file
            try:
                event = ET.fromstring(record.xml())
            except Exception:  # the peer's own failure on a damaged record
                continue
            v = values(event)
            if v is not None and v["EventRecordID"] not in (None, "", "0"):
                # python-evtx shows the items of a string array as <string> elements
                v["EventData"] = [re.sub(r"</?string>", "", d) for d in v["EventData"]]
                peer_values[int(v["EventRecordID"])] = v

    failures = []
    compared_xml = compared_values = 0
    for rid, peer in peer_xml.items():
        if rid not in ours:
            failures.append("record %s: evtxexport reads it, we do not" % rid)
            continue
        d = tree_diff(ours[rid], peer, "")
        compared_xml += 1
        if d:
            failures.append("record %s XML: %s" % (rid, d))
    for rid, peer in peer_values.items():
        if rid not in ours:
            failures.append("record %s: python-evtx reads it, we do not" % rid)
            continue
        mine = values(ours[rid])
        compared_values += 1
        for key, want in peer.items():
            got = mine[key]
            if key == "EventData" and rid in peer_xml:
                continue  # compared with evtxexport's XML already, which is the stricter peer
            if key == "EventData":
                # python-evtx joins the items of an array into one value with line feeds
                got, want = lines(got), lines(want)
                if len(got) == len(want) and all(same_value(a, b) for a, b in zip(got, want)):
                    continue
            if key == "TimeCreated" and got and want and abs(micros(got) - micros(want)) <= 2:
                continue  # python-evtx rounds through a float
            if got != want:
                failures.append("record %s %s: %r vs python-evtx %r" % (rid, key, got, want))
    print("%s: ours %d records, compared %d with evtxexport and %d with python-evtx"
          % (path, len(ours), compared_xml, compared_values))
    for f in failures[:20]:
        print("  " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
