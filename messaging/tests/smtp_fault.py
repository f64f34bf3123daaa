"""An SMTP server that misbehaves on purpose, for the messaging tests.

Usage: smtp_fault.py MODE PORTFILE
Modes:
  refuse-STEP  answer 554 at STEP (greeting, helo, mail, rcpt, data, end) and 250/354
               elsewhere
  multiline-refuse  a greeting "220-" continued by lines, then every command refused
               with a multi-line 550 whose first line arrives on its own
  split-ok     every reply sent in small pieces, multi-line greeting: a good dialogue
  close        greet, then close the connection
  silent       accept and never say anything
Writes the bound port to PORTFILE and serves connections one after the other.
"""
import os
import socket
import sys
import time

STEPS = ["greeting", "helo", "mail", "rcpt", "data", "end"]
GOOD = {"greeting": b"220 fault.test ready\r\n", "helo": b"250 fault.test\r\n",
        "mail": b"250 OK\r\n", "rcpt": b"250 OK\r\n", "data": b"354 go ahead\r\n",
        "end": b"250 queued\r\n"}


def read_line(conn, pending):
    while b"\n" not in pending[0]:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        pending[0] += chunk
    line, _, rest = pending[0].partition(b"\n")
    pending[0] = rest
    return line + b"\n"


def read_data(conn, pending):
    while b"\r\n.\r\n" not in pending[0] and not pending[0].startswith(b".\r\n"):
        chunk = conn.recv(4096)
        if not chunk:
            return False
        pending[0] += chunk
    if pending[0].startswith(b".\r\n"):
        pending[0] = pending[0][3:]
    else:
        pending[0] = pending[0].split(b"\r\n.\r\n", 1)[1]
    return True


def send_split(conn, reply):
    for i in range(0, len(reply), 3):
        conn.sendall(reply[i:i + 3])
        time.sleep(0.01)


def serve(conn, mode):
    pending = [b""]
    if mode == "silent":
        time.sleep(3600)
        return
    if mode == "close":
        conn.sendall(GOOD["greeting"])
        return
    if mode == "multiline-refuse":
        conn.sendall(b"220-fault.test\r\n220-more words\r\n220 ready\r\n")
        while read_line(conn, pending) is not None:
            conn.sendall(b"550-no\r\n")
            time.sleep(0.05)
            conn.sendall(b"550 really not\r\n")
        return
    refuse = mode[len("refuse-"):] if mode.startswith("refuse-") else None

    def answer(step):
        if step == refuse:
            conn.sendall(b"554 refused at " + step.encode() + b"\r\n")
        elif mode == "split-ok":
            if step == "greeting":
                send_split(conn, b"220-fault.test\r\n220 ready\r\n")
            else:
                send_split(conn, GOOD[step])
        else:
            conn.sendall(GOOD[step])

    answer("greeting")
    while True:
        line = read_line(conn, pending)
        if line is None:
            return
        verb = line.split(b" ")[0].split(b":")[0].strip().upper()
        if verb == b"QUIT":
            conn.sendall(b"221 bye\r\n")
            return
        step = {b"HELO": "helo", b"EHLO": "helo", b"MAIL": "mail", b"RCPT": "rcpt", b"DATA": "data"}.get(verb)
        if step is None:
            conn.sendall(b"500 what\r\n")
            continue
        answer(step)
        if step == "data" and refuse != "data":
            if not read_data(conn, pending):
                return
            answer("end")


def main():
    mode, port_file = sys.argv[1], sys.argv[2]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    temporary = port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(temporary, port_file)
    while True:
        conn, _ = listener.accept()
        try:
            serve(conn, mode)
        except OSError:
            pass
        finally:
            conn.close()


main()
