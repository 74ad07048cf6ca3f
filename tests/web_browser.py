#!/usr/bin/env python3
"""windlog's live page in a real browser: Debian's headless Chromium, driven
over the DevTools protocol on a pipe, with Python's standard library alone.

    web_browser.py WINDLOG SIMULATED_PORT_DIR [--screenshots FOLDER [--records FILE]]

On the simulated anemometer: a steady 3.5 m/s in each unit and in Czech; a
gusty wind that changes the number without a reload; no port, and the page
says so; windlog stopped and started again, and the page comes back by
itself. With --screenshots it also saves the page at desktop and phone size
(web-desktop.png, web-phone.png), two minutes into the gusty wind, with the
records of FILE read back as today's.
"""
import base64
import fcntl
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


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
        self.process = subprocess.Popen(
            [chromium, '--headless', '--remote-debugging-pipe', '--no-sandbox', '--disable-gpu', '--disable-quic',
             '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--disable-dev-shm-usage', '--lang=en-US', f'--user-data-dir={profile}', 'about:blank'],
            pass_fds=(3, 4), preexec_fn=pipes_to_3_and_4, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


class Windlog:
    def __init__(self, program, library, port, environment, folder, arguments=()):
        env = dict(os.environ, LD_LIBRARY_PATH=library, **environment)
        self.process = subprocess.Popen(
            [program, '--every', '10', '--http', f'127.0.0.1:{port}', '--station', 'shed',
             '--output', os.path.join(folder, 'wind.csv'), *arguments],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = self.process.stderr.readline().decode()
        if 'web page at' not in line:
            raise RuntimeError(f'windlog said: {line}')

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(5)


failures = []


def check(condition, what):
    print(('PASS' if condition else 'FAIL') + f': {what}', flush=True)
    if not condition:
        failures.append(what)


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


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
        check(wait_for(lambda: re.fullmatch(r'COM2 · updated \d+ s ago', browser.text('freshness') or ''), 5),
              'the port and how fresh the reading is')
        check(browser.evaluate("document.getElementById('sharing').hidden") is True, 'no footer of networks without them')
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
        check(wait_for(lambda: re.fullmatch(r'COM2 · updated \d+ s ago', browser.text('freshness') or ''), 35),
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
        windlog.stop()
    finally:
        if browser:
            browser.close()
        shutil.rmtree(folder, ignore_errors=True)
    print(f'{len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
