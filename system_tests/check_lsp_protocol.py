#!/usr/bin/env python3
"""zelk_suite --lsp over its real pipes, as an attacker and a careless client would use it:
bad framing, bad JSON, a message over the bound, a line over the bound, a client that goes
away, and the exit statuses LSP prescribes. Every case must end with the server still
answering (or gone with the right status), never hung and never crashed.

    check_lsp_protocol.py ZELK_SUITE ADDRESS_SPACE_KB   (0: no limit)
"""
import json
import resource
import subprocess
import sys

SUITE = sys.argv[1]
LIMIT_KB = int(sys.argv[2])
failures = 0


def check(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1


def limit():
    if LIMIT_KB > 0:
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT_KB * 1024, LIMIT_KB * 1024))


def frame(message):
    body = message if isinstance(message, bytes) else json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Server:
    def __init__(self):
        self.process = subprocess.Popen([SUITE, "--lsp"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, preexec_fn=limit)

    def send(self, raw):
        self.process.stdin.write(raw)
        self.process.stdin.flush()

    def request(self, id, method, params=None):
        self.send(frame({"jsonrpc": "2.0", "id": id, "method": method, "params": params or {}}))

    def notify(self, method, params):
        self.send(frame({"jsonrpc": "2.0", "method": method, "params": params}))

    def receive(self):
        length = None
        while True:
            line = self.process.stdout.readline()
            if not line:
                return None
            line = line.strip()
            if not line:
                break
            name, value = line.split(b":", 1)
            if name.lower() == b"content-length":
                length = int(value)
        return json.loads(self.process.stdout.read(length))

    def initialize(self):
        self.request(1, "initialize")
        return self.receive()

    def finish(self, *, shutdown=True):
        if shutdown:
            self.request(99, "shutdown")
            self.receive()
        self.notify("exit", None)
        self.process.stdin.close()
        return self.process.wait(timeout=60)


def opened(server, text, uri="file:///p.zelk"):
    server.notify("textDocument/didOpen", {"textDocument": {
        "uri": uri, "languageId": "zelk", "version": 1, "text": text}})
    return server.receive()


# --- The command line: --lsp goes alone.
for args in (["--lsp", "x.zelk"], ["--lsp", "--coverage"]):
    run = subprocess.run([SUITE] + args, capture_output=True, stdin=subprocess.DEVNULL)
    check(run.returncode == 2 and b"--lsp goes alone" in run.stderr,
          "zelk_suite " + " ".join(args) + ": a usage error, status 2")

# --- Exit statuses.
server = Server()
server.initialize()
check(server.finish() == 0, "shutdown, then exit: status 0")
server = Server()
server.initialize()
check(server.finish(shutdown=False) == 1, "exit without shutdown: status 1")
server = Server()
server.initialize()
server.process.stdin.close()
check(server.process.wait(timeout=60) == 1, "the input ends without exit: status 1")

# --- Bad framing and bad JSON: each answered, and the server serves on.
server = Server()
server.initialize()
server.send(b"no colon here\r\n")
check(server.receive()["error"]["code"] == -32700, "a header line that is not a header: an error")
server.send(b"X-Other: 1\r\n\r\n")
check(server.receive()["error"]["code"] == -32700, "a message without Content-Length: an error")
server.send(b"Content-Length: 9\r\n\r\n{\"id\": 1,")
check(server.receive()["error"]["code"] == -32700, "JSON cut short: a parse error")
deep = b"[" * 1000000 + b"]" * 1000000
server.send(frame(deep))
check(server.receive()["error"]["code"] == -32600, "JSON nested a million deep: an invalid request")
server.send(frame(b'{"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":7}'))
check(server.receive()["error"]["code"] == -32602, "params that are not an object: invalid params")
answer = opened(server, "power\nfoo\n")
check(answer["params"]["diagnostics"][0]["range"]["start"] == {"line": 1, "character": 0},
      "after all of that it still checks a script")

# --- A message over the bound is skipped, not kept, and told.
bound = 64 * 1024 * 1024
server.send(b"Content-Length: %d\r\n\r\n" % (bound + 1))
chunk = b" " * (1 << 20)
for _ in range(64):
    server.send(chunk)
server.send(b" ")
skipped = server.receive()
told = server.receive()
check(skipped["id"] is None and skipped["error"]["code"] == -32600 and
      told["method"] == "window/showMessage", "a message over 64 MiB: an error and a message")

# --- A line over the runner's bound: one diagnostic on it, nothing else lost.
line = b"x" * (16 * 1024 * 1024 + 1)
text = b"power\n" + line + b"\nstart\n"
body = (b'{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":'
        b'{"uri":"file:///long.zelk","languageId":"zelk","version":1,"text":"'
        + text.replace(b"\n", b"\\n") + b'"}}}')
server.send(frame(body))
diagnostics = server.receive()["params"]["diagnostics"]
check(len(diagnostics) == 1 and diagnostics[0]["range"]["start"]["line"] == 1 and
      "longer than the longest line" in diagnostics[0]["message"],
      "a 16 MiB line: one diagnostic on it")
check(server.finish() == 0, "and the server shuts down cleanly after all of it")

# --- A client that goes away while the server writes.
server = Server()
server.process.stdout.close()
server.request(1, "initialize")
server.process.stdin.close()
check(server.process.wait(timeout=60) == 1, "a client that stopped reading: status 1, no crash")

print("all checks held" if failures == 0 else "%d checks failed" % failures)
sys.exit(0 if failures == 0 else 1)
