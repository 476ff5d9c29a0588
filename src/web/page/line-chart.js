"use strict";
// The chart of each step's largest magnitude: a plotting area inside fixed rims, a horizontal
// scale below it and a vertical one at its left, a title above it, and an ordered drawing list
// (moves and lines) rendered into the plotting area's pixels whenever it is shown.
(function (scope) {
  const rims = { left: 50, right: 20, top: 20, bottom: 40 };
  const titleOffset = 16;
  const majorTick = 5;
  const minorTick = 3;
  const labelGap = 2;
  const minIntervals = 3;
  // Coordinates beyond this many pixels are cut off before they are rounded.
  const pixelLimit = 1e6;

  // Where a linear scale puts its ticks: labelled ones at a step of 1, 2 or 5 times a power of
  // ten that gives at least the wanted number of intervals, short ones between them.
  function scaleTicks(low, high, wanted) {
    const ticks = { major: [], minor: [], decimals: 0 };
    if (!Number.isFinite(low) || !Number.isFinite(high) || low === high) return ticks;
    if (low > high) [low, high] = [high, low];
    const span = high - low;
    const intervals = Math.max(wanted, 1);
    const exponent = Math.floor(Math.log10(span / intervals));
    const mantissas = [5, 2, 1];
    const parts = [5, 2, 5];
    let step = 0, minorParts = 1, stepExponent = exponent;
    for (let e = exponent + 1; e >= exponent && step === 0; --e) {
      for (let i = 0; i < mantissas.length; ++i) {
        const candidate = mantissas[i] * Math.pow(10, e);
        if (span / candidate >= intervals - 1e-9) {
          step = candidate; minorParts = parts[i]; stepExponent = e;
          break;
        }
      }
    }
    if (step === 0) return ticks;
    ticks.decimals = Math.max(0, -stepExponent);
    const minorStep = step / minorParts;
    const tolerance = step * 1e-9;
    const first = Math.ceil((low - tolerance) / minorStep);
    const last = Math.floor((high + tolerance) / minorStep);
    for (let k = first; k <= last; ++k)
      (k % minorParts === 0 ? ticks.major : ticks.minor).push(k * minorStep);
    return ticks;
  }

  // Cuts the segment a–b to the square ±pixelLimit (Liang–Barsky); null when nothing of it is
  // inside or a coordinate is not a number.
  function clipToLimit(a, b) {
    if (![a.x, a.y, b.x, b.y].every(Number.isFinite)) return null;
    const dx = b.x - a.x, dy = b.y - a.y;
    let t0 = 0, t1 = 1;
    const p = [-dx, dx, -dy, dy];
    const q = [a.x + pixelLimit, pixelLimit - a.x, a.y + pixelLimit, pixelLimit - a.y];
    for (let i = 0; i < 4; ++i) {
      if (p[i] === 0) {
        if (q[i] < 0) return null;
        continue;
      }
      const t = q[i] / p[i];
      if (p[i] < 0) t0 = Math.max(t0, t); else t1 = Math.min(t1, t);
      if (t0 > t1) return null;
    }
    return [{ x: a.x + t0 * dx, y: a.y + t0 * dy }, { x: a.x + t1 * dx, y: a.y + t1 * dy }];
  }

  // Rounds half away from zero, as the window's pixels are rounded.
  function roundPixel(v) {
    return v < 0 ? -Math.round(-v) : Math.round(v);
  }

  // A solid one-pixel line from (x0, y0) to (x1, y1), both ends included, into 32-bit pixels;
  // the pixels outside the block are skipped without being walked.
  function drawClippedLine(pixels, width, height, x0, y0, x1, y1, colour) {
    const dx = x1 - x0, dy = y1 - y0;
    const xMajor = Math.abs(dx) >= Math.abs(dy);
    const major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const majorDelta = xMajor ? dx : dy, minorDelta = xMajor ? dy : dx;
    const majorExtent = xMajor ? width : height, minorExtent = xMajor ? height : width;
    const majorDir = Math.sign(majorDelta), minorDir = Math.sign(minorDelta);
    const n = Math.abs(majorDelta), m = Math.abs(minorDelta);
    let first, last;
    if (majorDir === 0) {
      if (major0 < 0 || major0 >= majorExtent) return;
      first = 0; last = n;
    } else if (majorDir > 0) {
      first = Math.max(0, -major0); last = Math.min(n, majorExtent - 1 - major0);
    } else {
      first = Math.max(0, major0 - (majorExtent - 1)); last = Math.min(n, major0);
    }
    for (let i = first; i <= last; ++i) {
      const offset = n === 0 ? 0 : Math.floor((2 * i * m + n) / (2 * n));
      const minor = minor0 + minorDir * offset;
      if (minor < 0 || minor >= minorExtent) continue;
      const major = major0 + majorDir * i;
      const x = xMajor ? major : minor, y = xMajor ? minor : major;
      pixels[y * width + x] = colour;
    }
  }

  // A colour as the canvas's 32-bit pixel (bytes R, G, B, A in memory).
  function pixelOf(red, green, blue) {
    return ((255 << 24) | (blue << 16) | (green << 8) | red) >>> 0;
  }

  class LineChart {
    constructor(canvas, caption) {
      this.canvas = canvas;
      this.context = canvas.getContext("2d");
      this.caption = caption;
      this.x = { low: 0, high: 1 };
      this.y = { low: 0, high: 1 };
      this.dataColour = pixelOf(0, 0, 0);
      this.elements = [];
      this.rendered = null;
      const width = canvas.width - rims.left - rims.right + 1;
      const height = canvas.height - rims.top - rims.bottom + 1;
      this.plot = this.context.createImageData(width, height);
      this.plotPixels = new Uint32Array(this.plot.data.buffer);
      this.paintWhole();
    }

    setRanges(xLow, xHigh, yLow, yHigh) {
      this.x = { low: xLow, high: xHigh };
      this.y = { low: yLow, high: yHigh };
      this.rendered = null;
      this.paintWhole();
    }

    setDataColour(red, green, blue) { this.dataColour = pixelOf(red, green, blue); }

    // Empties the list; the screen keeps what it shows until the drawing is next shown.
    clearDrawing() {
      this.elements = [];
      this.rendered = null;
    }
    movePenTo(x, y) { this.elements.push({ line: false, x, y, colour: this.dataColour }); }
    drawLineTo(x, y) { this.elements.push({ line: true, x, y, colour: this.dataColour }); }

    // The list's points, for those who read the chart as numbers.
    points() { return this.elements.map((e) => [e.x, e.y]); }

    mapToPixel(x, y) {
      const a = this.canvas.width - rims.left - rims.right;
      const b = this.canvas.height - rims.top - rims.bottom;
      return {
        x: rims.left + (x - this.x.low) * a / (this.x.high - this.x.low),
        y: (this.canvas.height - rims.bottom) - (y - this.y.low) * b / (this.y.high - this.y.low),
      };
    }

    // Brings the plotting area up to the whole list and puts it on the canvas, in one piece.
    // The list only grows between clears, and each line is drawn over those before it with the
    // frame last: drawing the new elements over the last rendering, and the frame again, gives
    // the pixels a rendering of the whole list gives.
    showDrawing() {
      const pixels = this.plotPixels;
      const width = this.plot.width, height = this.plot.height;
      if (this.rendered === null) {
        pixels.fill(pixelOf(255, 255, 255));
        this.rendered = { count: 0, pen: { x: rims.left, y: this.canvas.height - rims.bottom } };
      }
      let pen = this.rendered.pen;
      for (const element of this.elements.slice(this.rendered.count)) {
        const target = this.mapToPixel(element.x, element.y);
        const clipped = element.line ? clipToLimit(pen, target) : null;
        pen = target;
        if (clipped === null) continue;
        drawClippedLine(pixels, width, height,
          roundPixel(clipped[0].x) - rims.left, roundPixel(clipped[0].y) - rims.top,
          roundPixel(clipped[1].x) - rims.left, roundPixel(clipped[1].y) - rims.top,
          element.colour);
      }
      this.rendered = { count: this.elements.length, pen };
      const black = pixelOf(0, 0, 0);
      for (let x = 0; x < width; ++x) {
        pixels[x] = black;
        pixels[(height - 1) * width + x] = black;
      }
      for (let y = 0; y < height; ++y) {
        pixels[y * width] = black;
        pixels[y * width + width - 1] = black;
      }
      this.context.putImageData(this.plot, rims.left, rims.top);
    }

    // Background, title, scales and the plot.
    paintWhole() {
      const c = this.context;
      const width = this.canvas.width, height = this.canvas.height;
      c.fillStyle = getComputedStyle(this.canvas).backgroundColor || "#f0f0f0";
      c.fillRect(0, 0, width, height);
      c.fillStyle = "#000";
      c.strokeStyle = "#000";
      c.lineWidth = 1;
      c.font = "11px Tahoma, 'DejaVu Sans', sans-serif";
      const right = width - rims.right;
      const bottom = height - rims.bottom;
      c.textAlign = "right";
      c.textBaseline = "top";
      c.fillText(this.caption, right, rims.top - titleOffset);

      const tick = (x0, y0, x1, y1) => {
        c.beginPath();
        c.moveTo(x0 + 0.5, y0 + 0.5);
        c.lineTo(x1 + 0.5, y1 + 0.5);
        c.stroke();
      };
      const xTicks = scaleTicks(this.x.low, this.x.high, minIntervals);
      const columnOf = (x) => roundPixel(this.mapToPixel(x, 0).x);
      const rowOf = (y) => roundPixel(this.mapToPixel(0, y).y);
      for (const x of xTicks.minor) tick(columnOf(x), bottom + 1, columnOf(x), bottom + minorTick);
      c.textAlign = "center";
      for (const x of xTicks.major) {
        tick(columnOf(x), bottom + 1, columnOf(x), bottom + majorTick);
        c.fillText(x.toFixed(xTicks.decimals), columnOf(x), bottom + majorTick + labelGap);
      }
      const yTicks = scaleTicks(this.y.low, this.y.high, minIntervals);
      c.textAlign = "right";
      c.textBaseline = "middle";
      for (const y of yTicks.minor) tick(rims.left - minorTick, rowOf(y), rims.left - 1, rowOf(y));
      for (const y of yTicks.major) {
        tick(rims.left - majorTick, rowOf(y), rims.left - 1, rowOf(y));
        c.fillText(y.toFixed(yTicks.decimals), rims.left - majorTick - labelGap, rowOf(y));
      }
      this.showDrawing();
    }
  }

  scope.LineChart = LineChart;
})(window.Orlenda = window.Orlenda || {});
