// Browses two converted copies of the sample cache in headless Chromium with
// the network shut off: one made by the default rules, one with RESOLVE 1.
// Checks that the pages reach each other, their images, frames and image
// maps, and that the RESOLVE copy still works once moved to another folder.
// The original sample is also served over HTTP on 127.0.0.1 under its own
// hosts (the host resolver maps them there and no other name resolves),
// each object with the content type of its index line, and every page of
// the RESOLVE copy is compared with the page online: the resources it
// loads, the computed style of its marked elements and its screenshot.
//
// node browser_test.mjs --chromium PATH --root REPO --default DIR
//                       --resolve DIR --artifacts DIR [--db DIR] [--ie DIR]
//   Each DIR holds what tests/browser/run made: www/ (LOGDIR), bookmark.htm,
//   hostlist.txt and veska.out (the program's output with PRTFLUG 1). The
//   cache index is REPO/examples/sample-cache/fat.
// Exits 0 when every check passed, 1 with the failures listed otherwise.
//
// The oracle is the browser's own reading of the cached pages: each link of
// a cached page is resolved with Node's URL class against the page's URL (or
// its first BASE HREF) and looked up among the index's URLs; the progress
// lines say which file the run wrote for each of them.

import fs from 'node:fs';
import http from 'node:http';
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
  for (const key of ['chromium', 'root', 'default', 'resolve', 'artifacts']) {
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

// The schemes whose objects a browser's disk cache holds.
const CACHED_SCHEMES = new Set(['http:', 'https:', 'ftp:', 'file:']);

// Records of the cache index: fields split at runs of tabs, field 4 the
// cached file, field 5 the URL, field 6 the content type; the header line
// is skipped.
function readCacheIndex(root) {
  const text = fs.readFileSync(
      path.join(root, 'examples', 'sample-cache', 'fat'), 'latin1');
  const records = [];
  for (const line of text.split('\n').slice(1)) {
    const fields = line.replace(/\r$/, '').split('\t').filter((f) => f !== '');
    if (fields.length < 5) continue;
    records.push({ cached: fields[3], url: fields[4], type: fields[5] ?? '' });
  }
  return records;
}

// The records of the DB sample cache (examples/db-cache) or the IE sample
// cache (examples/ie-cache): the objects of the text sample's first records,
// with their URLs, in the same order of visit, under the cached names their
// index gives. That index is no text, so the names come from the run's own
// progress lines, in record order, each checked to hold the bytes of the
// text record it stands for.
const DB_SAMPLE_RECORDS = 14;
function dbRecords(root, records, dir, label = 'DB index') {
  const lines = fs.readFileSync(path.join(dir, 'veska.out'), 'latin1').split('\n');
  const sources = [];
  for (const line of lines) {
    const m = /^(Convert|Copy) +\[ (.*) \]$/.exec(line);
    if (m) sources.push(m[2]);
  }
  if (sources.length !== DB_SAMPLE_RECORDS) {
    fail(`${label}: ${sources.length} records transferred, ${DB_SAMPLE_RECORDS} expected`);
  }
  return sources.slice(0, DB_SAMPLE_RECORDS).map((cached, i) => {
    const text = records[i];
    if (!fs.readFileSync(path.resolve(root, cached))
             .equals(fs.readFileSync(path.resolve(root, text.cached)))) {
      fail(`${label}: ${cached} does not hold the object of ${text.url}`);
    }
    return { cached, url: text.url };
  });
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

// The TITLE of a cached page, its white space collapsed.
function titleOf(html) {
  const m = /<title>([\s\S]*?)<\/title>/i.exec(html);
  return m ? m[1].replace(/\s+/g, ' ').trim() : '';
}

// The link attribute of each element the checks look at. The default rules
// convert A, IMG (and IMAGE), BASE and BODY; RESOLVE 1 every tag below.
const DEFAULT_ATTRS = { a: 'href', img: 'src', body: 'background', base: 'href' };
const RESOLVE_ATTRS = {
  a: 'href', area: 'href', link: 'href', base: 'href', img: 'src',
  frame: 'src', iframe: 'src', embed: 'src', script: 'src', input: 'src',
  body: 'background', table: 'background', tr: 'background',
  td: 'background', th: 'background',
};
// The tags whose link the browser loads by itself.
const SUBRESOURCE_TAGS = new Set(['link', 'img', 'frame', 'iframe', 'embed',
  'script', 'input', 'body', 'table', 'tr', 'td', 'th']);

// Pages worth a picture in the artifacts: local path -> file name.
const SCREENSHOTS = {
  'COFFEE/INDEX.HTM': 'coffee.png', 'COFFEE/JAMRAMES.HTM': 'jam.png',
  'COFFEE/MENU/SPECIALS.HTM': 'specials.png',
};

// Every link-bearing element of a document, in document order, with its
// attribute as written and, in a live page, as the browser resolves it.
// Runs in the browser; `html` given: a parsed, inert copy of that text, in
// which `byDefault` tells the elements whose start tag the default rules
// read: "<A ", "<IMG ", "<IMAGE ", "<BASE " or "<BODY ", the name followed
// by one space (a line end after the name, as in "<A\nHREF", is no match).
function collectLinks({ html, attrs }) {
  const marker = 'data-veska-default';
  const doc = html === null ? document : new DOMParser().parseFromString(
      html.replace(/<(a|img|image|base|body) /gi, `<$1 ${marker} `), 'text/html');
  const selector = Object.entries(attrs).map(([t, a]) => `${t}[${a}]`).join(', ');
  const items = [];
  for (const el of doc.querySelectorAll(selector)) {
    const tag = el.localName;
    const attr = attrs[tag];
    const value = el.getAttribute(attr);
    const item = { tag, attr, value };
    if (html === null) {
      item.resolved = new URL(value, document.baseURI).href;
      if (tag === 'img') item.loaded = el.complete && el.naturalWidth > 0;
      if (tag === 'link') {
        // Applied: the browser read rules from it (a style sheet it refused
        // for its type is an empty sheet, or one it may not read).
        try {
          item.sheet = el.sheet !== null && el.sheet.cssRules.length > 0;
        } catch {
          item.sheet = false;
        }
      }
      if (tag === 'a' || tag === 'area') item.target = el.getAttribute('target');
    } else {
      item.byDefault = el.hasAttribute(marker);
    }
    items.push(item);
  }
  const anchors = html === null
      ? [...doc.querySelectorAll('[name], [id]')].map((e) => e.getAttribute('name') ?? e.id)
      : [];
  return { items, anchors, baseURI: html === null ? document.baseURI : null };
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

// Where one run put each object: URL key -> { output, page, cached, url },
// and each converted page by its output, with LOGDIR at `logdir` (another
// folder than the run's once the tree was moved there).
function layoutOf(run, logdir) {
  const byUrl = new Map();
  for (const [key, v] of run.byUrl) {
    const output = path.join(logdir, path.relative(run.logdir, v.output));
    byUrl.set(key, { ...v, output });
  }
  const pages = [...byUrl.values()].filter((v) => v.page);
  // Two records that share a file in the default mode: the later one wrote it.
  const pageByOutput = new Map(pages.map((p) => [p.output, p]));
  return { logdir, byUrl, pages, pageByOutput };
}

// Reads a run's progress lines against the cache index.
function readRun(root, records, dir, resolve) {
  const logdir = path.join(dir, 'www');
  const transfers = readTransfers(path.join(dir, 'veska.out'));
  const byUrl = new Map();
  const outputs = new Map();  // output -> URL, for the distinct names check
  for (const record of records) {
    const t = transfers.get(record.cached);
    if (!t) {
      fail(`${dir}: record ${record.url} (${record.cached}) was not transferred`);
      continue;
    }
    const output = path.resolve(root, t.output);
    if (!fs.existsSync(output)) fail(`${output} reported but not written`);
    const key = urlKey(record.url);
    if (resolve && outputs.has(output) && outputs.get(output) !== key) {
      fail(`RESOLVE 1: ${outputs.get(output)} and ${key} share ${output}`);
    }
    outputs.set(output, key);
    // RESOLVE 1 converts a style sheet too, at a .CSS name: no page.
    const sheet = t.page && output.endsWith('.CSS');
    byUrl.set(key, { output, page: t.page && !sheet, sheet, cached: record.cached,
                     url: record.url });
    // An object copied is the cached file byte for byte.
    if (!t.page && fs.existsSync(output) &&
        !fs.readFileSync(output).equals(fs.readFileSync(path.resolve(root, record.cached)))) {
      fail(`${output} differs from the cached ${record.cached}`);
    }
  }
  return { dir, logdir, byUrl };
}

// The bookmark page and the hostlist of one run; returns the page links
// of the bookmark page, each { href, output }.
async function checkBookmark(page, run, layout, mode, artifacts) {
  const hostlist = fs.readFileSync(path.join(run.dir, 'hostlist.txt'), 'latin1')
                       .split('\n').map((l) => l.replace(/\r$/, ''))
                       .filter((l) => l !== '');
  const listed = new Set(hostlist.map((e) => e.slice(e.indexOf('+') + 1)));
  for (const output of layout.pageByOutput.keys()) {
    const rel = path.relative(layout.logdir, output).split(path.sep).join('/');
    if (!listed.has(rel)) fail(`${mode}: hostlist lacks the converted page ${rel}`);
    listed.delete(rel);
  }
  for (const rel of listed) fail(`${mode}: hostlist lists ${rel}, which no record converted`);

  await page.goto(pathToFileURL(path.join(run.dir, 'bookmark.htm')).href,
                  { waitUntil: 'load' });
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
  await page.screenshot({ path: path.join(artifacts, 'bookmark.png'), fullPage: true });
  for (const want of ['cup.gif', 'pot.gif']) {
    const shown = bookmark.images.filter((i) => i.src === want);
    if (shown.length === 0) fail(`${mode}: bookmark page shows no ${want}`);
    if (shown.some((i) => !i.ok)) fail(`${mode}: bookmark page: ${want} does not load`);
  }
  const hostsInOrder = [];
  for (const entry of hostlist) {
    const rel = entry.slice(entry.indexOf('+') + 1);
    const host = rel.split('/')[0];
    if (hostsInOrder.at(-1) !== host) hostsInOrder.push(host);
    const section = bookmark.sections.find((s) => s.name === host);
    if (!section) {
      fail(`${mode}: bookmark page has no section for ${host}`);
      continue;
    }
    const line = section.pages.find((p) => p.text === rel);
    if (!line) {
      fail(`${mode}: bookmark page does not list ${rel} under ${host}`);
    } else if (localPath(line.href) !== path.join(layout.logdir, ...rel.split('/'))) {
      fail(`${mode}: bookmark link for ${rel} leads to ${line.href}`);
    }
  }
  const contentTargets = bookmark.contents.map((c) => c.target);
  if (JSON.stringify(contentTargets) !== JSON.stringify(hostsInOrder)) {
    fail(`${mode}: bookmark contents list ${contentTargets} instead of ${hostsInOrder}`);
  }
  for (const c of bookmark.contents) {
    if (c.stray) fail(`${mode}: bookmark link ${c.stray.href} stands outside any section`);
    else if (!bookmark.sections.some((s) => s.name === c.target)) {
      fail(`${mode}: bookmark contents link #${c.target} has no section to land on`);
    }
  }
  const entries = [];
  for (const section of bookmark.sections) {
    for (const entry of section.pages) {
      entries.push({ href: entry.href, output: localPath(entry.href) });
    }
  }
  console.log(`browser_test: ${mode}: bookmark page lists ${bookmark.sections.length} ` +
              `hosts, ${entries.length} pages`);
  return entries;
}

// Clicks every link of a frame that names another frame of the page in its
// TARGET, and checks that the named frame lands where the link leads.
async function checkTargets(page, where, pageUrl, counts, label) {
  // What to click, read before any click changes the frames.
  const frames = page.frames().filter((f) => f !== page.mainFrame());
  const named = new Set(frames.map((f) => f.name()).filter((n) => n !== ''));
  const links = [];  // { from, k, target }
  for (const frame of frames) {
    if (frame.name() === '') continue;
    const targets = await frame.$$eval('a[target]', (as) => as.map((a) => a.target));
    targets.forEach((target, k) => {
      if (named.has(target)) links.push({ from: frame.name(), k, target });
    });
  }
  for (const { from: fromName, k, target } of links) {
    // Start from the frameset as written each time.
    await page.goto(pageUrl, { waitUntil: 'load' });
    const from = page.frames().find((f) => f.name() === fromName);
    const into = page.frames().find((f) => f.name() === target);
    if (!from || !into) {
      fail(`${label}${where}: frame ${fromName} or ${target} is gone`);
      continue;
    }
    const anchor = (await from.$$('a[target]'))[k];
    const href = await anchor.evaluate((a) => a.href);
    try {
      await Promise.all([
        page.waitForEvent('framenavigated', { predicate: (f) => f === into }),
        anchor.click(),
      ]);
      await into.waitForLoadState('load');
    } catch (error) {
      fail(`${label}${where}: link to ${href} in frame ${fromName} ` +
           `targeting ${target}: ${error.message}`);
      continue;
    }
    if (into.url() !== href) {
      fail(`${label}${where}: link to ${href} in frame ${fromName} ` +
           `opened ${into.url()} in ${target}`);
    } else if (localPath(href) === null || !fs.existsSync(localPath(href))) {
      fail(`${label}${where}: frame ${target} was sent to ${href}, no local file`);
    }
    counts.targets += 1;
  }
}

// Opens one converted page and checks each of its links against the
// cached page it came from. `resolve`: the RESOLVE 1 rules, else the
// default ones. Adds to `counts`; returns the anchors of the page.
async function checkPage(page, cachedPage, layout, ctx) {
  const { root, resolve, counts, fragmentChecks, offMachineAllowed, label } = ctx;
  const output = cachedPage.output;
  const where = path.relative(layout.logdir, output);
  const fileUrl = pathToFileURL(output).href;
  try {
    await page.goto(fileUrl, { waitUntil: 'load' });
  } catch (error) {
    fail(`${label}${where} does not open: ${error.message}`);
    return [];
  }
  if (localPath(page.url()) !== output) {
    fail(`${label}${where}: the browser landed on ${page.url()}`);
  }
  const shot = SCREENSHOTS[where.split(path.sep).join('/')];
  if (shot && ctx.artifacts) {
    await page.screenshot({ path: path.join(ctx.artifacts, shot), fullPage: true });
  }
  const attrs = resolve ? RESOLVE_ATTRS : DEFAULT_ATTRS;
  const live = await page.evaluate(collectLinks, { html: null, attrs });
  // The original as the browser read it online (with what its scripts
  // wrote), or else the cached page parsed without running anything.
  const cachedHtml = fs.readFileSync(path.resolve(root, cachedPage.cached), 'latin1');
  const original = ctx.online
      ? await ctx.online.links(cachedPage.url, attrs)
      : await page.evaluate(collectLinks, { html: cachedHtml, attrs });
  if (live.items.length !== original.items.length) {
    fail(`${label}${where}: ${original.items.length} links in the cached page, ` +
         `${live.items.length} in the converted one`);
    return live.anchors;
  }
  const frameHandles = await page.$$('frame[src], iframe[src]');
  let frameIndex = 0;
  const baseItem = original.items.find((i) => i.tag === 'base');
  const baseIndex = original.items.indexOf(baseItem);
  let originalBase = cachedPage.url;
  if (baseItem) {
    try {
      originalBase = new URL(baseItem.value, cachedPage.url).href;
    } catch {
      // A BASE HREF that does not parse leaves the page's own URL the base.
    }
  }
  for (let i = 0; i < live.items.length; ++i) {
    const was = original.items[i];
    const now = live.items[i];
    const frameHandle = now.tag === 'frame' || now.tag === 'iframe'
        ? frameHandles[frameIndex++] : null;
    const text = `${label}${where}: <${was.tag} ${was.attr}="${was.value}"> ` +
                 `written as "${now.value}"`;
    if (was.tag !== now.tag) {
      fail(`${label}${where}: element ${i} was <${was.tag}>, is <${now.tag}>`);
      continue;
    }
    if (!resolve && !was.byDefault) {
      counts.leftAlone += 1;  // a tag the default rules do not read
      continue;
    }
    if (was.tag === 'base' && i !== baseIndex) {
      // Only the first BASE with an HREF is the document's base.
      counts.kept += 1;
      continue;
    }
    if (was.tag === 'base' && resolve && was.value.trim() === '') {
      // An HREF of no value: the base is the page itself, as it was online.
      if (now.value !== was.value) fail(`${text}: changed, should stay as written`);
      if (live.baseURI !== fileUrl) {
        fail(`${text}: the base is ${live.baseURI}, not the page's own file`);
      }
      counts.kept += 1;
      continue;
    }
    if (was.tag === 'base') {
      // The default rules make it a file: URL of the base's local place;
      // RESOLVE 1 the page's own file.
      if (resolve && now.resolved !== fileUrl) {
        fail(`${text}: the base is ${now.resolved}, not the page's own file`);
      } else if (!now.resolved.startsWith('file:')) {
        fail(`${text}: leads off the machine (${now.resolved})`);
      }
      continue;
    }
    let target = null;
    try {
      target = new URL(was.value, originalBase);
    } catch {
      // No URL: the link must stay as written.
    }
    const own = was.value.trim() === '' || was.value.trim().startsWith('#');
    if (target === null || !CACHED_SCHEMES.has(target.protocol) || (resolve && own)) {
      if (now.value !== was.value) fail(`${text}: changed, should stay as written`);
      counts.kept += 1;
      // "#..." stays, and leads into the page itself: RESOLVE makes a BASE
      // the page's own file.
      if (target !== null && own && localPath(now.resolved) !== output) {
        fail(`${text}: leads to ${now.resolved}, not into the page`);
      } else if (target !== null && own && target.hash) {
        fragmentChecks.push({ text, output,
                              fragment: decodeURIComponent(target.hash.slice(1)) });
      }
      continue;
    }
    const cached = layout.byUrl.get(urlKey(target.href));
    if (!cached) {
      if (resolve) {
        // Nothing cached holds it: the absolute URL, as the browser read it.
        if (now.value !== target.href) {
          fail(`${text}: not cached, so it should be ${target.href}`);
        }
        if (SUBRESOURCE_TAGS.has(was.tag)) offMachineAllowed.add(urlKey(target.href));
      } else if (!now.resolved.startsWith('file:')) {
        fail(`${text}: leads off the machine (${now.resolved})`);
      }
      counts.uncached += 1;
      continue;
    }
    if (!now.resolved.startsWith('file:')) {
      fail(`${text}: leads off the machine (${now.resolved})`);
      continue;
    }
    counts.checked += 1;
    counts.byTag[was.tag] = (counts.byTag[was.tag] ?? 0) + 1;
    const got = localPath(now.resolved);
    // RESOLVE 1 links a page that a LINK reads as a style sheet to its .CSS
    // sibling, which holds it as a sheet (the comparison with the page
    // online shows it applied).
    const sibling = resolve && was.tag === 'link' && cached.page && got !== null &&
        path.dirname(got) === path.dirname(cached.output) && got.endsWith('.CSS') &&
        fs.existsSync(got);
    if (got !== cached.output && !sibling) {
      const exists = got !== null && fs.existsSync(got);
      fail(`${text}: resolves to ${got}${exists ? '' : ' (no such file)'}, ` +
           `the copy of ${cached.url} is ${cached.output}`);
      continue;
    }
    if (resolve && (/^[a-z][a-z0-9+.-]*:/i.test(now.value) || now.value.startsWith('/'))) {
      fail(`${text}: not a relative path, so the tree cannot move`);
    }
    if (new URL(now.resolved).hash !== target.hash) {
      fail(`${text}: fragment ${new URL(now.resolved).hash} instead of ${target.hash}`);
    }
    if (was.tag === 'img' && !now.loaded) {
      fail(`${text}: image does not load`);
    } else if (was.attr === 'background' &&
               !(await page.evaluate(imageLoads, now.resolved))) {
      fail(`${text}: background does not load`);
    } else if ((was.tag === 'a' || was.tag === 'area') && !cached.page &&
               !(await page.evaluate(imageLoads, now.resolved))) {
      fail(`${text}: linked image does not load`);
    } else if (frameHandle !== null) {
      const frame = await frameHandle.contentFrame();
      const want = fs.readFileSync(path.resolve(root, cached.cached), 'latin1');
      if (!frame) {
        fail(`${text}: the frame has no document`);
      } else if (localPath(frame.url()) !== cached.output) {
        fail(`${text}: the frame shows ${frame.url()}`);
      } else {
        const [state, title] = await frame.evaluate(
            () => [document.readyState, document.title]);
        if (state !== 'complete' || title !== titleOf(want)) {
          fail(`${text}: the frame document is "${title}" (${state}), ` +
               `not "${titleOf(want)}"`);
        }
      }
    }
    if (now.tag === 'link' && !now.sheet) counts.unappliedSheets += 1;
    if ((was.tag === 'a' || was.tag === 'area') && target.hash) {
      fragmentChecks.push({ text, output: cached.output,
                            fragment: decodeURIComponent(target.hash.slice(1)) });
    }
  }
  if (resolve && frameHandles.length > 0 && original.items.some((i) => i.tag === 'frame')) {
    await checkTargets(page, where, fileUrl, counts, label);
  }
  return live.anchors;
}

// --- The original online ---------------------------------------------

// The original sample over HTTP on 127.0.0.1: each record's cached file at
// its URL (the later record of a URL wins, as in the cache), with the
// content type of its index line; anything else is 404. Resolves to the
// listening server.
function startServer(root, records) {
  const objects = new Map();
  for (const r of records) objects.set(urlKey(r.url), r);
  const server = http.createServer((req, res) => {
    const host = (req.headers.host ?? '').replace(/:\d+$/, '');
    let record = null;
    try {
      record = objects.get(urlKey(`http://${host}${req.url}`)) ?? null;
    } catch {
      // No URL: not cached.
    }
    if (record === null) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not in the cache');
      return;
    }
    res.writeHead(200, record.type ? { 'Content-Type': record.type } : {});
    res.end(fs.readFileSync(path.resolve(root, record.cached)));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// The computed style of the marked elements of the page (BODY, H1, H2 and
// every element with an ID): colour, font, background. Runs in the browser.
function markedStyles() {
  const els = new Set([document.body, ...document.querySelectorAll('[id], h1, h2')]);
  return [...els].filter((el) => el !== null).map((el) => {
    const cs = getComputedStyle(el);
    return {
      el: `${el.localName}${el.id ? `#${el.id}` : ''}`,
      color: cs.color,
      font: `${cs.fontFamily} ${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize}`,
      background: cs.backgroundColor,
      image: cs.backgroundImage,
    };
  });
}

// The share of pixels in which two PNG screenshots (base64) differ; 1 when
// their sizes differ. Runs in the browser.
async function pixelDiff([a, b]) {
  const load = (data) => new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('screenshot does not decode'));
    img.src = `data:image/png;base64,${data}`;
  });
  const [x, y] = await Promise.all([load(a), load(b)]);
  if (x.width !== y.width || x.height !== y.height) return 1;
  const canvas = document.createElement('canvas');
  canvas.width = x.width;
  canvas.height = x.height;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  g.drawImage(x, 0, 0);
  const p = g.getImageData(0, 0, x.width, x.height).data;
  g.clearRect(0, 0, x.width, x.height);
  g.drawImage(y, 0, 0);
  const q = g.getImageData(0, 0, x.width, x.height).data;
  let differ = 0;
  for (let i = 0; i < p.length; i += 4) {
    if (p[i] !== q[i] || p[i + 1] !== q[i + 1] || p[i + 2] !== q[i + 2] ||
        p[i + 3] !== q[i + 3]) {
      differ += 1;
    }
  }
  return differ / (p.length / 4);
}

// Pages compared at their first frame, or not by their pixels, with why.
// None of the sample's pages moves.
const SCREENSHOT_EXCEPTIONS = {};
const MAX_PIXEL_SHARE = 0.01;

// Opens `url` in `page` and gives the resources it loaded (every frame's,
// but not the page's own document), as the browser named them, with the
// marked elements' styles and a screenshot.
async function visit(page, url, online) {
  const loaded = [];
  const done = (request) => loaded.push(request);
  page.on('requestfinished', done);
  try {
    await page.goto(url, { waitUntil: 'load' });
  } finally {
    page.off('requestfinished', done);
  }
  const resources = [];
  for (const request of loaded) {
    if (request.frame() === page.mainFrame() && request.isNavigationRequest()) continue;
    if (online && (await request.response())?.status() !== 200) continue;
    resources.push(request.url());
  }
  const styles = await page.evaluate(markedStyles);
  const shot = await page.screenshot({ animations: 'disabled' });
  return { resources, styles, shot };
}

// What a URL the copy loaded names: the object whose local file it is
// (a .CSS sibling stands for the page it was made of), its fragment kept.
function copyObject(layout, url) {
  const file = localPath(url);
  if (file === null) return url;
  const hash = new URL(url).hash;
  for (const [key, v] of layout.byUrl) {
    if (v.output === file) return key + hash;
  }
  if (file.endsWith('.CSS')) {
    for (const [key, v] of layout.byUrl) {
      if (v.page && path.dirname(v.output) === path.dirname(file) &&
          path.parse(v.output).name === path.parse(file).name) {
        return key + hash;
      }
    }
  }
  return `file (no object): ${file}`;
}

function onlineObject(url) {
  return urlKey(url) + new URL(url).hash;
}

// url("...") values of a computed background-image, each as the object
// it names.
function imageObjects(value, toObject) {
  return value.replace(/url\("([^"]*)"\)/g, (m, u) => `url(${toObject(u)})`);
}

// Every page of the RESOLVE copy against the same page online.
async function compareOnline(online, offPage, diffPage, layout, artifacts, counts) {
  fs.mkdirSync(path.join(artifacts, 'online'), { recursive: true });
  for (const p of layout.pages) {
    const where = path.relative(layout.logdir, p.output);
    const label = `RESOLVE 1 against online: ${where} (${p.url})`;
    const on = await visit(online.page, p.url, true);
    const off = await visit(offPage, pathToFileURL(p.output).href, false);
    const offObjects = new Set(off.resources.map((u) => copyObject(layout, u)));
    for (const u of on.resources) {
      counts.resources += 1;
      if (!offObjects.has(onlineObject(u))) {
        fail(`${label}: online it loaded ${u}, the copy did not load that object ` +
             `(it loaded ${[...offObjects].join(' ')})`);
      }
    }
    if (on.styles.length !== off.styles.length) {
      fail(`${label}: ${on.styles.length} marked elements online, ${off.styles.length} in the copy`);
    } else {
      for (let i = 0; i < on.styles.length; ++i) {
        const a = { ...on.styles[i], image: imageObjects(on.styles[i].image, onlineObject) };
        const b = { ...off.styles[i],
                    image: imageObjects(off.styles[i].image, (u) => copyObject(layout, u)) };
        counts.styled += 1;
        for (const k of ['el', 'color', 'font', 'background', 'image']) {
          if (a[k] !== b[k]) fail(`${label}: ${a.el} ${k} is ${b[k]} in the copy, ${a[k]} online`);
        }
      }
    }
    const share = await diffPage.evaluate(
        pixelDiff, [on.shot.toString('base64'), off.shot.toString('base64')]);
    const name = where.split(path.sep).join('_');
    if (share > MAX_PIXEL_SHARE && !SCREENSHOT_EXCEPTIONS[where]) {
      fs.writeFileSync(path.join(artifacts, 'online', `${name}.online.png`), on.shot);
      fs.writeFileSync(path.join(artifacts, 'online', `${name}.copy.png`), off.shot);
      fail(`${label}: the screenshot differs in ${(share * 100).toFixed(2)} % of its pixels`);
    }
    counts.maxShare = Math.max(counts.maxShare, share);
    counts.pages += 1;
  }
}

function newCounts() {
  return { checked: 0, uncached: 0, kept: 0, leftAlone: 0, targets: 0,
           unappliedSheets: 0, byTag: {} };
}

// Opens every page of `visit` (outputs) and checks its links; then that
// each fragment of a link lands on an anchor of its page.
async function checkPages(page, layout, visit, ctx) {
  const anchorsByOutput = new Map();
  const fragmentChecks = [];
  const pageCtx = { ...ctx, fragmentChecks };
  for (const output of visit) {
    const cachedPage = layout.pageByOutput.get(output);
    if (!cachedPage) {
      fail(`${ctx.label}link ${output} names no page converted by this run`);
      continue;
    }
    if (anchorsByOutput.has(output)) continue;
    anchorsByOutput.set(output, await checkPage(page, cachedPage, layout, pageCtx));
  }
  for (const p of layout.pages) {
    if (!anchorsByOutput.has(p.output)) {
      fail(`${ctx.label}${path.relative(layout.logdir, p.output)} was never opened`);
    }
  }
  for (const f of fragmentChecks) {
    const anchors = anchorsByOutput.get(f.output) ?? [];
    if (!anchors.includes(f.fragment)) {
      fail(`${f.text}: the target page has no anchor "${f.fragment}"`);
    }
  }
  return anchorsByOutput.size;
}

function report(name, opened, counts) {
  const tags = Object.entries(counts.byTag).map(([t, n]) => `${t} ${n}`).join(', ');
  console.log(`browser_test: ${name}: ${opened} pages opened, ` +
              `${counts.checked} links to cached objects checked (${tags}), ` +
              `${counts.uncached} to objects outside the cache, ` +
              `${counts.kept} kept as written, ${counts.leftAlone} in tags the ` +
              `default rules do not read, ${counts.targets} TARGET links clicked`);
  if (counts.checked === 0) fail(`${name}: no link to a cached object was checked`);
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const root = path.resolve(args.root);
  const records = readCacheIndex(root);
  const server = await startServer(root, records);
  const hosts = new Set(records.map((r) => new URL(r.url).hostname));
  const rules = [...hosts].map((h) => `MAP ${h} 127.0.0.1:${server.address().port}`);

  const launchArgs = ['--disable-gpu', '--disable-quic', '--no-first-run',
                      '--disable-background-networking',
                      '--disable-component-update', '--disable-sync',
                      '--dns-prefetch-disable',
                      // The original's page loads go where they went online.
                      '--disable-features=HttpsUpgrades',
                      // The sample's hosts are the server on 127.0.0.1; no
                      // other host name resolves: nothing can leave the
                      // machine even if a request got past the routes below.
                      `--host-resolver-rules=${rules.join(', ')}, MAP * ~NOTFOUND`];
  if (process.getuid?.() === 0) launchArgs.push('--no-sandbox');
  const browser = await chromium.launch({
    executablePath: args.chromium, headless: true, args: launchArgs,
  });
  console.log(`browser_test: Chromium ${browser.version()}`);
  try {
    const runs = [
      { mode: 'default', folder: 'default', resolve: false, dir: args.default, records },
      { mode: 'RESOLVE 1', folder: 'resolve', resolve: true, dir: args.resolve, records },
    ];
    if (args.db) {
      runs.push({ mode: 'DB index', folder: 'db', resolve: false, dir: args.db,
                  records: dbRecords(root, records, path.resolve(args.db)) });
    }
    if (args.ie) {
      runs.push({ mode: 'IE index', folder: 'ie', resolve: false, dir: args.ie,
                  records: dbRecords(root, records, path.resolve(args.ie),
                                     'IE index') });
    }
    for (const { mode, folder, resolve, dir, records: recordsOfRun } of runs) {
      const run = readRun(root, recordsOfRun, path.resolve(dir), resolve);
      const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
      // Every request is seen here first; all but file: ones are then aborted.
      const offMachine = [];
      context.on('request', (request) => {
        const url = request.url();
        if (!url.startsWith('file:') && !url.startsWith('data:')) offMachine.push(url);
      });
      await context.route('**/*', (route) => (
          route.request().url().startsWith('file:')
              ? route.continue() : route.abort('blockedbyclient')));
      const page = await context.newPage();
      page.setDefaultTimeout(15000);
      const artifacts = path.join(args.artifacts, folder);
      fs.mkdirSync(artifacts, { recursive: true });

      const layout = layoutOf(run, run.logdir);
      const entries = await checkBookmark(page, run, layout, mode, artifacts);
      const counts = newCounts();
      const offMachineAllowed = new Set();
      // RESOLVE 1 is held against the original online: its links, what it
      // loads, how it looks.
      let online = null;
      if (resolve) {
        const onlineContext = await browser.newContext({ viewport: { width: 1024, height: 768 } });
        const sampleHost = (url) => {
          const u = new URL(url);
          return u.protocol === 'http:' && hosts.has(u.hostname);
        };
        const strays = [];
        onlineContext.on('request', (request) => {
          const url = request.url();
          if (!url.startsWith('data:') && !sampleHost(url)) strays.push(url);
        });
        await onlineContext.route('**/*', (route) => (
            sampleHost(route.request().url())
                ? route.continue() : route.abort('blockedbyclient')));
        const onlinePage = await onlineContext.newPage();
        onlinePage.setDefaultTimeout(15000);
        online = {
          context: onlineContext, page: onlinePage, strays,
          links: async (url, attrs) => {
            await onlinePage.goto(url, { waitUntil: 'load' });
            return onlinePage.evaluate(collectLinks, { html: null, attrs });
          },
        };
      }
      const ctx = { root, resolve, counts, offMachineAllowed, artifacts, online,
                    label: `${mode}: ` };
      const opened = await checkPages(page, layout, entries.map((e) => e.output), ctx);
      report(mode, opened, counts);
      if (layout.pages.length === 0) fail(`${mode}: the run converted no page`);

      if (resolve) {
        // The RESOLVE copy moved: copied elsewhere, the original out of
        // reach while the copy is browsed, each page opened by its file.
        const moved = path.join(run.dir, 'moved', 'elsewhere', 'www');
        fs.cpSync(run.logdir, moved, { recursive: true });
        const away = `${run.logdir}.away`;
        fs.renameSync(run.logdir, away);
        try {
          const movedLayout = layoutOf(run, moved);
          const movedCounts = newCounts();
          const movedOpened = await checkPages(
              page, movedLayout, movedLayout.pages.map((p) => p.output),
              { ...ctx, counts: movedCounts, artifacts: null,
                label: `${mode}, moved: ` });
          report(`${mode}, moved to ${moved}`, movedOpened, movedCounts);
          if (movedCounts.checked !== counts.checked) {
            fail(`${mode}: ${counts.checked} links checked in place, ` +
                 `${movedCounts.checked} once moved`);
          }
        } finally {
          fs.renameSync(away, run.logdir);
        }
        // Reported, not checked: Chromium lets no file: page read the rules
        // of a file: sheet, so this count is a floor; whether the sheets
        // apply is what the comparison with the pages online checks, by
        // the styles they give.
        const sheets = counts.byTag.link ?? 0;
        console.log(`browser_test: ${mode}: ${sheets - counts.unappliedSheets} of ` +
                    `${sheets} style sheets readable by the page`);
        // Pixels and styles: a context of its own compares the screenshots.
        const diffContext = await browser.newContext();
        await diffContext.route('**/*', (route) => route.abort('blockedbyclient'));
        const diffPage = await diffContext.newPage();
        const compared = { pages: 0, resources: 0, styled: 0, maxShare: 0 };
        await compareOnline(online, page, diffPage, layout, artifacts, compared);
        await diffContext.close();
        console.log(`browser_test: ${mode} against the original online: ` +
                    `${compared.pages} pages, ${compared.resources} resources loaded ` +
                    `online all loaded by the copy, ${compared.styled} marked elements ` +
                    'styled alike, screenshots differing in at most ' +
                    `${(compared.maxShare * 100).toFixed(2)} % of their pixels`);
        await online.context.close();
        if (online.strays.length !== 0) {
          fail(`${mode}, online: ${online.strays.length} requests would have left the ` +
               `machine: ${online.strays.slice(0, 10).join(' ')}`);
        }
      }
      await context.close();
      const stray = offMachine.filter((u) => !(resolve && offMachineAllowed.has(urlKey(u))));
      if (stray.length !== 0) {
        fail(`${mode}: ${stray.length} requests would have left the machine: ` +
             stray.slice(0, 10).join(' '));
      }
      if (offMachine.length > stray.length) {
        const blocked = [...new Set(offMachine)].join(' ');
        console.log(`browser_test: ${mode}: ${offMachine.length - stray.length} ` +
                    'requests for objects outside the cache, at their absolute ' +
                    `URLs, were blocked: ${blocked}`);
      }
    }
  } finally {
    await browser.close();
    server.close();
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
