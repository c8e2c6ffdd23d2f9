"""A TCP proxy on loopback that can cut a server's connection short: it
passes both directions through and, once armed, closes both sides of the
first connection whose server sends a marker right after passing on the
server's bytes up to it and the first bytes of it. What no real server can be made to do on
demand: die in the middle of a message."""

import select
import socket
import threading

from harness import TIMEOUT


class CuttingProxy:
    def __init__(self, target_port):
        self.target_port = target_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(TIMEOUT)
        self.port = self.listener.getsockname()[1]
        self.cut = None
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def cut_at(self, marker, keep):
        """Cuts the first connection to come whose server sends marker, after keep bytes of it."""
        self.cut = (marker, keep)

    def _serve(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except OSError:
                continue
            server = socket.create_connection(("127.0.0.1", self.target_port), timeout=TIMEOUT)
            try:
                self._pass(client, server)
            finally:
                client.close()
                server.close()

    def _pass(self, client, server):
        tail = b""
        while True:
            ready, _, _ = select.select([client, server], [], [], TIMEOUT)
            if not ready:
                return
            for sock in ready:
                data = sock.recv(65536)
                if not data:
                    return
                if sock is client:
                    server.sendall(data)
                    continue
                if self.cut is not None:
                    marker, keep = self.cut
                    at = (tail + data).find(marker)
                    if at >= 0:
                        self.cut = None
                        client.sendall(data[:at + keep - len(tail)])
                        return
                    tail = (tail + data)[-len(marker):]
                client.sendall(data)

    def stop(self):
        self.stopping = True
        self.listener.close()
        self.thread.join(TIMEOUT)
