'use strict';
// Type-checks the snippets of the README and of the pages under docs/ as a
// user who pastes one into a strict
// project would see it: each ```ts block under --strict, each ```js block
// under --strict with `checkJs` (where a parameter without a JSDoc type is
// simply `any`, as in any JavaScript). Each block becomes a file of its own
// under .cache/readme-snippets (inside the checkout, so that 'bcrypt-native'
// resolves to this package by name); the names that snippets use without
// declaring them come from readme-context.d.ts. Errors are reported at their
// page's line. Exit status 0 when every snippet compiles.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const outDir = path.join(root, '.cache', 'readme-snippets');

// The pages whose snippets are checked, relative to the checkout.
function pages() {
  const docs = fs.readdirSync(path.join(root, 'docs')).filter((name) => name.endsWith('.md')).sort();
  return ['README.md', ...docs.map((name) => `docs/${name}`)];
}

// { language, code, line, page } of every fenced js/ts block; line is the
// page's line of the block's first line of code.
function snippets(markdown, page) {
  const found = [];
  const lines = markdown.split('\n');
  for (let index = 0; index < lines.length; index += 1) {
    const open = /^(\s*)```(js|ts)\s*$/.exec(lines[index]);
    if (open === null) continue;
    const indent = open[1].length;
    const start = index + 1;
    let end = start;
    while (!/^\s*```\s*$/.test(lines[end])) end += 1;
    const code = lines.slice(start, end).map((line) => line.slice(indent)).join('\n');
    found.push({ language: open[2], code, line: start + 1, page });
    index = end;
  }
  return found;
}

// An ES module for imports and top-level await (and for fragments, which may
// use either); CommonJS for code that requires.
function extensionOf({ language, code }) {
  const commonJs = /\brequire\(/.test(code) && !/^import .* from /m.test(code);
  return `.${commonJs ? 'c' : 'm'}${language}`;
}

const OPTIONS = {
  ts: {},
  js: { allowJs: true, checkJs: true, noImplicitAny: false },
};

// Writes the snippets and one tsconfig per language; returns the files
// written and the tsconfigs that have files to check.
function writeSnippets(found) {
  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(outDir, { recursive: true });
  const files = found.map((snippet) => {
    const stem = snippet.page.replace(/\.md$/, '').replace(/[^A-Za-z0-9]+/g, '-').toLowerCase();
    const name = `${stem}-line-${snippet.line}${extensionOf(snippet)}`;
    fs.writeFileSync(path.join(outDir, name), `${snippet.code}\n`);
    return { name, line: snippet.line, language: snippet.language, page: snippet.page };
  });
  const configs = [];
  for (const [language, options] of Object.entries(OPTIONS)) {
    const names = files.filter((file) => file.language === language).map(({ name }) => name);
    if (names.length === 0) continue;
    const config = {
      extends: path.join(__dirname, 'tsconfig.json'),
      compilerOptions: { ...options, noUnusedLocals: false, moduleDetection: 'force' },
      files: [path.join(__dirname, 'readme-context.d.ts'), ...names],
    };
    const configPath = path.join(outDir, `tsconfig.${language}.json`);
    fs.writeFileSync(configPath, JSON.stringify(config, null, 2));
    configs.push(configPath);
  }
  return { files, configs };
}

// tsc's "file(line,col): message" lines, moved to the pages' lines.
function onPageLines(output, files) {
  const fileOf = new Map(files.map((file) => [file.name, file]));
  return output.replace(/^(?:.*[\\/])?([a-z0-9-]+-line-\d+\.[cm][jt]s)\((\d+),(\d+)\)/gm, (whole, name, line, column) => {
    const file = fileOf.get(name);
    return file === undefined ? whole : `${file.page}(${file.line + Number(line) - 1},${column}) [${name}]`;
  });
}

function main() {
  const found = pages().flatMap((page) => snippets(fs.readFileSync(path.join(root, page), 'utf8'), page));
  const { files, configs } = writeSnippets(found);
  const tsc = require.resolve('typescript/bin/tsc');
  for (const config of configs) {
    const result = spawnSync(process.execPath, [tsc, '-p', config], { cwd: root, encoding: 'utf8' });
    if (result.status !== 0) {
      process.stderr.write(onPageLines(result.stdout + result.stderr, files));
      process.exitCode = 1;
    }
  }
  if (process.exitCode !== 1) process.stdout.write(`${found.length} snippets of the README and docs/ compile under --strict\n`);
}

main();
