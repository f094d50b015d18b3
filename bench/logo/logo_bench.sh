#!/usr/bin/env bash
# logo_bench.sh - the launcher's BMP-to-RGB565 conversion (kitlogo, which runs BmpToRaw) against
# ffmpeg on the same 4096 x 4096 24-bit BMP in the same run: outputs checked byte-identical,
# wall time and peak memory of each over several runs. Skips when ffmpeg is not installed.
set -euo pipefail
bin=${KIT_BIN_DIR:?}
if ! command -v ffmpeg >/dev/null; then
  echo "logo bench: skipped, ffmpeg is not installed (apt-get install ffmpeg)"
  exit 0
fi
work=$(mktemp -d /tmp/kit-logo-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$bin" "$work" "${LOGO_BENCH_RUNS:-5}" <<'PY'
import os, re, resource, statistics, struct, subprocess, sys, time

bin_dir, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
w = h = 4096
bmp = os.path.join(work, "big.bmp")
stride = (24 * w + 31) // 32 * 4
with open(bmp, "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54))
    f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0))
    f.write(os.urandom(stride * h))

kit_out = os.path.join(work, "kit.raw")
ff_out = os.path.join(work, "ffmpeg.raw")
kit = [os.path.join(bin_dir, "kitlogo"), bmp, "--screen", f"{w}x{h}", "--raw", kit_out, "--no-png"]
ff = ["ffmpeg", "-v", "error", "-y", "-i", bmp, "-sws_flags", "neighbor", "-vf", "format=bgr24",
      "-f", "rawvideo", "-pix_fmt", "rgb565le", ff_out]

def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

def run(name, cmd):
    c0, start = cpu(), time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    times[name].append(time.perf_counter() - start)
    cpus[name].append(cpu() - c0)

times = {"kit": [], "ffmpeg": []}
cpus = {"kit": [], "ffmpeg": []}
for _ in range(runs):  # interleaved, so both see the same machine load
    run("kit", kit)
    run("ffmpeg", ff)
# Peak memory: each program's own high-water mark (VmHWM of kitlogo, ffmpeg's -benchmark maxrss).
def peak(cmd, pattern):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True)
    found = re.search(pattern, out.stdout + out.stderr)
    return found.group(1) if found else "?"
kit_peak = peak(kit + ["--stats"], r"peak resident (\d+) KiB")
ff_peak = peak(["ffmpeg", "-benchmark", "-v", "info"] + ff[3:], r"maxrss=(\d+)\s*[kK]i?B")
identical = open(kit_out, "rb").read() == open(ff_out, "rb").read()
print(f"output {w}x{h}x2 = {os.path.getsize(kit_out)} bytes, byte-identical to ffmpeg: {identical}")
for name in ("kit", "ffmpeg"):
    t = times[name]
    c = cpus[name]
    print(f"{name:7s} wall median {statistics.median(t)*1000:7.1f} ms (min {min(t)*1000:.1f}, max {max(t)*1000:.1f}); "
          f"cpu median {statistics.median(c)*1000:7.1f} ms ({runs} runs)")
for label, series in (("wall", times), ("cpu", cpus)):
    ratios = [f / max(k, 1e-6) for k, f in zip(series["kit"], series["ffmpeg"])]
    print(f"speed-up over ffmpeg ({label}): median {statistics.median(ratios):.2f}x, "
          f"range {min(ratios):.2f}x to {max(ratios):.2f}x (goal 4x)")
print(f"peak resident memory: kit {kit_peak} KiB, ffmpeg {ff_peak} KiB")
if not identical:
    sys.exit("logo bench: outputs differ")
PY
