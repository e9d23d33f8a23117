// The printer application's own web pages in a real browser: Debian's
// chromium (/usr/bin/chromium, or ZIZIRE_CHROMIUM) driven by playwright-core,
// each test with a fresh server on a free loopback port and a temporary state
// folder, ended by its pid. A machine without chromium or playwright-core
// fails these tests: it does not skip them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = path.dirname(fileURLToPath(import.meta.url));
const APP = process.env.ZIZIRE_APP || 'zizire-printer-app';
const CHROMIUM = process.env.ZIZIRE_CHROMIUM || '/usr/bin/chromium';
const PICTURE = path.join(here, 'label.png');

// playwright-core from the folder the build installed it into (the build
// folder's copy of package.json and its lock file), else from beside this file.
const PACKAGES = process.env.ZIZIRE_BROWSER_PACKAGES || here;
let chromium;
try {
  ({ chromium } = createRequire(path.join(PACKAGES, 'package.json'))('playwright-core'));
} catch (e) {
  throw new Error(`playwright-core is not installed in ${PACKAGES}: run npm ci there (${e.message})`);
}
if (!fs.existsSync(CHROMIUM)) throw new Error(`no chromium at ${CHROMIUM}: install Debian's chromium`);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// The TCP port, then the subcommands' socket in the state folder, which
// comes a moment after it.
async function waitForPort(port, state, child, deadline) {
  const answers = (...where) => new Promise((resolve) => {
    const socket = net.connect(...where, () => { socket.end(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the server ended at start with ${child.exitCode}`);
    const open = await answers(port, '127.0.0.1') && await answers(path.join(state, 'zizire-printer-app.sock'));
    if (open) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`the server does not listen on port ${port}`);
}

// One server with one simulated printer "lab" (two tags in its field).
async function startServer() {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'zizire-app-web-'));
  const port = await freePort();
  const log = fs.openSync(path.join(state, 'server.out'), 'a');
  const child = spawn(APP, ['server', '--state-dir', state, '-o', `server-port=${port}`, '-o', 'log-level=info'],
                      { stdio: ['ignore', log, log] });
  await waitForPort(port, state, child, Date.now() + 15000);
  const labels = path.join(state, 'labels');
  const add = spawnSync(APP, ['add', '--state-dir', state, '-d', 'lab', '-m', 'zizire_rfid',
                              '-v', `zizire://sim/tags=2,out=${labels},id=${path.basename(state)}`], { encoding: 'utf8' });
  assert.equal(add.status, 0, add.stdout + add.stderr);
  return {
    state, port, labels, child,
    url: (p) => `http://127.0.0.1:${port}${p}`,
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once('exit', r));
        process.kill(child.pid, 'SIGTERM');
        const timer = setTimeout(() => child.exitCode === null && process.kill(child.pid, 'SIGKILL'), 15000);
        await ended;
        clearTimeout(timer);
      }
      fs.rmSync(state, { recursive: true, force: true });
    },
  };
}

function manifest(folder) {
  const file = path.join(folder, 'manifest.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')).labels : [];
}

function tagText(label) {
  const memory = Buffer.from(label.tag.memory, 'hex');
  const end = memory.indexOf(0);
  return memory.subarray(0, end < 0 ? memory.length : end).toString('latin1');
}

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
});
after(async () => { await browser?.close(); });

async function withServer(t, body) {
  const server = await startServer();
  const page = await browser.newPage();
  try {
    await body(server, page);
  } finally {
    await page.close();
    await server.stop();
  }
}

test('the RFID page lists the tags in the field, writes a tag and reads it back', (t) => withServer(t, async (server, page) => {
  await page.goto(server.url('/lab/rfid'));
  await page.click('#inventory');
  await page.waitForSelector('#tags');
  const uids = await page.$$eval('#tags td.uid', (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(uids, ['E004010000000001', 'E004010000000002']);

  // The second tag, text from block 2, locked: one UID field for every action.
  assert.equal(await page.locator('input[name=uid]').count(), 1);
  await page.fill('#uid', uids[1]);
  await page.fill('input[name=write-first]', '2');
  await page.fill('input[name=data]', 'Shelf 7');
  await page.check('input[name=write-lock]');
  await page.click('#write');
  assert.match(await page.textContent('#result'), /E004010000000002: written and blocks 2 to 3 locked/);

  // The UID stays in its field for the next action.
  assert.equal(await page.inputValue('#uid'), uids[1]);
  await page.fill('input[name=read-first]', '2');
  await page.fill('input[name=read-blocks]', '2');
  await page.click('#read');
  assert.match(await page.textContent('#result'), /Blocks 2 to 3 of E004010000000002 \(text\): Shelf 7$/);

  // The AFI of the first tag; the result names the tag.
  await page.fill('#uid', uids[0]);
  await page.fill('input[name=afi]', '7');
  await page.click('#set-afi');
  assert.match(await page.textContent('#result'), /The afi of E004010000000001 is 7\./);

  // The lock shows in the inventory; the AFI on the first tag only.
  await page.click('#inventory');
  const tags = await page.$$eval('#tags tr', (rows) => rows.slice(1).map((r) => [r.children[1].textContent, r.children[2].textContent]));
  assert.deepEqual(tags, [['', '7'], ['2 3', '0']]);
  // A value the tag cannot take is refused with the reason, naming the tag, and nothing is written.
  await page.fill('#uid', uids[0]);
  await page.fill('input[name=write-first]', '27');
  await page.fill('input[name=data]', 'too long');
  await page.click('#write');
  assert.match(await page.textContent('#result'), /E004010000000001: .*too long for the tag/);

  // The tag history holds the page's write and the AFI, newest first, and not the refused write.
  const history = await page.$$eval('#history tr', (rows) => rows.slice(1).map((r) => [...r.children].map((c) => c.textContent)));
  assert.deepEqual(history.map((r) => [r[1], r[4], r[5], r[6], r[7]]), [
    ['RFID page', uids[0], 'afi 7', '', 'written'],
    ['RFID page', uids[1], 'Shelf 7', '2-3', 'written'],
  ]);
}));

test('the RFID page writes an NDEF message, reads it back as records and shows it in the history', (t) => withServer(t, async (server, page) => {
  await page.goto(server.url('/lab/rfid'));
  await page.click('#inventory');
  await page.waitForSelector('#tags');
  await page.fill('#uid', 'E004010000000001');
  await page.selectOption('select[name=kind]', 'ndef-uri');
  await page.fill('input[name=data]', 'https://assets.example/DR-0042');
  await page.click('#write');
  assert.match(await page.textContent('#result'), /E004010000000001: written/);
  await page.selectOption('select[name=format]', 'ndef');
  await page.click('#read');
  assert.match(await page.textContent('#result'),
    /E004010000000001 holds an NDEF message of 1 record: 1: URI https:\/\/assets\.example\/DR-0042\.$/);
  const history = await page.$$eval('#history tr', (rows) => rows.slice(1).map((r) => r.children[5].textContent));
  assert.deepEqual(history, ['NDEF: URI https://assets.example/DR-0042']);

  // A damaged message is read all the same and said so.
  await page.selectOption('select[name=kind]', 'hex');
  await page.fill('input[name=data]', 'E1400D00 0370');
  await page.click('#write');
  await page.selectOption('select[name=format]', 'ndef');
  await page.click('#read');
  assert.match(await page.textContent('#result'), /E004010000000001: bad TLV length/);
}));

test('the label page previews and prints an uploaded picture with its tag data', (t) => withServer(t, async (server, page) => {
  await page.goto(server.url('/lab/label'));
  await page.setInputFiles('input[name=picture]', PICTURE);
  await page.fill('input[name=rfid-tag-text]', 'WEB-0001');
  await page.click('#preview-label');
  await page.waitForSelector('#preview');
  const size = await page.$eval('#preview', (img) => [img.naturalWidth, img.naturalHeight]);
  assert.ok(size[0] > 0 && size[1] > 0, `preview of ${size}`);
  assert.equal(manifest(server.labels).length, 0, 'a preview prints nothing');

  // Print after Preview prints the previewed picture: no second upload.
  assert.match(await page.textContent('#kept-picture'), /label\.png/);
  assert.equal(await page.inputValue('input[name=rfid-tag-text]'), 'WEB-0001');
  await page.selectOption('select[name=rfid-tag-lock]', 'written');
  await page.click('#print-label');
  assert.match(await page.textContent('#result'), /Job \d+ is printing the label/);
  const deadline = Date.now() + 20000;
  while (manifest(server.labels).length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  const labels = manifest(server.labels);
  assert.equal(labels.length, 1);
  assert.equal(tagText(labels[0]), 'WEB-0001');
  assert.deepEqual(labels[0].tag.locked_blocks, [0, 1]);

  // The tag history shows it.
  await page.goto(server.url('/lab/rfid'));
  const row = await page.$$eval('#history tr', (rows) => rows[1] && [...rows[1].children].map((c) => c.textContent));
  assert.equal(row[4], labels[0].tag.uid);
  assert.equal(row[5], 'WEB-0001');
  assert.equal(row[7], 'written');
}));

test('a form posted without its token is refused and changes nothing', (t) => withServer(t, async (server, page) => {
  await page.goto(server.url('/lab/rfid'));
  const preset = page.locator('form:has(#save-preset)');
  await preset.locator('input[name=rfid-preset-text]').fill('SN-{serial}');
  await preset.evaluate((form) => form.querySelector('input[name=session]').remove());
  const [response] = await Promise.all([page.waitForNavigation(), preset.locator('#save-preset').click()]);
  assert.equal(response.status(), 400);
  assert.match(await page.textContent('body'), /form token is missing/);
  await page.goto(server.url('/lab/rfid'));
  assert.equal(await page.inputValue('input[name=rfid-preset-text]'), '');

  // With its token the same form is taken.
  await page.fill('input[name=rfid-preset-text]', 'SN-{serial}');
  await page.click('#save-preset');
  assert.match(await page.textContent('#result'), /The RFID preset is saved/);
  assert.equal(await page.inputValue('input[name=rfid-preset-text]'), 'SN-{serial}');

  // The upload of the label page, too.
  await page.goto(server.url('/lab/label'));
  await page.setInputFiles('input[name=picture]', PICTURE);
  await page.evaluate(() => document.querySelector('input[name=session]').remove());
  const [upload] = await Promise.all([page.waitForNavigation(), page.click('#print-label')]);
  assert.equal(upload.status(), 400);
  assert.equal(manifest(server.labels).length, 0);

  // An upload larger than the page takes is refused before it is read.
  const big = await page.request.post(server.url('/lab/label'), {
    multipart: { picture: { name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(9 * 1024 * 1024) } },
  });
  assert.equal(big.status(), 413);
  assert.equal(manifest(server.labels).length, 0);
}));

test('text from a client or a template shows as text and makes no markup', (t) => withServer(t, async (server, page) => {
  // Each of the characters that could end an attribute or start an element or entity.
  const hostile = `"><b id="injected">x</b>&amp;<'`;
  const noMarkup = async (where) => assert.equal(await page.$('#injected'), null, `markup from the text on ${where}`);

  // The RFID page: the UID in its message and in the forms it fills in again.
  await page.goto(server.url('/lab/rfid'));
  await page.fill('#uid', hostile);
  await page.click('#read');
  assert.ok((await page.textContent('#result')).includes(`"${hostile}" is not 16 hexadecimal digits`));
  await noMarkup('the RFID page');
  assert.equal(await page.inputValue('#uid'), hostile);

  // The preset's text as saved, in its field.
  await page.fill('input[name=rfid-preset-text]', hostile);
  await page.click('#save-preset');
  assert.match(await page.textContent('#result'), /The RFID preset is saved/);
  await page.goto(server.url('/lab/rfid'));
  await noMarkup('the preset');
  assert.equal(await page.inputValue('input[name=rfid-preset-text]'), hostile);

  // The designer: the template's name, the template carried in the page, and a value.
  const template = {
    zizire_template: 1, name: hostile, unit: 'mm', length: 80,
    elements: [{ type: 'text', name: 'title', x: 1, y: 1, width: 78, height: 8, text: '{name}', shrink: true }],
  };
  await page.goto(server.url('/lab/designer'));
  await page.setInputFiles('input[name=template]',
                           { name: 't.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(template)) });
  await page.click('#load-template');
  assert.match(await page.textContent('#result'), /Fill in the template's values/);
  assert.equal(await page.textContent('h2:below(#load-template)'), hostile);
  await page.fill('input[name=value-name]', hostile);
  await page.click('#preview-label');
  assert.match(await page.textContent('#result'), /The label as it prints/);
  await noMarkup('the designer');
  assert.equal(await page.inputValue('input[name=value-name]'), hostile);
  assert.deepEqual(JSON.parse(await page.inputValue('textarea[name=template-json]')), template);
}));
