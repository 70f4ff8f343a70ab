// Injected at document start into every top-level page of the app's own
// windows (loopkeep://localhost/…). Marks the page's global scope as running
// inside the shell and keeps the page's event listeners.
//
// This file is the expression of a function; the shell calls it with the
// window's label, the test flags (automation only, else {}), the name of
// its message handler, the token its calls sent as a request's body
// carry and the commands' argument limits ({name: [bytes, refusal]}), all
// values of its own quoted as JSON. Nothing from a
// page or an event is ever put into script text: event payloads reach
// deliver() as a string argument.
((label, testFlags, handlerName, callToken, argumentLimits) => {
  if (window.__LOOP_KEEP__) return;
  const maxArgumentText = 512 * 1024 * 1024;
  const tooLarge = (cmd) => `Arguments of ${cmd} are larger than 512 MiB of JSON text`;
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
  const ownLimits = bare(argumentLimits);
  // Binary data has no JSON form: JSON.stringify makes a typed array an
  // object of one member per byte, seconds for a few MB. Such values are
  // found by a walk over the arguments (no text made) and refused.
  const isView = ArrayBuffer.isView;
  const binaryTypes = [ArrayBuffer, window.SharedArrayBuffer, window.Blob].filter((t) => typeof t === 'function');
  const typeName = Function.prototype.call.bind(Object.prototype.toString);
  const ownKeys = Object.keys;
  const isArray = Array.isArray;
  const isBinary = (v) => isView(v) || binaryTypes.some((t) => v instanceof t);
  // The first binary value the arguments hold, with where it is
  // ("args.items[2].data"); else the length their JSON text has at least
  // (the sum of their strings' lengths). The keys are put together only for
  // the one value found.
  const inspect = (args) => {
    const ancestors = [];
    const trail = [];
    let found = null;
    let textLength = 0;
    const walk = (v) => {
      if (typeof v === 'string') textLength += v.length;
      if (typeof v !== 'object' || v === null) return false;
      if (isBinary(v)) {
        found = v;
        return true;
      }
      // A cycle: JSON.stringify refuses it with its own text. A value with
      // a JSON form of its own is sent as that.
      if (ancestors.includes(v) || typeof v.toJSON === 'function') return false;
      ancestors.push(v);
      if (isArray(v)) {
        for (let i = 0; i < v.length; i++) {
          if (walk(v[i])) { trail.push('[' + i + ']'); return true; }
        }
      } else {
        const keys = ownKeys(v);
        for (let i = 0; i < keys.length; i++) {
          if (walk(v[keys[i]])) { trail.push('.' + keys[i]); return true; }
        }
      }
      ancestors.pop();
      return false;
    };
    try {
      if (!walk(args)) return { textLength };
    } catch {
      return { textLength: 0 };  // too deep to walk: JSON.stringify answers for it
    }
    return { binary: { path: 'args' + trail.reverse().join(''), type: typeName(found).slice(8, -1) } };
  };
  // A text over its command's limit is refused by the shell unread; it is
  // refused here before it is made or sent, with the shell's text.
  const overLimit = (cmd, textLength) => {
    if (textLength > maxArgumentText) return tooLarge(cmd);
    const limit = ownLimits[cmd];
    return limit && textLength > limit[0] ? limit[1] : null;
  };
  // A longer text goes in pieces of this many units, one request after
  // another (see call_pieces.hpp in the shell): the engine copies a body
  // several times on its way, each time into fresh memory, and turns it into
  // UTF-8 on this thread in one go. One such call at a time: the shell
  // gathers one per page.
  const pieceUnits = 8 * 1024 * 1024;
  let lastPiecedCall = 0;
  let piecedCalls = Promise.resolve();
  const turn = () => new Promise((resolve) => ownSetTimeout(resolve, 0));
  const sendRequest = async (cmd, text, totalLength, piece) => {
    let response;
    try {
      response = await ownFetch('/.call?' + encodeURIComponent(JSON.stringify(String(cmd))), bare({
        method: 'POST', body: text, mode: 'same-origin', credentials: 'omit', cache: 'no-store',
        // The shell answers only a request that names one of the app's pages as its referrer.
        redirect: 'error', referrerPolicy: 'same-origin',
        // The whole text's length: the shell makes room for its bytes at once.
        headers: bare(Object.assign({ 'Content-Type': 'application/json', 'Loop-Keep-Call': callToken,
          'Loop-Keep-Length': String(totalLength) }, piece ? { 'Loop-Keep-Piece': piece } : {})),
      }));
    } catch (e) {
      throw `${cmd} could not be sent: ${e && e.message ? e.message : e}`;
    }
    const reply = await textOf(response);
    if (response.status === 200) return reply;
    throw reply || `${cmd} could not be sent: status ${response.status}`;
  };
  const sendInPieces = async (cmd, argsText) => {
    const id = ++lastPiecedCall;
    const cuts = [];
    for (let at = 0; at < argsText.length; ) {
      let end = Math.min(argsText.length, at + pieceUnits);
      // Never between the two halves of a surrogate pair: each piece is UTF-8 of its own.
      const last = argsText.charCodeAt(end - 1);
      if (end < argsText.length && last >= 0xd800 && last < 0xdc00) end--;
      cuts.push(end);
      at = end;
    }
    let reply;
    for (let i = 0, at = 0; i < cuts.length; at = cuts[i++]) {
      if (i > 0) await turn();
      reply = await sendRequest(cmd, argsText.slice(at, cuts[i]), argsText.length, `${id} ${i} ${cuts.length}`);
    }
    return reply;
  };
  const sendAsBody = async (cmd, argsText) => {
    // The page gets a turn between making the text and the engine's copy of
    // it on the way out, each of which holds its thread for a while.
    await turn();
    if (argsText.length <= pieceUnits) return sendRequest(cmd, argsText, argsText.length, null);
    const sent = piecedCalls.then(() => sendInPieces(cmd, argsText));
    piecedCalls = sent.catch(() => {});
    return sent;
  };
  const postMessage = (message) => window.webkit.messageHandlers[handlerName].postMessage(message);
  // A long reply comes in pieces (see reply_pieces.hpp in the shell): the
  // first behind a header, "\u0001<reply> <count>\n", which no JSON text
  // starts with; the others are all asked for at once, so the shell makes
  // one while this page takes the one before. Their promises, in order, or
  // null for a reply in one piece.
  const piecesOf = (text) => {
    if (typeof text !== 'string' || text.charCodeAt(0) !== 1) return null;
    const headEnd = text.indexOf('\n');
    const [reply, count] = text.slice(1, headEnd).split(' ').map(Number);
    const pieces = [Promise.resolve(text.slice(headEnd + 1))];
    for (let i = 1; i < count; i++) {
      const piece = postMessage('\u0001' + reply + ' ' + i);
      // Whoever takes the pieces may stop at the first that fails.
      piece.catch(() => {});
      pieces.push(piece);
    }
    return pieces;
  };
  const joined = (pieces) => Promise.all(pieces).then((texts) => texts.join(''));
  const post = (cmd, argsText, inPieces) => {
    // One UTF-16 unit is at least one byte of UTF-8: longer is over the limit.
    if (argsText.length > maxArgumentText) return Promise.reject(tooLarge(cmd));
    if (argsText.length >= sendAsBodyFrom) return sendAsBody(cmd, argsText);
    const message = '{"cmd":' + JSON.stringify(String(cmd)) + ',"args":' + argsText + '}';
    let sent;
    try {
      sent = postMessage(message);
    } catch (e) {
      return Promise.reject(`${cmd} could not be sent: ${e && e.message ? e.message : e}`);
    }
    return sent.then((text) => {
      const pieces = piecesOf(text);
      if (!pieces) return text;
      return inPieces ? pieces : joined(pieces);
    });
  };
  // Promises the page's first showing waits on (see holdFirstShow).
  const firstShowHolds = [];
  const shell = {
    label,
    testFlags: Object.freeze(testFlags),
    // A call travels as one JSON text, {"cmd":…,"args":…}: the engine then
    // hands over a string instead of converting every value, and replies
    // come back as JSON text. Every call settles: arguments that JSON cannot
    // carry reject here. With `inPieces`, a long reply resolves as the
    // promises of its pieces' texts, in order, for a caller that reads them
    // as they come; any other reply as its text.
    invoke(cmd, args, inPieces) {
      const { binary, textLength } = inspect(args);
      if (binary) {
        return Promise.reject(`Arguments of ${cmd} cannot be sent as JSON: ${binary.path} is binary data (a ${binary.type}), which has no JSON form`);
      }
      const refused = overLimit(String(cmd), textLength);
      if (refused) return Promise.reject(refused);
      let argsText;
      try {
        argsText = JSON.stringify(args ?? {});
      } catch (e) {
        return Promise.reject(`Arguments of ${cmd} cannot be sent as JSON: ${e && e.message ? e.message : e}`);
      }
      if (typeof argsText !== 'string') {
        return Promise.reject(`Arguments of ${cmd} cannot be sent as JSON: a ${typeof args} has no JSON form`);
      }
      return post(cmd, argsText, inPieces === true);
    },
    // The same call with arguments the page has already turned into JSON
    // text (a large library, kept as text piece by piece): posted as it is.
    invokeText(cmd, argsText) {
      if (typeof argsText !== 'string') {
        return Promise.reject(`Arguments of ${cmd} cannot be sent as JSON: a ${typeof argsText} is no JSON text`);
      }
      const refused = overLimit(String(cmd), argsText.length);
      if (refused) return Promise.reject(refused);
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
    // A page that completes itself after its load (texts fetched, say)
    // holds its window's first showing until `promise` settles: a window
    // made visible appears once its page has drawn a finished frame.
    holdFirstShow(promise) {
      firstShowHolds.push(Promise.resolve(promise).then(() => {}, () => {}));
    },
    // Settles once every hold so far has (the shell waits on it).
    firstShowHeld() {
      return Promise.all(firstShowHolds).then(() => {});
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
