// Opens a .wacz in ReplayWeb.page 2.5.3 in headless Chromium and checks that
// each page given plays back from the archive with its images: the page's
// frame loads, every IMG in it is complete with a width, and no request
// leaves the machine (all but 127.0.0.1 are aborted, no host name resolves).
//
//   node replay.mjs --chromium PATH [--title URL=TITLE]... [--cached FILE]
//                   WACZ URL...
//
// With --cached (the URLs the archive holds, one a line), an image whose URL
// is not among them may be broken: nothing could play it back. Every image
// that is cached must still load.
//
// ReplayWeb.page comes from `npm pack replaywebpage@2.5.3` (its sw.js and
// ui.js), fetched once into node_modules/.replaywebpage-2.5.3 and checked
// against the registry's integrity; a small server on 127.0.0.1 serves it,
// an embedding page and the WACZ (with Range requests, as the replay reads
// the package). Exit status 0 when every page played back, 1 otherwise.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const kVersion = '2.5.3';
const kIntegrity = 'sha512-nCj2PSON3BxeSJKE8AsYPyULv0XPZKJWfy4l9PyQre9SqwLZ+WKZVs/sfLqPOQ4GrH+0YkjbwOhr8cSTH08gsQ==';

function fail(message) {
  console.error(`replay: ${message}`);
  process.exit(1);
}

function parseArgs(argv) {
  const args = { titles: new Map(), rest: [] };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--chromium') {
      args.chromium = argv[++i];
    } else if (argv[i] === '--cached') {
      args.cached = new Set(fs.readFileSync(argv[++i], 'utf8').split('\n').filter(Boolean));
    } else if (argv[i] === '--title') {
      const [url, ...title] = argv[++i].split('=');
      args.titles.set(url, title.join('='));
    } else {
      args.rest.push(argv[i]);
    }
  }
  if (!args.chromium || args.rest.length < 2) {
    fail('usage: node replay.mjs --chromium PATH [--title URL=TITLE]... WACZ URL...');
  }
  return args;
}

// The unpacked package, fetched with npm pack the first time.
function replayWebPage() {
  const dir = path.join(here, 'node_modules', `.replaywebpage-${kVersion}`);
  if (fs.existsSync(path.join(dir, 'package', 'sw.js'))) return path.join(dir, 'package');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('npm', ['pack', `replaywebpage@${kVersion}`, '--silent'],
               { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
  const tarball = path.join(dir, `replaywebpage-${kVersion}.tgz`);
  const digest = 'sha512-' + createHash('sha512').update(fs.readFileSync(tarball)).digest('base64');
  if (digest !== kIntegrity) fail(`${tarball} is not the published package (${digest})`);
  execFileSync('tar', ['xzf', tarball, '-C', dir]);
  return path.join(dir, 'package');
}

const kTypes = { '.js': 'application/javascript', '.html': 'text/html',
                 '.wacz': 'application/zip', '.json': 'application/json' };

// Serves `files` (URL path -> file) on 127.0.0.1 with Range requests.
function serve(files) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const file = files.get(url.pathname);
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    const size = fs.statSync(file).size;
    const headers = { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
                      'Accept-Ranges': 'bytes', 'Cache-Control': 'no-store' };
    let start = 0, end = size - 1, status = 200;
    const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range || '');
    if (range) {
      if (range[1] === '') {
        start = Math.max(0, size - Number(range[2]));
      } else {
        start = Number(range[1]);
        if (range[2] !== '') end = Math.min(end, Number(range[2]));
      }
      status = 206;
      headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
    }
    headers['Content-Length'] = String(Math.max(0, end - start + 1));
    response.writeHead(status, headers);
    if (request.method === 'HEAD' || end < start) {
      response.end();
      return;
    }
    fs.createReadStream(file, { start, end }).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function embeddingPage(url) {
  const attr = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
  return `<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="/ui.js"></script></head><body style="margin:0">
<replay-web-page style="height:700px;display:block" source="/archive.wacz"
 url="${attr(url)}" embed="replayonly" replaybase="/replay/"></replay-web-page>
</body></html>`;
}

// The frame that plays `url` from the archive ("/replay/w/COLL/TSmp_/URL",
// COLL perhaps of several segments).
async function replayFrame(page, url, timeout) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    for (const frame of page.frames()) {
      const m = /\/replay\/w\/.*?\/[0-9]*mp_\/(.*)$/.exec(frame.url());
      if (m && (m[1] === url || decodeURI(m[1]) === url)) return frame;
    }
    await page.waitForTimeout(100);
  }
  return null;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const [wacz, ...urls] = args.rest;
  if (!fs.existsSync(wacz)) fail(`no file ${wacz}`);
  const rwp = replayWebPage();
  const work = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'veska-replay-'));
  const files = new Map([['/ui.js', path.join(rwp, 'ui.js')],
                         ['/replay/ui.js', path.join(rwp, 'ui.js')],
                         ['/replay/sw.js', path.join(rwp, 'sw.js')],
                         ['/archive.wacz', path.resolve(wacz)]]);
  urls.forEach((url, i) => {
    const file = path.join(work, `page${i}.html`);
    fs.writeFileSync(file, embeddingPage(url));
    files.set(`/page${i}.html`, file);
  });
  const server = await serve(files);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const launchArgs = ['--disable-gpu', '--disable-quic', '--no-first-run',
                      '--disable-background-networking', '--disable-component-update',
                      '--disable-sync', '--dns-prefetch-disable',
                      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];
  if (process.getuid?.() === 0) launchArgs.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: args.chromium, headless: true,
                                          args: launchArgs });
  console.log(`replay: Chromium ${browser.version()}, ReplayWeb.page ${kVersion}`);
  const offMachine = new Set();
  let failures = 0;
  try {
    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const local = (u) => u.startsWith(origin + '/') || u.startsWith('data:') ||
                         u.startsWith('blob:') || u === 'about:blank';
    context.on('request', (request) => {
      if (!local(request.url())) offMachine.add(request.url());
    });
    await context.route('**/*', (route) => (
      local(route.request().url()) ? route.continue() : route.abort('blockedbyclient')));
    for (const [i, url] of urls.entries()) {
      const page = await context.newPage();
      await page.goto(`${origin}/page${i}.html`);
      // Now and then the app stays blank while its service worker starts
      // for the first time; as a user would, the page is loaded again.
      let frame = await replayFrame(page, url, 30000);
      for (let attempt = 0; !frame && attempt < 2; ++attempt) {
        console.log(`replay: ${url}: nothing played yet, reloading`);
        await page.reload();
        frame = await replayFrame(page, url, 30000);
      }
      if (!frame) {
        console.error(`replay: FAIL ${url}: no frame played it; frames: ` +
                      page.frames().map((f) => f.url()).join(' '));
        await page.screenshot({ path: path.join(work, `page${i}.png`) });
        ++failures;
        await page.close();
        continue;
      }
      await frame.waitForLoadState('load');
      const found = await frame.evaluate(async () => {
        const images = [...document.images];
        await Promise.all(images.map((img) => img.decode().catch(() => null)));
        return { title: document.title,
                 images: images.map((img) => ({ src: img.currentSrc || img.src,
                                                ok: img.complete && img.naturalWidth > 0 })) };
      });
      // The URL an image asked for, from the replay's ".../TSmp_/URL".
      const original = (src) => {
        const m = /\/[0-9]*[a-z]{2}_\/(.*)$/.exec(src);
        return m ? m[1] : src;
      };
      const uncached = found.images.filter(
        (img) => !img.ok && args.cached && !args.cached.has(original(img.src)));
      const broken = found.images.filter((img) => !img.ok && !uncached.includes(img));
      const want = args.titles.get(url);
      const titleOk = want === undefined || found.title === want;
      if (broken.length || !titleOk) {
        ++failures;
        console.error(`replay: FAIL ${url}: ${broken.length} of ${found.images.length} ` +
                      `images broken (${broken.map((b) => b.src).join(' ')})` +
                      (titleOk ? '' : `, title "${found.title}" not "${want}"`));
      } else {
        console.log(`replay: ok ${url}: "${found.title}", ${found.images.length} images` +
                    (uncached.length ? ` (${uncached.length} never cached: ` +
                     `${uncached.map((img) => original(img.src)).join(' ')})` : ''));
      }
      await page.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  if (offMachine.size) {
    console.error(`replay: FAIL requests left the machine: ${[...offMachine].join(' ')}`);
    ++failures;
  }
  if (failures) fail(`${failures} failures; screenshots in ${work}`);
  fs.rmSync(work, { recursive: true, force: true });
}

main().catch((e) => fail(e.stack || String(e)));
