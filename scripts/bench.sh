#!/usr/bin/env bash
# Speed of the print path, measured against ImageMagick and libvips on the same pictures in the same run.
#
#   scripts/bench.sh [--update-readme]
#
# Installs what is missing (ImageMagick, libvips tools, Google Benchmark, hyperfine; needs root for
# that), builds the benchmarks in Release (build-bench), writes the test pictures (24-bit BMPs of a
# photo-like pattern, 6000 x 4000 and 1800 x 1200; a camera's 24 MP JPEG, quality 92, Adobe RGB, EXIF
# orientation 6, and a 24 MP 16-bit TIFF), starts a private cupsd, and measures:
#   - our whole print of one picture (bench_pipeline: decode, previews, AdobeRGB -> sRGB perceptual on two
#     threads, gamma 1.2, bicubic cover fit on a 10 x 15 cm sheet streamed as PWG raster to a file and,
#     separately, to the private scheduler), medians of repetitions;
#   - ImageMagick and libvips doing the same work on the same files (median of several runs);
#   - the camera's pictures printed with their own profile onto a 10 x 15 page at 300 dpi (decoded no
#     larger than the page needs, turned upright, Adobe RGB -> sRGB), against libvips (vips thumbnail) and
#     ImageMagick doing the same work, and the peak memory of one such print against the decoded picture;
#   - peak resident memory of one whole print in a fresh process (/usr/bin/time -v);
#   - the real server (offscreen) against a freshly started private scheduler: the time from the last write into
#     ToPrint to the job, and 100 pictures over two queues;
#   - the console's GET /api/v1/status (whole and 304) and the server's CPU while 10,000 pictures wait and
#     one client polls as the page does (bench/bench_console.py).
# The table goes to stdout and to build-bench/speed.md; with --update-readme also into README.md under
# "## Speed". Everything started here is stopped at the end.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
update_readme=0
[ "${1:-}" = "--update-readme" ] && update_readme=1

# ---- tools ------------------------------------------------------------------------------------------
need=()
for pkg in imagemagick libvips-tools libbenchmark-dev hyperfine time; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ "${#need[@]}" -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "bench: missing ${need[*]}; run as root to install them" >&2
        exit 1
    fi
    apt-get install -y --no-install-recommends "${need[@]}" >/dev/null ||
        { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${need[@]}" >/dev/null; }
fi
# The real ImageMagick 6 binary (not any wrapper earlier on PATH).
magick=/usr/bin/convert-im6.q16
[ -x "$magick" ] || magick="$(command -v convert)"

# ---- build --------------------------------------------------------------------------------------------
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQARN_BUILD_BENCH=ON \
    -DQARN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_pipeline >/dev/null
# The server driver links the whole window; without it the server figures are left out.
cmake --build "$build" --target serve_drive >"$build/serve_drive.log" 2>&1 ||
    echo "bench: serve_drive did not build (see $build/serve_drive.log); the server figures are left out" >&2
bench="$build/bench/bench_pipeline"
drive="$build/bench/serve_drive"

work="$(mktemp -d /tmp/qarn-bench.XXXXXX)"
shm="$(mktemp -d /dev/shm/qarn-bench.XXXXXX 2>/dev/null || mktemp -d /tmp/qarn-bench-shm.XXXXXX)"
cupsdir="$work/cups"
serverdir="$work/cups-server"
cleanup() {
    "$root/scripts/cups-private.sh" stop "$cupsdir" >/dev/null 2>&1 || true
    for round in 1 2 3; do
        "$root/scripts/cups-private.sh" stop "$serverdir-$round" >/dev/null 2>&1 || true
    done
    rm -rf "$work" "$shm"
}
trap cleanup EXIT

adobe=/usr/share/color/icc/colord/AdobeRGB1998.icc
srgb=/usr/share/color/icc/colord/sRGB.icc
[ -f "$srgb" ] || srgb=/usr/share/color/icc/ghostscript/srgb.icc

big="$work/photo_6000x4000.bmp"
small="$work/photo_1800x1200.bmp"
"$bench" --make-picture "$big" 6000 4000
"$bench" --make-picture "$small" 1800 1200
# A camera's pictures (bench_pipeline finds them by these names): a 24 MP JPEG of quality 92 stored
# 6000 x 4000 with EXIF orientation 6, and a 24 MP 16-bit TIFF, both with the Adobe RGB profile embedded.
camera="$work/camera_6000x4000_q92_o6.jpg"
camera16="$work/camera_6000x4000_16bit.tif"
"$bench" --make-jpeg "$camera" 4000 6000 92 "$adobe" 6
"$bench" --make-tiff16 "$camera16" 6000 4000 "$adobe"

"$root/scripts/cups-private.sh" start "$cupsdir" "$root/tests/data/ppd" >/dev/null
export CUPS_SERVER="$cupsdir/cups.sock"

# ---- ours ---------------------------------------------------------------------------------------------
echo "bench: our pipeline" >&2
QARN_BENCH_DIR="$work" timeout 900 "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$work/ours.json" --benchmark_out_format=json >/dev/null

# ---- ImageMagick and libvips: the same work ------------------------------------------------------------
# Each scales the picture to cover the landscape page (W x H) and cuts it there; the turn onto the
# portrait sheet and the PWG encoding are left out (they would only add to their time).
im_cmd() { # in W H out
    echo "$magick $1 -profile $adobe -profile $srgb -intent Perceptual -gamma 1.2 -filter Catrom -resize ${2}x${3}^ -gravity northwest -extent ${2}x${3} $4"
}
vips_cmd() { # in W H scale out
    echo "vips icc_transform $1 $shm/a.v $srgb --input-profile $adobe --intent perceptual && vips gamma $shm/a.v $shm/b.v --exponent 1.2 && vips resize $shm/b.v $shm/c.v $4 --kernel cubic && vips crop $shm/c.v $5 0 0 $2 $3"
}
median_of() { # json from hyperfine -> median seconds
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"
}
run_tool() { # name runs command
    echo "bench: $1" >&2
    timeout 900 hyperfine --style none --warmup 1 --runs "$2" --export-json "$work/$1.json" "$3" >/dev/null
    median_of "$work/$1.json"
}
im_big=$(run_tool im_big 3 "$(im_cmd "$big" 3600 2400 "$shm/im_big.ppm")")
vips_big=$(run_tool vips_big 5 "$(vips_cmd "$big" 3600 2400 0.6 "$shm/vips_big.ppm")")
im_small=$(run_tool im_small 5 "$(im_cmd "$small" 1800 1200 "$shm/im_small.ppm")")
vips_small=$(run_tool vips_small 5 "$(vips_cmd "$small" 1800 1200 1.0 "$shm/vips_small.ppm")")

# ---- a camera's pictures: the same work by libvips and ImageMagick --------------------------------------
# Each picture decoded no larger than the 10 x 15 page at 300 dpi needs (the JPEG shrunk while it is
# decoded), turned upright, converted from its embedded Adobe RGB profile to sRGB (perceptual), scaled to
# cover the page and cut there. libvips: vips thumbnail (shrink-on-load, EXIF orientation, the embedded
# profile to the export profile, resize, crop to fill); ImageMagick: convert with the jpeg:size hint (its
# shrink-on-load), -auto-orient, -profile, -resize ^ and -extent. Both write the page as PPM, ours as PWG.
vips_photo=$(run_tool vips_photo 5 "vips thumbnail $camera $shm/vips_photo.ppm 1200 --height 1800 --crop centre --export-profile $srgb --intent perceptual")
im_photo=$(run_tool im_photo 3 "$magick -define jpeg:size=1800x1200 $camera -auto-orient -intent Perceptual -profile $srgb -filter Catrom -resize 1200x1800^ -gravity center -extent 1200x1800 $shm/im_photo.ppm")
# The same without the hint: ImageMagick decodes the whole picture.
im_photo_whole=$(run_tool im_photo_whole 3 "$magick $camera -auto-orient -intent Perceptual -profile $srgb -filter Catrom -resize 1200x1800^ -gravity center -extent 1200x1800 $shm/im_photo.ppm")
vips_tiff=$(run_tool vips_tiff 5 "vips thumbnail $camera16 $shm/vips_tiff.ppm 1800 --height 1200 --crop centre --export-profile $srgb --intent perceptual")
im_tiff=$(run_tool im_tiff 3 "$magick $camera16 -intent Perceptual -profile $srgb -filter Catrom -resize 1800x1200^ -gravity center -extent 1800x1200 -depth 8 $shm/im_tiff.ppm")
# One print of each in a fresh process: its time with nothing made ready yet, the decoded picture's bytes
# and the resident memory before the print and at its peak.
"$bench" --print-photo "$camera" 300 "$shm/photo.pwg" along >"$work/photo_once.txt"
"$bench" --print-photo "$camera16" 300 "$shm/photo16.pwg" across >"$work/tiff_once.txt"
printf 'vips_photo=%s\nim_photo=%s\nim_photo_whole=%s\nvips_tiff=%s\nim_tiff=%s\n' "$vips_photo" "$im_photo" \
    "$im_photo_whole" "$vips_tiff" "$im_tiff" >"$work/photo_tools.txt"

# ---- peak memory of one whole print -------------------------------------------------------------------
peak_kib() { # picture dpi
    /usr/bin/time -v "$bench" --print-once "$1" "$2" "$shm/once.pwg" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident set size/ {print $2}'
}
peak_big=$(peak_kib "$big" 600)
peak_small=$(peak_kib "$small" 300)

# ---- the real server: latency and throughput ------------------------------------------------------------
# Each round against a scheduler of its own, started afresh (the one above holds every job of the
# pipeline runs with its document, and a scheduler's intake slows as its spool fills), after the
# writes of the steps before have reached the disk. Latency from the first round; throughput is the
# median of three rounds.
echo "bench: server" >&2
# The pipeline runs' scheduler goes with its spool (gigabytes of pages): left in the page cache it
# slows every later write on this machine kind by a sixth.
"$root/scripts/cups-private.sh" stop "$cupsdir" >/dev/null
rm -rf "$cupsdir"
: >"$work/server.txt"
for round in 1 2 3; do
    sync
    rounddir="$serverdir-$round"
    "$root/scripts/cups-private.sh" start "$rounddir" "$root/tests/data/ppd" >/dev/null
    mkdir -p "$work/server-$round"
    latency_runs=1
    [ "$round" = 1 ] && latency_runs=5
    if [ -x "$drive" ]; then
        (cd "$work/server-$round" && CUPS_SERVER="$rounddir/cups.sock" QT_QPA_PLATFORM=offscreen \
            timeout 600 "$drive" "$small" "$latency_runs" 100) >"$work/server-$round.txt" 2>"$work/server.err" ||
            { cat "$work/server.err" >&2; echo "bench: server round $round failed" >&2; }
        if [ "$round" = 1 ]; then
            grep latency "$work/server-$round.txt" >>"$work/server.txt" || true
        fi
        grep throughput "$work/server-$round.txt" >>"$work/server.txt" || true
        # Where a picture's time goes, from the first round.
        [ "$round" = 1 ] && { grep '^step ' "$work/server-$round.txt" >>"$work/server.txt" || true; }
    fi
    "$root/scripts/cups-private.sh" stop "$rounddir" >/dev/null
    rm -rf "$rounddir"
done

# ---- table --------------------------------------------------------------------------------------------
echo "bench: the queue with many pictures waiting" >&2
: >"$work/queue.txt"
if cmake --build "$build" --target qarnserver bench_queue >"$build/queue.log" 2>&1; then
    "$root/scripts/bench-queue.sh" --server "$build/src/qarnserver" --make "$build/bench/bench_queue" \
        >"$work/queue.txt" 2>>"$build/queue.log" || echo "bench: the queue figures failed (see $build/queue.log)" >&2
fi
# The console's status request polled as the page polls it while 10,000 pictures wait.
echo "bench: the console while 10,000 pictures wait" >&2
: >"$work/console.txt"
if [ -x "$build/src/qarnserver" ] && [ -x "$build/bench/bench_queue" ]; then
    python3 "$root/bench/bench_console.py" --server "$build/src/qarnserver" --make "$build/bench/bench_queue" \
        >"$work/console.txt" 2>"$build/console.log" || echo "bench: the console figures failed (see $build/console.log)" >&2
fi

python3 - "$work" "$im_big" "$vips_big" "$im_small" "$vips_small" "$peak_big" "$peak_small" \
    "$build/speed.md" "$work/queue.txt" "$work/console.txt" <<'EOF'
import json, re, sys
work, im_big, vips_big, im_small, vips_small, peak_big, peak_small, out = sys.argv[1:9]
ours = {}
for b in json.load(open(f"{work}/ours.json"))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name = b["run_name"]
        if name.startswith("Photo/"):
            name = name[:name.index("/file") + len("/file")]
        ours[name.split("/1800")[0].split("/6000")[0]] = b
def ms(name): return ours[name]["real_time"] if name in ours else float("nan")
def c(name, key): return ours[name].get(key, float("nan")) if name in ours else float("nan")
big, small = "Pipeline/24MP_600dpi/file", "Pipeline/2MP_300dpi/file"
bigc, smallc = "Pipeline/24MP_600dpi/cups", "Pipeline/2MP_300dpi/cups"
im_big, vips_big, im_small, vips_small = (float(v) * 1000 for v in (im_big, vips_big, im_small, vips_small))
decoded = 6000 * 4000 * 4
peak = int(peak_big) * 1024
server = open(f"{work}/server.txt").read()
lat = re.search(r"latency_median_ms job=([\d.]+) sent=([\d.]+)", server)
rounds = re.findall(r"throughput pictures=(\d+) seconds=([\d.]+) per_second=([\d.]+) left=0", server)
ok = lambda b: "met" if b else "**not met**"
rows = [
    ("24 MP at 600 dpi, whole print to a PWG file", f"{ms(big):.0f} ms", "≤ 250 ms", ok(ms(big) <= 250)),
    ("  steps: load / preview / ICC+gamma / preview / render+stream",
     " / ".join(f"{c(big, k):.0f}" for k in ("load_ms", "preview1_ms", "icc_ms", "preview2_ms", "render_ms")) + " ms", "", ""),
    ("24 MP, the same to the private cupsd", f"{ms(bigc):.0f} ms", "", ""),
    ("24 MP, ImageMagick (same work, no PWG)", f"{im_big:.0f} ms", f"ratio {im_big / ms(big):.1f}×", ok(im_big / ms(big) >= 25) + " (≥ 25×)"),
    ("24 MP, libvips CLI (same work, no PWG)", f"{vips_big:.0f} ms", f"ratio {vips_big / ms(big):.1f}×", ok(vips_big / ms(big) >= 6) + " (≥ 6×)"),
    ("2 MP at 300 dpi, whole print to a PWG file", f"{ms(small):.1f} ms", "≤ 40 ms", ok(ms(small) <= 40)),
    ("  steps: load / preview / ICC+gamma / preview / render+stream",
     " / ".join(f"{c(small, k):.1f}" for k in ("load_ms", "preview1_ms", "icc_ms", "preview2_ms", "render_ms")) + " ms", "", ""),
    ("2 MP, the same to the private cupsd", f"{ms(smallc):.1f} ms",
     f"≤ 1.5 × the file, ratio {ms(smallc) / ms(small):.2f}", ok(ms(smallc) <= 1.5 * ms(small))),
    ("2 MP, ImageMagick", f"{im_small:.0f} ms", f"ratio {im_small / ms(small):.1f}×", ""),
    ("2 MP, libvips CLI", f"{vips_small:.0f} ms", f"ratio {vips_small / ms(small):.1f}×", ""),
    ("peak RSS, one whole 24 MP print (fresh process)", f"{peak / 1e6:.1f} MB",
     f"≤ {1.3 * decoded / 1e6:.1f} MB (1.3 × {decoded / 1e6:.0f} MB), ratio {peak / decoded:.2f}", ok(peak <= 1.3 * decoded)),
    ("peak RSS, one whole 2 MP print", f"{int(peak_small) * 1024 / 1e6:.1f} MB", "", ""),
]
if lat:
    rows.append(("ToPrint → job in cupsd (median of 5, 2 MP)", f"{float(lat.group(1)):.0f} ms", "≤ 1500 ms", ok(float(lat.group(1)) <= 1500)))
    rows.append(("ToPrint → job fully sent (median of 5)", f"{float(lat.group(2)):.0f} ms", "", ""))
else:
    rows.append(("ToPrint → job", "failed", "≤ 1500 ms", "**not met**"))
if len(rounds) == 3:
    rates = sorted(float(r[2]) for r in rounds)
    rows.append(("100 pictures of 2 MP over two queues (median of 3 rounds)", f"{rates[1]:.2f} pictures/s",
                 "≥ 10 /s", ok(rates[1] >= 10)))
    rows.append(("  the three rounds", " / ".join(f"{float(r[2]):.2f}" for r in rounds) + " pictures/s", "", ""))
    steps = re.findall(r"step (\w+) ms_per_picture=([\d.-]+)", server)
    if steps:
        rows.append(("  a picture's time by step (first round, ms)",
                     ", ".join(f"{name} {float(value):.1f}" for name, value in steps), "", ""))
else:
    rows.append(("100 pictures over two queues", "failed", "≥ 10 /s", "**not met**"))
# The queue: the real server with many pictures waiting (scripts/bench-queue.sh).
for line in open(sys.argv[9]).read().splitlines():
    f = dict(kv.split("=", 1) for kv in line.split()[1:])
    what = "without settings files" if f["kind"] == "bare" else "waiting for a stopped printer"
    told = "timeout" if f["told_s"] == "timeout" else f"{float(f['told_s']):.1f}"
    measured = f"{float(f['cpu_pct']):.1f} % of a core, {f['rss_mb']} MB, told in {told} s"
    # 50,000 waiting: the CPU alone; 10,000: the CPU, the memory and all told within 10 s.
    if int(f["pictures"]) >= 50000:
        goal, met = "≤ 10 %", float(f["cpu_pct"]) <= 10
    else:
        goal = "≤ 5 %, ≤ 100 MB, told ≤ 10 s"
        met = (float(f["cpu_pct"]) <= 5 and int(f["rss_mb"]) <= 100 and told != "timeout"
               and float(told) <= 10)
    if "first_job_s" in f:
        first = "none" if f["first_job_s"] == "none" else f"{float(f['first_job_s']):.2f}"
        measured += f"; after cupsenable the first job in {first} s, {f['sent_20s']} sent in 20 s"
    rows.append((f"{f['mode']}: {int(f['pictures']):,} pictures in {f['orders']} order(s), {what}",
                 measured, goal, ok(met)))
# The console: GET /api/v1/status polled every second as the page does (bench/bench_console.py).
for line in open(sys.argv[10]).read().splitlines():
    f = dict(kv.split("=", 1) for kv in line.split()[1:])
    rows.append((f"console with {int(f['pictures']):,} pictures waiting: GET /api/v1/status, median / p95",
                 f"{f['status_median_ms']} / {f['status_p95_ms']} ms, 304: {f['notmodified_median_ms']} / "
                 f"{f['notmodified_p95_ms']} ms; server {float(f['cpu_pct']):.1f} % of a core",
                 f"one client polling the page's six routes every second: {f['poll_median_ms']} ms a round, "
                 f"the queue's ({f['queue_kb']} KB) {f['queue_median_ms']} ms", ""))
# A camera's pictures with their own profile: ours in process, libvips and ImageMagick as whole processes.
def fields(path):
    return dict(kv.split("=", 1) for kv in open(path).read().split() if "=" in kv)
tools = {k: float(v) * 1000 for k, v in fields(f"{work}/photo_tools.txt").items()}
for label, key, once_file, vips_key, im_key, speed_goal in (
        ("24 MP JPEG (q92, Adobe RGB, EXIF 6) to a 10 × 15 page at 300 dpi, its profile honoured, whole print to a PWG file",
         "Photo/24MP_JPEG_q92_AdobeRGB_o6_300dpi/file", "photo_once.txt", "vips_photo", "im_photo", 120),
        ("24 MP 16-bit TIFF (Adobe RGB) to the same page, whole print to a PWG file",
         "Photo/24MP_TIFF16_AdobeRGB_300dpi/file", "tiff_once.txt", "vips_tiff", "im_tiff", None)):
    t = ms(key)
    once = fields(f"{work}/{once_file}")
    decoded = int(once["decoded_bytes"])
    growth = (int(once["peak_rss_kib"]) - int(once["base_rss_kib"])) * 1024
    rows.append((label, f"{t:.0f} ms", f"≤ {speed_goal} ms" if speed_goal else "", ok(t <= speed_goal) if speed_goal else ""))
    rows.append(("  steps: load (decode, turn) / to sRGB / preview / preview / render+stream",
                 " / ".join(f"{c(key, k):.0f}" for k in ("load_ms", "icc_ms", "preview1_ms", "preview2_ms", "render_ms")) + " ms",
                 f"decoded {once['decoded']} ({decoded / 1e6:.0f} MB)", ""))
    rows.append(("  the first such print in a fresh process (its conversion built)", f"{float(once['total_ms']):.0f} ms", "", ""))
    vips_ratio, im_ratio = tools[vips_key] / t, tools[im_key] / t
    if speed_goal:
        rows.append(("  libvips (vips thumbnail, same work)", f"{tools[vips_key]:.0f} ms", f"ratio {vips_ratio:.1f}×", ok(vips_ratio >= 1.5) + " (≥ 1.5×)"))
        rows.append(("  ImageMagick (convert with the jpeg:size hint, same work)", f"{tools[im_key]:.0f} ms",
                     f"ratio {im_ratio:.1f}×", ok(im_ratio >= 20) + " (≥ 20×)"))
        whole = tools["im_photo_whole"] / t
        rows.append(("  ImageMagick without the hint (the whole picture decoded)", f"{tools['im_photo_whole']:.0f} ms",
                     f"ratio {whole:.1f}×", ""))
    else:
        rows.append(("  libvips (vips thumbnail, same work)", f"{tools[vips_key]:.0f} ms", f"ratio {vips_ratio:.1f}×", ok(vips_ratio > 1) + " (ahead)"))
        rows.append(("  ImageMagick (convert, same work)", f"{tools[im_key]:.0f} ms", f"ratio {im_ratio:.1f}×", ""))
    rows.append(("  peak memory of one print (fresh process), above its memory before the print",
                 f"{growth / 1e6:.1f} MB (peak {int(once['peak_rss_kib']) * 1024 / 1e6:.1f} MB)",
                 f"≤ {1.3 * decoded / 1e6:.1f} MB (1.3 × the decoded picture), ratio {growth / decoded:.2f}",
                 ok(growth <= 1.3 * decoded) if speed_goal else ""))
lines = ["| figure | measured | target / anchor | |", "|---|---|---|---|"]
lines += [f"| {a} | {b} | {c_} | {d} |" for a, b, c_, d in rows]
text = "\n".join(lines) + "\n"
print(text)
open(out, "w").write(text)
EOF

if [ "$update_readme" = 1 ]; then
    python3 - "$root/README.md" "$build/speed.md" "$(nproc)" <<'EOF'
import sys, datetime
readme, table, cores = sys.argv[1], open(sys.argv[2]).read(), sys.argv[3]
text = open(readme).read()
marker = "\n## Speed\n"
head = text.split(marker)[0].rstrip("\n") + "\n"
section = (f"{marker}\nMeasured with `scripts/bench.sh --update-readme` (Release build, {cores} cores, "
           f"{datetime.date.today().isoformat()}). Our times are medians of 5 repetitions of the whole "
           "print of one picture (bench/bench_pipeline.cpp); ImageMagick and libvips run the same work "
           "on the same files in the same run (medians of 3 to 5 runs, hyperfine). The server figures come "
           "from the real window (offscreen, bench/serve_drive.cpp) printing to a private scheduler "
           "started afresh for each of three rounds, its spool on disk and every page kept, as "
           "cupsd keeps them by default.\n\n" + table)
open(readme, "w").write(head + section)
EOF
fi
