#!/usr/bin/env python3
"""windlog's live page in a real browser: Debian's headless Chromium, driven
over the DevTools protocol on a pipe, with Python's standard library alone.

    web_browser.py WINDLOG SIMULATED_PORT_DIR [--screenshots FOLDER [--records FILE] [--history FILE]]

On the simulated anemometer: a steady 3.5 m/s in each unit and in Czech; a
gusty wind that changes the number without a reload; no port, and the page
says so; windlog stopped and started again, and the page comes back by
itself. With --screenshots it also saves the page at desktop and phone size
(web-desktop.png, web-phone.png), two minutes into the gusty wind, with the
records of FILE read back as today's.

The History view: without an archive it says what it needs; with one (a
week of known records, imported), its chart, the month's days, the records
and the distribution, in units and in Czech, every text at least 11 CSS px
on a phone 390 px wide, and nothing wider than the phone. With --history FILE
(records of a year or so) it also saves the year's History view at desktop
and phone size (web-history-desktop.png, web-history-phone.png).
"""
import base64
import datetime
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

from checks import check, failures, free_port, wait_for


class Browser:
    """Chromium with its DevTools protocol on fds 3 and 4."""

    def __init__(self, profile):
        commands_read, self.commands = os.pipe()
        self.replies, replies_write = os.pipe()
        # Chromium finds its ends of the pipes on fds 3 and 4: they go there
        # in the child, from numbers out of the way of 3 and 4.
        child_read = fcntl.fcntl(commands_read, fcntl.F_DUPFD, 10)
        child_write = fcntl.fcntl(replies_write, fcntl.F_DUPFD, 10)

        def pipes_to_3_and_4():
            os.dup2(child_read, 3)
            os.dup2(child_write, 4)

        chromium = shutil.which('chromium') or shutil.which('chromium-browser')
        # Chromium leaves a folder of its own in TMPDIR behind: in the test's
        # folder, it goes with it.
        environment = dict(os.environ, TMPDIR=os.path.dirname(profile))
        self.process = subprocess.Popen(
            [chromium, '--headless', '--remote-debugging-pipe', '--no-sandbox', '--disable-gpu', '--disable-quic',
             '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--disable-dev-shm-usage', '--lang=en-US', f'--user-data-dir={profile}', 'about:blank'],
            pass_fds=(3, 4), preexec_fn=pipes_to_3_and_4, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=environment)
        for fd in (commands_read, replies_write, child_read, child_write):
            os.close(fd)
        self.buffer = b''
        self.next_id = 0
        self.session = None
        targets = self.call('Target.getTargets')['targetInfos']
        page = next(target for target in targets if target['type'] == 'page')
        self.session = self.call('Target.attachToTarget', targetId=page['targetId'], flatten=True)['sessionId']
        self.call('Page.enable')
        self.call('Runtime.enable')

    def call(self, method, **params):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params}
        if self.session:
            message['sessionId'] = self.session
        os.write(self.commands, json.dumps(message).encode() + b'\0')
        while True:
            while b'\0' not in self.buffer:
                chunk = os.read(self.replies, 65536)
                if not chunk:
                    raise RuntimeError('the browser went away')
                self.buffer += chunk
            text, self.buffer = self.buffer.split(b'\0', 1)
            reply = json.loads(text)
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise RuntimeError(f'{method}: {reply["error"]}')
                return reply.get('result', {})

    def evaluate(self, expression):
        result = self.call('Runtime.evaluate', expression=expression, returnByValue=True)
        return result['result'].get('value')

    def text(self, element_id):
        return self.evaluate(f'document.getElementById({json.dumps(element_id)}).textContent')

    def screenshot(self, path, width, height, scale=1, mobile=False):
        self.call('Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=scale, mobile=mobile)
        time.sleep(1.5)
        full = self.evaluate('document.documentElement.scrollHeight')
        self.call('Emulation.setDeviceMetricsOverride', width=width, height=full, deviceScaleFactor=scale, mobile=mobile)
        time.sleep(1.0)
        with open(path, 'wb') as picture:
            picture.write(base64.b64decode(self.call('Page.captureScreenshot', format='png')['data']))

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class Windlog:
    started = []  # every windlog, so that a failed check leaves none behind

    def __init__(self, program, library, port, environment, folder, arguments=()):
        env = dict(os.environ, LD_LIBRARY_PATH=library, **environment)
        self.process = subprocess.Popen(
            [program, '--every', '10', '--http', f'127.0.0.1:{port}', '--station', 'shed',
             '--output', os.path.join(folder, 'wind.csv'), *arguments],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        Windlog.started.append(self.process)
        line = self.process.stderr.readline().decode()
        if line.startswith('windlog: calibration: '):  # told at every start
            line = self.process.stderr.readline().decode()
        if 'web page at' not in line:
            raise RuntimeError(f'windlog said: {line}')

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(5)


# The freshness line: the port and the reading's age, and on a machine whose
# clock isn't synchronized (as a test machine may be), that.
FRESH = r"COM2 · updated \d+ s ago( · the station's clock isn't synchronized: its times may be off)?"


def week_of_records(path):
    """One-minute records from Monday 2026-11-02 to Sunday 2026-11-08 (UTC):
    3.0 m/s, with one gust of 12.5 m/s on Wednesday at 14:30 UTC."""
    start = datetime.datetime(2026, 11, 2, tzinfo=datetime.timezone.utc)
    with open(path, 'w') as records:
        records.write('time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort\n')
        for minute in range(1, 7 * 1440 + 1):
            time_ = (start + datetime.timedelta(minutes=minute)).strftime('%Y-%m-%dT%H:%M:%SZ')
            gust = '12.50' if time_ == '2026-11-04T14:30:00Z' else '4.00'
            records.write(f'{time_},ok,60,360,3.00,{gust},2.00,3.00,3.00,2\n')


# The smallest text in the History view, in CSS pixels as drawn: SVG text at
# its chart's scale, everything else at its computed size.
SMALLEST_TEXT = """(() => {
  let smallest = Infinity;
  for (const element of document.querySelectorAll('#history *')) {
    if (element.closest('[hidden]') || !element.getClientRects().length) continue;
    const hasText = [...element.childNodes].some((node) => node.nodeType === 3 && node.textContent.trim());
    if (!hasText) continue;
    let size = parseFloat(getComputedStyle(element).fontSize);
    if (element instanceof SVGElement) size *= element.getScreenCTM().a;
    smallest = Math.min(smallest, size);
  }
  return smallest;
})()"""


def check_history(browser, url, program, library, port, folder, shots, year_records):
    """The History view on an archive of a known week."""
    records = os.path.join(folder, 'week.csv')
    week_of_records(records)
    archive = os.path.join(folder, 'wind.db')
    imported = subprocess.run([program, 'import', '--archive', archive, records], capture_output=True, text=True)
    check(imported.returncode == 0 and '10080 added' in imported.stdout, 'a week of records imported')
    windlog = Windlog(program, library, port, {'PORTSIM_WIND': '3.5'}, folder,
                      ['--archive', archive, '--alarm', 'breeze:speed>=1'])
    browser.call('Emulation.setDeviceMetricsOverride', width=1280, height=900, deviceScaleFactor=1, mobile=False)
    browser.call('Page.navigate', url=url + '#history?span=week&date=2026-11-04')
    check(wait_for(lambda: browser.evaluate("document.querySelectorAll('#month-table tbody tr').length") == 7, 10),
          "the month's days that the archive has, a row each")
    check(browser.text('span-title') == '11/2/2026 – 11/8/2026', f'the week, Monday to Sunday ({browser.text("span-title")})')
    check(browser.text('month-title') == 'The days from 11/2/2026 to 11/8/2026', f"the week's days ({browser.text('month-title')})")
    check(browser.evaluate("document.querySelectorAll('#span-chart polygon.band').length") >= 1
          and browser.evaluate("document.querySelectorAll('#span-chart path.speed').length") >= 1,
          'the chart: the mean over the lull-to-gust band')
    check(browser.evaluate("document.querySelector('#span-note').textContent").endswith('hourly bands.'), 'in hourly bands')
    highest = browser.evaluate("document.querySelector('#peaks tbody tr td').textContent")
    check(highest.startswith('12.5 m/s · 11/4/2026'), f'the highest gust of all time, with its day ({highest})')
    check(browser.evaluate("[...document.querySelectorAll('#distribution-figures dd')].map((d) => d.textContent).join('|')")
          .startswith('3.0 m/s|–|–|17 W/m²|168 h'), 'the distribution: mean, no spread to fit, power density 0.6125 x 27, hours')
    # The site part: a week at 3.00 m/s reads as a stuck reading once it has
    # lasted 3 hours, and its turbulence (no σ imported) isn't assessed.
    flagged = lambda: browser.evaluate("document.querySelector('#site-figures div:nth-child(3) dd')?.textContent || ''")
    check(wait_for(lambda: flagged().startswith('stuck '), 5), f'the site part flags the week stuck ({flagged()})')
    check(browser.evaluate("document.querySelector('#site-figures div:nth-child(9) dd').textContent") == 'not assessed',
          'and its turbulence category is not assessed')
    marks = browser.evaluate("[...document.querySelectorAll('#distribution-chart text')].map((t) => t.textContent)"
                             ".filter((t) => /^\\d+$/.test(t)).join(' ')")
    check(marks == '0 1 2 3 4 5', f'the speed axis marks each 1 m/s step once ({marks})')
    check(browser.evaluate("document.querySelector('#month-table tbody tr:nth-child(3) td:nth-child(3)').textContent") == '12.5',
          "Wednesday's highest gust in the month's table")
    browser.evaluate("document.querySelector('input[value=kmh]').click()")
    check(wait_for(lambda: browser.evaluate("document.querySelector('#month-table tbody tr td:nth-child(2)').textContent") == '10.8', 3),
          'the table in km/h')
    browser.evaluate("document.getElementById('language').click()")
    check(wait_for(lambda: browser.text('month-title') == 'Dny od 2. 11. 2026 do 8. 11. 2026', 3),
          f'in Czech ({browser.text("month-title")})')
    browser.evaluate("document.getElementById('language').click()")
    browser.evaluate("document.querySelector('input[value=ms]').click()")
    # A span across the end of a month: its days of both months.
    browser.evaluate("location.hash = 'history?from=2026-10-30&to=2026-11-03'")
    days = lambda: browser.evaluate("[...document.querySelectorAll('#month-table tbody a')].map((a) => a.getAttribute('href')).join(' ')")
    check(wait_for(lambda: days() == '#history?span=day&date=2026-11-02 #history?span=day&date=2026-11-03', 5)
          and browser.text('month-title') == 'The days from 10/30/2026 to 11/3/2026',
          f"a span across two months lists the days of both ({browser.text('month-title')}: {days()})")
    browser.evaluate("location.hash = 'history?span=week&date=2026-11-04'")
    check(wait_for(lambda: browser.evaluate("document.querySelectorAll('#month-table tbody tr').length") == 7, 5), 'the week again')
    browser.evaluate("document.querySelector('#month-table tbody tr:nth-child(3) a').click()")
    check(wait_for(lambda: browser.text('span-title') == 'Wednesday, November 4, 2026', 5), "a day's link shows that day")
    check(wait_for(lambda: browser.evaluate("document.querySelector('#span-note').textContent").endswith('one-minute bands.'), 5),
          'in one-minute bands')
    browser.evaluate("document.getElementById('previous').click()")
    check(wait_for(lambda: browser.text('span-title') == 'Tuesday, November 3, 2026', 5), 'and the day before it')
    browser.evaluate(f"location.hash = 'history?span=day&date={time.strftime('%Y-%m-%d')}'")
    # Raised at windlog's first window, which may come after the page asked:
    # asked again until it shows.
    alarm = lambda: browser.evaluate("loadHistory(); document.querySelector('#span-alarms li')?.textContent || ''")
    check(wait_for(lambda: alarm().endswith(': alarm breeze ON, wind 3.5 m/s'), 10),
          f"today's alarm change from the archive, under the chart ({alarm()})")
    browser.call('Emulation.setDeviceMetricsOverride', width=390, height=844, deviceScaleFactor=2, mobile=True)
    browser.evaluate("location.hash = ''")
    time.sleep(1.5)
    smallest = browser.evaluate(SMALLEST_TEXT.replace('#history *', '#day-chart *'))
    check(smallest >= 11, f"on a phone, today's chart on the live page has no text under 11 px (smallest {smallest})")
    for span in ('day', 'week', 'month', 'year'):
        browser.evaluate(f"location.hash = 'history?span={span}&date=2026-11-04'")
        time.sleep(1.5)
        smallest = browser.evaluate(SMALLEST_TEXT)
        check(smallest >= 11, f'on a phone, the {span} view has no text under 11 px (smallest {smallest})')
        width = browser.evaluate('document.documentElement.scrollWidth')
        check(width <= 390, f'and is no wider than the phone ({width} px)')
    windlog.stop()
    if shots and year_records:
        subprocess.run([program, 'import', '--archive', archive, year_records], check=True, capture_output=True)
        windlog = Windlog(program, library, port, {'PORTSIM_SEED': '11'}, folder, ['--archive', archive])
        last = max(line.split(',')[0] for line in open(year_records) if line[:1].isdigit())
        browser.call('Emulation.setDeviceMetricsOverride', width=1280, height=900, deviceScaleFactor=1, mobile=False)
        browser.evaluate(f"location.hash = 'history?span=year&date={last[:10]}'")
        browser.screenshot(os.path.join(shots, 'web-history-desktop.png'), 1280, 900)
        browser.evaluate(f"location.hash = 'history?span=month&date={last[:10]}'")
        browser.screenshot(os.path.join(shots, 'web-history-phone.png'), 390, 844, scale=2, mobile=True)
        windlog.stop()


def check_site(browser, url, program, library, port, folder):
    """The History view's Site part on the site report's synthetic year, with
    the shipped turbine chosen: the same figures as windlog report's."""
    sys.path.insert(0, os.path.dirname(__file__))
    import site_report
    records, archive = os.path.join(folder, 'year.csv'), os.path.join(folder, 'year.db')
    site_report.synthetic_year(records)
    env = dict(os.environ, TZ='UTC')
    subprocess.run([program, 'import', '--archive', archive, records], check=True, capture_output=True, env=env)
    turbines = os.path.join(os.path.dirname(__file__), '..', 'data', 'turbines')
    report = json.loads(subprocess.run([program, 'report', '--archive', archive, '--year', '2025', '--format', 'json',
                                        '--turbine', os.path.join(turbines, 'bergey-excel-10.csv')],
                                       check=True, capture_output=True, text=True, env=env).stdout)
    windlog = Windlog(program, library, port, {'PORTSIM_WIND': '3.5', 'TZ': 'UTC'}, folder,
                      ['--archive', archive, '--turbines', turbines])
    browser.call('Page.reload')  # the page asks for the turbines as it loads
    browser.evaluate("location.hash = 'history?span=year&date=2025-06-01'")
    check(wait_for(lambda: browser.evaluate("document.querySelectorAll('#turbine option').length") == 2, 10),
          'the installed turbine offered')
    check(wait_for(lambda: browser.text('site-title') == 'Site, 2025', 10), f"the year's site ({browser.text('site-title')})")
    browser.evaluate("const s = document.getElementById('turbine'); s.value = 'bergey-excel-10'; "
                     "s.dispatchEvent(new Event('change'))")
    figures = lambda: browser.evaluate("[...document.querySelectorAll('#site-figures dd')].map((d) => d.textContent)")
    check(wait_for(lambda: len(figures()) == 13, 10), f'the site figures with the turbine\'s ({figures()})')
    shown = figures()
    expected = [f"{report['weibull']['k']:.2f}", f"{report['weibull']['c']:.2f} m/s", report['iecClass'],
                report['turbulenceCategory'], f"{round(report['energy']['measuredKwh']):,} kWh",
                f"{round(report['energy']['weibullKwh']):,} kWh"]
    check([shown[i] for i in (4, 5, 7, 8, 10, 11)] == expected, f"k, c, class, category and energies as the report's "
          f"({shown} against {expected})")
    check(browser.evaluate("document.querySelectorAll('#site-turbulence tbody tr').length") == len(report['turbulence']),
          'and its turbulence by speed bin')
    windlog.stop()


def main():
    program, library = sys.argv[1], sys.argv[2]
    shots = sys.argv[sys.argv.index('--screenshots') + 1] if '--screenshots' in sys.argv else None
    folder = tempfile.mkdtemp(prefix='windlog-browser-')
    if '--records' in sys.argv:
        shutil.copy(sys.argv[sys.argv.index('--records') + 1], os.path.join(folder, 'wind.csv'))
    browser = None
    try:
        browser = Browser(os.path.join(folder, 'profile'))
        port = free_port()
        url = f'http://127.0.0.1:{port}/'

        # A steady wind, in every unit, then in Czech; one alarm on, one off.
        windlog = Windlog(program, library, port, {'PORTSIM_WIND': '3.5'}, folder,
                          ['--alarm', 'high:speed>=3', '--alarm', 'calm:speed>=20'])
        browser.call('Page.navigate', url=url)
        check(wait_for(lambda: browser.text('speed') == '3.5', 10), 'the page shows 3.5 m/s')
        check(browser.evaluate("document.getElementById('view-live').getAttribute('aria-current')") == 'page'
              and browser.evaluate("document.getElementById('view-history').hasAttribute('aria-current')") is False,
              'the live view marked as the one shown, from the first load')
        check(wait_for(lambda: re.fullmatch(r'Alarm high: wind 3\.5 m/s ≥ 3\.0 m/s since \d\d:\d\d',
                                            browser.text('alarms') or ''), 5), 'a banner for the alarm that is on')
        check(browser.evaluate("document.getElementById('alarms').getAttribute('role')") == 'alert',
              'which screen readers announce')
        check(browser.evaluate("document.querySelector('#now .unit').textContent") == 'm/s', 'in m/s')
        for unit, shown, name in [('kmh', '12.6', 'km/h'), ('kn', '6.8', 'kn'), ('mph', '7.8', 'mph'), ('bft', '3', 'Bft')]:
            browser.evaluate(f"document.querySelector('input[value={unit}]').click()")
            check(wait_for(lambda: browser.text('speed') == shown, 3), f'{shown} {name} after switching units')
        check(browser.text('now-words') == 'Gentle breeze', 'Beaufort 3 is named')
        browser.evaluate("document.querySelector('input[value=ms]').click()")
        browser.evaluate("document.getElementById('language').click()")
        check(wait_for(lambda: browser.text('speed') == '3,5', 3), 'in Czech, 3,5 m/s')
        check(browser.evaluate('document.documentElement.lang') == 'cs', 'the page says it is Czech')
        check(browser.text('now-words') == 'Slabý vítr', 'Beaufort 3 named in Czech')
        browser.call('Page.reload')
        check(wait_for(lambda: browser.text('speed') == '3,5', 10), 'the language and unit are remembered')
        browser.evaluate("document.getElementById('language').click()")
        check(wait_for(lambda: re.fullmatch(FRESH, browser.text('freshness') or ''), 5),
              'the port and how fresh the reading is')
        synchronized = json.loads(urllib.request.urlopen(f'{url}api/now', timeout=5).read())['clockSynchronized']
        check(browser.text('freshness').endswith(" · the station's clock isn't synchronized: its times may be off")
              == (synchronized is False), f'and whether the clock is synchronized ({synchronized})')
        check(browser.evaluate("document.getElementById('sharing').hidden") is True, 'no footer of networks without them')
        check(browser.text('calibration') == 'Calibration: 0.5 m/s per pulse a second',
              f'the footer says how pulses become wind ({browser.text("calibration")})')
        browser.evaluate("document.getElementById('view-history').click()")
        check(wait_for(lambda: browser.evaluate("document.getElementById('no-history').hidden") is False, 5)
              and browser.text('no-history') == "History needs windlog's archive: start windlog with --archive FILE.",
              'without an archive, the History view says what it needs')
        browser.evaluate("document.getElementById('view-live').click()")
        check(wait_for(lambda: browser.evaluate("document.getElementById('live').hidden") is False, 3), 'and Now is back')
        check(windlog.stop() == 0, 'windlog ends cleanly with the page open')

        # windlog away: the page says so, and the last reading is shown as
        # what it is, dimmed and with its age; back again, and the page is
        # live again without a reload.
        check(wait_for(lambda: browser.text('freshness') == 'reconnecting…', 10), 'the page says it is reconnecting')
        check(wait_for(lambda: re.fullmatch(r'3\.5 m/s, \d+ s ago: not the wind now', browser.text('now-words') or ''), 10),
              'the last reading with its age, never as the wind now')
        check(browser.evaluate("document.body.classList.contains('stale')") is True, 'dimmed')
        browser.evaluate('window.loadedOnce = true')
        time.sleep(3)
        windlog = Windlog(program, library, port, {'PORTSIM_SEED': '11'}, folder)
        check(wait_for(lambda: re.fullmatch(FRESH, browser.text('freshness') or ''), 35),
              'the page comes back by itself after a restart')

        # A gusty wind: the number changes without a reload.
        seen = set()
        deadline = time.monotonic() + 8
        while time.monotonic() < deadline:
            seen.add(browser.text('speed'))
            time.sleep(0.3)
        check(len(seen) >= 2, f'the number changes live ({sorted(seen)})')
        check(browser.evaluate('window.loadedOnce') is True, 'without a reload')
        if shots:
            time.sleep(120)
            browser.screenshot(os.path.join(shots, 'web-desktop.png'), 1280, 900)
            browser.screenshot(os.path.join(shots, 'web-phone.png'), 390, 844, scale=2, mobile=True)
        windlog.stop()

        # No port at all: no number, and the page says why. Shared with two
        # networks (which get nothing without a sensor), the footer links to
        # the station on each.
        nowhere = 'https://127.0.0.1:9/'
        windlog = Windlog(program, library, port, {'PORTSIM_COM1': 'missing', 'PORTSIM_COM2': 'missing',
                                                   'WINDLOG_WINDGURU_PASSWORD': 'x', 'WINDLOG_WINDY_PASSWORD': 'y',
                                                   'WINDLOG_WINDGURU_URL': nowhere, 'WINDLOG_WINDY_URL': nowhere},
                          folder, ['--windguru', 'kite-spot', '--windy', 'f0a1'])
        check(wait_for(lambda: browser.text('now-words') == 'no sensor', 15), 'without a port the page says "no sensor"')
        check(not re.search(r'\d', browser.text('speed')), 'and shows no number')
        check(browser.text('sharing') == 'This station shares its wind with WindGuru, Windy',
              f'the footer names the networks ({browser.text("sharing")})')
        check(browser.evaluate("[...document.querySelectorAll('#networks a')].map((a) => a.href).join(' ')")
              == 'https://stations.windguru.cz/ https://www.windy.com/station/pws-f0a1', 'and links to their pages')
        rows = browser.evaluate("[...document.querySelectorAll('#network-health tr')].map((tr) => "
                                "[...tr.children].map((cell) => cell.textContent).join('|'))")
        check(rows == ['Network|Last taken|Last failure|Waiting', 'WindGuru|–|–|0', 'Windy|–|–|0'],
              f'and tells how each fares, nothing sent without a sensor ({rows})')
        windlog.stop()

        year_records = sys.argv[sys.argv.index('--history') + 1] if '--history' in sys.argv else None
        check_history(browser, url, program, library, port, folder, shots, year_records)
        check_site(browser, url, program, library, port, folder)
    finally:
        for process in Windlog.started:
            if process.poll() is None:
                process.kill()
                process.wait()
        if browser:
            browser.close()
        shutil.rmtree(folder, ignore_errors=True)
    print(f'{len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
