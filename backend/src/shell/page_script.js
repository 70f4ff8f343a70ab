// Injected at document start into every top-level page of the app's own
// windows (loopkeep://localhost/…). Marks the page's global scope as running
// inside the shell and keeps the page's event listeners.
//
// This file is the expression of a function; the shell calls it with the
// window's label, the test flags (automation only, else {}), the name of
// its message handler, the token its calls sent as a request's body
// carry and the program's commands with their argument limits ({name:
// [bytes, refusal]}, or null for no limit), all values of its own quoted as
// JSON. Nothing from a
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
  // A name the program has no command of is answered so by the shell, with
  // this text; the page knows the names (those of the limits' table) and
  // answers so itself, neither making nor sending the arguments' text. The
  // shell's built-in operations ("plugin:…") are for the shell to judge.
  const controlNames = { '\0': '\\0', '\t': '\\t', '\n': '\\n', '\r': '\\r' };
  // The name as the shell's errors show it: control characters escaped
  // ("\0", "\t", "\n", "\r", the others as "\u{1b}"), all else as it is.
  // (The control characters are those outside the blank to "~" and U+00A0
  // onwards.)
  const shown = (text) => text.replace(/[^ -~\u00a0-\uffff]/g,
    (c) => controlNames[c] || '\\u{' + c.charCodeAt(0).toString(16) + '}');
  const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?:^|[^\ud800-\udbff])[\udc00-\udfff]/;
  const unknownName = (name) => {
    if (name === '') return 'invalid message: no command name';
    if (name in ownLimits || name.startsWith('plugin:')) return null;
    // A name with half a surrogate pair stands for no text: the shell shows
    // it as it came, in its JSON form.
    return `Command ${shown(loneSurrogate.test(name) ? JSON.stringify(name).slice(1, -1) : name)} not found`;
  };
  // What the shell's own rejections are: an Error with the text as its message.
  const refuse = (text) => Promise.reject(new Error(text));
  // Binary data has no JSON form: JSON.stringify makes a typed array an
  // object of one member per byte, seconds for a few MB and minutes behind a
  // Proxy. It is known by its prototype, which a Proxy gives as that of the
  // value it wraps; a plain object or array is passed by at once.
  const isView = ArrayBuffer.isView;
  const protoOf = Object.getPrototypeOf;
  const objectPrototype = Object.prototype;
  const arrayPrototype = Array.prototype;
  const binaryTypes = [protoOf(Int8Array), ArrayBuffer, DataView, window.SharedArrayBuffer, window.Blob]
    .filter((t) => typeof t === 'function');
  const boxTypes = [String, Number, Boolean, BigInt];
  const typeName = Function.prototype.call.bind(Object.prototype.toString);
  const ownKeys = Object.keys;
  const isArray = Array.isArray;
  // 'binary', 'boxed' (a String, Number, Boolean or BigInt object, of which
  // JSON.stringify writes the value it holds, not its members) or 'members'.
  const objectKind = (v) => {
    const proto = protoOf(v);
    if (proto === objectPrototype || proto === arrayPrototype || proto === null) return 'members';
    if (isView(v) || binaryTypes.some((t) => v instanceof t)) return 'binary';
    return boxTypes.some((t) => v instanceof t) ? 'boxed' : 'members';
  };
  const binaryName = (v) => {
    const name = typeName(v).slice(8, -1);
    // A Proxy's tag is "Object": its prototype's constructor names it.
    if (name !== 'Object') return name;
    const proto = protoOf(v);
    return (proto && typeof proto.constructor === 'function' && proto.constructor.name) || name;
  };
  class Refusal {
    constructor(text) { this.text = text; }
  }
  // A text over its command's limit is refused by the shell unread; it is
  // refused here before it is made or sent, with the shell's text.
  const overLimit = (cmd, textLength) => {
    if (textLength > maxArgumentText) return tooLarge(cmd);
    const limit = ownLimits[cmd];
    return limit && textLength > limit[0] ? limit[1] : null;
  };
  // The JSON text of a call's arguments, with what JSON.stringify meets of
  // them checked as it is met: binary data is refused, and the least text
  // each value takes (a string's characters and quotes, a member's name,
  // quotes, colon and comma, an array's brackets and a unit and a comma for
  // each element, 4 units for null and the truth values, 1 for a number) is
  // counted, so that arguments over their command's limit are refused as
  // soon as the count passes it: the work is bounded by the limit, not by
  // the arguments' size. Throws a Refusal, or what JSON.stringify throws.
  const argumentsText = (cmd, args) => {
    const own = ownLimits[cmd];
    const budget = own && own[0] < maxArgumentText ? own[0] : maxArgumentText;
    let left = budget;
    // The objects the value met is in, outermost first, and the names (or
    // indexes) each is under in the one before.
    const holders = [];
    const names = [];
    const where = (name, depth) => {
      let path = 'args';
      for (let i = 1; i <= depth; i++) {
        const n = i < depth ? names[i] : name;
        path += isArray(holders[i - 1]) ? '[' + n + ']' : '.' + n;
      }
      return path;
    };
    const over = () => {
      throw new Refusal(overLimit(cmd, budget - left) || tooLarge(cmd));
    };
    // `v` met under `name` in holders[depth - 1], an array's element or an
    // object's member (depth 0: the arguments): counted, and true when its
    // members are met next.
    const meet = (v, name, depth, inArray) => {
      let units = 1;
      let members = false;
      switch (typeof v) {
        case 'string': units = v.length + 2; break;
        case 'boolean': units = 4; break;
        case 'undefined': case 'function': case 'symbol':
          if (!inArray) return false;  // left out of an object
          units = 4;  // null in an array
          break;
        case 'object': {
          if (v === null) { units = 4; break; }
          const kind = objectKind(v);
          if (kind === 'binary') {
            throw new Refusal(`Arguments of ${cmd} cannot be sent as JSON: ${where(name, depth)} is binary data (a ${binaryName(v)}), which has no JSON form`);
          }
          members = kind === 'members';
          if (members && isArray(v)) {
            const length = Number(v.length);
            units = 2 * (length > 0 ? length : 0) + 1;
          }
          break;
        }
        default: break;
      }
      left -= inArray ? units - 1 : depth > 0 ? units + name.length + 4 : units;
      if (!(left >= 0)) over();
      return members;
    };
    // A value with a JSON form of its own (toJSON) is asked for it by
    // JSON.stringify alone, once: arguments that hold one are checked as
    // JSON.stringify makes their text instead, each value as it is met
    // (slower, so only then).
    let ownForms = false;
    const walk = (v, name, depth, inArray) => {
      const type = typeof v;
      if (((type === 'object' && v !== null) || type === 'function' || type === 'bigint') && typeof v.toJSON === 'function') {
        ownForms = true;
        return;
      }
      // A cycle: JSON.stringify refuses it with its own text.
      if (!meet(v, name, depth, inArray) || holders.includes(v)) return;
      holders.push(v);
      names.push(name);
      // Strings, numbers and truth values, most of what arguments hold, are
      // counted here as meet counts them (an element's unit and comma are
      // counted with its array).
      if (isArray(v)) {
        const length = Number(v.length);
        for (let i = 0; i < length; i++) {
          const e = v[i];
          if (typeof e === 'string') {
            if ((left -= e.length + 1) < 0) over();
          } else if (typeof e !== 'number') {
            walk(e, i, depth + 1, true);
          }
        }
      } else {
        const keys = ownKeys(v);
        for (let i = 0; i < keys.length; i++) {
          const key = keys[i];
          const e = v[key];
          const type = typeof e;
          if (type === 'string') {
            if ((left -= key.length + e.length + 6) < 0) over();
          } else if (type === 'number' || type === 'boolean') {
            if ((left -= key.length + (type === 'number' ? 5 : 8)) < 0) over();
          } else {
            walk(e, key, depth + 1, false);
          }
        }
      }
      holders.pop();
      names.pop();
    };
    try {
      walk(args, '', 0, false);
      if (!ownForms) return JSON.stringify(args);
    } catch (e) {
      if (e instanceof Refusal) throw e;
      // Too deep to walk, or a getter that failed: checked as the text is
      // made, JSON.stringify answers for it.
    }
    left = budget;
    holders.length = names.length = 0;
    const inArrays = [];
    return JSON.stringify(args, function check(name, v) {
      // `this` is the object `v` is in: the innermost holder.
      let depth = holders.length;
      if (depth > 0 && holders[depth - 1] !== this) {
        do depth--; while (depth > 0 && holders[depth - 1] !== this);
        holders.length = names.length = inArrays.length = depth;
      }
      if (meet(v, name, depth, depth > 0 && inArrays[depth - 1])) {
        holders.push(v);
        names.push(name);
        inArrays.push(isArray(v));
      }
      return v;
    });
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
  // starts with. The others are asked for a few ahead of the one this page
  // takes, so the shell makes one while the page takes the one before, and
  // the page is not handed all of them in one go (it takes each in a task of
  // its own, with its frames in between). Every piece is asked for, whatever
  // came of the ones before, so the shell holds none of them back for long.
  // Their promises, in order, or null for a reply in one piece.
  const piecesAhead = 2;
  const piecesOf = (text) => {
    if (typeof text !== 'string' || text.charCodeAt(0) !== 1) return null;
    const headEnd = text.indexOf('\n');
    const [reply, count] = text.slice(1, headEnd).split(' ').map(Number);
    const pieces = [Promise.resolve(text.slice(headEnd + 1))];
    const ask = (i) => postMessage('\u0001' + reply + ' ' + i);
    for (let i = 1; i < count; i++) {
      const piece = i <= piecesAhead ? ask(i) : pieces[i - piecesAhead].then(() => ask(i), () => ask(i));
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
      const name = String(cmd);
      const unknown = unknownName(name);
      if (unknown) return refuse(unknown);
      let argsText;
      try {
        argsText = argumentsText(name, args ?? {});
      } catch (e) {
        if (e instanceof Refusal) return Promise.reject(e.text);
        return Promise.reject(`Arguments of ${name} cannot be sent as JSON: ${e && e.message ? e.message : e}`);
      }
      if (typeof argsText !== 'string') {
        return Promise.reject(`Arguments of ${name} cannot be sent as JSON: a ${typeof args} has no JSON form`);
      }
      const refused = overLimit(name, argsText.length);
      if (refused) return Promise.reject(refused);
      return post(name, argsText, inPieces === true);
    },
    // The same call with arguments the page has already turned into JSON
    // text (a large library, kept as text piece by piece): posted as it is.
    invokeText(cmd, argsText) {
      const name = String(cmd);
      const unknown = unknownName(name);
      if (unknown) return refuse(unknown);
      if (typeof argsText !== 'string') {
        return Promise.reject(`Arguments of ${name} cannot be sent as JSON: a ${typeof argsText} is no JSON text`);
      }
      const refused = overLimit(name, argsText.length);
      if (refused) return Promise.reject(refused);
      return post(name, argsText);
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
