"""A local HTTPS release server for the updater tests.

Usage: https_server.py FOLDER. Makes a self-signed certificate for 127.0.0.1
in FOLDER (cert.pem), listens on a free loopback port, prints the port and
serves until its standard input closes. Each GET is answered from
FOLDER/routes.json, read anew per request:
  {"/path": {"status": 200, "file": "name in FOLDER", "chunked": false}}
A path that is not listed gets 404 Not Found with an empty body.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading

FOLDER = sys.argv[1]
CHUNK = 16 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(os.path.join(FOLDER, "routes.json")) as f:
            route = json.load(f).get(self.path, {"status": 404})
        body = b""
        if route.get("file"):
            with open(os.path.join(FOLDER, route["file"]), "rb") as f:
                body = f.read()
        self.send_response(route["status"])
        if route.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(body), CHUNK):
                piece = body[start:start + CHUNK]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        else:
            if route["status"] != 204:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", os.path.join(FOLDER, "key.pem"), "-out", os.path.join(FOLDER, "cert.pem")],
                   check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FOLDER, "cert.pem"), os.path.join(FOLDER, "key.pem"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()


main()
