"use strict";
// The page as the window: the lattice's picture, the step count, the four buttons, the threshold
// box and the chart, driven by a timer that steps the lattice (the model, compiled to
// WebAssembly) once a tick. A tick is one task of the page's event loop: a click or a key is
// handled between two ticks, never during one, and the screen shows whole steps only, at the
// display's pace.
(function (scope) {
  const chartSteps = 1000;
  const notANumber = (text) => `'${text}' ist kein gültiger Gleitkommawert`;
  const overflow = "Gleitkommaüberlauf";
  const mostSeed = (1n << 64n) - 1n;

  // The user's decimal separator, as their language writes numbers.
  function decimalSeparator() {
    const parts = new Intl.NumberFormat(navigator.languages?.[0] ?? navigator.language)
      .formatToParts(1.5);
    return parts.find((part) => part.type === "decimal")?.value ?? ".";
  }

  // A fresh seed: 64 random bits.
  function freshSeed() {
    const words = new Uint32Array(2);
    crypto.getRandomValues(words);
    return (BigInt(words[0]) << 32n) | BigInt(words[1]);
  }

  // The seed a page address names (?seed=N, N a whole number from 0 to 2^64 − 1), or null.
  function seedOfAddress(search) {
    const text = new URLSearchParams(search).get("seed");
    if (text === null) return null;
    if (!/^\s*[0-9]+\s*$/.test(text) || BigInt(text.trim()) > mostSeed)
      throw new Error(`the seed '${text}' is not a whole number from 0 to 2^64 − 1`);
    return BigInt(text.trim());
  }

  // A timer of ticks as often as every millisecond: a tick follows the last one's start by at
  // least the interval, or at once when the last took longer. Ticks never queue up.
  class StepTimer {
    constructor(tick, interval = 1) {
      this.tick = tick;
      this.interval = interval;
      this.active = false;
      this.pending = null;
      this.channel = new MessageChannel();
      this.channel.port1.onmessage = () => this.fire();
      this.lastStart = -Infinity;
    }
    start() {
      if (this.active) return;
      this.active = true;
      this.schedule();
    }
    stop() {
      this.active = false;
      if (this.pending !== null) clearTimeout(this.pending);
      this.pending = null;
    }
    schedule() {
      const wait = this.lastStart + this.interval - performance.now();
      if (wait > 0) {
        this.pending = setTimeout(() => { this.pending = null; this.fire(); }, wait);
      } else {
        this.pending = null;
        this.channel.port2.postMessage(null);
      }
    }
    fire() {
      if (!this.active || this.pending !== null) return;
      this.lastStart = performance.now();
      try {
        this.tick();
      } finally {
        if (this.active && this.pending === null) this.schedule();
      }
    }
  }

  class ModelPage {
    constructor(module, elements, seed) {
      this.module = module;
      this.elements = elements;
      this.separator = decimalSeparator();
      this.model = module._orlenda_create(135, 135);
      this.columns = module._orlenda_columns(this.model);
      this.rows = module._orlenda_rows(this.model);
      this.picture = new scope.LatticePicture(elements.picture, this.columns, this.rows);
      this.chart = new scope.LineChart(elements.chart, "Maximalwert");
      this.chart.setRanges(0, 1000, 0, 10);
      this.errors = new scope.ErrorReport(elements.errorBox, elements.errorText);
      this.steps = 0;
      this.labelText = "lbl_Steps";
      this.chartStale = false;
      this.timer = new StepTimer(() => this.step());
      this.textBuffer = { pointer: 0, capacity: 0 };

      elements.threshold.value = `4${this.separator}5`;
      this.connect();
      this.setup(seed ?? freshSeed());
      this.checkThresholdText();
      this.presentLoop();
      this.timer.start();
    }

    connect() {
      const e = this.elements;
      e.newSetup.addEventListener("click", () => this.setup(freshSeed()));
      e.restart.addEventListener("click", () => this.timer.start());
      e.goOn.addEventListener("click", () => this.timer.start());
      e.stop.addEventListener("click", () => this.timer.stop());
      e.threshold.addEventListener("input", () => {
        this.errors.inputChanged();
        this.checkThresholdText();
      });
      window.addEventListener("languagechange", () => {
        this.separator = decimalSeparator();
        this.checkThresholdText();
      });
    }

    // Fresh random states from the seed, the picture black, the chart restarted, the count 0.
    setup(seed) {
      this.seed = seed;
      this.module._orlenda_setup(this.model, Number(seed >> 32n), Number(seed & 0xffffffffn));
      this.picture.showBlack();
      this.chart.clearDrawing();
      this.chart.movePenTo(0, 0);
      this.steps = 0;
      const e = this.elements;
      e.seed.textContent = seed.toString();
      e.replay.href = `?seed=${seed}`;
    }

    // The threshold box's text as a number: { value } or { problem } (the error's message).
    readThreshold() {
      const m = this.module;
      const text = this.elements.threshold.value;
      const units = text.length + this.separator.length;
      const bytes = 2 * units + 8;
      if (this.textBuffer.capacity < bytes) {
        if (this.textBuffer.pointer !== 0) m._free(this.textBuffer.pointer);
        this.textBuffer = { pointer: m._malloc(bytes), capacity: bytes };
      }
      // The value first (8-byte aligned), then the two texts as UTF-16.
      const valueAt = this.textBuffer.pointer;
      const textAt = valueAt + 8;
      const separatorAt = textAt + 2 * text.length;
      for (let i = 0; i < text.length; ++i) m.HEAPU16[(textAt >> 1) + i] = text.charCodeAt(i);
      for (let i = 0; i < this.separator.length; ++i)
        m.HEAPU16[(separatorAt >> 1) + i] = this.separator.charCodeAt(i);
      const problem = m._orlenda_read_number(textAt, text.length, separatorAt,
        this.separator.length, valueAt);
      if (problem === 1) return { problem: notANumber(text) };
      if (problem === 2) return { problem: overflow };
      return { value: m.HEAPF64[valueAt >> 3] };
    }

    // One tick: a step of the lattice, then the count, the picture and the chart.
    step() {
      const threshold = this.readThreshold();
      if (threshold.problem !== undefined) {
        this.errors.report(threshold.problem, this.elements.threshold.value);
        return;
      }
      const m = this.module;
      if (m._orlenda_step(this.model, threshold.value) === 0) {
        this.timer.stop();
        return;
      }
      const count = m._orlenda_turned_count(this.model);
      if (count > 0) {
        const at = m._orlenda_turned_cells(this.model) >> 2;
        this.picture.showTurnedWhite(m.HEAPU32.subarray(at, at + count));
      }
      ++this.steps;
      this.labelText = String(this.steps);
      if (this.steps < chartSteps) {
        this.chart.setDataColour(255, 0, 0);
        this.chart.drawLineTo(this.steps, m._orlenda_largest_magnitude(this.model));
        this.chartStale = true;
      }
    }

    // Marks the threshold box while its text is not a number, its message as the box's title.
    checkThresholdText() {
      const threshold = this.readThreshold();
      const box = this.elements.threshold;
      box.classList.toggle("not-a-number", threshold.problem !== undefined);
      box.title = threshold.problem === undefined ? "" : scope.ErrorReport.boxText(threshold.problem);
    }

    // What the ticks changed reaches the screen once a frame.
    presentLoop() {
      const present = () => {
        this.picture.present();
        if (this.chartStale) {
          this.chart.showDrawing();
          this.chartStale = false;
        }
        if (this.elements.stepCount.textContent !== this.labelText)
          this.elements.stepCount.textContent = this.labelText;
        requestAnimationFrame(present);
      };
      requestAnimationFrame(present);
    }

    // The run as numbers, for scripts and tests that drive the page.
    view() {
      const m = this.module;
      const cells = this.columns * this.rows;
      const at = m._malloc(10 * cells);
      m._orlenda_state_bytes(this.model, at);
      const states = Array.from(m.HEAPU8.subarray(at, at + 10 * cells),
        (byte) => byte.toString(16).padStart(2, "0")).join("");
      m._orlenda_white_cells(this.model, at);
      const white = Array.from(m.HEAPU8.subarray(at, at + cells)).join("");
      m._free(at);
      return {
        seed: this.seed.toString(), steps: this.steps, running: this.timer.active,
        columns: this.columns, rows: this.rows, states, white,
        chart: this.chart.points(),
      };
    }
  }

  function elementsOfPage(doc) {
    const byId = (id) => doc.getElementById(id);
    return {
      picture: byId("latticePicture"), chart: byId("chart"), stepCount: byId("stepCountLabel"),
      threshold: byId("thresholdEdit"), newSetup: byId("newSetupButton"),
      restart: byId("restartButton"), stop: byId("stopButton"), goOn: byId("goOnButton"),
      errorBox: byId("errorBox"), errorText: byId("errorText"), seed: byId("seedText"),
      replay: byId("replayLink"), problem: byId("pageProblem"),
    };
  }

  // Starts the page once its module has loaded; window.orlendaPage is the running page.
  scope.start = async function () {
    const elements = elementsOfPage(document);
    elements.errorBox.querySelector("button").addEventListener("click",
      () => elements.errorBox.close());
    let seed = null;
    try {
      seed = seedOfAddress(location.search);
    } catch (error) {
      elements.problem.textContent = `Not this run: ${error.message}; a fresh seed instead.`;
    }
    const module = await createOrlendaModule();
    window.orlendaPage = new ModelPage(module, elements, seed);
    document.body.classList.add("ready");
    return window.orlendaPage;
  };
})(window.Orlenda = window.Orlenda || {});
