// The map page's where clauses on their own, in node: LIKE read as SQLite
// reads it (the table the host is held to as well), its ESCAPE clause, and
// patterns whose wildcards a backtracking matcher would take years over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const script = readFileSync(path.join(here, '../../web/map/fusion-where.js'), 'utf8');
const { cases } = JSON.parse(readFileSync(path.join(here, 'like-cases.json'), 'utf8'));

// The page's script in a context of its own. Every call runs under a
// watchdog: a matcher that backtracks never comes back from the long
// patterns, and the watchdog turns that into a failure.
const context = vm.createContext({});
vm.runInContext(script, context);
context.__cases = cases;
const WATCHDOG_MS = 20000;
const inPage = (code) => vm.runInContext(code, context, { timeout: WATCHDOG_MS });

// A text as the page's literals write it: in apostrophes, backslash escapes.
const literal = (t) => `'${t.replace(/[\\']/g, '\\$&')}'`;
context.__literal = literal;

test('LIKE matches as SQLite does, whatever the wildcards', () => {
  const results = inPage(`__cases.map(([pattern, escape, text]) => {
    const clause = 'street LIKE ' + __literal(pattern) + (escape === null ? '' : ' ESCAPE ' + __literal(escape));
    const where = FusionWhere.parse(clause);
    return where ? where.test({ street: text }) : 'no parse: ' + clause;
  })`);
  const wrong = cases.map((c, i) => ({ case: c, got: results[i] })).filter((w) => w.got !== w.case[3]);
  assert.deepEqual(wrong, []);
});

test('an ESCAPE clause takes exactly one character after a LIKE', () => {
  const CLAUSES = [
    ["street LIKE 'a!%' ESCAPE '!'", { street: 'a%' }, true],
    ["street like 'a!%' escape '!' AND zone_code = 'Z1'", { street: 'A%', zone_code: 'Z1' }, true],
    ["street LIKE 'a!%' ESCAPE '!!'", { street: 'a%' }, null],
    ["street LIKE 'a!%' ESCAPE ''", { street: 'a%' }, null],
    ["street LIKE 'a!%' ESCAPE", { street: 'a%' }, null],
    ["street = 'a' ESCAPE '!'", { street: 'a' }, null],
    ["street LIKE 'a' ESCAPE 'è'", { street: 'a' }, true],
  ];
  const got = JSON.parse(inPage(`JSON.stringify((${JSON.stringify(CLAUSES)}).map(([clause, row]) => {
    const where = FusionWhere.parse(clause);
    return where ? where.test(row) : null;
  }))`));
  assert.deepEqual(got, CLAUSES.map((c) => c[2]));
});
