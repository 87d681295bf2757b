"""The page's server for scripts/web.sh and the browser test: the page's
files as they are, or their gzip copies (FILE.gz, made by web.sh) to a
browser that takes gzip. Every answer is checked again on the next visit.

    /usr/bin/python3 serve.py DIRECTORY PORT
"""

import functools
import http.server
import os
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".webmanifest": "application/manifest+json",
        ".woff2": "font/woff2",
        ".js": "text/javascript",
    }
    quiet = False

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        packed = path + ".gz"
        accepted = self.headers.get("Accept-Encoding", "")
        if "gzip" not in accepted or not os.path.isfile(packed):
            return super().send_head()
        with open(packed, "rb") as file:
            body = file.read()
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return _Body(body)

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Vary", "Accept-Encoding")
        super().end_headers()

    def log_message(self, *arguments):
        if not self.quiet:
            super().log_message(*arguments)


class _Body:
    """The gzip copy, read by copyfile() as a file would be."""

    def __init__(self, body):
        self.body = body

    def read(self, size=-1):
        taken = self.body if size < 0 else self.body[:size]
        self.body = b"" if size < 0 else self.body[size:]
        return taken

    def close(self):
        pass


def server(directory, port, quiet=False):
    handler = functools.partial(
        type("Handler", (PageHandler,), {"quiet": quiet}), directory=directory)
    return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)


if __name__ == "__main__":
    server(sys.argv[1], int(sys.argv[2])).serve_forever()
