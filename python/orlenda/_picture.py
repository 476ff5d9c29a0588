"""A study's picture made small enough for a notebook."""

from __future__ import annotations

import re

_POINT = re.compile(r"([ML])(-?[\d.]+),(-?[\d.]+)")


def compact_svg(svg):
    """The picture with the lines' points on whole units of its view box (a third of a pixel
    or less as notebooks show it), each after the first as a step from the one before, points
    on the one before left out, and attributes that only repeat the defaults dropped."""
    def path(match):
        parts, last = [], None
        for command, x, y in _POINT.findall(match.group(1)):
            point = (round(float(x)), round(float(y)))
            if command == "M" or last is None:
                parts.append(f"M{point[0]},{point[1]}l")
            elif point != last:
                parts.append(f"{point[0] - last[0]},{point[1] - last[1]} ")
            last = point
        return ' d="' + "".join(parts).rstrip(" l").replace("l M", "M") + '"'

    svg = re.sub(r' d="([^"]*)"', path, svg)
    # A polyline as the same path (its points absolute, a path's may be steps).
    svg = re.sub(r'<polyline fill="none"( vector-effect="none")? points="([^"]*)"',
                 lambda m: '<path fill="none"' + path(re.match(
                     r"(.*)", "M" + " L".join(m.group(2).split()))), svg)
    # Fonts only where there is text; groups with nothing in them left out.
    svg = re.sub(r'\s*font-family="[^"]*" font-size="[^"]*" font-weight="[^"]*" '
                 r'font-style="[^"]*"\s*>((?:(?!<text|</g>).)*</g>)', r'>\1', svg, flags=re.DOTALL)
    svg = re.sub(r'<g [^>]*>\s*</g>\s*', "", svg)
    return svg.replace(' vector-effect="none"', "").replace("\n\n", "\n")
