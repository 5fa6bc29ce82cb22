// The where clauses of a layer's styles, read the way the host's query API
// reads them, so a style picks out exactly the rows the same clause would
// select there:
//
//   col = 'text' | col = 12.5 | col LIKE 'pat' [ESCAPE 'c'] | col IN ('a', 'b')
//   [AND ...]
//
// Keywords in any letter case; text in apostrophes with backslash escapes;
// LIKE as SQLite has it (% and _ wildcards, ASCII letters without case; the
// ESCAPE character makes the character after it plain, and a pattern that
// ends in it matches nothing). A clause that does not parse matches no row.
(function (root) {
  'use strict';

  function isWordChar(c) { return /[A-Za-z0-9_.\-]/.test(c); }

  function hexAt(s, at, digits) {
    var h = s.substr(at, digits);
    return h.length === digits && /^[0-9A-Fa-f]+$/.test(h) ? parseInt(h, 16) : -1;
  }

  // \uXXXX or \u{X...}, `i` past the 'u': [code, next index], or null.
  function unicodeEscape(s, i) {
    if (s[i] === '{') {
      var end = s.indexOf('}', i);
      var h = end < 0 ? '' : s.slice(i + 1, end);
      if (!/^[0-9A-Fa-f]+$/.test(h) || parseInt(h, 16) > 0x10FFFF) return null;
      return [parseInt(h, 16), end + 1];
    }
    var v = hexAt(s, i, 4);
    return v < 0 ? null : [v, i + 4];
  }

  // One escape, `i` at the character after the backslash, read as a script
  // reads it (and as the host does): pushes its text and returns the next
  // index, or -1 for an escape that a script refuses.
  function readEscape(s, i, out) {
    var c = s[i];
    var simple = { n: '\n', r: '\r', t: '\t', b: '\b', f: '\f', v: '\v' };
    if (simple[c] !== undefined) { out.push(simple[c]); return i + 1; }
    if (c === '0') {
      if (/[0-9]/.test(s[i + 1] || '')) return -1;
      out.push('\0');
      return i + 1;
    }
    if (c === 'x') {
      var x = hexAt(s, i + 1, 2);
      if (x < 0) return -1;
      out.push(String.fromCharCode(x));
      return i + 3;
    }
    if (c === 'u') {
      var u = unicodeEscape(s, i + 1);
      if (!u) return -1;
      var code = u[0], next = u[1];
      if (code >= 0xD800 && code <= 0xDBFF && s[next] === '\\' && s[next + 1] === 'u') {
        var low = unicodeEscape(s, next + 2);
        if (low && low[0] >= 0xDC00 && low[0] <= 0xDFFF) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low[0] - 0xDC00);
          next = low[1];
        }
      }
      // A lone surrogate has no text of its own.
      if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
      out.push(String.fromCodePoint(code));
      return next;
    }
    // A line continuation leaves nothing.
    if (c === '\r') return s[i + 1] === '\n' ? i + 2 : i + 1;
    if (c === '\n') return i + 1;
    if (/[0-9]/.test(c)) return -1;
    out.push(c);
    return i + 1;
  }

  function tokenize(s) {
    var tokens = [], i = 0;
    while (i < s.length) {
      var c = s[i];
      if (/\s/.test(c)) { i++; continue; }
      if (c === "'") {
        var out = [];
        i++;
        var closed = false;
        while (i < s.length) {
          if (s[i] === '\\' && i + 1 < s.length) {
            i = readEscape(s, i + 1, out);
            if (i < 0) return null;
            continue;
          }
          if (s[i] === "'") { closed = true; i++; break; }
          out.push(s[i++]);
        }
        if (!closed) return null;
        tokens.push({ kind: 'text', text: out.join('') });
      } else if (isWordChar(c)) {
        var w = '';
        while (i < s.length && isWordChar(s[i])) w += s[i++];
        tokens.push({ kind: 'word', text: w });
      } else if (c === ',' || c === '(' || c === ')' || c === '=') {
        tokens.push({ kind: 'punct', text: c });
        i++;
      } else {
        return null;
      }
    }
    return tokens;
  }

  function asciiLower(s) {
    return s.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); });
  }

  // A pattern as the runs of characters between its '%'s, each a list of
  // code points with null for '_'; null when it can match nothing.
  function likeSegments(pattern, escape) {
    var cps = Array.from(pattern);
    var segments = [[]];
    for (var i = 0; i < cps.length; i++) {
      var c = cps[i];
      if (c === '%') {
        segments.push([]);
      } else if (c === escape) {
        if (++i === cps.length) return null;
        segments[segments.length - 1].push(asciiLower(cps[i]));
      } else {
        segments[segments.length - 1].push(c === '_' ? null : asciiLower(c));
      }
    }
    return segments;
  }

  function segmentAt(seg, s, at) {
    for (var k = 0; k < seg.length; k++) {
      if (seg[k] !== null && seg[k] !== s[at + k]) return false;
    }
    return true;
  }

  // No backtracking: the first run must start the text and the last one end
  // it, and each run between takes its leftmost place after the one before
  // (leftmost is never worse, the runs having fixed lengths). Time is at
  // most the text's length times the pattern's, whatever the '%'s.
  function likeMatches(segments, s) {
    var first = segments[0], last = segments[segments.length - 1];
    if (segments.length === 1) return s.length === first.length && segmentAt(first, s, 0);
    if (first.length + last.length > s.length) return false;
    var end = s.length - last.length;
    if (!segmentAt(first, s, 0) || !segmentAt(last, s, end)) return false;
    var pos = first.length;
    for (var j = 1; j < segments.length - 1; j++) {
      var seg = segments[j], found = -1;
      for (var p = pos; p + seg.length <= end; p++) {
        if (segmentAt(seg, s, p)) { found = p; break; }
      }
      if (found < 0) return false;
      pos = found + seg.length;
    }
    return true;
  }

  function likeMatcher(pattern, escape) {
    var segments = likeSegments(pattern, escape);
    // The same few names come back on many tracks.
    var seen = new Map();
    return function (v) {
      if (!segments) return false;
      var hit = seen.get(v);
      if (hit === undefined) {
        hit = likeMatches(segments, Array.from(asciiLower(v)));
        seen.set(v, hit);
      }
      return hit;
    };
  }

  function isNumber(s) { return /^\d+(\.\d+)?$/.test(s); }

  // Parses a where clause; returns { columns, conditions, test(row) } or
  // null. A row is an object of column name to text value; `conditions`
  // are [{ column, test(text) }], all of which must hold.
  function parseWhere(text) {
    var t = tokenize(String(text));
    if (!t || !t.length) return null;
    var pos = 0;
    function peek() { return t[pos]; }
    function isKw(tok, kw) { return tok && tok.kind === 'word' && tok.text.toLowerCase() === kw; }
    function isPunct(tok, c) { return tok && tok.kind === 'punct' && tok.text === c; }
    function column() {
      var tok = peek();
      if (tok && (tok.kind === 'text' || (tok.kind === 'word' && /^[A-Za-z_]\w*$/.test(tok.text)))) {
        pos++;
        return tok.text;
      }
      return null;
    }
    function literal() {
      var tok = peek();
      if (tok && (tok.kind === 'text' || (tok.kind === 'word' && isNumber(tok.text)))) {
        pos++;
        return tok.text;
      }
      return null;
    }
    var conditions = [];
    for (;;) {
      var col = column();
      if (col === null) return null;
      var test;
      if (isPunct(peek(), '=')) {
        pos++;
        var v = literal();
        if (v === null) return null;
        test = function (value) { return function (x) { return x === value; }; }(v);
      } else if (isKw(peek(), 'like')) {
        pos++;
        var p = literal();
        if (p === null) return null;
        var escape;
        if (isKw(peek(), 'escape')) {
          pos++;
          var e = literal();
          // One character, as SQLite asks.
          if (e === null || Array.from(e).length !== 1) return null;
          escape = e;
        }
        test = likeMatcher(p, escape);
      } else if (isKw(peek(), 'in')) {
        pos++;
        if (!isPunct(peek(), '(')) return null;
        pos++;
        var values = [];
        for (;;) {
          var lv = literal();
          if (lv === null) return null;
          values.push(lv);
          if (isPunct(peek(), ',')) { pos++; continue; }
          break;
        }
        if (!isPunct(peek(), ')')) return null;
        pos++;
        test = function (set) { return function (x) { return set.indexOf(x) >= 0; }; }(values);
      } else {
        return null;
      }
      conditions.push({ column: col, test: test });
      if (isKw(peek(), 'and')) { pos++; continue; }
      break;
    }
    if (pos !== t.length) return null;
    return {
      columns: conditions.map(function (c) { return c.column; }),
      conditions: conditions,
      test: function (row) {
        for (var i = 0; i < conditions.length; i++) {
          var v = row[conditions[i].column];
          if (v === undefined || v === null || !conditions[i].test(String(v))) return false;
        }
        return true;
      }
    };
  }

  root.FusionWhere = { parse: parseWhere };
})(typeof window !== 'undefined' ? window : globalThis);
