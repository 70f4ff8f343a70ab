// Injected at document start into every top-level page of the app's own
// windows (loopkeep://localhost/…). Marks the page's global scope as running
// inside the shell and keeps the page's event listeners.
//
// This file is the expression of a function; the shell calls it with the
// window's label, the test flags (automation only, else {}), the name of
// its message handler and the token its calls sent as a request's body
// carry, all values of its own quoted as JSON. Nothing from a
// page or an event is ever put into script text: event payloads reach
// deliver() as a string argument.
((label, testFlags, handlerName, callToken) => {
  if (window.__LOOP_KEEP__) return;
  const maxArgumentText = 512 * 1024 * 1024;
  const handlers = new Map();
  // A call of more than a megabyte goes as the body of a request to the
  // page's own origin instead: the engine hands a request's body to the
  // shell as its UTF-8 bytes, where a posted text is copied and converted on
  // both sides of the way (several times as long for a library).
  const sendAsBodyFrom = 1024 * 1024;
  const ownFetch = window.fetch.bind(window);
  const textOf = Function.prototype.call.bind(Response.prototype.text);
  // Objects without a prototype: nothing the page puts on Object.prototype
  // sees the request's options (and the token in them).
  const bare = (members) => Object.assign(Object.create(null), members);
  const ownSetTimeout = window.setTimeout.bind(window);
  const sendAsBody = async (cmd, argsText) => {
    // The page gets a turn between making the text and the engine's copy of
    // it on the way out, each of which holds its thread for a while.
    await new Promise((resolve) => ownSetTimeout(resolve, 0));
    let response;
    try {
      response = await ownFetch('/.call?' + encodeURIComponent(JSON.stringify(String(cmd))), bare({
        method: 'POST', body: argsText, mode: 'same-origin', credentials: 'omit', cache: 'no-store',
        // The shell answers only a request that names one of the app's pages as its referrer.
        redirect: 'error', referrerPolicy: 'same-origin',
        // The text's length: the shell makes room for its bytes at once.
        headers: bare({ 'Content-Type': 'application/json', 'Loop-Keep-Call': callToken,
          'Loop-Keep-Length': String(argsText.length) }),
      }));
    } catch (e) {
      throw `${cmd} could not be sent: ${e && e.message ? e.message : e}`;
    }
    const text = await textOf(response);
    if (response.status === 200) return text;
    throw text || `${cmd} could not be sent: status ${response.status}`;
  };
  const post = (cmd, argsText) => {
    // One UTF-16 unit is at least one byte of UTF-8: longer is over the limit.
    if (argsText.length > maxArgumentText) {
      return Promise.reject(`Arguments of ${cmd} are larger than 512 MiB of JSON text`);
    }
    if (argsText.length >= sendAsBodyFrom) return sendAsBody(cmd, argsText);
    const message = '{"cmd":' + JSON.stringify(String(cmd)) + ',"args":' + argsText + '}';
    try {
      return window.webkit.messageHandlers[handlerName].postMessage(message);
    } catch (e) {
      return Promise.reject(`${cmd} could not be sent: ${e && e.message ? e.message : e}`);
    }
  };
  const shell = {
    label,
    testFlags: Object.freeze(testFlags),
    // A call travels as one JSON text, {"cmd":…,"args":…}: the engine then
    // hands over a string instead of converting every value, and replies
    // come back as JSON text. Every call settles: arguments that JSON cannot
    // carry reject here.
    invoke(cmd, args) {
      let argsText;
      try {
        argsText = JSON.stringify(args ?? {});
      } catch (e) {
        return Promise.reject(`Arguments of ${cmd} cannot be sent as JSON: ${e && e.message ? e.message : e}`);
      }
      if (typeof argsText !== 'string') {
        return Promise.reject(`Arguments of ${cmd} cannot be sent as JSON: a ${typeof args} has no JSON form`);
      }
      return post(cmd, argsText);
    },
    // The same call with arguments the page has already turned into JSON
    // text (a large library, kept as text piece by piece): posted as it is.
    invokeText(cmd, argsText) {
      if (typeof argsText !== 'string') {
        return Promise.reject(`Arguments of ${cmd} cannot be sent as JSON: a ${typeof argsText} is no JSON text`);
      }
      return post(cmd, argsText);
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
      let payload;
      try { payload = JSON.parse(payloadText); } catch { console.error('[Shell] bad event payload', event); return; }
      const m = handlers.get(event);
      if (!m) return;
      for (const [id, fn] of [...m]) {
        try { fn({ event, id, payload, windowLabel: label }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__LOOP_KEEP__', { value: Object.freeze(shell) });
})
