#!/usr/bin/env python3
"""windlog report against a reference worked out here, over the same archive.

A synthetic year of ten-minute records: the means are the quantiles of a
Weibull distribution of k 2 and c 7 m/s, in a shuffled order; each σ follows
IEC 61400-1's normal turbulence model of a known intensity, spread by ±10 %.
They are imported into an archive, and the report (with a shipped turbine's
curve, a hub above the anemometer and another air density) must give k, c,
the IEC class, the turbulence category and the yearly energy as this script
works them out from the records it wrote, within 0.5 %, and k and c within
0.5 % of the distribution's own.

    site_report.py WINDLOG TURBINE-CURVE
"""
import bisect
import csv
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import time

K, C = 2.0, 7.0
INTENSITY = 0.115  # σ = I (0.75 v + 5.6) x (1 ± 0.1): category B, above C
HEIGHT, HUB, SHEAR, DENSITY = 10.0, 24.0, 0.2, 1.20
START = 1735689600  # 2025-01-01T00:00:00Z
BLOCKS = 52560  # a year of ten minutes


def utc(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def synthetic_year(path):
    order = list(range(BLOCKS))
    random.Random(20270103).shuffle(order)
    rows = []
    with open(path, "w") as out:
        out.write("time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort,"
                  "sigma,ti,gustFactor,min,max,availability,flags\n")
        for i, rank in enumerate(order):
            u = (rank + 0.5) / BLOCKS
            mean = round(C * (-math.log(1 - u)) ** (1 / K), 2)
            spread = 1.1 if i % 2 else 0.9
            sigma = round(INTENSITY * (0.75 * mean + 5.6) * spread, 2)
            gust = round(mean * 1.4 + 0.3, 2)
            lull = round(mean * 0.6, 2)
            out.write(f"{utc(START + (i + 1) * 600)},ok,600,{round(mean * 1200)},{mean:.2f},{gust:.2f},{lull:.2f},,,,"
                      f"{sigma:.2f},,,{max(0, mean - 2 * sigma):.2f},{gust + 0.5:.2f},1.000,\n")
            rows.append((mean, sigma, gust))
    return rows


def weibull_by_moments(means):
    m1 = sum(means) / len(means)
    m2 = sum(v * v for v in means) / len(means)
    ratio = m2 / (m1 * m1)
    low, high = 0.2, 30.0
    for _ in range(200):
        k = (low + high) / 2
        g1 = math.gamma(1 + 1 / k)
        if math.gamma(1 + 2 / k) / (g1 * g1) > ratio:
            low = k
        else:
            high = k
    k = (low + high) / 2
    return k, m1 / math.gamma(1 + 1 / k)


def yearly_energy(curve, cdf):
    d = (DENSITY / 1.225) ** (1 / 3)
    total = 0.0
    for (v0, p0), (v1, p1) in zip(curve, curve[1:]):
        total += (cdf(v1 / d) - cdf(v0 / d)) * (p0 + p1) / 2
    return 8760 * total


def representative_category(rows):
    bins = {}
    for mean, sigma, _ in rows:
        bins.setdefault(int(math.floor(mean + 0.5)), []).append((mean, sigma))
    verdict = None
    for name, reference in (("C", 0.12), ("B", 0.14), ("A", 0.16), ("A+", 0.18)):
        meets = True
        for speed, blocks in bins.items():
            if speed < 5 or len(blocks) < 30:
                continue
            v = sum(m for m, _ in blocks) / len(blocks)
            s = sum(x for _, x in blocks) / len(blocks)
            sd = math.sqrt(sum((x - s) ** 2 for _, x in blocks) / (len(blocks) - 1))
            if s + 1.28 * sd > reference * (0.75 * v + 5.6):
                meets = False
        if meets:
            verdict = name
            break
    return verdict


def close(name, got, expected, within=0.005):
    if abs(got - expected) > within * abs(expected):
        sys.exit(f"{name}: {got}, expected {expected} within {within * 100} %")
    print(f"{name}: {got} (reference {expected:.6g})")


def main():
    windlog, curve_path = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        records, archive = os.path.join(folder, "year.csv"), os.path.join(folder, "wind.db")
        rows = synthetic_year(records)
        # The year's local days are its UTC days.
        env = dict(os.environ, TZ="UTC")
        subprocess.run([windlog, "import", "--archive", archive, records], check=True, capture_output=True, env=env)
        answer = subprocess.run([windlog, "report", "--archive", archive, "--from", "2025-01-01", "--to", "2025-12-31",
                                 "--turbine", curve_path, "--height", str(HEIGHT), "--hub-height", str(HUB),
                                 "--shear", str(SHEAR), "--air-density", str(DENSITY), "--format", "json"],
                                check=True, capture_output=True, text=True, env=env)
        # A day's blocks in the records' columns, as the records went in.
        day = subprocess.run([windlog, "summary", "--archive", archive, "--blocks", "--from", "2025-03-01", "--to",
                              "2025-03-01"], check=True, capture_output=True, text=True, env=env).stdout.splitlines()
        march = [line for line in open(records) if line.startswith("2025-03-01T") and not line.startswith("2025-03-01T00:00")]
        if len(day) != 145 or day[1].split(",")[:5] != march[0].split(",")[:5] or len(day[1].split(",")) != 17:
            sys.exit(f"the day's blocks: {len(day)} lines, {day[1:2]} against {march[0:1]}")
        # A month says so; a curve that isn't one and heights half given are refused.
        month = subprocess.run([windlog, "report", "--archive", archive, "--month", "2025-03", "--turbine", curve_path,
                                "--format", "json"], check=True, capture_output=True, text=True, env=env)
        notes = " ".join(json.loads(month.stdout)["notes"])
        if "less than a year" not in notes or "less than three months" not in notes:
            sys.exit(f"a month's report without its notes: {notes}")
        refusals = [(["--turbine", records], 1, "a point is a speed in m/s and a power in kW"),
                    (["--turbine", curve_path, "--hub-height", "24"], 2, "--hub-height goes with --height"),
                    (["--shear", "0.2"], 2, "go with --turbine")]
        for extra, status, told in refusals:
            refused = subprocess.run([windlog, "report", "--archive", archive] + extra, capture_output=True, text=True,
                                     env=env)
            if refused.returncode != status or told not in refused.stderr:
                sys.exit(f"{extra}: status {refused.returncode}, {refused.stderr!r}")
    report = json.loads(answer.stdout)
    with open(curve_path) as f:
        curve = [(float(a), float(b)) for a, b in csv.reader(line for line in f if line[0].isdigit())]

    means = [mean for mean, _, _ in rows]
    k, c = weibull_by_moments(means)
    close("k", report["weibull"]["k"], k)
    close("c", report["weibull"]["c"], c)
    close("k against the distribution's", report["weibull"]["k"], K)
    close("c against the distribution's", report["weibull"]["c"], C)
    close("mean", report["mean"], sum(means) / len(means))

    factor = (HUB / HEIGHT) ** SHEAR
    hub = sorted(v * factor for v in means)
    measured = yearly_energy(curve, lambda v: bisect.bisect_right(hub, v) / len(hub))
    weibull = yearly_energy(curve, lambda v: 1 - math.exp(-((v / (c * factor)) ** k)) if v > 0 else 0.0)
    close("AEP, measured distribution", report["energy"]["measuredKwh"], measured)
    close("AEP, Weibull", report["energy"]["weibullKwh"], weibull)
    rated = max(p for _, p in curve)
    close("capacity factor", report["energy"]["measuredCapacityFactor"], measured / (8760 * rated))

    hub_mean = sum(hub) / len(hub)
    iec = "III" if hub_mean <= 7.5 else "II" if hub_mean <= 8.5 else "I" if hub_mean <= 10 else "S"
    if report["iecClass"] != iec:
        sys.exit(f"IEC class {report['iecClass']}, expected {iec} for a hub mean of {hub_mean:.2f} m/s")
    category = representative_category(rows)
    if category != "B" or report["turbulenceCategory"] != category:
        sys.exit(f"turbulence category {report['turbulenceCategory']}, expected {category} (designed as B)")
    if report["availability"] < 0.999 or report["validBlocks"] != BLOCKS or report["notes"]:
        sys.exit(f"a whole year measured, all valid, no note: {report['availability']}, {report['validBlocks']}, "
                 f"{report['notes']}")
    print("IEC class", iec, "turbulence category", category)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
