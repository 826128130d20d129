#!/usr/bin/env python3
"""Turns convert_bench JSON results (runs with repetitions) into the Markdown
tables of bench/convert/README.md: the minimum ns per pixel of each of our
converters beside the libraries doing the same conversion and the memcpy bound.
With --levels: the per-level tables of the lvl/ benchmarks (level_bench.cpp);
there a later file's figures replace an earlier one's for the same benchmark."""
import json
import sys

# Row: (label, our benchmark, [library benchmarks doing the same conversion])
ROWS = [
    ("YUYV", "ours/yuyv_2_rgb24/best", ["libyuv/YUYV:YUY2ToARGB+ARGBToRAW", "swscale/YUYV:YUYV422", "v4lconvert/YUYV"]),
    ("UYVY", "ours/uyvy_2_rgb24/best", ["libyuv/UYVY:UYVYToARGB+ARGBToRAW", "swscale/UYVY:UYVY422", "v4lconvert/UYVY"]),
    ("YU12", "ours/yuv420p_2_rgb24/best", ["libyuv/YU12:I420ToRAW", "swscale/YU12:YUV420P", "v4lconvert/YU12"]),
    ("YV12", "ours/yvu420p_2_rgb24/best", ["libyuv/YU12:I420ToRAW", "swscale/YU12:YUV420P", "v4lconvert/YV12"]),
    ("422P", "ours/yuv422p_2_rgb24/best", ["libyuv/422P:I422ToRAW", "swscale/422P:YUV422P"]),
    ("RGBP (RGB565)", "ours/rgb565_2_rgb24/best",
     ["libyuv/RGBP:RGB565ToARGB+ARGBToRAW", "swscale/RGBP:RGB565LE", "v4lconvert/RGBP"]),
    ("BGR3 (BGR24)", "ours/bgr24_2_rgb24/best", ["libyuv/BGR3:RAWToRGB24", "swscale/BGR3:BGR24", "v4lconvert/BGR3"]),
    ("RGBO (RGB555)", "ours/rgb555_2_rgb24/best", ["swscale/RGBO:RGB555LE"]),
    ("RGB4 (RGB32)", "ours/rgb32_2_rgb24/best", ["libyuv/RGB4:ARGBToRGB24", "swscale/RGB4:RGB0"]),
    ("BGR4 (BGR32)", "ours/bgr32_2_rgb24/best", ["libyuv/BGR4:ARGBToRAW", "swscale/BGR4:BGR0"]),
    ("Y41P", "ours/yuv411_2_rgb24/best", []),
    ("411P", "ours/yuv411p_2_rgb24/best", []),
    ("YUV9", "ours/yuv410p_2_rgb24/best", []),
    ("YVU9", "ours/yvu410p_2_rgb24/best", []),
    ("RGB3 (copy)", "ours/rgb24_2_rgb24/best", []),
    ("GREY", "ours/grey8_2_rgb24/best", []),
    ("16-bit grey", "ours/grey16_2_rgb24/best", []),
    ("SwapRedBluePPM", "ours/SwapRedBluePPM", []),
    ("dispatcher + YUYV", "dispatch/YUYV", []),
]
SIZES = ["w:640/h:480", "w:1920/h:1080"]


def minima(paths):
    """The minimum over every repetition of every run given, errored runs left out."""
    mins = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("error_occurred"):
                continue
            if b.get("aggregate_name") == "min" and "ns_per_pixel" in b:
                name = b["run_name"]
                mins[name] = min(mins.get(name, b["ns_per_pixel"]), b["ns_per_pixel"])
    return mins


LEVEL_FORMATS = [("YUYV", "YUYV"), ("UYVY", "UYVY"), ("YU12", "YU12"), ("422P", "422P"),
                 ("RGBP", "RGBP (RGB565)"), ("BGR3", "BGR3 (BGR24)"), ("RGB4", "RGB4 (RGB32)"),
                 ("BGR4", "BGR4 (BGR32)"), ("BA81", "BA81 (Bayer)"),
                 ("NV12", "NV12"), ("NV16", "NV16"), ("YVYU", "YVYU"), ("VYUY", "VYUY"),
                 ("BX24", "BX24 (X, R, G, B)"), ("RX24", "RX24 (X, B, G, R)"),
                 ("RGGB", "RGGB (Bayer)"), ("GRBG", "GRBG (Bayer)"), ("BG10", "BG10 (10-bit Bayer)"),
                 ("BYR2", "BYR2 (16-bit Bayer)"), ("pBAA", "pBAA (CSI-2 10-bit Bayer)"), ("Y10", "Y10"), ("Y16", "Y16")]
BAYER_FORMATS = {"BA81", "RGGB", "GRBG", "BG10", "BYR2", "pBAA"}
# libswscale takes Bayer frames of 8 and 16 bits only: a 10-bit frame (as
# large as a 16-bit one) is held against its 16-bit Bayer input.
SWSCALE_STANDIN = {"BG10": "BYR2", "pBAA": "BYR2"}
# CSI-2 packed rows against their unpacked counterpart (ours / ours, at most 1.3).
PACKED_COUNTERPART = {"pBAA": "BG10"}
LEVEL_SIZES = ["w:640/h:480", "w:1920/h:1080", "w:3840/h:2160"]
# Repeated runs of one build differ by up to this fraction here (cold cache
# most), so a ratio this close under its goal is reported as level, not met.
LEVEL_BAND = 0.03
LIBYUV_ROUTES = [("libyuv", "frame"), ("libyuv:strip16", "16 rows"), ("libyuv:rows", "rows")]


def levels(mins):
    """One table a level and cache: ours, each library (libyuv at its fastest
    route), the copy bound, and the fastest library over ours on camera-like
    frames and on noise; the goal is 1 (3 for Bayer) on both."""
    misses = []
    levels_found = []
    for level in ["SSE2", "SSSE3", "AVX2"]:
        vector = "AVX2" if level == "AVX2" else "SSE2"
        for cache in ["hot", "cold"]:
            print(f"\n{level}, {cache} cache, minimum ns per pixel (camera-like frames; noise in the last column but one)\n")
            print("| conversion | size | ours | libyuv | libswscale | libv4lconvert | bound | ours / bound "
                  "| fastest library / ours | on noise | goal |")
            print("|---|---|---|---|---|---|---|---|---|---|---|")
            for size in LEVEL_SIZES:
                copies = [mins.get(f"lvl/any/bound/memcpy/any/{cache}/{size}"),
                          mins.get(f"lvl/{vector}/bound/vector/any/{cache}/{size}")]
                copies = [c for c in copies if c is not None]
                bound = min(copies) if copies else None
                for fmt, label in LEVEL_FORMATS:
                    row = {}
                    for content in ["bars", "noise"]:
                        tail = f"{content}/{cache}/{size}"
                        ours = mins.get(f"lvl/{level}/{fmt}/ours/{tail}")
                        yuv = [(mins[f"lvl/{level}/{fmt}/{r}/{tail}"], note) for r, note in LIBYUV_ROUTES
                               if f"lvl/{level}/{fmt}/{r}/{tail}" in mins]
                        libs = {"libyuv": min(yuv) if yuv else None,
                                "swscale": mins.get(f"lvl/{level}/{SWSCALE_STANDIN.get(fmt, fmt)}/swscale/{tail}"),
                                "v4lconvert": mins.get(f"lvl/any/{fmt}/v4lconvert/{tail}")}
                        times = [v[0] if isinstance(v, tuple) else v for v in libs.values() if v is not None]
                        row[content] = (ours, libs, min(times) / ours if ours and times else None)
                    ours, libs, ratio = row["bars"]
                    if ours is None:
                        continue
                    noise_ratio = row["noise"][2]
                    need = 3.0 if fmt in BAYER_FORMATS else 1.0
                    worst = min((r for r in (ratio, noise_ratio) if r is not None), default=None)
                    met = worst is not None and worst >= need
                    # Within LEVEL_BAND below the goal: level with the library, no nearer than
                    # separate runs of the same code agree here.
                    level_with = not met and worst is not None and worst >= need * (1 - LEVEL_BAND)
                    verdict = "met" if met else ("level" if level_with else "**not met**")
                    if worst is None:
                        verdict = "no library"
                    elif not met:
                        (levels_found if level_with else misses).append(
                            f"{level} {cache} {label} {size.replace('w:', '').replace('/h:', 'x')}: "
                            f"{ratio:.2f} / {noise_ratio:.2f} (goal {need:g}; ours / bound {ours / bound:.2f})")
                    yuv = libs["libyuv"]
                    yuv_cell = "" if yuv is None else (f"{yuv[0]:.3f}" if yuv[1] == "frame" else f"{yuv[0]:.3f} ({yuv[1]})")
                    cell = lambda v: "" if v is None else f"{v:.3f}"
                    times_cell = lambda v: "" if v is None else f"{v:.2f}"
                    print(f"| {label} | {size.replace('w:', '').replace('/h:', ' x ')} | {ours:.3f} | {yuv_cell} | "
                          f"{cell(libs['swscale'])} | {cell(libs['v4lconvert'])} | {cell(bound)} | "
                          f"{ours / bound:.2f} | {times_cell(ratio)} | {times_cell(noise_ratio)} | {verdict} |"
                          if bound else f"| {label} | {size} | {ours:.3f} | | | | | | | | |")
    packed = []
    for fmt, plain in PACKED_COUNTERPART.items():
        for level in ["SSE2", "SSSE3", "AVX2"]:
            for cache in ["hot", "cold"]:
                for size in LEVEL_SIZES:
                    for content in ["bars", "noise"]:
                        tail = f"{content}/{cache}/{size}"
                        a = mins.get(f"lvl/{level}/{fmt}/ours/{tail}")
                        b = mins.get(f"lvl/{level}/{plain}/ours/{tail}")
                        if a and b:
                            packed.append((a / b, f"{level} {cache} {content} {size.replace('w:', '').replace('/h:', 'x')}"))
        if packed:
            worst = max(packed)
            print(f"\n{fmt} against {plain} (ours / ours, goal at most 1.3): {min(packed)[0]:.2f} to {worst[0]:.2f} "
                  f"(the highest at {worst[1]})")
    print("\nGoals not met (fastest library / ours on camera-like frames / on noise):" if misses else
          "\nNo goal missed by more than the band of level results.")
    for m in misses:
        print(f"- {m}")
    if levels_found:
        print(f"\nLevel with the fastest library (within {LEVEL_BAND:.0%} below the goal):")
        for m in levels_found:
            print(f"- {m}")


def main(paths):
    if paths and paths[0] == "--levels":
        # A later file's benchmarks (a re-run of some cases) replace the earlier ones.
        mins = {}
        for path in paths[1:]:
            mins.update(minima([path]))
        levels(mins)
        return
    mins = minima(paths)
    for size in SIZES:
        bound = mins.get(f"bound/memcpy_image/{size}")
        print(f"\n{size.replace('w:', '').replace('/h:', ' x ')}, minimum ns per pixel; memcpy of the image bytes "
              f"(the bound): {bound:.3f}\n" if bound else f"\n{size}\n")
        print("| conversion | ours | ours / bound | libyuv | libswscale | libv4lconvert | fastest library / ours |")
        print("|---|---|---|---|---|---|---|")
        for label, ours, libs in ROWS:
            o = mins.get(f"{ours}/{size}")
            if o is None:
                continue
            cells = {"libyuv": "", "swscale": "", "v4lconvert": ""}
            best = None
            for lib in libs:
                v = mins.get(f"{lib}/{size}")
                if v is None:
                    continue
                cells[lib.split("/")[0]] = f"{v:.3f}"
                best = v if best is None else min(best, v)
            ratio_bound = f"{o / bound:.2f}" if bound else ""
            ratio_lib = f"{best / o:.2f}" if best else ""
            print(f"| {label} | {o:.3f} | {ratio_bound} | {cells['libyuv']} | {cells['swscale']} | "
                  f"{cells['v4lconvert']} | {ratio_lib} |")
    small = next((v for k, v in mins.items() if k.startswith("dispatch/YUYV_2x1")), None)
    direct = next((v for k, v in mins.items() if k.startswith("direct/yuyv_2_rgb24_2x1")), None)
    if small and direct:
        print(f"\nDispatcher on a 2 x 1 YUYV frame: {small * 2:.1f} ns a call, the converter alone {direct * 2:.1f} ns.")


if __name__ == "__main__":
    main(sys.argv[1:])
