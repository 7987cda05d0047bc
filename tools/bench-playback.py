#!/usr/bin/env python3
"""Playback, start-up and memory benchmarks of a built tree (tools/zuno bench runs it on build/bench).

  tools/bench-playback.py BUILD_DIR [--runs N] [--rounds N] [--only playback|startup] [--two-cores A,B]

Playback: makes three 20 s 1280x720 30 fps clips with GStreamer (with Vorbis sound): a ball sweeping over a plain
ground in VP9 and, when an encoder exists, H.264, and a moving zone plate (fine detail everywhere, every frame) in
VP9 at 2.5 Mbit/s; serves them on 127.0.0.1, and plays each with `zuno --bench-play URL` in a real window (Xvfb
1600x1000, the watch page at Zuno's default window size). Zuno prints the processor seconds its whole process used
per second of video (getrusage), and the pictures shown and dropped; the X server's processor time over the same
stretch is read from /proc. The same clip is then played by mpv (when it is installed; a line says it is skipped
otherwise) in an X11 window of the size of Zuno's pictures over the same stretch of video, its frames shown counted
from its dropped-frame counters (read through its JSON IPC socket), and decoded alone into fakesinks by playbin with
the decoder ranks Zuno sets. All of it is done twice per round: on every processor, and confined to two of them
(`taskset`, the X server included: a small laptop; the last two processors this process may use, or --two-cores).
Rounds alternate (3 by default) and medians are printed, with the frames shown in each run. In the first round Zuno
is then paused with the K key, and the wake-ups (context switches of all its threads) and processor time of the next
5 s are printed; then Alt+Left goes back to the home page, and the resident memory and threads 2 s later are
printed beside those while playing and those of a fresh start on the home page.

Start-up and memory: Zuno (home route, no network) and the bare Qt yardstick window are started alternately,
N times each (9 by default); the time from the start of the process to its window being mapped is taken for
each, and the resident memory two seconds later. Medians and ratios are printed.
"""

import argparse
import ctypes
import http.server
import json
import os
import re
import resource
import shutil
import signal
import socket
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLIP_SECONDS = 20
# The ranks the engine gives decoders (platform/dore_devad/gstreamer_backend.cpp), for the decode-only run.
ENGINE_RANKS = "avdec_vp8:257,avdec_vp9:257,vah264dec:258,vah265dec:258,vavp8dec:258,vavp9dec:258,vaav1dec:258"


def make_clips(directory):
    """The clips to play, made once per build tree: [(name, path)]."""
    os.makedirs(directory, exist_ok=True)
    # 8-bit 4:2:0, as the service sends: left to choose, the VP9 encoder took 12-bit 4:4:4, which costs the
    # decoder and the converter several times as much.
    size = "video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert ! video/x-raw,format=I420"
    video = (f"videotestsrc pattern=ball motion=sweep background-color=0xff2040a0 num-buffers={CLIP_SECONDS * 30} "
             f"! {size}")
    # Fine detail that moves everywhere in the picture: every block changes every frame, as in grass, water or
    # confetti, at the bit rate the service gives 720p VP9 (a constant rate: left to choose, the encoder overshoots).
    detail = (f"videotestsrc pattern=zone-plate kx2=20 ky2=20 kt=1 num-buffers={CLIP_SECONDS * 30} ! {size}")
    audio = f"audiotestsrc num-buffers={CLIP_SECONDS * 44100 // 1024 + 1} ! audioconvert"
    wanted = [
        ("vp9", "clip-vp9-i420.webm",
         f"{video} ! vp9enc deadline=1 cpu-used=8 threads=4 target-bitrate=2000000 keyframe-max-dist=60 "
         f"! queue ! webmmux name=mux ! filesink location={{out}} {audio} ! vorbisenc ! queue ! mux."),
        ("h264", "clip-h264.mkv",
         f"{video} ! openh264enc bitrate=2000000 gop-size=60 ! h264parse ! queue ! matroskamux name=mux "
         f"! filesink location={{out}} {audio} ! vorbisenc ! queue ! mux."),
        ("vp9-detail", "clip-vp9-zone-plate.webm",
         f"{detail} ! vp9enc deadline=1 cpu-used=8 threads=4 end-usage=cbr target-bitrate=2500000 "
         f"keyframe-max-dist=60 ! queue ! webmmux name=mux ! filesink location={{out}} {audio} ! vorbisenc ! queue "
         "! mux."),
    ]
    clips = []
    for name, file_name, pipeline in wanted:
        path = os.path.join(directory, file_name)
        if not os.path.exists(path):
            made = subprocess.run(["gst-launch-1.0", "-q", "-e"] + pipeline.format(out=path + ".part").split(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=600)
            if made.returncode != 0:
                print(f"  {name}: no clip ({made.stderr.strip().splitlines()[-1:]})")
                continue
            os.rename(path + ".part", path)
        clips.append((name, path))
    return clips


class RangeHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files with single byte ranges, as GStreamer's HTTP source asks for them."""

    def log_message(self, *args):
        pass

    def send_head(self):
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            self.send_error(404)
            return None
        size = os.path.getsize(path)
        first, last = 0, size - 1
        match = re.match(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        handle = open(path, "rb")
        if match:
            first = int(match.group(1))
            if match.group(2):
                last = min(int(match.group(2)), size - 1)
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        else:
            self.send_response(200)
        self.send_header("Content-Type", "video/webm")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        handle.seek(first)
        self.remaining = last - first + 1
        return handle

    def copyfile(self, source, destination):
        while self.remaining > 0:
            chunk = source.read(min(65536, self.remaining))
            if not chunk:
                break
            self.remaining -= len(chunk)
            try:
                destination.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                break


def serve(directory):
    handler = lambda *args, **kwargs: RangeHandler(*args, directory=directory, **kwargs)
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def read_display_number(fd, read=os.read):
    """The display number Xvfb writes on its -displayfd, read up to its newline; None when Xvfb ends first. Xvfb
    writes the number and the newline separately, and ends ("Cannot write display number") when the pipe has been
    closed between the two: a reader that stopped at the first chunk got the number of a server that was gone."""
    line = b""
    while not line.endswith(b"\n"):
        chunk = read(fd, 32)
        if not chunk:
            return None
        line += chunk
    return line.decode().strip()


def xlib():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


def wait_for_display(display, xvfb, timeout=30):
    """Whether the X server answers a connection on `display` before it ends or the time-out passes."""
    x = xlib()
    deadline = time.monotonic() + timeout
    while True:
        connection = x.XOpenDisplay(display.encode())
        if connection:
            x.XCloseDisplay(connection)
            return True
        if xvfb.poll() is not None or time.monotonic() > deadline:
            return False
        time.sleep(0.05)


def start_xvfb():
    """Xvfb on a display number of its own choosing, once it answers; raises RuntimeError when it does not."""
    read_end, write_end = os.pipe()
    # -noreset: a server that resets whenever its last client leaves (after the look that waits for it, after each
    # xdotool call) can refuse the next client while it does; a desktop's server always has clients.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        number = read_display_number(read_end)
    finally:
        os.close(read_end)
    display = ":" + (number or "")
    if number is None or not wait_for_display(display, xvfb):
        stop(xvfb)
        raise RuntimeError(f"Xvfb did not start, or its display {display} does not answer "
                           f"(exit status {xvfb.returncode})")
    return xvfb, display


def app_env(display, scratch):
    env = dict(os.environ)
    env.update({
        "DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "HOME": os.path.join(scratch, "home"),
        "XDG_DATA_HOME": os.path.join(scratch, "data"), "XDG_STATE_HOME": os.path.join(scratch, "state"),
        "XDG_CONFIG_HOME": os.path.join(scratch, "config"), "XDG_RUNTIME_DIR": scratch,
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(scratch, "no-bus"),
        # No network: the live back ends fail at once.
        "http_proxy": "http://127.0.0.1:9", "https_proxy": "http://127.0.0.1:9", "no_proxy": "127.0.0.1,localhost",
    })
    env.pop("GST_PLUGIN_FEATURE_RANK", None)
    return env


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def cpu_seconds(pid, task=None):
    """User and system processor seconds of a process (or of one of its threads) so far, from /proc."""
    path = f"/proc/{pid}/task/{task}/stat" if task is not None else f"/proc/{pid}/stat"
    try:
        with open(path) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return float("nan")
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def switches(pid):
    """Context switches of every thread of a process so far: {thread id: (name, switches)}."""
    found = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                text = status.read()
        except OSError:
            continue
        name = re.search(r"^Name:\s*(.*)$", text, re.M).group(1)
        count = sum(int(n) for n in re.findall(r"^(?:non)?voluntary_ctxt_switches:\s*(\d+)$", text, re.M))
        found[task] = (name, count)
    return found


def wake_ups(before, after, main):
    """Context switches between two readings of switches(): all threads (threads that came or went count in
    full), and the main thread's."""
    total = 0
    for task, (_, count) in after.items():
        total += count - before.get(task, ("", 0))[1]
    main_count = after.get(main, ("", 0))[1] - before.get(main, ("", 0))[1]
    return total, main_count


def resident_mib(pid, field="VmRSS"):
    """A process's resident memory in MiB: all of it (VmRSS), or only its anonymous part (RssAnon: what it holds
    itself, without the pages of the files it maps)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def memory_text(pid):
    return f"{resident_mib(pid):.1f} MiB ({resident_mib(pid, 'RssAnon'):.1f} anonymous)"


def thread_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def xdotool(display, *args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30)


def zuno_window(display, pid, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
        if found.stdout.strip():
            return found.stdout.split()[0]
        time.sleep(0.1)
    return None


class LineReader:
    """The lines a child prints, read on a thread of their own so that waiting for one has a deadline."""

    def __init__(self, stream):
        self.lines = []
        self.condition = threading.Condition()
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        for line in stream:
            with self.condition:
                self.lines.append(line)
                self.condition.notify_all()
        with self.condition:
            self.lines.append(None)
            self.condition.notify_all()

    def wait_for(self, prefix, timeout):
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                for line in self.lines:
                    if line is None:
                        return None
                    if line.startswith(prefix):
                        self.lines.remove(line)
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.condition.wait(left)


PAUSE_WATCH_SECONDS = 5
SETTLE_SECONDS = 2
# The stretch Zuno's bench mode measures (src/main/bench_play.cpp), measured in mpv the same way.
WARM_UP_SECONDS = 1
MEASURED_SECONDS = 10


def confined(argv, cpus):
    """argv run on the processors `cpus` only (all of them when None): taskset executes the program in its own
    process, so the process id is the program's."""
    return argv if cpus is None else ["taskset", "-c", ",".join(map(str, cpus)), *argv]


def confine_process(pid, cpus):
    """Moves every thread of a running process onto the processors `cpus` (all of this machine's when None)."""
    wanted = cpus if cpus is not None else sorted(os.sched_getaffinity(0))
    subprocess.run(["taskset", "-a", "-p", "-c", ",".join(map(str, wanted)), str(pid)], stdout=subprocess.DEVNULL,
                   check=True)


def play_in_zuno(zuno, url, env, display, xvfb_pid, with_pause, cpus):
    """Zuno's figures: playback (its own line, with the X server's processor time over the same stretch), and with
    `with_pause` the wake-ups of the 5 s after a pause typed on the keyboard and the memory after going back to
    the home page. Also the video decoder it logged."""
    process = subprocess.Popen(confined([zuno, "--bench-play", url], cpus), env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    errors = []
    threading.Thread(target=lambda: errors.extend(process.stderr), daemon=True).start()
    reader = LineReader(process.stdout)
    figures = {}
    line = ""
    # The X server's clock, read every quarter second: Zuno's line says afterwards which stretch it measured.
    x_readings = []
    sampling = threading.Event()

    def sample_x_server():
        while not sampling.is_set():
            x_readings.append((time.monotonic(), cpu_seconds(xvfb_pid)))
            sampling.wait(0.25)

    threading.Thread(target=sample_x_server, daemon=True).start()
    try:
        line = reader.wait_for("bench-play:", 60) or ""
        ended, x_after = time.monotonic(), cpu_seconds(xvfb_pid)
        sampling.set()
        figures = dict(re.findall(r"(\w+)=(\S+)", line))
        if "video_s" in figures:
            began = ended - float(figures["video_s"])
            _, x_before = min(x_readings, key=lambda reading: abs(reading[0] - began))
            figures["x_cpu_per_video_s"] = (x_after - x_before) / float(figures["video_s"])
            figures["rss_playing"] = memory_text(process.pid)
            figures["threads_playing"] = thread_count(process.pid)
        if with_pause and "video_s" in figures:
            window = zuno_window(display, process.pid)
            if window is not None:
                xdotool(display, "key", "--window", window, "k")
                before, cpu_before = switches(process.pid), cpu_seconds(process.pid)
                time.sleep(PAUSE_WATCH_SECONDS)
                after, cpu_after = switches(process.pid), cpu_seconds(process.pid)
                figures["pause_wakeups"], figures["pause_main_wakeups"] = wake_ups(before, after, str(process.pid))
                figures["pause_cpu_percent"] = 100 * (cpu_after - cpu_before) / PAUSE_WATCH_SECONDS
                xdotool(display, "key", "--window", window, "alt+Left")
                time.sleep(SETTLE_SECONDS)
                figures["rss_left"] = memory_text(process.pid)
                figures["threads_left"] = thread_count(process.pid)
    finally:
        sampling.set()
        stop(process)
    figures.setdefault("status", str(process.returncode))
    if process.returncode not in (0, -signal.SIGTERM):
        sys.stderr.write("".join(errors[-20:]))
    decoder = next((m.group(1) for e in errors for m in [re.search(r"video decoder.*element[=:\" ]+([\w-]+)", e)] if m),
                   "?")
    return figures, decoder, line.strip()


class MpvClient:
    """Reads properties of a running mpv through its JSON IPC socket (--input-ipc-server)."""

    def __init__(self, path, timeout):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.socket.connect(path)
                break
            except OSError:
                self.socket.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.socket.settimeout(timeout)
        self.pending = b""
        self.request = 0

    def get(self, name):
        """The property's value, or None while mpv has none (no video yet, or the property is unavailable)."""
        self.request += 1
        self.socket.sendall(json.dumps({"command": ["get_property", name], "request_id": self.request}).encode()
                            + b"\n")
        while True:
            while b"\n" not in self.pending:
                chunk = self.socket.recv(65536)
                if not chunk:
                    raise ConnectionError("mpv closed its socket")
                self.pending += chunk
            line, self.pending = self.pending.split(b"\n", 1)
            reply = json.loads(line)
            # Events are interleaved with the replies.
            if reply.get("request_id") == self.request:
                return reply.get("data") if reply.get("error") == "success" else None

    def close(self):
        self.socket.close()


MPV_DROP_COUNTS = ("frame-drop-count", "decoder-frame-drop-count")


def play_in_mpv(url, picture, display, xvfb_pid, scratch, cpus):
    """mpv playing the clip in an X11 window of the picture's size, with software decoding and scaling like
    Zuno's, over the same stretch of video as Zuno's line (10 s after a warm-up second, by mpv's own clock):
    processor seconds per second of video of mpv and of the X server, the seconds of video, the frames mpv showed
    (those of the stretch less those its video output and its decoder dropped, by its own counts), and its
    resident memory. None when mpv is not installed."""
    mpv = shutil.which("mpv")
    if mpv is None:
        return None
    width, height = picture.split("x")
    ipc = os.path.join(scratch, "mpv-ipc")
    process = subprocess.Popen(confined([mpv, "--no-config", "--vo=x11", "--hwdec=no", "--ao=null", "--really-quiet",
                                         f"--geometry={width}x{height}", "--no-border", "--keep-open=no",
                                         f"--input-ipc-server={ipc}", url], cpus),
                               env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    client = None
    try:
        client = MpvClient(ipc, 30)

        def reading():
            position = client.get("time-pos")
            drops = sum(client.get(name) or 0 for name in MPV_DROP_COUNTS)
            return position, drops, cpu_seconds(process.pid), cpu_seconds(xvfb_pid)

        def reading_at(position_s):
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and process.poll() is None:
                now = reading()
                if now[0] is not None and now[0] >= position_s:
                    return now
                time.sleep(0.02)
            return None

        start = reading_at(WARM_UP_SECONDS)
        end = reading_at(start[0] + MEASURED_SECONDS) if start is not None else None
        memory = resident_mib(process.pid)
    except (OSError, ValueError):
        return None
    finally:
        if client is not None:
            client.close()
        stop(process)
    if end is None:
        return None
    video_s = end[0] - start[0]
    shown = round(video_s * 30) - (end[1] - start[1])
    return {"cpu_per_video_s": (end[2] - start[2]) / video_s, "x_cpu_per_video_s": (end[3] - start[3]) / video_s,
            "video_s": video_s, "shown": shown, "rss": memory}


def decode_alone(url, decoder, cpus):
    """Processor seconds per second of video of playbin decoding the clip into fakesinks with `decoder` (with
    the engine's ranks when it is not known), and the decoder it used."""
    env = dict(os.environ)
    env["GST_PLUGIN_FEATURE_RANK"] = f"{decoder}:MAX" if decoder != "?" else ENGINE_RANKS
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run(confined(["gst-launch-1.0", "-v", "playbin", f"uri={url}", "video-sink=fakesink sync=false",
                                   "audio-sink=fakesink sync=false"], cpus), env=env, capture_output=True, text=True,
                         timeout=300)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    found = re.search(r"/(avdec_\w+|vp\d+dec|va\w+dec|openh264dec)\d*[:.]", run.stdout)
    return cpu / CLIP_SECONDS, found.group(1) if found else "?"


def median(values):
    values = [v for v in values if v == v]
    return statistics.median(values) if values else float("nan")


def home_page_memory(zuno, env, display):
    """Zuno's resident memory on the home page before any video, 2 s after its window showed."""
    process = subprocess.Popen([zuno], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if zuno_window(display, process.pid) is None:
            return "? MiB"
        time.sleep(SETTLE_SECONDS)
        return memory_text(process.pid)
    finally:
        stop(process)


CLIP_KINDS = {
    "vp9": "VP9 2 Mbit/s, a ball sweeping over a plain ground",
    "h264": "H.264 2 Mbit/s, the same ball",
    "vp9-detail": "VP9 2.5 Mbit/s, a moving zone plate: fine detail everywhere",
}


def frames_text(runs):
    """The frames shown in each run, of the frames of the stretch it measured."""
    return ", ".join(f"{run['shown']}/{round(float(run['video_s']) * 30)}" for run in runs) if runs else "-"


def runs_text(values):
    return ", ".join(f"{float(value):.3f}" for value in values)


def print_setting(label, zuno_runs, mpv_runs, alone_runs):
    """A clip's lines for one set of processors: Zuno, mpv and decoding alone, and the ratios."""
    whole = median([float(f["cpu_per_video_s"]) for f in zuno_runs])
    x_whole = median([f["x_cpu_per_video_s"] for f in zuno_runs])
    alone = median(alone_runs)
    rows = [("zuno", f"{whole:.3f}", f"{x_whole:.3f}", frames_text(zuno_runs),
             runs_text(f["cpu_per_video_s"] for f in zuno_runs))]
    if mpv_runs:
        mpv_cpu = median([m["cpu_per_video_s"] for m in mpv_runs])
        x_mpv = median([m["x_cpu_per_video_s"] for m in mpv_runs])
        rows.append(("mpv", f"{mpv_cpu:.3f}", f"{x_mpv:.3f}", frames_text(mpv_runs),
                     runs_text(m["cpu_per_video_s"] for m in mpv_runs)))
    elif shutil.which("mpv") is not None:
        rows.append(("mpv", "-", "-", "-", "no figures: it did not play 11 s of the clip"))
    rows.append(("decode only", f"{alone:.3f}", "-", "-", runs_text(alone_runs)))
    for index, (player, cpu, x_cpu, frames, runs) in enumerate(rows):
        print(f"    {label if index == 0 else '':<16} {player:<12} {cpu:>7} {x_cpu:>8}   {frames:<28} {runs}")
    ratios = []
    if mpv_runs:
        ratios.append(f"zuno/mpv {whole / mpv_cpu:.2f}, with the X server {(whole + x_whole) / (mpv_cpu + x_mpv):.2f} "
                      "(goal at most 1.00, and as many frames shown)")
    ratios.append(f"zuno/decode only {whole / alone if alone > 0 else float('nan'):.2f}")
    print(f"    {'':<16} {'; '.join(ratios)}")


def bench_playback(build, scratch, display, xvfb_pid, rounds, two_cores):
    zuno = os.path.join(build, "src", "main", "zuno")
    clips = make_clips(os.path.join(build, "bench-clips"))
    server = serve(os.path.dirname(clips[0][1]) if clips else scratch)
    port = server.server_address[1]
    settings = [("all cores", None), (f"2 cores ({','.join(map(str, two_cores))})", two_cores)]
    print(f"Playback: 10 s of a 20 s 1280x720 30 fps clip on the watch page (Xvfb 1600x1000, window 1280x800), "
          f"medians of {rounds} alternating rounds, on all processors and confined to two of them (the X server "
          "too); mpv at Zuno's picture size (--vo=x11), and decoding alone into fakesinks")
    load = os.getloadavg()
    print(f"  load average at the start: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} processors")
    if shutil.which("mpv") is None:
        print("  mpv: skipped (not installed; Debian package mpv)")
    print(f"  resident memory on the home page before any video: {home_page_memory(zuno, app_env(display, scratch), display)}")
    for name, path in clips:
        url = f"http://127.0.0.1:{port}/{os.path.basename(path)}"
        env = app_env(display, scratch)
        # The stream is on 127.0.0.1 and nothing else is fetched: GStreamer's HTTP source must not be sent to
        # the dead proxy that keeps the other runs off the network.
        for name_of_proxy in ("http_proxy", "https_proxy", "no_proxy"):
            env.pop(name_of_proxy, None)
        runs = {label: ([], [], []) for label, _ in settings}
        decoder = alone_decoder = "?"
        failed = False
        for round_number in range(rounds):
            for label, cpus in settings:
                zuno_runs, mpv_runs, alone_runs = runs[label]
                confine_process(xvfb_pid, cpus)
                try:
                    figures, decoder, line = play_in_zuno(zuno, url, env, display, xvfb_pid,
                                                          round_number == 0 and cpus is None, cpus)
                    if "cpu_per_video_s" not in figures:
                        print(f"  {name}: zuno printed no figures on {label}: {line!r} "
                              f"(exit status {figures.get('status')})")
                        failed = True
                        break
                    zuno_runs.append(figures)
                    played = play_in_mpv(url, figures["picture"], display, xvfb_pid, scratch, cpus)
                    if played is not None:
                        mpv_runs.append(played)
                    alone, alone_decoder = decode_alone(url, decoder, cpus)
                    alone_runs.append(alone)
                finally:
                    confine_process(xvfb_pid, None)
            if failed:
                break
        first_runs = runs[settings[0][0]][0]
        if not first_runs:
            continue
        first = first_runs[0]
        # The clip has 30 pictures a second: the frames neither shown nor counted as dropped by Zuno were dropped
        # by the decoder itself, for lateness.
        print(f"  {name} ({CLIP_KINDS.get(name, name)}): pictures {first['picture']}, decoder {decoder}, "
              f"decoding alone {alone_decoder}")
        print(f"    {'':<16} {'':<12} {'CPU-s/s':>7} {'X server':>8}   {'frames shown / of the clip':<28} "
              "CPU-s/s of each run")
        for label, _ in settings:
            zuno_runs, mpv_runs, alone_runs = runs[label]
            if zuno_runs:
                print_setting(label, zuno_runs, mpv_runs, alone_runs)
        print(f"    zuno dropped (its own count): "
              + "; ".join(f"{label} {', '.join(f['dropped'] for f in runs[label][0])}" for label, _ in settings))
        if "pause_wakeups" in first:
            print(f"    in the {PAUSE_WATCH_SECONDS} s after a pause (key K): {first['pause_wakeups']} wake-ups "
                  f"({first['pause_main_wakeups']} on the main thread), {first['pause_cpu_percent']:.1f} % of a core")
        if "rss_left" in first:
            mpv_all = runs[settings[0][0]][1]
            mpv_memory = f"; mpv {median([m['rss'] for m in mpv_all]):.1f} MiB" if mpv_all else ""
            print(f"    resident memory while playing {first['rss_playing']}, {first['threads_playing']} "
                  f"threads{mpv_memory}; {SETTLE_SECONDS} s after going back to the home page {first['rss_left']}, "
                  f"{first['threads_left']} threads")
    server.shutdown()


class MapWatcher:
    """Waits for a window to be mapped on the display, through Xlib."""

    def __init__(self, display):
        self.x = xlib()
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, root, 1 << 19)  # SubstructureNotifyMask
        self.fd = self.x.XConnectionNumber(self.display)
        self.event = (ctypes.c_long * 24)()

    def drain(self):
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, self.event)

    def wait_for_map(self, timeout):
        import select
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, self.event)
                if ctypes.cast(self.event, ctypes.POINTER(ctypes.c_int))[0] == 19:  # MapNotify
                    return time.monotonic()
            select.select([self.fd], [], [], 0.05)
        return None


def bench_startup(build, scratch, display, runs):
    programs = {"zuno": [os.path.join(build, "src", "main", "zuno")],
                "yardstick": [os.path.join(build, "tests", "yardstick_window")]}
    watcher = MapWatcher(display)
    times = {name: [] for name in programs}
    memory = {name: [] for name in programs}
    env = app_env(display, scratch)
    for _ in range(runs):
        for name, argv in programs.items():
            watcher.drain()
            start = time.monotonic()
            process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            mapped = watcher.wait_for_map(30)
            if mapped is not None:
                times[name].append((mapped - start) * 1000)
                time.sleep(2)
                memory[name].append(resident_mib(process.pid))
            stop(process)
    print(f"Start-up to the first mapped window, median of {runs} alternating runs; resident memory 2 s later:")
    for name in programs:
        if times[name]:
            print(f"  {name}: {statistics.median(times[name]):.1f} ms (runs: "
                  f"{', '.join(f'{t:.0f}' for t in times[name])}); {statistics.median(memory[name]):.1f} MiB")
    if times["zuno"] and times["yardstick"]:
        print(f"  ratio: start-up {statistics.median(times['zuno']) / statistics.median(times['yardstick']):.2f} "
              f"(goal 1.2), memory {statistics.median(memory['zuno']) / statistics.median(memory['yardstick']):.2f} "
              "(goal 1.3)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--rounds", type=int, default=3, help="playback rounds per clip")
    parser.add_argument("--only", choices=["playback", "startup"])
    parser.add_argument("--two-cores", metavar="A,B",
                        help="the two processors of the confined runs (by default the last two this process may use)")
    args = parser.parse_args()
    if args.two_cores:
        two_cores = [int(cpu) for cpu in args.two_cores.split(",")]
        if len(two_cores) != 2:
            parser.error("--two-cores takes two processor numbers, e.g. 6,7")
    else:
        two_cores = sorted(os.sched_getaffinity(0))[-2:]
    if shutil.which("Xvfb") is None or shutil.which("gst-launch-1.0") is None:
        print("Xvfb and gst-launch-1.0 are needed (Debian packages xvfb, gstreamer1.0-tools)")
        return 1
    try:
        xvfb, display = start_xvfb()
    except RuntimeError as error:
        print(error)
        return 1
    scratch = tempfile.mkdtemp(prefix="zuno-bench-")
    try:
        if args.only in (None, "playback"):
            bench_playback(args.build, scratch, display, xvfb.pid, args.rounds, two_cores)
        if args.only in (None, "startup"):
            bench_startup(args.build, scratch, display, args.runs)
    finally:
        stop(xvfb)
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
