#!/usr/bin/env python3
"""Turns convert_bench JSON results (runs with repetitions) into the Markdown
table of bench/convert/README.md: the minimum ns per pixel of each of our
converters beside the libraries doing the same conversion and the memcpy bound."""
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


def main(paths):
    # The minimum over every repetition of every run given.
    mins = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("aggregate_name") == "min" and "ns_per_pixel" in b:
                name = b["run_name"]
                mins[name] = min(mins.get(name, b["ns_per_pixel"]), b["ns_per_pixel"])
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
