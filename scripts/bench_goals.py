#!/usr/bin/env python3
"""Prints every benchmark row's figure next to its goal.

Reads the JSON files the benchmarks wrote (--benchmark_out) and prints one
line a row: for each goal the row gives (a counter goal_X), the figure it is
set against (the row's X, or the one figure whose name ends in _X) and
whether it is met; a row without a goal shows its figures and says so.
Goals on times, shares and allocations are upper bounds, the rest lower.

    bench_goals.py FILE.json...
"""
import json
import sys

# Fields of a row that are not figures.
SKIP = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
        "iterations", "time_unit", "family_index", "per_family_instance_index",
        "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "label", "skipped"}


def upper_bound(name):
    name = "_" + name
    return name.endswith(("_ms", "_ns", "_us")) or "percent" in name or "allocs" in name


def number(v):
    if abs(v) >= 1000:
        return f"{v:,.0f}"
    return f"{v:.3g}"


def figure_for(goal, row):
    """The name of the figure that `goal` is set against, or None."""
    if goal in row:
        return goal
    ends = [k for k in row if k.endswith("_" + goal) and not k.startswith("goal_")]
    return ends[0] if len(ends) == 1 else None


def describe(row):
    if row.get("error_occurred") or row.get("skipped"):
        return f"skipped: {row.get('error_message', '')}"
    goals = {k[5:]: v for k, v in row.items() if k.startswith("goal_") and isinstance(v, (int, float))}
    if not goals:
        figures = [f"{k}={number(v)}" for k, v in row.items()
                   if k not in SKIP and isinstance(v, (int, float)) and k not in ("real_time", "cpu_time")]
        if not figures:
            figures = [f"cpu_time={number(row['cpu_time'])} {row.get('time_unit', '')}"]
        return " ".join(figures) + "  (no goal set)"
    parts = []
    shown = set()
    for goal, target in goals.items():
        bound = "<=" if upper_bound(goal) else ">="
        name = figure_for(goal, row)
        if name is None:
            parts.append(f"goal {goal} {bound} {number(target)}")
            continue
        value = row[name]
        shown.add(name)
        met = value <= target if bound == "<=" else value >= target
        parts.append(f"{name}={number(value)} goal {bound} {number(target)} ({'met' if met else 'short'})")
    others = [f"{k}={number(v)}" for k, v in row.items()
              if k not in SKIP and k not in shown and not k.startswith("goal_") and isinstance(v, (int, float))
              and k not in ("real_time", "cpu_time")]
    return "; ".join(parts) + ("  [" + " ".join(others) + "]" if others else "")


def main(paths):
    for path in paths:
        try:
            with open(path) as f:
                rows = json.load(f).get("benchmarks", [])
        except (OSError, ValueError) as e:
            print(f"{path}: no figures ({e})")
            continue
        for row in rows:
            if row.get("run_type") == "aggregate" and row.get("aggregate_name") not in ("median", "min", "max"):
                continue
            print(f"{row['name']:<60} {describe(row)}")


if __name__ == "__main__":
    main(sys.argv[1:])
