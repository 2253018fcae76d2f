#!/usr/bin/env python3
"""Serves the web build (a static folder) on 127.0.0.1 and prints the address.

Usage: web/serve.py [SITE_DIR] [PORT]   (default build/web, port 8040; 0 picks a free one)
The cross-origin isolation headers let the page use SharedArrayBuffer.
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def end_headers(self):
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else 'build/web'
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8040
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), functools.partial(Handler, directory=site))
    print(f'serving {site} on http://127.0.0.1:{server.server_address[1]}/  (Ctrl-C stops)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
