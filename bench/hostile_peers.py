#!/usr/bin/env python3
"""What hostile peers on the network cost a running merovix-share, from the outside.

Not part of the test command. Each scenario starts the given merovix-share
on a scratch folder, attacks it over loopback TCP and prints one figure line:

  guesses   wrong passwords for one account, a fresh connection per guess,
            each given 20 ms for its answer: answers within that time and
            passwords actually checked per second (the server's log tells),
            one at a time with the default limits and 16 at a time with
            --max-connections -1
  member    a stranger on 127.0.0.2 reconnects on two connections whenever it
            is closed, the sharing user is logged in: how often, and how
            fast, a member gets in
  names     16 subscriptions of 30 MB names after login: the server's memory
  documents five documents at a 16M document limit, and one at the default
            limit made of 16-byte lines: the server's memory
  commits   120 pipelined commits of a 32 MB document: the other peer's
            longest wait for its own chat line; once with nothing changed
            between the commits, once with a line added before each, so that
            every commit writes the file

Usage (after a build):
  bench/hostile_peers.py [--share build/bin/merovix-share] [--scale 0.25] [scenario ...]

--scale shrinks the sizes of names, documents (1 is the full size of each).
"""
import argparse
import base64
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid


def braced(guid_text):
    return "{" + str(uuid.UUID(bytes_le=base64.b64decode(guid_text))).upper() + "}"


class Share:
    """A merovix-share process on a scratch folder, with ann and bob as users."""

    def __init__(self, binary, args=(), files=None):
        self.root = tempfile.mkdtemp(prefix="merovix-bench-")
        self.share = os.path.join(self.root, "share")
        self.data = os.path.join(self.root, "data")
        os.makedirs(os.path.join(self.share, "src"))
        for name, content in (files or {}).items():
            with open(os.path.join(self.share, "src", name), "wb") as f:
                f.write(content)
        self.hashes = {}
        for user in ("ann", "bob"):
            subprocess.run([binary, "--data-dir", self.data, "--add-user", user], input=(user + "-pw\n").encode(),
                           check=True, capture_output=True)
        with open(os.path.join(self.data, "users.dat"), "rb") as f:
            for line in f.read().decode("latin-1").split("\r\n"):
                if "=" in line and ":" in line:
                    self.hashes[line.split("=")[0]] = line.split(":", 1)[1].strip()
        self.log_path = os.path.join(self.root, "log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([binary, "--port", "0", "--data-dir", self.data, *args, self.share],
                                        stdout=subprocess.PIPE, stderr=self.log)
        line = self.process.stdout.readline().decode()
        self.port = int(re.search(r"port (\d+)", line).group(1))

    def memory(self):
        """Resident and peak resident size in MiB."""
        values = {}
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith(("VmRSS", "VmHWM")):
                    values[line.split(":")[0]] = int(line.split()[1]) / 1024
        return values.get("VmRSS", 0), values.get("VmHWM", 0)

    def log_count(self, text):
        with open(self.log_path, "rb") as f:
            return f.read().decode("latin-1").count(text)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class Peer:
    def __init__(self, port, source=None, timeout=10):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if source:
            self.sock.bind((source, 0))
        self.sock.settimeout(timeout)
        self.sock.connect(("127.0.0.1", port))
        self.buffer = b""
        self.session = None

    def send(self, line):
        self.sock.sendall(line.encode("latin-1") + b"\r\n")

    def line(self, timeout=10):
        deadline = time.monotonic() + timeout
        # A document body is one line of hundreds of megabytes: the chunks are
        # kept in a list and only the newest (and the byte before it) is
        # searched for the line's end.
        chunks = [self.buffer]
        held = len(self.buffer)
        end = self.buffer.find(b"\r\n")
        while end < 0:
            left = deadline - time.monotonic()
            chunk = None
            if left > 0:
                self.sock.settimeout(left)
                try:
                    chunk = self.sock.recv(1 << 20)
                except (socket.timeout, ConnectionError):
                    pass
            if not chunk:
                self.buffer = b"".join(chunks)
                return None
            tail = chunks[-1][-1:]
            at = (tail + chunk).find(b"\r\n")
            if at >= 0:
                end = held - len(tail) + at
            chunks.append(chunk)
            held += len(chunk)
        self.buffer = b"".join(chunks)
        line, self.buffer = self.buffer[:end], self.buffer[end + 2:]
        return line.decode("latin-1")

    def greeted(self, timeout=10):
        if self.line(timeout) is None:
            return False
        second = self.line(timeout)
        if not second or not second.startswith("SESSION:"):
            return False
        self.session = second[8:]
        return True

    def log_in(self, user, password_hash, timeout=10):
        self.send("+SYNC")
        self.send("+" + self.session)
        self.send("LOGIN:%s:%s:%s" % (self.session, user, password_hash))
        reply = self.line(timeout)
        if not reply or ":LOGIN:" not in reply:
            return None
        self.user = reply.split(":")[2]
        return reply.split(":")[3]  # the group's GUID text

    def close(self):
        self.sock.close()


def member(share, user):
    peer = Peer(share.port)
    assert peer.greeted(), "not greeted"
    group = peer.log_in(user, share.hashes[user])
    assert group, "not logged in"
    return peer, group


def scenario_guesses(binary, scale):
    for label, args, parallel in (("default limits, one at a time", [], 1),
                                  ("--max-connections -1, 16 at a time", ["--max-connections", "-1"], 16)):
        share = Share(binary, args)
        seconds = 10.0
        answered = [0]
        stop = time.monotonic() + seconds

        def guess(worker):
            n = 0
            while time.monotonic() < stop:
                try:
                    peer = Peer(share.port, timeout=30)
                    if peer.greeted(30):
                        peer.send("LOGIN:%s:ann:%s" % (peer.session, "A%02dAAAAAAAAAAAAAAAAAAA==" % (n % 100)))
                        # A right password used to be answered at once and a wrong one after 250 ms:
                        # 20 ms of silence told "wrong", so the guesser need not wait longer.
                        if peer.line(0.02) is not None:
                            answered[0] += 1
                    peer.close()
                except OSError:
                    pass
                n += 1

        threads = [threading.Thread(target=guess, args=(w,)) for w in range(parallel)]
        started = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        took = time.monotonic() - started
        checked = share.log_count("failed: unknown user or wrong password")
        print("[ figures  ] guesses (%s): %.1f answers within 20 ms/s, %.2f passwords checked/s (%d in %.1f s)"
              % (label, answered[0] / took, checked / took, checked, took))
        share.stop()


def scenario_member(binary, scale):
    share = Share(binary)
    owner, _ = member(share, "bob")
    stop = threading.Event()
    reconnects = [0]

    def stranger():
        while not stop.is_set():
            try:
                peer = Peer(share.port, source="127.0.0.2", timeout=1)
                reconnects[0] += 1
                while not stop.is_set():
                    try:
                        chunk = peer.sock.recv(4096)
                    except socket.timeout:
                        continue
                    if not chunk:
                        break
                peer.close()
            except OSError:
                time.sleep(0.01)

    strangers = [threading.Thread(target=stranger) for _ in range(2)]
    for t in strangers:
        t.start()
    time.sleep(0.5)
    tries, got_in, waits = 0, 0, []
    end = time.monotonic() + 20
    while time.monotonic() < end:
        tries += 1
        started = time.monotonic()
        try:
            peer = Peer(share.port, timeout=3)
            if peer.greeted(3) and peer.log_in("ann", share.hashes["ann"], 3):
                got_in += 1
                waits.append(time.monotonic() - started)
            peer.close()
        except OSError:
            pass
        time.sleep(0.25)
    stop.set()
    for t in strangers:
        t.join()
    owner.close()
    waits.sort()
    print("[ figures  ] member under a reconnect loop: got in %d of %d tries in 20 s (stranger connected %d times);"
          " time to get in: median %s, max %s"
          % (got_in, tries, reconnects[0], "%.1f ms" % (1000 * waits[len(waits) // 2]) if waits else "-",
             "%.1f ms" % (1000 * waits[-1]) if waits else "-"))
    share.stop()


def supports(binary, option):
    return option in subprocess.run([binary, "--help"], capture_output=True).stdout.decode()


def scenario_names(binary, scale):
    share = Share(binary)
    peer, group = member(share, "ann")
    before = share.memory()
    size = int(30 * 1024 * 1024 * scale)
    for i in range(16):
        peer.send("+" + chr(ord("a") + i) * size)
    peer.send("+marker")  # a short line behind them: once its turn came, the long ones were taken
    time.sleep(1)
    peer.send("SYNC:FOLDERS:REFRESH:%s:%s" % (group, peer.session))
    peer.line(120)
    after = share.memory()
    print("[ figures  ] names: 16 subscriptions of %.1f MB after login: RSS %.0f -> %.0f MiB (peak %.0f MiB)"
          % (size / 1e6, before[0], after[0], after[1]))
    share.stop()


def list_documents(peer, group):
    """Name -> (folder GUID text, document GUID text) of the folder src."""
    def listing(folder):
        peer.send("SYNC:FOLDERS:REFRESH:%s:%s" % (folder, peer.session))
        lines = []
        while True:
            line = peer.line(60)
            if line is None or ":FOLDERS:END:" in line:
                return lines
            lines.append(line.split(":"))
    src = [f[4] for f in listing(group) if f[1] == "FOLDER" and base64.b64decode(f[5]).endswith(b"/src")][0]
    return {base64.b64decode(f[5]).decode(): (src, f[4]) for f in listing(src) if f[1] == "DOCUMENT"}


def open_document(peer, folder, document):
    """Asks for the document; its body line, or the error line."""
    peer.send("SYNC:DOCUMENTS:REFRESH:%s:%s:%s" % (folder, document, peer.session))
    line = peer.line(300)
    return line


def scenario_documents(binary, scale):
    size = int(16 * 1024 * 1024 * scale)
    line = b"0123456789abcde\n"  # 16 bytes a line, the most lines a document may hold
    files = {"doc%d.txt" % i: line * (size // len(line) - 1) for i in range(5)}
    args = ["--max-document-size", str(size)]
    if supports(binary, "--max-live-size"):
        args += ["--max-live-size", str(int(256 * 1024 * 1024 * scale))]
    share = Share(binary, args, files)
    peer, group = member(share, "ann")
    documents = list_documents(peer, group)
    before = share.memory()
    opened = 0
    for name in sorted(documents):
        answer = open_document(peer, *documents[name])
        opened += 1 if answer and ":DATA:" in answer else 0
    time.sleep(0.5)
    after = share.memory()
    print("[ figures  ] documents: five of %.1f MB (16-byte lines) at a limit of that size%s: %d opened, RSS %.0f -> %.0f"
          " MiB (peak %.0f MiB)" % (size / 1e6, " and --max-live-size " + args[-1] if len(args) > 2 else "", opened,
                                    before[0], after[0], after[1]))
    share.stop()

    size = int(64 * 1024 * 1024 * scale)
    share = Share(binary, ["--max-document-size", str(size)], {"lines.txt": line * (size // len(line) - 1)})
    peer, group = member(share, "ann")
    documents = list_documents(peer, group)
    before = share.memory()
    answer = open_document(peer, *documents["lines.txt"])
    after = share.memory()
    print("[ figures  ] documents: one of %.1f MB in %d lines at a limit of that size: %s, RSS %.0f -> %.0f MiB"
          " (peak %.0f MiB)" % (size / 1e6, size // len(line) - 1, "opened" if answer and ":DATA:" in answer
                                else "refused", before[0], after[0], after[1]))
    share.stop()


def first_line_id(data_line):
    """The GUID text of the first line of a document body."""
    body = base64.b64decode(data_line.split(":")[3])
    record = base64.b64decode(body[:body.index(b"\r\n")]).decode("latin-1")
    return record[72:96]


def insert_delta(document, user, previous):
    """A line added behind previous, locked by user (GUID texts)."""
    parts = [base64.b64encode(uuid.uuid4().bytes).decode(), document, user,
             base64.b64encode(uuid.uuid4().bytes).decode(), previous]
    inner = "".join(parts) + "Ag==:AA==:Ag==:AAAAAA==:AAAAAAAAAAA=::"
    return base64.b64encode(inner.encode()).decode()


def scenario_commits(binary, scale):
    size = int(32 * 1024 * 1024 * scale)
    text = b"".join(b"line %08d of a document committed again and again........................\n" % i
                    for i in range(size // 80))
    for edited in (False, True):
        share = Share(binary, ["--max-connections", "3"], {"big.txt": text})
        committer, group = member(share, "ann")
        other, _ = member(share, "bob")
        documents = list_documents(committer, group)
        folder, document = documents["big.txt"]
        answer = open_document(committer, folder, document)
        assert ":DATA:" in answer
        first = first_line_id(answer)
        event = braced(group)
        ping = "%s:CHAT:bob:%s" % (event, base64.b64encode(b"ping!!").decode())
        done = "%s:CHAT:ann:%s" % (event, base64.b64encode(b"done!!").decode())
        time.sleep(0.5)
        commit = "SYNC:COMMIT:%s:%s" % (document, committer.session)
        if edited:
            lines = ["%s:%s\r\n%s" % (braced(document), insert_delta(document, committer.user, first), commit)
                     for _ in range(120)]
        else:
            lines = [commit] * 120
        started = time.monotonic()
        committer.send("\r\n".join(lines) + "\r\n" + done)
        longest, trips = 0.0, 0
        finished = False
        while not finished and time.monotonic() - started < 600:
            sent = time.monotonic()
            other.send(ping)
            while True:
                line = other.line(600)
                if line is None:
                    finished = True
                    break
                if line == done:
                    finished = True
                if line == ping:
                    break
            longest = max(longest, time.monotonic() - sent)
            trips += 1
        took = time.monotonic() - started
        print("[ figures  ] commits (%s): 120 pipelined commits of a %.1f MB document done in %.1f s; the other"
              " peer's longest wait for its chat line %.0f ms (%d round trips); %d commit(s) logged"
              % ("a line added before each" if edited else "nothing changed between them", len(text) / 1e6, took,
                 1000 * longest, trips, share.log_count(": committed ")))
        share.stop()


SCENARIOS = {"guesses": scenario_guesses, "member": scenario_member, "names": scenario_names,
             "documents": scenario_documents, "commits": scenario_commits}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--share", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin",
                                                       "merovix-share"))
    parser.add_argument("--scale", type=float, default=0.25)
    parser.add_argument("scenarios", nargs="*", default=list(SCENARIOS))
    options = parser.parse_args()
    for name in options.scenarios:
        SCENARIOS[name](os.path.abspath(options.share), options.scale)


if __name__ == "__main__":
    sys.exit(main())
