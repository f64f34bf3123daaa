"""A real SMTP server for the messaging tests: aiosmtpd on 127.0.0.1 and a free port.

Usage: smtp_sink.py --out OUTDIR [--port PORT] PORTFILE
Listens on PORT (a free one when not given), writes the bound port to PORTFILE, then one file per received message into OUTDIR: the
envelope sender, the recipients separated by blanks, and the data as the server received
it (dot-stuffing removed) in base64, one line each.
"""
import asyncio
import base64
import os
import sys

from aiosmtpd.smtp import SMTP


def write_atomically(path, text):
    temporary = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp")
    with open(temporary, "w") as f:
        f.write(text)
    os.rename(temporary, path)


class Sink:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = "\n".join([envelope.mail_from, " ".join(envelope.rcpt_tos),
                             base64.b64encode(envelope.original_content).decode("ascii")])
        write_atomically(os.path.join(self.outdir, "%06d.msg" % self.count), record + "\n")
        return "250 Message accepted for delivery"


async def main():
    outdir, port_file = sys.argv[2], sys.argv[-1]
    port = int(sys.argv[4]) if sys.argv[3] == "--port" else 0
    handler = Sink(outdir)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="sink.test", decode_data=False), "127.0.0.1", port)
    write_atomically(port_file, str(server.sockets[0].getsockname()[1]))
    async with server:
        await server.serve_forever()


asyncio.run(main())
