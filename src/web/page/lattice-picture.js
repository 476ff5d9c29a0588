"use strict";
// The lattice as the window shows it: each cell a square 4 pixels wide, black, or white once it
// has turned white, the squares' corners 3 pixels apart, so that neighbours overlap by a pixel
// and the later one in scan order wins. A pixel therefore shows the last cell in scan order whose
// square covers it, and a cell that turns white repaints only the pixels it owns: from its own
// left and top edges up to its right and lower neighbours' (3 × 3, or 4 wide or high at the
// lattice's right and lower border).
(function (scope) {
  const pitch = 3;
  const square = 4;
  const black = 0xff000000;
  const white = 0xffffffff;

  class LatticePicture {
    constructor(canvas, columns, rows) {
      this.canvas = canvas;
      this.context = canvas.getContext("2d");
      this.columns = columns;
      this.rows = rows;
      this.image = this.context.createImageData(canvas.width, canvas.height);
      this.pixels = new Uint32Array(this.image.data.buffer);
      this.stale = false;
    }

    // Every cell black: the picture of a fresh setup.
    showBlack() {
      this.pixels.fill(white);
      const right = Math.min(this.canvas.width, pitch * (this.columns - 1) + square);
      const bottom = Math.min(this.canvas.height, pitch * (this.rows - 1) + square);
      for (let y = 0; y < bottom; ++y)
        this.pixels.fill(black, y * this.canvas.width, y * this.canvas.width + right);
      this.stale = true;
    }

    // Paints the cells (places in scan order) that a step turned white.
    showTurnedWhite(places) {
      const width = this.canvas.width, height = this.canvas.height;
      for (const place of places) {
        const column = place % this.columns;
        const row = (place - column) / this.columns;
        const x0 = pitch * column, y0 = pitch * row;
        const x1 = Math.min(width, x0 + (column === this.columns - 1 ? square : pitch));
        const y1 = Math.min(height, y0 + (row === this.rows - 1 ? square : pitch));
        for (let y = y0; y < y1; ++y)
          this.pixels.fill(white, y * width + x0, y * width + Math.max(x0, x1));
      }
      if (places.length > 0) this.stale = true;
    }

    // Puts what was painted on the screen, once a frame at most.
    present() {
      if (!this.stale) return;
      this.context.putImageData(this.image, 0, 0);
      this.stale = false;
    }
  }

  scope.LatticePicture = LatticePicture;
})(window.Orlenda = window.Orlenda || {});
