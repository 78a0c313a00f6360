"""The booted test seat: a QEMU machine (TCG) driven through a root shell on
its second serial port and through the emulator's monitor, which takes
screen dumps and types keys as a person at the seat would. No network, or
one card that reaches only what the driver forwards to it."""
import json
import os
import re
import socket
import subprocess
import threading
import time
import uuid


class Timeout(Exception):
    pass


def wait_for(what, probe, timeout, interval=1.0):
    """probe() until it returns something true; its value, or Timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("%s: not within %d s" % (what, timeout))
        time.sleep(interval)


class Screen:
    """A screen dump (PPM) and what a test reads off it."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        self.width, self.height = int(fields.group(1)), int(fields.group(2))
        self.pixels = data[fields.end():]

    def share(self, test):
        """The share of pixels (every 7th sampled) for which test(r, g, b) holds."""
        p = self.pixels
        step = 3 * 7
        hits = total = 0
        for i in range(0, len(p) - 2, step):
            total += 1
            if test(p[i], p[i + 1], p[i + 2]):
                hits += 1
        return hits / total if total else 0.0

    def shows_portal(self):
        """The demo portal over the whole screen: a white page with the
        pale blue (#eef) video links, not a black screen or a text console."""
        white = self.share(lambda r, g, b: r > 240 and g > 240 and b > 240)
        links = self.share(lambda r, g, b: abs(r - 0xee) < 6 and abs(g - 0xee) < 6 and b > 0xf8)
        return white > 0.4 and links > 0.03

    def describe(self):
        dark = self.share(lambda r, g, b: r < 40 and g < 40 and b < 40)
        white = self.share(lambda r, g, b: r > 240 and g > 240 and b > 240)
        return "%dx%d, %.0f%% dark, %.0f%% white" % (self.width, self.height, dark * 100, white * 100)


class Machine:
    def __init__(self, disk_dir, work_dir, append="", image="seat.img", network=None, tablet=False):
        """network: None, or a -nic user option's forwards (hostfwd=...,
        guestfwd=...); the guest reaches nothing else (restrict=on).
        tablet: a pointer for click()."""
        self.disk_dir, self.work_dir = disk_dir, work_dir
        self.append = append
        self.image, self.network, self.tablet = image, network, tablet
        self.pointer = None
        self.process = None
        self.started = None
        self._buffer = bytearray()
        self._lock = threading.Condition()

    # -- the emulator -----------------------------------------------------
    def boot(self):
        os.makedirs(self.work_dir, exist_ok=True)
        self.shell_path = os.path.join(self.work_dir, "shell.sock")
        self.monitor_path = os.path.join(self.work_dir, "monitor.sock")
        self.qmp_path = os.path.join(self.work_dir, "qmp.sock")
        for path in (self.shell_path, self.monitor_path, self.qmp_path):
            if os.path.exists(path):
                os.remove(path)
        d = self.disk_dir
        command = [
            "qemu-system-x86_64", "-accel", "tcg", "-smp", "2", "-m", "2048",
            "-nic", "user,model=virtio-net-pci,restrict=on," + self.network if self.network else "none",
            "-display", "none", "-vga", "std",
            "-kernel", os.path.join(d, "vmlinuz"), "-initrd", os.path.join(d, "initrd.img"),
            "-append", "root=/dev/vda rw console=ttyS0,115200 " + self.append,
            "-drive", "file=%s,format=raw,if=virtio,cache=unsafe" % os.path.join(d, self.image),
            # A USB controller, so a keyboard can be plugged in while the seat runs.
            "-device", "qemu-xhci,id=xhci",
            "-serial", "file:" + os.path.join(self.work_dir, "console.log"),
            "-chardev", "socket,id=shell,path=%s,server=on,wait=off" % self.shell_path,
            "-serial", "chardev:shell",
            "-monitor", "unix:%s,server=on,wait=off" % self.monitor_path,
        ]
        if self.tablet:
            # Placed anywhere on the screen through the emulator's other protocol.
            command += ["-device", "usb-tablet,bus=xhci.0", "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=open(os.path.join(self.work_dir, "qemu.log"), "wb"),
                                        stderr=subprocess.STDOUT)
        self.started = time.monotonic()
        wait_for("the emulator's sockets", lambda: os.path.exists(self.shell_path) and os.path.exists(
            self.monitor_path), 30, 0.1)
        self._shell = socket.socket(socket.AF_UNIX)
        self._shell.connect(self.shell_path)
        threading.Thread(target=self._read_shell, daemon=True).start()
        self._monitor = socket.socket(socket.AF_UNIX)
        self._monitor.connect(self.monitor_path)
        self._monitor.settimeout(60)
        self._read_prompt()

    def stop(self):
        if self.process and self.process.poll() is None:
            try:
                self.monitor("quit")
            except OSError:
                pass
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    # -- the monitor ------------------------------------------------------
    def _read_prompt(self):
        data = b""
        while not data.endswith(b"(qemu) "):
            chunk = self._monitor.recv(65536)
            if not chunk:
                raise OSError("the monitor closed")
            data += chunk
        return data

    def monitor(self, command):
        self._monitor.sendall(command.encode() + b"\n")
        if command == "quit":
            return ""
        reply = self._read_prompt().decode(errors="replace")
        # The monitor echoes the command line with terminal escapes first.
        lines = reply.replace("\r", "").split("\n")[1:-1]
        return "\n".join(lines)

    def screen(self):
        path = os.path.join(self.work_dir, "screen.ppm")
        self.monitor("screendump " + path)
        return Screen(path)

    def keep_screen(self, name):
        """The current screen, kept as NAME.ppm in the work folder."""
        path = os.path.join(self.work_dir, name + ".ppm")
        self.monitor("screendump " + path)
        return path

    def key(self, keys):
        self.monitor("sendkey " + keys)

    def _qmp(self, command, arguments=None):
        if self.pointer is None:
            self.pointer = socket.socket(socket.AF_UNIX)
            self.pointer.connect(self.qmp_path)
            self.pointer.settimeout(30)
            self._pointer_input = self.pointer.makefile("r")
            self._pointer_input.readline()  # the greeting
            self._qmp("qmp_capabilities")
        self.pointer.sendall(json.dumps({"execute": command, "arguments": arguments or {}}).encode() + b"\n")
        while True:
            reply = json.loads(self._pointer_input.readline())
            if "return" in reply or "error" in reply:  # not an event
                return reply

    def click(self, x, y):
        """A left click at the screen's pixel (x, y), with the tablet."""
        screen = self.screen()
        place = [{"type": "abs", "data": {"axis": "x", "value": x * 32767 // (screen.width - 1)}},
                 {"type": "abs", "data": {"axis": "y", "value": y * 32767 // (screen.height - 1)}}]
        for events in (place, [{"type": "btn", "data": {"button": "left", "down": True}}],
                       [{"type": "btn", "data": {"button": "left", "down": False}}]):
            reply = self._qmp("input-send-event", {"events": events})
            if "error" in reply:
                raise RuntimeError("the emulator's pointer: %s" % reply["error"])
            time.sleep(0.1)

    # -- the serial shell -------------------------------------------------
    def _read_shell(self):
        log = open(os.path.join(self.work_dir, "shell.log"), "ab")
        while True:
            try:
                chunk = self._shell.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            log.write(chunk)
            log.flush()
            with self._lock:
                self._buffer += chunk
                self._lock.notify_all()

    def run(self, command, timeout=60, check=True):
        """Runs a shell command as root on the seat; its output (stdout and
        stderr). check: a non-zero exit status raises."""
        token = uuid.uuid4().hex[:12]
        end = re.compile(rb"\n@@%s (\d+)@@\n" % token.encode())
        with self._lock:
            start = len(self._buffer)
        # A leading newline ends whatever stray input came before.
        line = "\n( %s ) </dev/null 2>&1; printf '\\n@@%s %%d@@\\n' $?\n" % (command, token)
        self._shell.sendall(line.encode())
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                found = end.search(self._buffer, start)
                if found:
                    break
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Timeout("seat shell: %r: no answer within %d s" % (command, timeout))
                self._lock.wait(min(left, 1.0))
            output = self._buffer[start:found.start()].decode(errors="replace").strip("\n")
            status = int(found.group(1))
            del self._buffer[:found.end()]
        if check and status != 0:
            raise RuntimeError("seat shell: %r exited %d: %s" % (command, status, output))
        return output

    def wait_shell(self, timeout):
        """Until the seat's shell answers (after a boot)."""
        def answers():
            try:
                self.run("true", timeout=3)
                return True
            except Timeout:
                return False
        wait_for("the seat's shell", answers, timeout, 0)
