"""Debian's Chromium and Firefox ESR, headless with JavaScript on, as the
judges of what a mail client's engine loads: pages are served from a
recorder on loopback that answers every request and keeps its path, and
every other host is refused. All pages render at once, one frame each, in
one browser process; the page around them then reports each frame's
visible text and asks for /done."""

import http.server
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

# Loading every frame and letting their timers fire; a stuck engine must not hang the test.
RUN_TIMEOUT_SECONDS = 60
# After every frame has loaded: time for refreshes, focus handlers and timers to act.
SETTLE_MILLISECONDS = 2500
# An engine that does not end when asked is killed after this.
STOP_SECONDS = 5

CHROMIUM = "/usr/bin/chromium"
FIREFOX = "/usr/bin/firefox-esr"

# Every pref that makes Firefox reach a host of its own, off; what it still
# tries goes to the recorder as a proxy, which refuses it.
FIREFOX_PREFS = {
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.allow_hijacking_localhost": False,
    "network.proxy.no_proxies_on": "127.0.0.1",
    "network.dns.disableIPv6": True,
    "app.update.enabled": False,
    "app.normandy.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "services.settings.server": "http://127.0.0.1/",
    "browser.region.network.url": "",
    "network.dns.native_https_query": False,
    "network.trr.mode": 5,
    "dom.disable_open_during_load": False,
    "security.sandbox.content.level": 0,
}

# The page around the frames: once all have loaded and settled, it posts
# their titles and visible text, then asks for /done. Frames run script or,
# sandboxed, none, as a mail client's viewer does.
FRAMESET = """<!DOCTYPE html><html><body><script>
var names = %s;
var scripts = %s;
var waiting = names.length;
function settled() {
  var texts = {};
  for (var i = 0; i < names.length; i++) {
    var f = document.getElementById("f" + i);
    try {
      texts[names[i]] = [f.contentDocument.title, f.contentDocument.body.innerText];
    } catch (e) { texts[names[i]] = null; }
  }
  fetch("/report", {method: "POST", body: JSON.stringify(texts)})
    .finally(function () { fetch("/done"); });
}
function loaded() { if (--waiting == 0) setTimeout(settled, %d); }
for (var i = 0; i < names.length; i++) {
  var f = document.createElement("iframe");
  f.id = "f" + i;
  if (!scripts) f.sandbox = "allow-same-origin";
  // A frame that navigates (a refresh) loads again: only its first load counts.
  f.onload = function () { if (!this.seen) { this.seen = true; loaded(); } };
  f.src = "/page/" + names[i] + "/";
  document.body.appendChild(f);
}
</script></body></html>"""


def page_bytes(page):
    """A page's bytes and charset: text goes as UTF-8, (bytes, charset) as it stands."""
    return (page.encode("utf-8"), "utf-8") if isinstance(page, str) else page


class Recorder:
    """An HTTP server on loopback that serves the pages, records every
    other request's path, and refuses requests for any other host."""

    def __init__(self, pages, scripts):
        self.pages = pages
        self.scripts = scripts
        self.paths = []
        self.strays = []
        self.texts = None
        self.done = threading.Event()
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, status, body, content_type):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def handle_any(self):
                if not self.path.startswith("/"):
                    # A proxy request for another host.
                    recorder.strays.append(self.command + " " + self.path)
                    self.answer(403, b"", "text/plain")
                    return
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                if self.path == "/":
                    names = json.dumps(sorted(recorder.pages))
                    page = FRAMESET % (names, json.dumps(recorder.scripts), SETTLE_MILLISECONDS)
                    self.answer(200, page.encode(), "text/html; charset=utf-8")
                elif self.path.startswith("/page/"):
                    name, _, rest = self.path[6:].partition("/")
                    if rest == "" and name in recorder.pages:
                        body, charset = page_bytes(recorder.pages[name])
                        self.answer(200, body, "text/html; charset=" + charset)
                    else:
                        recorder.paths.append(self.path)
                        self.answer(200, b"", "text/plain")
                elif self.path == "/report":
                    recorder.texts = json.loads(body)
                    self.answer(200, b"", "text/plain")
                elif self.path == "/done":
                    self.answer(200, b"", "text/plain")
                    recorder.done.set()
                else:
                    # The engine's own, such as /favicon.ico.
                    self.answer(404, b"", "text/plain")

            do_GET = do_POST = do_HEAD = do_PUT = do_OPTIONS = handle_any

            def do_CONNECT(self):
                recorder.strays.append("CONNECT " + self.path)
                self.answer(403, b"", "text/plain")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def chromium_command(profile, port):
    return [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--user-data-dir=" + profile,
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            "--autoplay-policy=no-user-gesture-required",
            "http://127.0.0.1:%d/" % port]


def firefox_command(profile, port):
    prefs = dict(FIREFOX_PREFS)
    prefs["network.proxy.http_port"] = port
    prefs["network.proxy.ssl_port"] = port
    with open(os.path.join(profile, "user.js"), "w") as out:
        for name, value in prefs.items():
            out.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
    return [FIREFOX, "-headless", "-no-remote", "-profile", profile,
            "http://127.0.0.1:%d/" % port]


ENGINES = {"chromium": chromium_command, "firefox": firefox_command}


def render(engine, pages, scripts=True):
    """Renders every page (name -> HTML, or (bytes, charset)), each at
    /page/NAME/, in one process of engine, running their script where
    scripts: the paths under its own that each page asked for (name ->
    list), each page's title and visible text (name -> [title, text]), and
    the requests for other hosts."""
    recorder = Recorder(pages, scripts)
    profile = tempfile.mkdtemp()
    environment = dict(os.environ, HOME=profile, MOZ_CRASHREPORTER_DISABLE="1")
    process = subprocess.Popen(ENGINES[engine](profile, recorder.port), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=environment, start_new_session=True)
    try:
        if not recorder.done.wait(RUN_TIMEOUT_SECONDS):
            raise AssertionError("%s did not finish rendering in %d s"
                                 % (engine, RUN_TIMEOUT_SECONDS))
    finally:
        stop(process)
        recorder.close()
        shutil.rmtree(profile, ignore_errors=True)
    fetched = {name: [] for name in pages}
    for path in recorder.paths:
        name = path[6:].partition("/")[0]
        if name in fetched:
            fetched[name].append(path)
    return fetched, recorder.texts or {}, recorder.strays


def stop(process):
    """Ends the engine and every process it started."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(STOP_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
