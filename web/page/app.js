'use strict';
// windlog's live page: the latest window pushed by the server (Server-Sent
// Events), shown in the reader's units and language.

const TEXTS = {
  en: {
    wind: 'Wind', units: 'Units', bft: 'Beaufort', now: 'Wind now', stats: 'Means and gusts',
    mean3: '3-second mean', gust: 'Gust', lull: 'Lull', mean2: '2-minute mean', mean10: '10-minute mean',
    bft10: 'Beaufort, 10-minute mean', bftgust: 'Beaufort, gust', maxgust: 'Highest gust today',
    spread: 'Last record: σ, turbulence, gust factor', quality: "Last record's quality flags", passed: 'none',
    definition: 'The gust is the highest 3-second mean of the record period under way, the lull the lowest; ' +
      'a 3-second mean is the mean of three consecutive one-second counts.',
    viewLive: 'Now', viewHistory: 'History',
    hour: 'The last hour', today: 'Today', updated: 'updated {0} s ago', noSensor: 'no sensor',
    reconnecting: 'reconnecting…', waiting: 'waiting for the first reading', heldUp: 'counting was held up',
    at: 'at {0}', ago: '{0} min ago', chart: 'Wind speed in the last hour, {0}',
    old: '{0} {1}, {2} s ago: not the wind now', alarm: 'Alarm {0}: {1} {2} {3} ≥ {4} {3} since {5}',
    alarmBlind: 'Alarm {0}: on since {1}, raised while no wind was measured',
    measures: { speed: 'wind', gust: 'gust', mean2: '2-minute mean', mean10: '10-minute mean', still: 'no pulse for' },
    implausible: 'implausible reading, left out', still: 'no pulse for {0}: check the sensor',
    alarmStill: 'Alarm {0}: no pulse for {1} (≥ {2}) since {3}',
    sharedTo: 'This station shares its wind with', calibration: 'Calibration: {0}',
    health: ['Network', 'Last taken', 'Last failure', 'Waiting'], catchingUp: 'catching up',
    outputLost: '{0}: {1} lost', outputDown: '{0}: {1}',
    unsynced: "the station's clock isn't synchronized: its times may be off",
    dayAlt: "Today's wind: the mean as a line, the lull-to-gust band behind it.", dayPicture: 'Today as a picture (SVG)',
    other: 'cs', otherName: 'Česky',
    beaufort: ['Calm', 'Light air', 'Light breeze', 'Gentle breeze', 'Moderate breeze', 'Fresh breeze',
      'Strong breeze', 'Near gale', 'Gale', 'Strong gale', 'Storm', 'Violent storm', 'Hurricane force'],
  },
  cs: {
    wind: 'Vítr', units: 'Jednotky', bft: 'Beaufort', now: 'Vítr teď', stats: 'Průměry a nárazy',
    mean3: '3sekundový průměr', gust: 'Náraz', lull: 'Nejslabší průměr', mean2: '2minutový průměr',
    mean10: '10minutový průměr', bft10: 'Beaufort, 10minutový průměr', bftgust: 'Beaufort, náraz',
    maxgust: 'Nejsilnější náraz dnes',
    spread: 'Poslední záznam: σ, turbulence, činitel nárazu', quality: 'Příznaky kvality posledního záznamu', passed: 'žádné',
    definition: 'Náraz je nejvyšší 3sekundový průměr probíhajícího období záznamu, nejslabší průměr ten ' +
      'nejnižší; 3sekundový průměr je průměr tří po sobě jdoucích jednosekundových počtů.',
    viewLive: 'Teď', viewHistory: 'Historie',
    hour: 'Poslední hodina', today: 'Dnes', updated: 'aktualizováno před {0} s', noSensor: 'žádné čidlo',
    reconnecting: 'znovu se připojuje…', waiting: 'čeká se na první měření', heldUp: 'měření bylo pozdrženo',
    at: 'v {0}', ago: 'před {0} min', chart: 'Rychlost větru za poslední hodinu, {0}',
    old: '{0} {1} před {2} s: není to vítr teď', alarm: 'Poplach {0}: {1} {2} {3} ≥ {4} {3} od {5}',
    alarmBlind: 'Poplach {0}: od {1}, vyhlášen, když se vítr neměřil',
    measures: { speed: 'vítr', gust: 'náraz', mean2: '2minutový průměr', mean10: '10minutový průměr', still: 'žádný puls' },
    implausible: 'nevěrohodné měření, vynecháno', still: 'žádný puls {0}: zkontrolujte čidlo',
    alarmStill: 'Poplach {0}: žádný puls {1} (≥ {2}) od {3}',
    sharedTo: 'Tato stanice sdílí svůj vítr na', calibration: 'Kalibrace: {0}',
    health: ['Síť', 'Naposledy přijato', 'Poslední selhání', 'Čeká'], catchingUp: 'dohání',
    outputLost: '{0}: ztraceno {1}', outputDown: '{0}: {1}',
    unsynced: 'hodiny stanice nejsou seřízené: její časy mohou být posunuté',
    dayAlt: 'Dnešní vítr: průměr jako čára, za ní pás od nejslabšího průměru po náraz.', dayPicture: 'Dnešek jako obrázek (SVG)',
    other: 'en', otherName: 'English',
    beaufort: ['Bezvětří', 'Vánek', 'Větřík', 'Slabý vítr', 'Mírný vítr', 'Čerstvý vítr', 'Silný vítr',
      'Prudký vítr', 'Bouřlivý vítr', 'Vichřice', 'Silná vichřice', 'Mohutná vichřice', 'Orkán'],
  },
};
// Per m/s; Beaufort from the WMO's table, on the speed rounded to 0.1 m/s.
const UNITS = { ms: ['m/s', 1], kmh: ['km/h', 3.6], kn: ['kn', 1 / 0.514444], mph: ['mph', 1 / 0.44704], bft: ['Bft', 0] };
const BEAUFORT_TOPS = [2, 15, 33, 54, 79, 107, 138, 171, 207, 244, 284, 326];
const HOUR = 3600 * 1000;

const $ = (id) => document.getElementById(id);
const stored = (key, fallback) => { try { return localStorage.getItem(key) || fallback; } catch { return fallback; } };
const store = (key, value) => { try { localStorage.setItem(key, value); } catch { /* private mode */ } };
const browserLanguage = (navigator.languages || [navigator.language]).some((l) => /^cs\b/i.test(l)) ? 'cs' : 'en';

let language = stored('windlog.language', browserLanguage);
let unit = stored('windlog.unit', 'ms');
let now = null; // the latest event
let receivedAt = 0;
let connected = false;
let points = []; // the last hour: {t, v}
const settingsChanged = []; // what else redraws when the language or the unit changes

const t = (key, ...values) => TEXTS[language][key].replace(/\{(\d)\}/g, (_, i) => values[i]);
const beaufort = (speed) => { const tenths = Math.round(speed * 10); let n = 0; while (n < 12 && tenths > BEAUFORT_TOPS[n]) n++; return n; };
const inUnit = (speed) => (unit === 'bft' ? beaufort(speed) : speed * UNITS[unit][1]);
const number = (value, digits) => new Intl.NumberFormat(language, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(value);
const shown = (speed) => (speed == null ? '–' : unit === 'bft' ? String(beaufort(speed)) : number(inUnit(speed), 1));
const beaufortText = (speed) => (speed == null ? '–' : `${beaufort(speed)} – ${TEXTS[language].beaufort[beaufort(speed)]}`);
const duration = (seconds) => (seconds >= 3600 ? `${Math.floor(seconds / 3600)} h`
  : seconds >= 60 ? `${Math.floor(seconds / 60)} min` : `${Math.floor(seconds)} s`);
const clock = (iso) => new Date(iso).toLocaleTimeString(language, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });

function renderTexts() {
  document.documentElement.lang = language;
  // The History view's texts come with its script.
  document.querySelectorAll('[data-t]').forEach((element) => {
    if (element.dataset.t in TEXTS[language]) element.textContent = t(element.dataset.t);
  });
  const other = $('language');
  other.textContent = t('otherName');
  other.lang = t('other');
  document.querySelectorAll('input[name=unit]').forEach((input) => { input.checked = input.value === unit; });
}

function renderNow() {
  const measuring = now && now.status === 'ok' && now.speed != null;
  document.querySelectorAll('.unit').forEach((element) => { element.textContent = UNITS[unit][0]; });
  $('station').textContent = now ? now.station : '';
  $('speed').textContent = measuring ? shown(now.speed) : '–';
  $('now-words').textContent = !now || now.status == null ? t('waiting')
    : now.status !== 'ok' ? t('noSensor') : now.implausible ? t('implausible') : now.speed == null ? t('heldUp')
      : now.sensorWarning ? t('still', duration(now.stillSeconds)) : TEXTS[language].beaufort[beaufort(now.speed)];
  for (const key of ['mean3', 'gust', 'lull', 'mean2', 'mean10']) $(key).textContent = shown(now && (measuring || key !== 'mean3') ? now[key] : null);
  $('bft10').textContent = beaufortText(now && now.mean10);
  $('bftgust').textContent = beaufortText(now && now.gust);
  const last = now && now.lastRecord;
  $('spread').textContent = last && last.sigma != null
    ? `${unit === 'bft' ? `${number(last.sigma, 1)} m/s` : `${shown(last.sigma)} ${UNITS[unit][0]}`} · ${last.ti == null ? '–' : number(last.ti, 2)} · ${last.gustFactor == null ? '–' : number(last.gustFactor, 2)}` : '–';
  $('quality').textContent = last ? (last.flags.length ? last.flags.join(', ') : t('passed')) : '–';
  $('maxgust').textContent = shown(now && now.maxGust);
  $('maxgust-time').textContent = now && now.maxGustTime ? t('at', clock(now.maxGustTime)) : '';
  renderAlarms();
  renderSharing();
  renderNetworks();
  renderOutputs();
  renderFreshness();
}

// The networks that the station shares its wind with, each linked to the
// station's page there.
function renderSharing() {
  $('calibration').textContent = now && now.calibration ? t('calibration', now.calibration) : '';
  const networks = now && now.sharedTo ? now.sharedTo : [];
  $('sharing').hidden = networks.length === 0;
  const list = $('networks');
  if (list.childElementCount === networks.length) return;
  const links = networks.map((network) => {
    const link = document.createElement('a');
    link.href = network.page;
    link.rel = 'noopener';
    link.textContent = network.network;
    return link;
  });
  list.replaceChildren(...links.flatMap((link, i) => (i ? [document.createTextNode(', '), link] : [link])));
}

// How each network fares: when it last took an observation, its last
// failure and why, and what waits for it.
function renderNetworks() {
  const uploads = now && now.uploads ? now.uploads : [];
  const table = $('network-health');
  table.hidden = uploads.length === 0;
  const when = (iso) => (iso ? (new Date(iso).toDateString() === new Date().toDateString() ? ''
    : new Date(iso).toLocaleDateString(language) + ' ') + clock(iso) : '–');
  const row = (cells, tag) => {
    const tr = document.createElement('tr');
    tr.replaceChildren(...cells.map((text) => { const cell = document.createElement(tag); cell.textContent = text; return cell; }));
    return tr;
  };
  table.replaceChildren(row(TEXTS[language].health, 'th'), ...uploads.map((u) => row([u.network, when(u.lastSuccess),
    u.lastFailure ? `${when(u.lastFailure)}: ${u.failure}` : '–', u.waiting + (u.catchingUp ? `, ${t('catchingUp')}` : '')], 'td')));
}

// Each output that has lost something (the record file or the archive on a
// full disk) or isn't working, with why: whatever its kind.
function renderOutputs() {
  const troubled = (now && now.outputs ? now.outputs : []).filter((o) => o.lost > 0 || !o.ok);
  const line = $('output-health');
  line.hidden = troubled.length === 0;
  // An output that says why is told with its reason; one that only lost
  // something (the record file) with what it lost.
  line.textContent = troubled.map((o) => [o.lost > 0 ? t('outputLost', o.title, o.lost) : '',
    !o.ok && o.reason ? t('outputDown', o.title, o.reason) : ''].filter((text) => text).join(' · ') || o.title).join(' · ');
}

// A banner for each alarm that is on, which screen readers announce.
function renderAlarms() {
  const on = (now && now.alarms ? now.alarms : []).filter((alarm) => alarm.state === 'ON');
  const lines = on.map((alarm) => (alarm.value == null ? t('alarmBlind', alarm.name, clock(alarm.time))
    : alarm.measure === 'still' ? t('alarmStill', alarm.name, duration(alarm.value), duration(alarm.threshold), clock(alarm.time))
    : t('alarm', alarm.name, TEXTS[language].measures[alarm.measure], shown(alarm.value), UNITS[unit][0],
      shown(alarm.threshold), clock(alarm.time))));
  const banner = $('alarms');
  if (banner.textContent !== lines.join('')) {
    banner.replaceChildren(...lines.map((line) => { const p = document.createElement('p'); p.textContent = line; return p; }));
  }
}

// A reading that is more than 5 s old, or from a windlog that the page has
// lost, is no wind now: dimmed, and said to be as old as it is.
function renderAge() {
  const measuring = now && now.status === 'ok' && now.speed != null;
  const age = Math.round((Date.now() - receivedAt) / 1000);
  const old = measuring && (!connected || age > 5);
  document.body.classList.toggle('stale', !connected || !measuring || old);
  if (old) $('now-words').textContent = t('old', shown(now.speed), UNITS[unit][0], age);
}

function renderFreshness() {
  renderAge();
  const line = $('freshness');
  const lost = !connected;
  line.classList.toggle('alert', lost || (now && now.status !== 'ok'));
  if (lost) line.textContent = t('reconnecting');
  else if (!now || now.status == null) line.textContent = t('waiting');
  else if (now.status !== 'ok') line.textContent = [now.port, t('noSensor')].filter(Boolean).join(' · ');
  else line.textContent = `${now.port} · ${t('updated', Math.max(0, Math.round((Date.now() - receivedAt) / 1000)))}`;
  if (!lost && now && now.clockSynchronized === false) line.textContent += ` · ${t('unsynced')}`;
}

// A round step for an axis: 1, 2 or 5 times a power of ten.
const roundStep = (rough) => { const power = 10 ** Math.floor(Math.log10(rough)); const f = rough / power; return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power; };

// The last hour as a line, broken where nothing was measured, drawn at the
// chart's own width so that its text stays readable on any screen.
function renderChart() {
  const svg = $('chart');
  const width = Math.max(280, Math.round(svg.getBoundingClientRect().width) || 600);
  const height = 220, left = 44, right = width - 14, bottom = height - 26;
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  const end = points.length ? points[points.length - 1].t : Date.now();
  const values = points.filter((p) => p.v != null).map((p) => inUnit(p.v));
  const step = unit === 'bft' ? 1 : roundStep(Math.max(inUnit(4), ...values) / 4);
  const top = step * Math.max(4, Math.ceil(Math.max(0, ...values) / step));
  const x = (time) => left + ((right - left) * (time - end + HOUR)) / HOUR;
  const y = (value) => bottom - ((bottom - 10) * value) / top;
  let path = '';
  let drawing = false;
  for (const p of points) {
    if (p.v == null || p.t < end - HOUR) { drawing = false; continue; }
    path += `${drawing ? 'L' : 'M'}${x(p.t).toFixed(1)},${y(inUnit(p.v)).toFixed(1)}`;
    drawing = true;
  }
  let marks = '';
  for (let value = 0; value <= top + step / 2; value += step) {
    marks += `<line class="grid" x1="${left}" x2="${right}" y1="${y(value)}" y2="${y(value)}"/>` +
      `<text class="axis" x="${left - 6}" y="${y(value) + 4}" text-anchor="end">${number(value, step < 1 ? 1 : 0)}</text>`;
  }
  for (const minutes of width < 500 ? [60, 30] : [60, 45, 30, 15]) {
    marks += `<text class="axis" x="${x(end - minutes * 60000)}" y="${height - 6}" text-anchor="middle">${t('ago', minutes)}</text>`;
  }
  svg.innerHTML = `${marks}<path class="speed" d="${path}"/>`;
  svg.setAttribute('aria-label', t('chart', UNITS[unit][0]));
}

function addPoint(event) {
  if (!event.windowEnd) return;
  points.push({ t: Date.parse(event.windowEnd), v: event.status === 'ok' ? event.speed : null });
  const since = points[points.length - 1].t - HOUR;
  while (points.length && points[0].t < since) points.shift();
}

async function loadHour() {
  try {
    const hour = await (await fetch('/api/hour', { cache: 'no-store' })).json();
    points = hour.speeds.map((v, i) => ({ t: hour.end - (hour.speeds.length - 1 - i) * 1000, v }));
    renderChart();
  } catch { /* the stream brings the next windows anyway */ }
}

// Today's records as a chart, drawn again every minute and whenever the
// units, the language or the width change.
let todaysRecords = [];
function renderDay() {
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  const tomorrow = new Date(midnight.getFullYear(), midnight.getMonth(), midnight.getDate() + 1);
  const times = todaysRecords.map((r) => r.end);
  // The records' period: the usual gap between them (a restart with another
  // --every may leave a few of another).
  const gaps = times.slice(1).map((time, i) => (time - times[i]) / 1000).filter((gap) => gap > 0).sort((a, b) => a - b);
  const step = gaps.length ? gaps[Math.floor(gaps.length / 2)] : 60;
  drawWindChart($('day-chart'), midnight.getTime(), tomorrow.getTime(), step, todaysRecords);
  $('day-chart').setAttribute('aria-label', t('dayAlt'));
  $('day-link').href = `/day.svg?lang=${language}`;
}
async function loadDay() {
  try {
    const text = await (await fetch('/api/records', { cache: 'no-store' })).text();
    todaysRecords = text.split('\n').filter(Boolean).map((line) => JSON.parse(line))
      .filter((r) => r.status === 'ok' && r.mean != null)
      .map((r) => ({ end: Date.parse(r.time), mean: r.mean, gust: r.gust, lull: r.lull }));
  } catch { /* the next minute brings them */ }
  renderDay();
}

// The live stream, opened again whenever it is lost, for as long as the
// page is open: after a network drop, a restart of windlog, or a stream
// that has gone quiet.
let source = null;
let delay = 1000;
function connect() {
  if (source) source.close();
  source = new EventSource('/events');
  source.onopen = () => { delay = 1000; connected = true; loadHour(); renderNow(); };
  source.onmessage = (message) => {
    now = JSON.parse(message.data);
    receivedAt = Date.now();
    connected = true;
    addPoint(now);
    renderNow();
    renderChart();
  };
  source.onerror = () => {
    connected = false;
    renderNow();
    if (source.readyState === EventSource.CLOSED) reconnectLater();
  };
}
function reconnectLater() {
  if (source) source.close();
  source = null;
  setTimeout(connect, delay);
  delay = Math.min(delay * 2, 30000);
}

document.querySelectorAll('input[name=unit]').forEach((input) => input.addEventListener('change', () => {
  unit = input.value;
  store('windlog.unit', unit);
  renderNow();
  renderChart();
  settingsChanged.forEach((redraw) => redraw());
}));
$('language').addEventListener('click', () => {
  language = t('other');
  store('windlog.language', language);
  renderTexts();
  renderNow();
  renderChart();
  loadDay();
  settingsChanged.forEach((redraw) => redraw());
});
setInterval(() => {
  // Windows come every second: a stream quiet for 15 s is a lost one.
  if (source && Date.now() - receivedAt > 15000 && (connected || source.readyState !== EventSource.OPEN)) {
    connected = false;
    reconnectLater();
    receivedAt = Date.now();
  }
  renderFreshness();
}, 1000);
setInterval(loadDay, 60000);
window.addEventListener('resize', () => { renderChart(); renderDay(); });

// The History view's script comes when History is first opened, so that the
// live view loads without it; once there, it shows the views itself.
let historyRequested = false;
function loadHistoryView() {
  if (historyRequested || location.hash.slice(1).split('?')[0] !== 'history') return;
  historyRequested = true;
  const script = document.createElement('script');
  script.src = '/history.js';
  document.head.append(script);
}
window.addEventListener('hashchange', loadHistoryView);

document.addEventListener('DOMContentLoaded', () => {
  loadHistoryView();
  renderTexts();
  renderNow();
  renderChart();
  loadDay();
  receivedAt = Date.now();
  connect();
});
