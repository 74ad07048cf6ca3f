'use strict';
// Charts of the wind drawn in the page, for the live page's day and the
// History view; they use the page's language and units (app.js).

const DAY_MS = 86400000;

// Time marks for the span's axis: hours within two days, days within two
// months, months beyond; as many as the width has room for.
function timeMarks(start, end, width) {
  const spanDays = (end - start) / DAY_MS;
  const room = Math.max(3, Math.floor(width / 70));
  const marks = [];
  if (spanDays <= 2.5) {
    const hours = [1, 2, 3, 6, 12].find((h) => (spanDays * 24) / h <= room) || 24;
    const t0 = new Date(start);
    for (let time = t0; time.getTime() < end; time = new Date(time.getTime() + 3600000)) {
      if (time.getHours() % hours === 0 && time.getMinutes() === 0) marks.push([time.getTime(), time.toLocaleTimeString(language, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })]);
    }
  } else if (spanDays <= 70) {
    const every = [1, 2, 5, 7, 14].find((d) => spanDays / d <= room) || 28;
    for (let time = new Date(start), i = 0; time.getTime() < end; time = new Date(time.getFullYear(), time.getMonth(), time.getDate() + 1), i++) {
      if (i % every === 0) marks.push([time.getTime(), time.toLocaleDateString(language, spanDays <= 8 ? { weekday: 'short', day: 'numeric' } : { day: 'numeric', month: 'numeric' })]);
    }
  } else {
    const months = [1, 2, 3, 6, 12].find((m) => spanDays / 30.4 / m <= room) || 24;
    const first = new Date(start);
    for (let time = new Date(first.getFullYear(), first.getMonth(), 1); time.getTime() < end; time = new Date(time.getFullYear(), time.getMonth() + 1, 1)) {
      if (time.getTime() >= start && time.getMonth() % months === 0) marks.push([time.getTime(), time.toLocaleDateString(language, { month: 'short', ...(time.getMonth() === 0 ? { year: 'numeric' } : {}) })]);
    }
  }
  return marks;
}

function svgText(x, y, text, anchor = 'middle') {
  const escaped = String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;');
  return `<text x="${x.toFixed(1)}" y="${y.toFixed(1)}" text-anchor="${anchor}">${escaped}</text>`;
}

// Speed grid lines and their labels in the unit shown.
function speedAxis(top, left, right, y) {
  const step = unit === 'bft' ? 1 : roundStep(Math.max(inUnit(4), top) / 4);
  let marks = '';
  for (let value = 0; value <= top + step / 2; value += step) {
    marks += `<line class="grid" x1="${left}" x2="${right}" y1="${y(value)}" y2="${y(value)}"/>${svgText(left - 6, y(value) + 4, number(value, step < 1 ? 1 : 0), 'end')}`;
  }
  return { marks, top: step * Math.max(1, Math.ceil(top / step)) };
}

// The wind of a span as a chart at the element's own width, so that its text
// stays 12 px on any screen: the mean as a line over the lull-to-gust band,
// broken where more than two bands are missing. Bands: {end (ms), mean,
// gust, lull}, each `step` seconds long.
function drawWindChart(svg, start, end, step, windBands) {
  const width = Math.max(280, Math.round(svg.getBoundingClientRect().width) || 600);
  const height = width < 500 ? 240 : 300, left = 44, right = width - 12, bottom = height - 26;
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  const bands = windBands.map((b) => ({ t: b.end - (step * 1000) / 2, mean: b.mean, gust: b.gust ?? b.mean, lull: b.lull ?? b.mean }));
  const highest = Math.max(inUnit(5), ...bands.map((b) => inUnit(b.gust)));
  const top = speedAxis(highest, left, right, () => 0).top;
  const y = (value) => bottom - ((bottom - 10) * value) / top;
  const x = (time) => left + ((right - left) * (time - start)) / (end - start);
  let marks = speedAxis(highest, left, right, y).marks;
  for (const [time, label] of timeMarks(start, end, right - left)) marks += `<line class="grid" x1="${x(time)}" x2="${x(time)}" y1="10" y2="${bottom}"/>${svgText(x(time), height - 6, label)}`;
  // Runs of bands without a gap longer than two bands' width.
  const runs = [];
  for (const band of bands) {
    const run = runs[runs.length - 1];
    if (run && band.t - run[run.length - 1].t <= step * 2000) run.push(band); else runs.push([band]);
  }
  let shapes = '';
  for (const run of runs) {
    const upper = run.map((b) => `${x(b.t).toFixed(1)},${y(inUnit(b.gust)).toFixed(1)}`);
    const lower = run.slice().reverse().map((b) => `${x(b.t).toFixed(1)},${y(inUnit(b.lull)).toFixed(1)}`);
    if (run.length === 1) { const b = run[0]; shapes += `<rect class="band" x="${x(b.t) - 1.5}" y="${y(inUnit(b.gust))}" width="3" height="${Math.max(1, y(inUnit(b.lull)) - y(inUnit(b.gust)))}"/>`; continue; }
    shapes += `<polygon class="band" points="${upper.concat(lower).join(' ')}"/>`;
    shapes += `<path class="speed" d="M${run.map((b) => `${x(b.t).toFixed(1)},${y(inUnit(b.mean)).toFixed(1)}`).join('L')}"/>`;
  }
  svg.innerHTML = marks + shapes;
}

