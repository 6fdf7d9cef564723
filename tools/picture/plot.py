#!/usr/bin/python3
"""Draws the Grafana dashboard's panels from a real Prometheus.

Each panel of the dashboard JSON is drawn where its gridPos puts it, with its
own queries run against Prometheus over the time range; below them, a strip
shows when the alert rules that Prometheus loaded were firing.

  plot.py <prometheus URL> <dashboard.json> <start> <end> <step seconds> <out.png>
"""
import json
import re
import sys
import urllib.parse
import urllib.request
from datetime import datetime

import matplotlib

matplotlib.use("Agg")
import matplotlib.dates as mdates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

RATE_INTERVAL = "30s"  # four scrapes of 5 s and some, as Grafana picks it


def query_range(url, expr, start, end, step):
    params = urllib.parse.urlencode({"query": expr, "start": start, "end": end, "step": step})
    with urllib.request.urlopen(f"{url}/api/v1/query_range?{params}") as reply:
        body = json.load(reply)
    if body.get("status") != "success":
        raise SystemExit(f"plot.py: Prometheus refused {expr}: {body}")
    return body["data"]["result"]


def legend(fmt, labels):
    return re.sub(r"\{\{\s*(\w+)\s*\}\}", lambda m: labels.get(m.group(1), ""), fmt)


def times_values(series):
    times = [datetime.fromtimestamp(float(t)) for t, _ in series["values"]]
    values = [float(v) for _, v in series["values"]]
    return times, values


def seconds_label(value, _):
    value = int(value)
    return f"{value // 60}m{value % 60:02d}s" if value >= 60 else f"{value}s"


def queries(panel):
    """Each target's expression as Grafana would send it, and its legend format."""
    for target in panel["targets"]:
        expr = target["expr"].replace("$__rate_interval", RATE_INTERVAL).replace("$instance", ".*")
        yield expr, target.get("legendFormat", "")


def spans(times, step):
    """Runs of samples no more than a step and a half apart, as (begin, end) in days."""
    begin = previous = times[0]
    for t in times[1:] + [None]:
        if t is None or (t - previous).total_seconds() > step * 1.5:
            yield mdates.date2num(begin), mdates.date2num(previous) + step / 86400
            begin = t
        previous = t if t is not None else previous


def draw_rows(ax, rows):
    """One bar a row: rows are (label, [(begin, end, colour)])."""
    for row, (_, bars) in enumerate(rows):
        for begin, end, colour in bars:
            ax.barh(row, end - begin, left=begin, height=0.6, color=colour)
    ax.set_yticks(range(len(rows)), [label for label, _ in rows], fontsize=9)
    ax.set_ylim(-0.7, max(len(rows), 1) - 0.3)
    ax.invert_yaxis()


def draw_timeseries(ax, panel, url, start, end, step):
    for expr, fmt in queries(panel):
        for series in query_range(url, expr, start, end, step):
            times, values = times_values(series)
            ax.plot(times, values, linewidth=1.8, label=legend(fmt, series["metric"]))
    defaults = panel.get("fieldConfig", {}).get("defaults", {})
    if "min" in defaults:
        ax.set_ylim(bottom=defaults["min"])
    if defaults.get("unit") == "s":
        ax.yaxis.set_major_formatter(plt.FuncFormatter(seconds_label))
    if ax.get_legend_handles_labels()[0]:
        ax.legend(loc="upper left", fontsize=8, frameon=False)


def draw_state_timeline(ax, panel, url, start, end, step):
    """A row per series, coloured by the panel's value mappings (0 and 1)."""
    colours = {"green": "#73bf69", "red": "#f2495c"}
    mapping = panel["fieldConfig"]["defaults"]["mappings"][0]["options"]
    rows = []
    for expr, fmt in queries(panel):
        for series in query_range(url, expr, start, end, step):
            times, values = times_values(series)
            bars = []
            for value in (0, 1):
                at = [t for t, v in zip(times, values) if v == value]
                colour = colours[mapping[str(value)]["color"]]
                bars += [(b, e, colour) for b, e in spans(at, step)] if at else []
            rows.append((legend(fmt, series["metric"]), bars))
    draw_rows(ax, rows)


def draw_alerts(ax, url, start, end, step):
    firing = query_range(url, 'ALERTS{alertstate="firing",alertname=~"Vodarurer.*"}', start, end, step)
    rows = []
    for series in sorted(firing, key=lambda s: s["metric"]["alertname"]):
        times, _ = times_values(series)
        rows.append((series["metric"]["alertname"], [(b, e, "#f2495c") for b, e in spans(times, step)]))
    draw_rows(ax, rows)


def main():
    url, dashboard_path, start, end, step, out = sys.argv[1:7]
    start, end, step = float(start), float(end), int(step)
    dashboard = json.load(open(dashboard_path))
    panels = dashboard["panels"]
    rows = max(p["gridPos"]["y"] + p["gridPos"]["h"] for p in panels)
    alert_rows = 6

    plt.style.use("dark_background")
    fig = plt.figure(figsize=(16, (rows + alert_rows) * 0.42), facecolor="#111217")
    grid = fig.add_gridspec(rows + alert_rows, 24, hspace=6.0, wspace=2.5, top=0.95, bottom=0.03)
    places = [(panel, panel["gridPos"]) for panel in panels]
    places.append(({"type": "alerts", "title": "Alerts firing (the alert rules, in the same Prometheus)"},
                   {"x": 0, "y": rows, "w": 24, "h": alert_rows}))
    for panel, pos in places:
        ax = fig.add_subplot(grid[pos["y"]:pos["y"] + pos["h"] - 1, pos["x"]:pos["x"] + pos["w"]])
        ax.set_title(panel["title"], loc="left", fontsize=11, color="#d8d9da")
        if panel["type"] == "alerts":
            draw_alerts(ax, url, start, end, step)
        elif panel["type"] == "state-timeline":
            draw_state_timeline(ax, panel, url, start, end, step)
        else:
            draw_timeseries(ax, panel, url, start, end, step)
        ax.set_facecolor("#181b1f")
        ax.grid(color="#2c3235", linewidth=0.6)
        ax.set_axisbelow(True)
        ax.set_xlim(datetime.fromtimestamp(start), datetime.fromtimestamp(end))
        ax.xaxis.set_major_formatter(mdates.DateFormatter("%H:%M"))
        ax.tick_params(labelsize=8, colors="#9fa7b3")
        for spine in ax.spines.values():
            spine.set_color("#2c3235")
    fig.suptitle(f"{dashboard['title']}: the demo's metrics, scraped by Prometheus through the node exporter",
                 x=0.125, y=0.985, ha="left", fontsize=13, color="#d8d9da")
    fig.savefig(out, dpi=80, bbox_inches="tight", facecolor=fig.get_facecolor())


if __name__ == "__main__":
    main()
