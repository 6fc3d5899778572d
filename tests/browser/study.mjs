// The site study page of `zendrovar check --format html` in a real browser
// (Debian's chromium, headless, driven by playwright-core): for the samples
// and a generated site of 60 transmitters and 200 receivers, no script
// error and no request leaving the page; one table row per receiver with the
// summary's counts (and its worst margins, with levels); sorting and filtering that change the rows as they
// should; the picture's labels and bars apart by the browser's own boxes,
// also once zoomed; no table wider than the window, even with names of
// 100 000 characters; and a screenshot of each page.
//
//   node study.mjs ZENDROVAR_BINARY SOURCE_DIR OUTPUT_DIR
//
// Without the browser or playwright-core (`make deps` installs both) it
// ends with status 77, which the test run counts as skipped; with
// ZV_BROWSER_REQUIRED set, as `make test` sets it, that is a failure.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const [binary, source, output] = process.argv.slice(2).map((path) => resolve(path));
mkdirSync(output, { recursive: true });
const browserPath = process.env.ZV_CHROMIUM || '/usr/bin/chromium';
const missing = process.env.ZV_BROWSER_REQUIRED ? 1 : 77;
if (!existsSync(browserPath)) {
  console.log(`${browserPath} is not installed (make deps installs it)`);
  process.exit(missing);
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.log('playwright-core is not installed in tests/browser (make deps installs it)');
  process.exit(missing);
}
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  return ok;
}

// A check's standard output and status, in the output folder.
function zendrovar(args) {
  try {
    return { status: 0, out: execFileSync(binary, ['check', '-q', ...args], { cwd: output, encoding: 'utf8' }) };
  } catch (error) {
    return { status: error.status, out: error.stdout };
  }
}

// The summary's rows of the receivers hit, by their frequency as written (a
// frequency given twice has two rows): each its fields by the header's names.
function summaryRows(args) {
  const rows = new Map();
  const [header, ...lines] = zendrovar(['--format', 'summary', ...args]).out.split('\n');
  const names = header.trim().split(/\s+/);
  for (const line of lines) {
    const fields = line.trim().split(/\s{2,}/);
    if (fields.length < 4 || fields[0] === 'total') continue;
    const row = Object.fromEntries(names.map((name, i) => [name, fields[i]]));
    rows.set(fields[0], [...(rows.get(fields[0]) || []), row]);
  }
  return rows;
}

// 60 transmitters and 200 receivers on a 12.5 kHz raster over 10 MHz, some
// receivers half a channel off.
function writeCrowdedSite() {
  let seed = 60;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const channel = () => 150 + 0.0125 * Math.floor(next() * 800);
  const transmitters = new Set();
  while (transmitters.size < 60) transmitters.add(channel().toFixed(4));
  const receivers = [];
  for (let r = 0; r < 200; ++r) receivers.push((channel() + (r % 2) * 0.00625).toFixed(5));
  writeFileSync(join(output, 'CROWDED.XMT'), [...transmitters].map((f) => f + '\r\n').join(''));
  writeFileSync(join(output, 'CROWDED.RCV'), receivers.map((f) => f + '\r\n').join(''));
}

// Every pair of boxes that overlap by more than a hair, named.
function overlapping(boxes) {
  const found = [];
  const sorted = [...boxes].sort((a, b) => a.left - b.left);
  for (let i = 0; i < sorted.length; ++i)
    for (let j = i + 1; j < sorted.length && sorted[j].left < sorted[i].right - 0.5; ++j) {
      const a = sorted[i], b = sorted[j];
      if (a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) found.push(`${a.what} / ${b.what}`);
    }
  return found;
}

// The labels' boxes (the visible ones) and the bars', from the browser.
async function layoutOverlaps(page) {
  const { labels, bars } = await page.evaluate(() => {
    const box = (el, what) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, what };
    };
    const labels = [];
    for (const el of document.querySelectorAll('svg.spectrum text')) {
      const cls = el.getAttribute('class');
      if (!['count', 'rxlabel', 'txlabel', 'tick'].includes(cls)) continue;
      if (getComputedStyle(el).visibility === 'hidden') continue;
      const r = el.getBoundingClientRect();
      const clip = document.querySelector('svg.spectrum').getBoundingClientRect();
      if (r.right < clip.left || r.left > clip.right) continue;
      labels.push(box(el, `${cls} "${el.textContent}"`));
    }
    // A bar's segments, without the count a merged bar carries above it.
    const bars = [...document.querySelectorAll('svg.spectrum g.bar')].map((g) => {
      const segments = [...g.querySelectorAll('rect')].map((r) => r.getBoundingClientRect());
      return { left: Math.min(...segments.map((r) => r.left)), right: Math.max(...segments.map((r) => r.right)),
               what: `bar of ${g.getAttribute('data-count') || 'one band'}` };
    });
    return { labels, bars };
  });
  const barsApart = overlapping(bars.map((b) => ({ ...b, top: 0, bottom: 1 })));
  return { labels: labels.length, labelOverlaps: overlapping(labels), barOverlaps: barsApart };
}

// The channel database of the samples with names of 1 300 characters, as
// long as a line of the database may hold in wide characters: one without a
// blank, one of words, one of wide characters.
function writeLongNames() {
  const long = (piece) => piece.repeat(Math.ceil(1_300 / piece.length)).slice(0, 1_300);
  const names = [long('W'), long('word '), long('\u5bbd'), 'Taxi', 'Paging', 'Forestry'];
  const rows = ['151.025,155.625', '152.05,157.45', '153.075,150', '154.25,', '158.1,', ',153.975'];
  const text = 'name,tx_mhz,rx_mhz\n' + rows.map((row, k) => `${k}${names[k]},${row}\n`).join('');
  writeFileSync(join(output, 'LONGNAMES.csv'), text);
}

// Tables that reach past the window, by their ids or classes.
async function tablesPastTheWindow(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    return [...document.querySelectorAll('table')]
      .filter((t) => t.getBoundingClientRect().right > width + 0.5)
      .map((t) => `${t.id || t.className} ends at ${t.getBoundingClientRect().right} of ${width}`);
  });
}

async function tableRows(page) {
  return page.$$eval('#receiver-table tbody tr', (rows) =>
    rows.filter((row) => !row.hidden).map((row) => ({
      cells: [...row.cells].map((c) => c.textContent.trim()),
      clean: row.classList.contains('clean'),
    })));
}

async function studyOf(browser, name, args, receivers, leveled = false) {
  const file = join(output, name + '.html');
  const started = process.hrtime.bigint();
  const made = zendrovar(['--format', 'html', '-o', name + '.html', ...args]);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  check(made.status === 0 || made.status === 1, `${name}: check ended with ${made.status}`);
  const bytes = statSync(file).size;
  console.log(`${name}: ${bytes} bytes, made in ${seconds.toFixed(2)} s`);
  check(bytes <= 10_000_000, `${name}: ${bytes} bytes`);

  const page = await browser.newPage({ viewport: { width: 1300, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  const requests = [];
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url !== 'file://' + file) requests.push(url);
    return url.startsWith('file://') ? route.continue() : route.abort();
  });
  await page.goto('file://' + file);

  const wide = await tablesPastTheWindow(page);
  check(wide.length === 0, `${name}: tables past the window: ${wide.slice(0, 3).join('; ')}`);

  const summary = summaryRows(args);
  const counts = new Map([...summary].map(([f, rs]) => [f, rs.map((r) => Number(r.conflicts))]));
  const headings = await page.$$eval('#receiver-table thead th', (hs) => hs.map((h) => h.textContent));
  const frequencyColumn = headings.indexOf('Frequency (MHz)');
  const rows = await tableRows(page);
  check(rows.length === receivers, `${name}: ${rows.length} table rows for ${receivers} receivers`);
  const shown = new Map();
  for (const row of rows) {
    const frequency = row.cells[frequencyColumn];
    const conflicts = Number(row.cells[frequencyColumn + 1]);
    check(row.clean === (conflicts === 0), `${name}: receiver ${frequency} marked clean wrongly`);
    if (conflicts > 0) shown.set(frequency, [...(shown.get(frequency) || []), conflicts]);
  }
  const text = (map) => JSON.stringify([...map].map(([f, c]) => [f, c.sort()]).sort());
  check(text(shown) === text(counts), `${name}: the table's counts differ from the summary's`);
  // With levels: the summary's worst margin and harmful count of each
  // receiver hit, none and 0 for a clean one.
  const marginColumn = headings.indexOf('Worst margin (dB)');
  check((marginColumn >= 0) === leveled, `${name}: a worst margin column ${leveled ? 'missing' : 'without levels'}`);
  if (leveled) {
    const margins = (pick) => new Map([...pick].map(([f, rs]) => [f, rs.map((r) => r.join('/')).sort()]));
    const tableMargins = new Map();
    for (const row of rows) {
      const frequency = row.cells[frequencyColumn];
      const figures = [row.cells[marginColumn], row.cells[marginColumn + 1]];
      if (row.clean) check(figures.join('/') === '/0', `${name}: clean receiver ${frequency} shows ${figures}`);
      else tableMargins.set(frequency, [...(tableMargins.get(frequency) || []), figures]);
    }
    const summaryMargins = new Map([...summary].map(([f, rs]) => [f, rs.map((r) => [r.worst_margin_db, r.harmful])]));
    check(JSON.stringify([...margins(tableMargins)].sort()) === JSON.stringify([...margins(summaryMargins)].sort()),
          `${name}: the table's worst margins differ from the summary's: ${JSON.stringify([...margins(tableMargins)])} ${JSON.stringify([...margins(summaryMargins)])}`);
  }

  // The whole of a small page; of a long one its header, picture and table's top.
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.screenshot({ path: join(output, name + '.png'), fullPage: height <= 2400,
                          clip: height <= 2400 ? undefined : { x: 0, y: 0, width: 1300, height: 1600 } });
  // Sorting: by conflicts up, then down; by frequency up.
  const conflictsOf = (rs) => rs.map((r) => Number(r.cells[frequencyColumn + 1]));
  const sortBy = (heading) => page.click(`#receiver-table thead th:has-text("${heading}") button`);
  await sortBy('Conflicts');
  let sorted = conflictsOf(await tableRows(page));
  check(sorted.every((v, i) => i === 0 || sorted[i - 1] <= v), `${name}: conflicts not ascending after a click`);
  await sortBy('Conflicts');
  sorted = conflictsOf(await tableRows(page));
  check(sorted.every((v, i) => i === 0 || sorted[i - 1] >= v), `${name}: conflicts not descending after two clicks`);
  // By worst margin up, then down; clean receivers, without one, last both ways.
  if (leveled) {
    for (const ascending of [true, false]) {
      await sortBy('Worst margin (dB)');
      const cells = (await tableRows(page)).map((r) => r.cells[marginColumn]);
      const figures = cells.filter((c) => c !== '').map(Number);
      check(cells.slice(figures.length).every((c) => c === ''), `${name}: receivers without a margin before those with one`);
      check(figures.length > 1 && figures.every((v, i) => i === 0 || (ascending ? figures[i - 1] <= v : figures[i - 1] >= v)),
            `${name}: worst margins not ${ascending ? 'ascending' : 'descending'}: ${figures.join(' ')}`);
    }
  }
  await sortBy('Frequency (MHz)');
  const frequencies = (await tableRows(page)).map((r) => Number(r.cells[frequencyColumn]));
  check(frequencies.every((v, i) => i === 0 || frequencies[i - 1] <= v), `${name}: frequencies not ascending`);
  check((await tableRows(page)).length === receivers, `${name}: sorting lost rows`);

  // Filtering: by "clean", by one receiver's frequency, then nothing.
  const cleanCount = rows.filter((r) => r.clean).length;
  await page.fill('#receiver-filter', 'clean');
  const cleanRows = await tableRows(page);
  check(cleanRows.length === cleanCount && cleanRows.every((r) => r.clean), `${name}: the filter "clean" shows ${cleanRows.length} of ${cleanCount}`);
  const one = rows.find((r) => !r.clean) || rows[0];
  await page.fill('#receiver-filter', one.cells[frequencyColumn]);
  const filtered = await tableRows(page);
  check(filtered.length >= 1 && filtered.length < receivers || receivers === 1, `${name}: the filter shows ${filtered.length} rows`);
  check(filtered.every((r) => r.cells.join('\t').includes(one.cells[frequencyColumn])), `${name}: a row the filter should hide`);
  const shownText = await page.textContent('#receivers-shown');
  check(shownText === `${filtered.length} of ${receivers} receivers`, `${name}: the count says "${shownText}"`);
  await page.fill('#receiver-filter', '');
  check((await tableRows(page)).length === receivers, `${name}: the cleared filter hides rows`);

  // The picture: labels and bars apart, as drawn and zoomed in twice.
  const drawn = await layoutOverlaps(page);
  check(drawn.labelOverlaps.length === 0, `${name}: labels overlap: ${drawn.labelOverlaps.slice(0, 5).join('; ')}`);
  check(drawn.barOverlaps.length === 0, `${name}: bars overlap: ${drawn.barOverlaps.slice(0, 5).join('; ')}`);
  const ticksBefore = await page.$$eval('svg.spectrum text.tick', (ts) => ts.map((t) => t.textContent).join(' '));
  await page.click('#zoom-in');
  await page.click('#zoom-in');
  const ticksAfter = await page.$$eval('svg.spectrum text.tick', (ts) => ts.map((t) => t.textContent).join(' '));
  check(ticksAfter !== ticksBefore, `${name}: zooming in left the axis as it was`);
  const zoomed = await layoutOverlaps(page);
  check(zoomed.labelOverlaps.length === 0, `${name}: zoomed labels overlap: ${zoomed.labelOverlaps.slice(0, 5).join('; ')}`);
  // A drag across the middle of the plot zooms further.
  const svgBox = await page.locator('svg.spectrum').boundingBox();
  const y = svgBox.y + svgBox.height * 0.5;
  await page.mouse.move(svgBox.x + svgBox.width * 0.4, y);
  await page.mouse.down();
  await page.mouse.move(svgBox.x + svgBox.width * 0.5, y, { steps: 4 });
  await page.mouse.up();
  const view = await page.textContent('#zoom-view');
  check(/MHz$/.test(view), `${name}: the drag did not zoom (${view})`);
  await page.click('#zoom-whole');
  check((await page.textContent('#zoom-view')) === 'the whole site', `${name}: "Whole site" did not go back`);
  const whole = await layoutOverlaps(page);
  check(whole.labelOverlaps.length === 0, `${name}: labels overlap after "Whole site": ${whole.labelOverlaps.slice(0, 5).join('; ')}`);
  console.log(`${name}: ${drawn.labels} labels drawn, ${zoomed.labels} when zoomed in four times`);

  check(errors.length === 0, `${name}: script errors: ${errors.join('; ')}`);
  check(requests.length === 0, `${name}: requests left the page: ${requests.join(' ')}`);
  await page.close();
}

for (const f of ['HILLTOP.XMT', 'HILLTOP.RCV', 'HILLTOP.csv', 'TOWER.XMT', 'TOWER.RCV'])
  copyFileSync(join(source, 'examples', f), join(output, f));
writeCrowdedSite();
writeLongNames();
const browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox'] });
try {
  await studyOf(browser, 'hilltop', ['HILLTOP.XMT', 'HILLTOP.RCV'], 5);
  await studyOf(browser, 'hilltop-database', ['HILLTOP.csv'], 6);
  await studyOf(browser, 'hilltop-levels', ['--levels', '--isolation', '50', 'HILLTOP.csv'], 6, true);
  // With a clean receiver, which sorts after the margins either way.
  await studyOf(browser, 'hilltop-files-levels', ['--levels', 'HILLTOP.XMT', 'HILLTOP.RCV'], 5, true);
  await studyOf(browser, 'tower', ['TOWER.XMT', 'TOWER.RCV'], 3);
  await studyOf(browser, 'crowded', ['CROWDED.XMT', 'CROWDED.RCV'], 200);
  await studyOf(browser, 'long-names', ['LONGNAMES.csv'], 4);
} finally {
  await browser.close();
}
for (const failure of failures) console.error('FAILED: ' + failure);
console.log(failures.length === 0 ? 'the study pages pass in chromium' : `${failures.length} checks failed`);
process.exit(failures.length === 0 ? 0 : 1);
