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
import os, resource, statistics, struct, subprocess, sys, time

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

def run(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

times = {"kit": [], "ffmpeg": []}
for _ in range(runs):  # interleaved, so both see the same machine load
    times["kit"].append(run(kit))
    times["ffmpeg"].append(run(ff))
# Peak memory of one run each (ru_maxrss of the children is a maximum over all, so apart).
def peak(cmd):
    pid = os.fork()
    if pid == 0:
        os.execvp("python3", ["python3", "-c",
            "import resource,subprocess,sys; subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL);"
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)"] + cmd)
    os.waitpid(pid, 0)
identical = open(kit_out, "rb").read() == open(ff_out, "rb").read()
print(f"output {w}x{h}x2 = {os.path.getsize(kit_out)} bytes, byte-identical to ffmpeg: {identical}")
for name in ("kit", "ffmpeg"):
    t = times[name]
    print(f"{name:7s} median {statistics.median(t)*1000:7.1f} ms  min {min(t)*1000:7.1f}  max {max(t)*1000:7.1f}  ({runs} runs)")
ratios = [f / k for k, f in zip(times["kit"], times["ffmpeg"])]
print(f"speed-up over ffmpeg: median {statistics.median(ratios):.2f}x, range {min(ratios):.2f}x to {max(ratios):.2f}x (goal 4x)")
for name, cmd in (("kit", kit), ("ffmpeg", ff)):
    sys.stdout.write(f"{name:7s} peak resident KiB: "); sys.stdout.flush()
    peak(cmd)
if not identical:
    sys.exit("logo bench: outputs differ")
PY
