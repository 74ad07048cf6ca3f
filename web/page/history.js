'use strict';
// The History view: the wind of a day, a week, a month, a year or any span
// of days from windlog's archive, the month's days, the records, and how the
// wind spreads over its speeds. It shares the live page's language, units
// and helpers (app.js).

Object.assign(TEXTS.en, {
  span: 'Span', day: 'Day', week: 'Week', month: 'Month', year: 'Year',
  previous: '‹ Earlier', next: 'Later ›', from: 'From', to: 'to', show: 'Show',
  noArchive: "History needs windlog's archive: start windlog with --archive FILE.",
  historyError: 'The archive did not answer: {0}',
  spanChart: 'Wind from {0} to {1}: the mean as a line, the lull-to-gust band behind it, in {2}',
  bandsOf: { 60: 'one-minute bands', 3600: 'hourly bands', 86400: 'daily bands' },
  chartNote: 'The mean as a line, the band from the lowest lull to the highest gust, in {0}.',
  nothing: 'The archive has no wind of this span.',
  calibrations: 'This span was converted by more than one calibration: {0}.',
  alarmChange: '{0}: alarm {1} {2}, {3} {4}', nothingMeasured: 'nothing measured',
  monthTitle: 'The days of {0}', spanDaysTitle: 'The days from {0} to {1}', yearTitle: 'The months of {0}', monthColumn: 'Month', dayColumn: 'Day', meanColumn: 'Mean', gustColumn: 'Highest gust', atColumn: 'at',
  runColumn: 'Wind run', hoursColumn: 'Hours',
  peaksTitle: 'Records', allTime: 'All time', thisYear: 'This year', thisMonth: 'This month',
  mean10Peak: 'Highest 10-minute mean', gustPeak: 'Highest gust',
  distributionTitle: 'Speed distribution, {0}', share: 'share of the time',
  weibullK: 'Weibull shape k', weibullC: 'Weibull scale c', meanSpeed: 'Mean speed', powerDensity: 'Power density',
  measured: 'Measured', hours: '{0} h', imported: '{0} % of the time from imported records, which know only their means.',
  distributionChart: 'Share of the time per 1 m/s step from {0} to {1}, with the Weibull fit',
  distributionNote: 'The share of the measured time in each 1 m/s step of the one-second speeds; the line is the ' +
    'Weibull distribution with the same mean and spread (shape k, scale c). The power density is the mean power of ' +
    'the wind through a square metre, at 1.225 kg/m³.',
  siteTitle: 'Site, {0}', siteAvailability: 'Data availability', siteValid: 'Valid ten-minute blocks',
  siteFlags: 'Flagged blocks', siteNone: 'none', iecClass: 'IEC class (from the mean)', tiCategory: 'Turbulence category',
  notAssessed: 'not assessed', gustFactor: 'Gust factor (mean, 90 %)', turbine: 'Turbine', noTurbine: 'none',
  aepMeasured: 'Yearly energy, measured distribution', aepWeibull: 'Yearly energy, Weibull', capacity: 'Capacity factor',
  speedColumn: 'Speed (m/s)', blocksColumn: 'Blocks', sigmaColumn: 'Mean σ (m/s)', tiColumn: 'Mean TI', ti90Column: 'TI 90 %',
  siteNote: 'From the ten-minute blocks neither stuck, out of range nor short: the Weibull fit of their means, the ' +
    'class of IEC 61400-1 the mean suggests, the representative turbulence (σ̄ + 1.28·SD σ over the speed) per 1 m/s ' +
    'bin and the category whose model every bin from 5 m/s stays within, and a turbine\'s energy by the method of bins ' +
    'of IEC 61400-12-1 at the anemometer\'s height. windlog report gives the same for other heights and air densities.',
});
Object.assign(TEXTS.cs, {
  span: 'Období', day: 'Den', week: 'Týden', month: 'Měsíc', year: 'Rok',
  previous: '‹ Dříve', next: 'Později ›', from: 'Od', to: 'do', show: 'Ukázat',
  noArchive: 'Historie potřebuje archiv windlogu: spusťte windlog s --archive SOUBOR.',
  historyError: 'Archiv neodpověděl: {0}',
  spanChart: 'Vítr od {0} do {1}: průměr jako čára, za ní pás od nejslabšího průměru po náraz, v {2}',
  bandsOf: { 60: 'po minutách', 3600: 'po hodinách', 86400: 'po dnech' },
  chartNote: 'Průměr jako čára, pás od nejslabšího průměru po nejsilnější náraz, v {0}.',
  nothing: 'Archiv nemá z tohoto období žádný vítr.',
  calibrations: 'Toto období bylo přepočteno více kalibracemi: {0}.',
  alarmChange: '{0}: poplach {1} {2}, {3} {4}', nothingMeasured: 'nic se neměřilo',
  monthTitle: 'Dny: {0}', spanDaysTitle: 'Dny od {0} do {1}', yearTitle: 'Měsíce roku {0}', monthColumn: 'Měsíc', dayColumn: 'Den', meanColumn: 'Průměr', gustColumn: 'Nejsilnější náraz', atColumn: 'v',
  runColumn: 'Proběh větru', hoursColumn: 'Hodin',
  peaksTitle: 'Rekordy', allTime: 'Od počátku', thisYear: 'Letos', thisMonth: 'Tento měsíc',
  mean10Peak: 'Nejvyšší 10minutový průměr', gustPeak: 'Nejsilnější náraz',
  distributionTitle: 'Rozdělení rychlostí, {0}', share: 'podíl času',
  weibullK: 'Weibullův tvar k', weibullC: 'Weibullovo měřítko c', meanSpeed: 'Průměrná rychlost',
  powerDensity: 'Hustota výkonu', measured: 'Změřeno', hours: '{0} h',
  imported: '{0} % času z importovaných záznamů, které znají jen své průměry.',
  distributionChart: 'Podíl času v každém kroku 1 m/s od {0} do {1}, s Weibullovým rozdělením',
  distributionNote: 'Podíl změřeného času v každém kroku 1 m/s jednosekundových rychlostí; čára je Weibullovo ' +
    'rozdělení se stejným průměrem a rozptylem (tvar k, měřítko c). Hustota výkonu je průměrný výkon větru jedním ' +
    'čtverečním metrem při 1,225 kg/m³.',
  siteTitle: 'Lokalita, {0}', siteAvailability: 'Dostupnost dat', siteValid: 'Platné desetiminutové bloky',
  siteFlags: 'Označené bloky', siteNone: 'žádné', iecClass: 'Třída IEC (podle průměru)', tiCategory: 'Kategorie turbulence',
  notAssessed: 'neposouzeno', gustFactor: 'Činitel nárazu (průměr, 90 %)', turbine: 'Turbína', noTurbine: 'žádná',
  aepMeasured: 'Roční energie, změřené rozdělení', aepWeibull: 'Roční energie, Weibullovo', capacity: 'Koeficient využití',
  speedColumn: 'Rychlost (m/s)', blocksColumn: 'Bloků', sigmaColumn: 'Průměrná σ (m/s)', tiColumn: 'Průměrná TI', ti90Column: 'TI 90 %',
  siteNote: 'Z desetiminutových bloků, které nejsou zaseknuté, mimo rozsah ani neúplné: Weibullovo rozdělení jejich ' +
    'průměrů, třída podle IEC 61400-1, reprezentativní turbulence (σ̄ + 1,28·SD σ děleno rychlostí) v každém kroku ' +
    '1 m/s a kategorie, jejímž modelem žádný krok od 5 m/s nepřesahuje, a energie turbíny metodou intervalů podle ' +
    'IEC 61400-12-1 ve výšce anemometru. windlog report dá totéž pro jiné výšky a hustoty vzduchu.',
});

// The view's markup, which the live view's first load goes without.
document.querySelector('footer').insertAdjacentHTML('beforebegin', `<main id="history" hidden>
<section id="no-history" hidden><p data-t="noArchive">History needs windlog's archive: start windlog with --archive FILE.</p></section>
<section class="wide" aria-labelledby="span-title">
<h2 id="span-title"></h2>
<div class="span-controls">
<fieldset id="span-kind">
<legend data-t="span">Span</legend>
<label><input type="radio" name="span" value="day"> <span data-t="day">Day</span></label>
<label><input type="radio" name="span" value="week" checked> <span data-t="week">Week</span></label>
<label><input type="radio" name="span" value="month"> <span data-t="month">Month</span></label>
<label><input type="radio" name="span" value="year"> <span data-t="year">Year</span></label>
</fieldset>
<div class="stepper">
<button id="previous" type="button" data-t="previous">‹ Earlier</button>
<button id="next" type="button" data-t="next">Later ›</button>
</div>
<form id="custom-span">
<label><span data-t="from">From</span> <input type="date" id="span-from" required></label>
<label><span data-t="to">to</span> <input type="date" id="span-to" required></label>
<button type="submit" data-t="show">Show</button>
</form>
</div>
<svg id="span-chart" class="wind-chart" role="img"></svg>
<p class="note" id="span-note"></p>
<ul class="note" id="span-alarms"></ul>
</section>
<section aria-labelledby="month-title">
<h2 id="month-title"></h2>
<div class="scroll"><table id="month-table"></table></div>
</section>
<section aria-labelledby="peaks-title">
<h2 id="peaks-title" data-t="peaksTitle">Records</h2>
<div class="scroll"><table id="peaks"></table></div>
</section>
<section class="wide" aria-labelledby="distribution-title">
<h2 id="distribution-title"></h2>
<svg id="distribution-chart" role="img"></svg>
<dl id="distribution-figures"></dl>
<p class="note" data-t="distributionNote">The share of the measured time in each 1 m/s step of the one-second speeds; the line is the Weibull distribution with the same mean and spread (shape k, scale c). The power density is the mean power of the wind through a square metre, at 1.225 kg/m³.</p>
</section>
<section class="wide" aria-labelledby="site-title">
<h2 id="site-title"></h2>
<label><span data-t="turbine">Turbine</span> <select id="turbine"></select></label>
<dl id="site-figures"></dl>
<div class="scroll"><table id="site-turbulence"></table></div>
<p class="note" data-t="siteNote"></p>
<ul class="note" id="site-notes"></ul>
</section>
</main>`);

// Days as local dates, YYYY-MM-DD, without a time zone's surprises: the
// arithmetic is on UTC noon.
const dateOf = (text) => new Date(`${text}T12:00:00Z`);
const textOf = (date) => date.toISOString().slice(0, 10);
const addDays = (text, days) => textOf(new Date(dateOf(text).getTime() + days * DAY_MS));
const todayText = () => { const now = new Date(); return textOf(new Date(Date.UTC(now.getFullYear(), now.getMonth(), now.getDate(), 12))); };
const longDate = (text, options) => dateOf(text).toLocaleDateString(language, { timeZone: 'UTC', ...options });
const dateTime = (iso) => new Date(iso).toLocaleString(language, { day: 'numeric', month: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
const unitName = () => UNITS[unit][0];
// A wind run in the unit's own distance: km, nautical miles for knots, miles for mph.
const runShown = (km) => (unit === 'kn' ? `${number(km / 1.852, 0)} NM` : unit === 'mph' ? `${number(km / 1.609344, 0)} mi` : `${number(km, 0)} km`);

let shownSpan = { kind: 'week', date: todayText(), from: null, to: null };
let historyAnswers = {};
let archiveMissing = false;

// The span shown: its first and last day.
function span() {
  const { kind, date } = shownSpan;
  if (kind === 'custom') return [shownSpan.from, shownSpan.to];
  if (kind === 'day') return [date, date];
  if (kind === 'week') { const weekday = (dateOf(date).getUTCDay() + 6) % 7; const first = addDays(date, -weekday); return [first, addDays(first, 6)]; }
  if (kind === 'month') { const first = `${date.slice(0, 7)}-01`; const next = dateOf(first); next.setUTCMonth(next.getUTCMonth() + 1); return [first, addDays(textOf(next), -1)]; }
  return [`${date.slice(0, 4)}-01-01`, `${date.slice(0, 4)}-12-31`];
}

function step(direction) {
  const [from, to] = span();
  if (shownSpan.kind === 'custom') {
    const length = Math.round((dateOf(to) - dateOf(from)) / DAY_MS) + 1;
    shownSpan.from = addDays(from, direction * length);
    shownSpan.to = addDays(to, direction * length);
    return;
  }
  const date = dateOf(shownSpan.date);
  if (shownSpan.kind === 'day') date.setUTCDate(date.getUTCDate() + direction);
  else if (shownSpan.kind === 'week') date.setUTCDate(date.getUTCDate() + 7 * direction);
  else if (shownSpan.kind === 'month') { date.setUTCDate(1); date.setUTCMonth(date.getUTCMonth() + direction); }
  else date.setUTCFullYear(date.getUTCFullYear() + direction, 0, 1);
  shownSpan.date = textOf(date);
}

function spanTitle() {
  const [from, to] = span();
  if (shownSpan.kind === 'day') return longDate(from, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
  if (shownSpan.kind === 'month') return longDate(from, { month: 'long', year: 'numeric' });
  if (shownSpan.kind === 'year') return from.slice(0, 4);
  return `${longDate(from, { day: 'numeric', month: 'numeric', year: 'numeric' })} – ${longDate(to, { day: 'numeric', month: 'numeric', year: 'numeric' })}`;
}

// The days that the table lists: a day's month, else the span's own days,
// which a week or a span may take across the end of a month.
function tableDays() {
  const [from, to] = span();
  if (shownSpan.kind !== 'day' && shownSpan.kind !== 'month') return [from, to];
  const first = `${from.slice(0, 7)}-01`;
  const next = dateOf(first);
  next.setUTCMonth(next.getUTCMonth() + 1);
  return [first, addDays(textOf(next), -1)];
}

async function fetchJson(path) {
  const response = await fetch(path, { cache: 'no-store' });
  if (response.status === 404 && !response.headers.get('content-type').startsWith('application/json')) {
    const text = await response.text();
    if (/--archive/.test(text)) { archiveMissing = true; return null; }
  }
  if (!response.ok) throw new Error((await response.text()).trim());
  return response.json();
}

async function loadHistory() {
  archiveMissing = false; // windlog may have been started again, with an archive
  const [from, to] = span();
  const month = `${from.slice(0, 7)}`;
  const [daysFrom, daysTo] = tableDays();
  try {
    const turbine = $('turbine').value;
    const [series, days, peaks, distribution, site] = await Promise.all([
      fetchJson(`/api/series?from=${from}&to=${to}`),
      shownSpan.kind === 'year' ? fetchJson(`/api/months?from=${from.slice(0, 4)}-01&to=${from.slice(0, 4)}-12`)
        : fetchJson(`/api/days?from=${daysFrom}&to=${daysTo}`),
      fetchJson('/api/peaks'),
      fetchJson(`/api/distribution?from=${from}&to=${to}`),
      fetchJson(`/api/report?from=${from}&to=${to}${turbine ? `&turbine=${encodeURIComponent(turbine)}` : ''}`),
    ]);
    historyAnswers = { series, days, peaks, distribution, site, month, error: null };
  } catch (error) {
    historyAnswers = { error: error.message };
  }
  renderHistory();
}

function renderHistory() {
  $('no-history').hidden = !archiveMissing;
  document.querySelectorAll('#history > section:not(#no-history)').forEach((section) => { section.hidden = archiveMissing; });
  if (archiveMissing) return;
  document.querySelectorAll('input[name=span]').forEach((input) => { input.checked = input.value === shownSpan.kind; });
  const [from, to] = span();
  $('span-from').value = from;
  $('span-to').value = to;
  $('span-title').textContent = spanTitle();
  const { series, days, peaks, distribution, site, month, error } = historyAnswers;
  $('span-note').textContent = error ? t('historyError', error) : series && series.bands.length === 0 ? t('nothing')
    : series ? `${t('chartNote', unitName())} ${TEXTS[language].bandsOf[series.step] || ''}.` : '';
  if (series && series.calibrations && series.calibrations.length > 1) {
    $('span-note').textContent += ` ${t('calibrations', series.calibrations.map((c) =>
      `${new Date(c.since).toLocaleString(language)}: ${c.calibration}`).join('; '))}`;
  }
  renderAlarmChanges(series && !error ? series.alarms || [] : []);
  if (error || !series) return;
  renderSpanChart(series);
  renderMonthTable(days, month);
  renderPeaks(peaks);
  renderDistribution(distribution);
  renderSite(site);
}

// Each change of an alarm's state in the span, with the value that decided it.
function renderAlarmChanges(changes) {
  const value = (change) => (change.value == null ? t('nothingMeasured')
    : change.measure === 'still' ? duration(change.value) : `${shown(change.value)} ${unitName()}`);
  $('span-alarms').replaceChildren(...changes.map((change) => {
    const item = document.createElement('li');
    item.textContent = t('alarmChange', dateTime(change.time), change.name, change.state,
      TEXTS[language].measures[change.measure], value(change));
    return item;
  }));
}

function renderSpanChart(series) {
  drawWindChart($('span-chart'), Date.parse(series.start), Date.parse(series.end), series.step,
    series.bands.map((b) => ({ ...b, end: Date.parse(b.end) })));
  const [from, to] = span();
  $('span-chart').setAttribute('aria-label', t('spanChart', from, to, unitName()));
}

function cell(text, header = false) { const element = document.createElement(header ? 'th' : 'td'); element.textContent = text; return element; }
function row(cells) { const tr = document.createElement('tr'); tr.append(...cells); return tr; }
const clockOf = (iso) => (iso ? new Date(iso).toLocaleTimeString(language, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }) : '');

// The month's days, or the year's months, each linked to its own chart.
function renderMonthTable(answer, month) {
  const byMonth = Boolean(answer && answer.months);
  const [first, last] = tableDays();
  const sameMonth = first.slice(0, 7) === last.slice(0, 7) && first.endsWith('-01') && addDays(last, 1).endsWith('-01');
  $('month-title').textContent = byMonth ? t('yearTitle', month.slice(0, 4))
    : sameMonth ? t('monthTitle', longDate(first, { month: 'long', year: 'numeric' }))
      : t('spanDaysTitle', longDate(first, { day: 'numeric', month: 'numeric', year: 'numeric' }),
        longDate(last, { day: 'numeric', month: 'numeric', year: 'numeric' }));
  const head = row([t(byMonth ? 'monthColumn' : 'dayColumn'), `${t('meanColumn')} (${unitName()})`, `${t('gustColumn')} (${unitName()})`, t('atColumn'), t('runColumn')].map((text) => cell(text, true)));
  const rows = (answer ? answer.months || answer.days : []).map((period) => {
    const link = document.createElement('a');
    link.href = byMonth ? `#history?span=month&date=${period.period}-01` : `#history?span=day&date=${period.period}`;
    link.textContent = byMonth ? longDate(`${period.period}-01`, { month: 'long' }) : longDate(period.period, { weekday: 'short', day: 'numeric', month: 'numeric' });
    const first = document.createElement('td');
    first.append(link);
    const at = byMonth && period.gustTime ? dateTime(period.gustTime) : clockOf(period.gustTime);
    return row([first, cell(shown(period.mean)), cell(shown(period.gust)), cell(at), cell(runShown(period.windRunKm))]);
  });
  const thead = document.createElement('thead'); thead.append(head);
  const tbody = document.createElement('tbody'); tbody.append(...rows);
  $('month-table').replaceChildren(thead, tbody);
}

function renderPeaks(peaks) {
  const head = row(['', t('gustPeak'), t('mean10Peak')].map((text) => cell(text, true)));
  const peak = (value, time) => (value == null ? '–' : `${shown(value)} ${unitName()} · ${dateTime(time)}`);
  const rows = [['allTime', peaks.allTime], ['thisYear', peaks.year], ['thisMonth', peaks.month]].map(([name, p]) => row([cell(t(name), true), cell(peak(p.gust, p.gustTime)), cell(peak(p.mean10, p.mean10Time))]));
  const thead = document.createElement('thead'); thead.append(head);
  const tbody = document.createElement('tbody'); tbody.append(...rows);
  $('peaks').replaceChildren(thead, tbody);
}

// The share of the time per 1 m/s bin as bars, the Weibull density over them.
function renderDistribution(distribution) {
  const [from, to] = span();
  $('distribution-title').textContent = t('distributionTitle', spanTitle());
  const svg = $('distribution-chart');
  const width = Math.max(280, Math.round(svg.getBoundingClientRect().width) || 600);
  const height = width < 500 ? 220 : 260, left = 44, right = width - 12, bottom = height - 26;
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  const bins = distribution.bins;
  const fit = distribution.weibull;
  // Up to the speeds of the last thousandth of the time.
  let extent = bins.length;
  for (let rest = 0; extent > 0 && rest + bins[extent - 1].share < 0.001; extent--) rest += bins[extent - 1].share;
  const highestSpeed = Math.max(5, extent);
  const density = (v) => (fit ? (fit.k / fit.c) * (v / fit.c) ** (fit.k - 1) * Math.exp(-((v / fit.c) ** fit.k)) : 0);
  const topShare = Math.max(0.05, ...bins.map((b) => b.share), fit ? density(fit.c * ((fit.k - 1) / fit.k) ** (1 / fit.k) || 0.01) : 0) * 100;
  const shareStep = roundStep(topShare / 4);
  const topPercent = shareStep * Math.ceil(topShare / shareStep);
  const x = (metres) => left + ((right - left) * metres) / highestSpeed;
  const y = (percent) => bottom - ((bottom - 10) * percent) / topPercent;
  let marks = '';
  for (let p = 0; p <= topPercent + shareStep / 2; p += shareStep) marks += `<line class="grid" x1="${left}" x2="${right}" y1="${y(p)}" y2="${y(p)}"/>${svgText(left - 6, y(p) + 4, `${number(p, 0)} %`, 'end')}`;
  // Speed marks in the unit shown, at round values of it.
  if (unit === 'bft') {
    [0, 0.25, 1.55, 3.35, 5.45, 7.95, 10.75, 13.85, 17.15, 20.75, 24.45, 28.45, 32.65].forEach((limit, n) => { if (limit <= highestSpeed && (n % (width < 500 ? 2 : 1) === 0)) marks += svgText(x(limit), height - 6, n); });
  } else {
    const factor = UNITS[unit][1];
    // Whole steps of the unit at least, so that no mark reads as its neighbour.
    const speedStep = Math.max(1, roundStep((highestSpeed * factor) / Math.max(3, Math.floor((right - left) / 60))));
    for (let value = 0; value / factor <= highestSpeed; value += speedStep) marks += svgText(x(value / factor), height - 6, number(value, 0));
  }
  let bars = '';
  for (const bin of bins.slice(0, extent)) bars += `<rect class="bar" x="${x(bin.from) + 0.5}" y="${y(bin.share * 100)}" width="${Math.max(1, x(1) - x(0) - 1)}" height="${bottom - y(bin.share * 100)}"/>`;
  let curve = '';
  if (fit) {
    const points = [];
    for (let v = 0.05; v <= highestSpeed; v += highestSpeed / 200) points.push(`${x(v).toFixed(1)},${y(density(v) * 100).toFixed(1)}`);
    curve = `<path class="fit" d="M${points.join('L')}"/>`;
  }
  svg.innerHTML = marks + bars + curve + svgText(right, 22, `${unitName()} →`, 'end');
  svg.setAttribute('aria-label', t('distributionChart', from, to));
  const figures = [
    [t('meanSpeed'), distribution.mean == null ? '–' : `${shown(distribution.mean)} ${unitName()}`],
    [t('weibullK'), fit ? number(fit.k, 2) : '–'],
    [t('weibullC'), fit ? `${unit === 'bft' ? number(fit.c, 1) : number(inUnit(fit.c), 1)} ${unit === 'bft' ? 'm/s' : unitName()}` : '–'],
    [t('powerDensity'), distribution.powerDensity == null ? '–' : `${number(distribution.powerDensity, 0)} W/m²`],
    [t('measured'), t('hours', number(distribution.seconds / 3600, 0))],
  ];
  $('distribution-figures').replaceChildren(...figures.map(([name, value]) => { const div = document.createElement('div'); const dt = document.createElement('dt'); dt.textContent = name; const dd = document.createElement('dd'); dd.textContent = value; div.append(dt, dd); return div; }));
  if (distribution.importedSeconds > 0 && distribution.seconds > 0) {
    const p = document.createElement('p'); p.className = 'note'; p.textContent = t('imported', number((100 * distribution.importedSeconds) / distribution.seconds, 0));
    $('distribution-figures').append(p);
  }
}

// The turbines the report may take, offered once.
async function loadTurbines() {
  const answer = await fetchJson('/api/turbines').catch(() => null);
  const none = document.createElement('option');
  none.value = '';
  none.dataset.t = 'noTurbine';
  none.textContent = t('noTurbine');
  const options = ((answer && answer.turbines) || []).map((name) => { const o = document.createElement('option'); o.value = name; o.textContent = name; return o; });
  $('turbine').replaceChildren(none, ...options);
  $('turbine').closest('label').hidden = options.length === 0;
}

// The site report of the span: its figures, turbulence by speed bin, notes.
function renderSite(site) {
  $('site-title').textContent = t('siteTitle', spanTitle());
  const flagged = Object.entries(site.flags).filter(([, count]) => count > 0).map(([name, count]) => `${name} ${count}`);
  const gust = site.gustFactor;
  const figures = [
    [t('siteAvailability'), `${number(site.availability * 100, 1)} %`],
    [t('siteValid'), `${site.validBlocks} / ${site.blocks}`],
    [t('siteFlags'), flagged.length ? flagged.join(', ') : t('siteNone')],
    [t('meanSpeed'), site.mean == null ? '–' : `${shown(site.mean)} ${unitName()}`],
    [t('weibullK'), site.weibull ? number(site.weibull.k, 2) : '–'],
    [t('weibullC'), site.weibull ? `${number(site.weibull.c, 2)} m/s` : '–'],
    [t('powerDensity'), site.powerDensity == null ? '–' : `${number(site.powerDensity, 0)} W/m²`],
    [t('iecClass'), site.iecClass || '–'],
    [t('tiCategory'), site.turbulenceCategory || t('notAssessed')],
    [t('gustFactor'), gust.mean == null ? '–' : `${number(gust.mean, 2)}, ${number(gust.p90, 2)}`],
  ];
  if (site.energy) {
    figures.push([t('aepMeasured'), `${number(site.energy.measuredKwh, 0)} kWh`],
      [t('aepWeibull'), `${number(site.energy.weibullKwh, 0)} kWh`],
      [t('capacity'), `${number(site.energy.measuredCapacityFactor * 100, 1)} %`]);
  }
  $('site-figures').replaceChildren(...figures.map(([name, value]) => { const div = document.createElement('div'); const dt = document.createElement('dt'); dt.textContent = name; const dd = document.createElement('dd'); dd.textContent = value; div.append(dt, dd); return div; }));
  const head = row([t('speedColumn'), t('blocksColumn'), t('sigmaColumn'), t('tiColumn'), t('ti90Column')].map((text) => cell(text, true)));
  const rows = site.turbulence.map((bin) => row([cell(bin.speed), cell(bin.blocks), cell(number(bin.meanSigma, 2)), cell(number(bin.meanTi, 3)), cell(number(bin.representativeTi, 3))]));
  const thead = document.createElement('thead'); thead.append(head);
  const tbody = document.createElement('tbody'); tbody.append(...rows);
  $('site-turbulence').replaceChildren(thead, tbody);
  $('site-turbulence').hidden = rows.length === 0;
  $('site-notes').replaceChildren(...site.notes.map((note) => { const li = document.createElement('li'); li.textContent = note; return li; }));
}

// #history?span=week&date=2026-12-14, or ?from=...&to=... for any span.
function readLocation() {
  const [view, query] = location.hash.slice(1).split('?');
  const showing = view === 'history';
  $('live').hidden = showing;
  $('history').hidden = !showing;
  for (const [id, current] of [['view-live', !showing], ['view-history', showing]]) {
    if (current) $(id).setAttribute('aria-current', 'page'); else $(id).removeAttribute('aria-current');
  }
  if (!showing) {
    // Charts are drawn at their width, which a hidden view doesn't have.
    renderChart();
    renderDay();
    return;
  }
  const parameters = new URLSearchParams(query || '');
  const valid = (text) => /^\d{4}-\d\d-\d\d$/.test(text || '') && !Number.isNaN(dateOf(text).getTime());
  if (valid(parameters.get('from')) && valid(parameters.get('to')) && parameters.get('from') <= parameters.get('to')) {
    shownSpan = { kind: 'custom', date: parameters.get('from'), from: parameters.get('from'), to: parameters.get('to') };
  } else {
    const kind = ['day', 'week', 'month', 'year'].includes(parameters.get('span')) ? parameters.get('span') : shownSpan.kind === 'custom' ? 'week' : shownSpan.kind;
    shownSpan = { kind, date: valid(parameters.get('date')) ? parameters.get('date') : shownSpan.date };
  }
  loadHistory();
}

function showSpan() {
  location.hash = shownSpan.kind === 'custom' ? `history?from=${shownSpan.from}&to=${shownSpan.to}` : `history?span=${shownSpan.kind}&date=${shownSpan.date}`;
}

document.querySelectorAll('input[name=span]').forEach((input) => input.addEventListener('change', () => {
  shownSpan = { kind: input.value, date: shownSpan.kind === 'custom' ? shownSpan.from : shownSpan.date };
  showSpan();
}));
$('previous').addEventListener('click', () => { step(-1); showSpan(); });
$('next').addEventListener('click', () => { step(1); showSpan(); });
$('custom-span').addEventListener('submit', (event) => {
  event.preventDefault();
  const from = $('span-from').value, to = $('span-to').value;
  if (from && to && from <= to) { shownSpan = { kind: 'custom', date: from, from, to }; showSpan(); }
});
$('turbine').addEventListener('change', () => loadHistory());
window.addEventListener('hashchange', readLocation);
window.addEventListener('resize', () => { if (!$('history').hidden) renderHistory(); });
settingsChanged.push(() => { if (!$('history').hidden) renderHistory(); });
// Loaded on the way to History, after the page: its texts, then the view.
renderTexts();
loadTurbines().finally(readLocation);
