// Injected at document start into every top-level page of the app's own
// windows (loopkeep://localhost/…). Marks the page's global scope as running
// inside the shell and keeps the page's event listeners.
//
// This file is the expression of a function; the shell calls it with the
// window's label, the test flags (automation only, else {}) and the name of
// its message handler, all values of its own quoted as JSON. Nothing from a
// page or an event is ever put into script text: event payloads reach
// deliver() as a string argument.
((label, testFlags, handlerName) => {
  if (window.__LOOP_KEEP__) return;
  const handlers = new Map();
  const shell = {
    label,
    testFlags: Object.freeze(testFlags),
    invoke(cmd, args) {
      return window.webkit.messageHandlers[handlerName].postMessage({ cmd, args: args ?? {} });
    },
    on(event, id, fn) {
      if (!handlers.has(event)) handlers.set(event, new Map());
      handlers.get(event).set(id, fn);
    },
    off(event, id) {
      const m = handlers.get(event);
      if (m) { m.delete(id); if (m.size === 0) handlers.delete(event); }
    },
    deliver(event, payloadText) {
      let payload = null;
      try { payload = JSON.parse(payloadText); } catch (e) { console.error('[Shell] bad event payload', event); return; }
      const m = handlers.get(event);
      if (!m) return;
      for (const [id, fn] of [...m]) {
        try { fn({ event, id, payload, windowLabel: label }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__LOOP_KEEP__', { value: Object.freeze(shell) });
})
