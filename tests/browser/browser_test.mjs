// Browses a converted copy of the sample cache in headless Chromium with the
// network shut off, and checks that the pages reach each other and their images.
//
// node browser_test.mjs --chromium PATH --root REPO --out DIR --artifacts DIR
//   DIR (--out) holds what tests/browser/run made: www/ (LOGDIR),
//   bookmark.htm, hostlist.txt and veska.out (the program's output with
//   PRTFLUG 1). The cache index is REPO/examples/sample-cache/fat.
// Exits 0 when every check passed, 1 with the failures listed otherwise.

import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) {
      throw new Error(`bad argument ${argv[i]}`);
    }
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const key of ['chromium', 'root', 'out', 'artifacts']) {
    if (!args[key]) throw new Error(`missing --${key}`);
  }
  return args;
}

const failures = [];
function fail(message) {
  failures.push(message);
}

// The URL without its fragment, in the browser's normal form.
function urlKey(url) {
  const u = new URL(url);
  u.hash = '';
  return u.href;
}

// A file: URL to a normal path; null for any other URL.
function localPath(url) {
  const u = new URL(url);
  if (u.protocol !== 'file:') return null;
  u.hash = '';
  u.search = '';
  return path.normalize(fileURLToPath(u));
}

// Records of the cache index: fields split at runs of tabs, field 4 the
// cached file, field 5 the URL; the header line is skipped.
function readCacheIndex(root) {
  const text = fs.readFileSync(
      path.join(root, 'examples', 'sample-cache', 'fat'), 'latin1');
  const records = [];
  for (const line of text.split('\n').slice(1)) {
    const fields = line.replace(/\r$/, '').split('\t').filter((f) => f !== '');
    if (fields.length < 5) continue;
    records.push({ cached: fields[3], url: fields[4] });
  }
  return records;
}

// "Convert  [ A ]" or "Copy     [ A ]" followed by "   to    [ B ]".
function readTransfers(veskaOut) {
  const lines = fs.readFileSync(veskaOut, 'latin1').split('\n');
  const transfers = new Map();
  for (let i = 0; i + 1 < lines.length; ++i) {
    const head = /^(Convert|Copy) +\[ (.*) \]$/.exec(lines[i]);
    const to = /^ {3}to {4}\[ (.*) \]$/.exec(lines[i + 1]);
    if (head && to) {
      transfers.set(head[2], { page: head[1] === 'Convert', output: to[1] });
    }
  }
  return transfers;
}

// Every link-bearing element of a document, in document order, with its
// attribute as written and, in a live page, as the browser resolves it.
// Runs in the browser; `html` given: a parsed, inert copy of that text.
function collectLinks(html) {
  const doc = html === null ? document
                            : new DOMParser().parseFromString(html, 'text/html');
  const items = [];
  const selector = 'a[href], img[src], body[background], base[href]';
  for (const el of doc.querySelectorAll(selector)) {
    const tag = el.localName;
    const attr = tag === 'a' || tag === 'base' ? 'href'
               : tag === 'img' ? 'src' : 'background';
    const value = el.getAttribute(attr);
    const item = { tag, attr, value };
    if (html === null) {
      item.resolved = new URL(value, document.baseURI).href;
      if (tag === 'img') {
        item.loaded = el.complete && el.naturalWidth > 0;
      }
    }
    items.push(item);
  }
  const anchors = html === null
      ? [...doc.querySelectorAll('[name], [id]')].map((e) => e.getAttribute('name') ?? e.id)
      : [];
  return { items, anchors };
}

// Loads `url` as an image in the page; true when it decodes with a width.
function imageLoads(url) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth > 0);
    img.onerror = () => resolve(false);
    img.src = url;
  });
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const root = path.resolve(args.root);
  const out = path.resolve(args.out);
  const logdir = path.join(out, 'www');
  const bookmarkPath = path.join(out, 'bookmark.htm');

  // What the cache held, and where the run put each of its URLs.
  const records = readCacheIndex(root);
  const transfers = readTransfers(path.join(out, 'veska.out'));
  const byUrl = new Map();  // URL key -> { output, page, cached }
  for (const record of records) {
    const t = transfers.get(record.cached);
    if (!t) {
      fail(`record ${record.url} (${record.cached}) was not transferred`);
      continue;
    }
    const output = path.resolve(root, t.output);
    if (!fs.existsSync(output)) fail(`${output} reported but not written`);
    byUrl.set(urlKey(record.url), { output, page: t.page, cached: record.cached,
                                    url: record.url });
  }
  const pages = [...byUrl.values()].filter((v) => v.page);
  const pageByOutput = new Map(pages.map((p) => [p.output, p]));

  // The hostlist must list exactly the converted pages.
  const hostlist = fs.readFileSync(path.join(out, 'hostlist.txt'), 'latin1')
                       .split('\n').map((l) => l.replace(/\r$/, ''))
                       .filter((l) => l !== '');
  const listed = new Set(hostlist.map((e) => e.slice(e.indexOf('+') + 1)));
  for (const p of pages) {
    const rel = path.relative(logdir, p.output).split(path.sep).join('/');
    if (!listed.has(rel)) fail(`hostlist lacks the converted page ${rel}`);
    listed.delete(rel);
  }
  for (const rel of listed) fail(`hostlist lists ${rel}, which no record converted`);

  let offMachine = 0;
  const offMachineUrls = [];
  const launchArgs = ['--disable-gpu', '--disable-quic', '--no-first-run',
                      '--disable-background-networking',
                      '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) launchArgs.push('--no-sandbox');
  const browser = await chromium.launch({
    executablePath: args.chromium, headless: true, args: launchArgs,
  });
  console.log(`browser_test: Chromium ${browser.version()}`);
  try {
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    // Every request is seen here first; all but file: ones are then aborted.
    context.on('request', (request) => {
      const url = request.url();
      if (!url.startsWith('file:') && !url.startsWith('data:')) {
        offMachine += 1;
        offMachineUrls.push(url);
      }
    });
    await context.route('**/*', (route) => (
        route.request().url().startsWith('file:')
            ? route.continue() : route.abort('blockedbyclient')));
    const page = await context.newPage();
    page.setDefaultTimeout(15000);

    // The bookmark page: its images, its contents list and its sections.
    const bookmarkUrl = pathToFileURL(bookmarkPath).href;
    await page.goto(bookmarkUrl, { waitUntil: 'load' });
    const bookmark = await page.evaluate(() => {
      const images = [...document.images].map((i) => ({
        src: i.getAttribute('src'), ok: i.complete && i.naturalWidth > 0 }));
      const contents = [];
      const sections = [];
      let section = null;
      for (const a of document.querySelectorAll('a')) {
        const name = a.getAttribute('name');
        const href = a.getAttribute('href');
        if (name !== null) {
          section = { name, text: a.textContent.trim(), pages: [] };
          sections.push(section);
        } else if (href !== null && href.startsWith('#')) {
          contents.push({ target: href.slice(1), text: a.textContent.trim() });
        } else if (href !== null) {
          const entry = { href: a.href, text: a.textContent.trim() };
          if (section) section.pages.push(entry);
          else contents.push({ stray: entry });
        }
      }
      return { images, contents, sections };
    });
    await page.screenshot({ path: path.join(args.artifacts, 'bookmark.png'),
                            fullPage: true });
    for (const want of ['cup.gif', 'pot.gif']) {
      const shown = bookmark.images.filter((i) => i.src === want);
      if (shown.length === 0) fail(`bookmark page shows no ${want}`);
      if (shown.some((i) => !i.ok)) fail(`bookmark page: ${want} does not load`);
    }
    const hostsInOrder = [];
    for (const entry of hostlist) {
      const rel = entry.slice(entry.indexOf('+') + 1);
      const host = rel.split('/')[0];
      if (hostsInOrder.at(-1) !== host) hostsInOrder.push(host);
      const section = bookmark.sections.find((s) => s.name === host);
      if (!section) {
        fail(`bookmark page has no section for ${host}`);
        continue;
      }
      const line = section.pages.find((p) => p.text === rel);
      if (!line) {
        fail(`bookmark page does not list ${rel} under ${host}`);
      } else if (localPath(line.href) !== path.join(logdir, ...rel.split('/'))) {
        fail(`bookmark link for ${rel} leads to ${line.href}`);
      }
    }
    const contentTargets = bookmark.contents.map((c) => c.target);
    if (JSON.stringify(contentTargets) !== JSON.stringify(hostsInOrder)) {
      fail(`bookmark contents list ${contentTargets} instead of ${hostsInOrder}`);
    }
    for (const c of bookmark.contents) {
      if (c.stray) fail(`bookmark link ${c.stray.href} stands outside any section`);
      else if (!bookmark.sections.some((s) => s.name === c.target)) {
        fail(`bookmark contents link #${c.target} has no section to land on`);
      }
    }
    const listedPages = bookmark.sections.reduce((n, s) => n + s.pages.length, 0);
    console.log(`browser_test: bookmark page lists ${bookmark.sections.length} hosts, ` +
                `${listedPages} pages`);

    // Every page the bookmark page links to, and every link in each.
    const anchorsByOutput = new Map();
    const fragmentChecks = [];  // { from, link, output, fragment }
    let checked = 0;
    let notCached = 0;
    for (const section of bookmark.sections) {
      for (const entry of section.pages) {
        const output = localPath(entry.href);
        const cachedPage = pageByOutput.get(output);
        if (!cachedPage) {
          fail(`bookmark link ${entry.href} names no page converted by this run`);
          continue;
        }
        try {
          await page.goto(entry.href, { waitUntil: 'load' });
        } catch (error) {
          fail(`bookmark link ${entry.href} does not open: ${error.message}`);
          continue;
        }
        const where = path.relative(logdir, output);
        if (localPath(page.url()) !== output) {
          fail(`${where}: the browser landed on ${page.url()}`);
        }
        if (where === path.join('COFFEE', 'INDEX.HTM')) {
          await page.screenshot({ path: path.join(args.artifacts, 'coffee.png'),
                                  fullPage: true });
        }
        const live = await page.evaluate(collectLinks, null);
        anchorsByOutput.set(output, live.anchors);
        const original = await page.evaluate(collectLinks,
            fs.readFileSync(path.resolve(root, cachedPage.cached), 'latin1'));
        if (live.items.length !== original.items.length) {
          fail(`${where}: ${original.items.length} links in the cached page, ` +
               `${live.items.length} in the converted one`);
          continue;
        }
        const baseItem = original.items.find((i) => i.tag === 'base');
        const originalBase = baseItem ? new URL(baseItem.value, cachedPage.url).href
                                      : cachedPage.url;
        for (let i = 0; i < live.items.length; ++i) {
          const was = original.items[i];
          const now = live.items[i];
          const label = `${where}: <${was.tag} ${was.attr}="${was.value}"> ` +
                        `written as "${now.value}"`;
          if (was.tag !== now.tag) {
            fail(`${where}: element ${i} was <${was.tag}>, is <${now.tag}>`);
            continue;
          }
          if (!now.resolved.startsWith('file:')) {
            fail(`${label}: leads off the machine (${now.resolved})`);
            continue;
          }
          if (was.tag === 'base') continue;
          const target = new URL(was.value, originalBase);
          const cached = byUrl.get(urlKey(target.href));
          if (!cached) {
            notCached += 1;
            continue;
          }
          checked += 1;
          const got = localPath(now.resolved);
          if (got !== cached.output) {
            const exists = got !== null && fs.existsSync(got);
            fail(`${label}: resolves to ${got}` +
                 `${exists ? '' : ' (no such file)'}, ` +
                 `the copy of ${cached.url} is ${cached.output}`);
            continue;
          }
          if (new URL(now.resolved).hash !== target.hash) {
            fail(`${label}: fragment ${new URL(now.resolved).hash} ` +
                 `instead of ${target.hash}`);
          }
          if (was.tag === 'img' && !now.loaded) {
            fail(`${label}: image does not load`);
          } else if (was.tag === 'body' &&
                     !(await page.evaluate(imageLoads, now.resolved))) {
            fail(`${label}: background does not load`);
          } else if (was.tag === 'a' && !cached.page &&
                     !(await page.evaluate(imageLoads, now.resolved))) {
            fail(`${label}: linked image does not load`);
          }
          if (was.tag === 'a' && target.hash) {
            fragmentChecks.push({ label, output: cached.output,
                                  fragment: decodeURIComponent(target.hash.slice(1)) });
          }
        }
      }
    }
    for (const p of pages) {
      if (!anchorsByOutput.has(p.output)) {
        fail(`${path.relative(logdir, p.output)} was never reached from the bookmark page`);
      }
    }
    for (const f of fragmentChecks) {
      const anchors = anchorsByOutput.get(f.output) ?? [];
      if (!anchors.includes(f.fragment)) {
        fail(`${f.label}: the target page has no anchor "${f.fragment}"`);
      }
    }
    if (pages.length === 0 || checked === 0) {
      fail('nothing was checked: the run converted no page or the pages hold no link');
    }
    console.log(`browser_test: ${anchorsByOutput.size} pages opened, ` +
                `${checked} links to cached objects checked, ` +
                `${notCached} links to objects outside the cache passed over`);
    await context.close();
  } finally {
    await browser.close();
  }
  if (offMachine !== 0) {
    fail(`${offMachine} requests would have left the machine: ` +
         offMachineUrls.slice(0, 10).join(' '));
  }
  if (failures.length > 0) {
    for (const f of failures) console.error(`browser_test: FAIL ${f}`);
    console.error(`browser_test: ${failures.length} failures`);
    process.exit(1);
  }
  console.log('browser_test: no request left the machine; all checks passed');
}

main().catch((error) => {
  console.error(`browser_test: ${error.stack ?? error}`);
  process.exit(1);
});
