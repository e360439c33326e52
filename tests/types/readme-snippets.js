'use strict';
// Type-checks the README's snippets as a user who pastes one into a strict
// project would see it: each ```ts block under --strict, each ```js block
// under --strict with `checkJs` (where a parameter without a JSDoc type is
// simply `any`, as in any JavaScript). Each block becomes a file of its own
// under .cache/readme-snippets (inside the checkout, so that 'bcrypt-native'
// resolves to this package by name); the names that snippets use without
// declaring them come from readme-context.d.ts. Errors are reported at their
// README line. Exit status 0 when every snippet compiles.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const outDir = path.join(root, '.cache', 'readme-snippets');

// { language, code, line } of every fenced js/ts block; line is the README
// line of the block's first line of code.
function snippets(markdown) {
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
    found.push({ language: open[2], code, line: start + 1 });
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
    const name = `readme-line-${snippet.line}${extensionOf(snippet)}`;
    fs.writeFileSync(path.join(outDir, name), `${snippet.code}\n`);
    return { name, line: snippet.line, language: snippet.language };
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

// tsc's "file(line,col): message" lines, moved to the README's lines.
function onReadmeLines(output, files) {
  const startOf = new Map(files.map(({ name, line }) => [name, line]));
  return output.replace(/^(?:.*[\\/])?(readme-line-\d+\.[cm][jt]s)\((\d+),(\d+)\)/gm,
    (whole, name, line, column) => `README.md(${startOf.get(name) + Number(line) - 1},${column}) [${name}]`);
}

function main() {
  const found = snippets(fs.readFileSync(path.join(root, 'README.md'), 'utf8'));
  const { files, configs } = writeSnippets(found);
  const tsc = require.resolve('typescript/bin/tsc');
  for (const config of configs) {
    const result = spawnSync(process.execPath, [tsc, '-p', config], { cwd: root, encoding: 'utf8' });
    if (result.status !== 0) {
      process.stderr.write(onReadmeLines(result.stdout + result.stderr, files));
      process.exitCode = 1;
    }
  }
  if (process.exitCode !== 1) process.stdout.write(`${found.length} README snippets compile under --strict\n`);
}

main();
