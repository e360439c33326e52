'use strict';
// The README and the pages under docs/: every relative link names a file or
// folder of the checkout and, with a #fragment, a heading of that page; and
// the figures in them are the ones bench/results/results.json gives
// (bench/figures.js writes them).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('./helpers');

const PAGES = ['README.md', ...fs.readdirSync(path.join(root, 'docs')).filter((name) => name.endsWith('.md'))
  .map((name) => `docs/${name}`)];

// The text outside fenced code blocks and inline code.
function prose(markdown) {
  return markdown.replace(/^([ \t]*)```[\s\S]*?^\1```/gm, '').replace(/`[^`\n]*`/g, '');
}

// A heading's anchor as GitHub makes it: lower case, punctuation other than
// "-" and "_" dropped, each space a "-"; a repeated anchor gets "-1", "-2", ...
function anchorsOf(markdown) {
  const anchors = new Set();
  for (const [, heading] of markdown.replace(/^([ \t]*)```[\s\S]*?^\1```/gm, '').matchAll(/^#{1,6} (.+)$/gm)) {
    const base = heading.trim().toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/ /g, '-');
    let anchor = base;
    for (let n = 1; anchors.has(anchor); n += 1) anchor = `${base}-${n}`;
    anchors.add(anchor);
  }
  return anchors;
}

// [page, target] of every Markdown link and image that is not a URL.
function relativeLinks(page) {
  const text = prose(fs.readFileSync(path.join(root, page), 'utf8'));
  return [...text.matchAll(/\]\(([^)\s]+)\)/g)].map((match) => match[1]).filter((target) => !/^[a-z]+:/.test(target));
}

test('every link of the README and the docs pages resolves, to a heading where it names one', () => {
  const broken = [];
  let checked = 0;
  for (const page of PAGES) {
    for (const target of relativeLinks(page)) {
      checked += 1;
      const [file, fragment] = target.split('#');
      const resolved = file === '' ? path.join(root, page) : path.resolve(path.dirname(path.join(root, page)), file);
      if (!resolved.startsWith(root) || !fs.existsSync(resolved)) broken.push(`${page}: ${target}: no such file`);
      else if (fragment !== undefined && !anchorsOf(fs.readFileSync(resolved, 'utf8')).has(fragment)) {
        broken.push(`${page}: ${target}: no such heading`);
      }
    }
  }
  assert.deepStrictEqual(broken, []);
  assert.ok(checked > 0, 'links found');
});

test('the README links every page under docs/', () => {
  const linked = new Set(relativeLinks('README.md').map((target) => target.split('#')[0]));
  for (const page of PAGES.slice(1)) assert.ok(linked.has(page), `README.md does not link ${page}`);
});

test('the figures in the README and the docs pages are those of bench/results/results.json', () => {
  const result = spawnSync(process.execPath, [path.join(root, 'bench', 'figures.js'), '--check'], { encoding: 'utf8' });
  assert.strictEqual(result.status, 0, result.stderr);
});
