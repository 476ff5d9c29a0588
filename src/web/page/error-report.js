"use strict";
// Shows errors raised by a tick in a modal error box, without a storm of boxes while the
// stepping keeps raising the same error: never more than one box at a time; an error of the
// threshold's text waits until the text has stood unchanged for a second (counted from its last
// change) and is shown once for that text.
(function (scope) {
  const settleTime = 1000;

  class ErrorReport {
    constructor(dialog, textElement, clock = () => performance.now()) {
      this.dialog = dialog;
      this.textElement = textElement;
      this.clock = clock;
      this.changedAt = null;
      this.pendingKey = null;
      this.pendingSince = 0;
      this.shownKey = null;
      dialog.addEventListener("close", () => { this.showing = false; });
      this.showing = false;
    }

    // The box's text: the message, with a full stop when its last character sorts after '.'.
    static boxText(message) {
      return message.length > 0 && message.charCodeAt(message.length - 1) > 0x2e
        ? message + "." : message;
    }

    report(message, key) {
      if (this.showing) return;
      const now = this.clock();
      if (this.pendingKey !== key) {
        this.pendingKey = key;
        this.pendingSince = this.changedAt ?? now;
      }
      if (this.shownKey === key || now - this.pendingSince < settleTime) return;
      this.shownKey = key;
      this.show(message);
    }

    // The input behind the errors has changed: its next error starts waiting afresh.
    inputChanged() {
      this.pendingKey = null;
      this.shownKey = null;
      this.changedAt = this.clock();
    }

    show(message) {
      this.showing = true;
      this.textElement.textContent = ErrorReport.boxText(message);
      this.dialog.showModal();
    }
  }

  scope.ErrorReport = ErrorReport;
})(window.Orlenda = window.Orlenda || {});
