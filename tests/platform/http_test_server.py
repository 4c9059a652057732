#!/usr/bin/env python3
"""A small HTTP server for the internet tests: listens on 127.0.0.1 at a free port, prints the
port on its first line, answers a fixed set of paths, and stops itself after 30 seconds (or when
its standard input closes, which happens when the test that started it ends).

Usage: http_test_server.py [--tls CERT KEY]

Paths:
  /hello           200, "Hello, world\\n"
  /echo            POST: 200 with the request body byte for byte
  /headers         200 with the request's header block as it arrived
  /chunked         200 in chunks (Transfer-Encoding: chunked)
  /slow?n=N        200 with N bytes (default 10), one every 100 ms
  /drop            announces 1000 bytes, sends 400, closes the connection
  /missing         404 with a short page
  /empty           200 with an empty body
  /redirect        302 to /hello
  /big?mib=N       200 with N MiB (default 32)
  /stall           reads the request and never answers
"""
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LIFETIME_S = 30


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def send_body(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/hello":
            self.send_body(200, b"Hello, world\n")
        elif path == "/headers":
            # The lines as they came: the parser took their bytes as Latin-1.
            lines = "".join("%s: %s\r\n" % item for item in self.headers.items())
            self.send_body(200, lines.encode("latin-1"))
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"first,", b"second,", b"x" * 5000, b",last"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
                time.sleep(0.02)
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/slow":
            n = int(query.get("n", ["10"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.flush()
            for i in range(n):
                time.sleep(0.1)
                self.wfile.write(bytes([ord("a") + i % 26]))
                self.wfile.flush()
        elif path == "/drop":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"d" * 400)
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        elif path == "/missing":
            self.send_body(404, b"not here\n")
        elif path == "/empty":
            self.send_body(200, b"")
        elif path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/hello")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/big":
            mib = int(query.get("mib", ["32"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(mib << 20))
            self.end_headers()
            block = bytes(range(256)) * 4096
            try:
                for _ in range(mib):
                    self.wfile.write(block)
            except OSError:
                pass  # the client stopped reading and closed
        elif path == "/stall":
            time.sleep(LIFETIME_S)
        else:
            self.send_body(404, b"unknown path\n")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/echo":
            self.send_body(200, body, "application/octet-stream")
        else:
            self.send_body(404, b"unknown path\n")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    # Never outlive the test: stop after the lifetime, or as soon as the test's end of the pipe
    # closes.
    threading.Timer(LIFETIME_S, os._exit, (0,)).start()

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
