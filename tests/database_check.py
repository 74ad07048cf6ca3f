#!/usr/bin/env python3
"""windlog's records in real time-series databases: Debian's VictoriaMetrics
and InfluxDB (unpacked by the set-up script), each started on loopback with a
folder of its own and stopped at the end, never left running.

- Every record reaches each database once, its fields equal to the record
  file's, read back through the server's own API (VictoriaMetrics'
  /api/v1/export, InfluxDB's /query), across an outage of the server and a
  SIGKILL of windlog in the middle of it; counting stays exact meanwhile.
- Without an archive, the records wait in memory through an outage; with
  one, what is older than the days the database takes is told and left out.
- Every query of the network's Grafana dashboard answers with both stations'
  data from the test's VictoriaMetrics.
- InfluxDB's answers: a refused password is told once and nothing is lost; a
  batch the server refuses for its lines (a field's type) is told with the
  server's words and skipped, and windlog goes on and ends in time.

    database_check.py WINDLOG LIBRARY-DIR VICTORIA-METRICS INFLUXD NETWORK-DASHBOARD
"""
import base64
import calendar
import csv
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from checks import check, failures, free_port, wait_for

WIND = 3.5  # m/s, a steady wind of 7 pulses a second: every one-second record holds 7 per second
PULSES_PER_SECOND = 7
FIELDS = ['status', 'seconds', 'pulses', 'mean', 'gust', 'lull', 'mean2', 'mean10', 'beaufort', 'sigma', 'ti',
          'gustFactor', 'min', 'max', 'availability', 'flags']


def http(url, data=None, headers=None, timeout=10):
    request = urllib.request.Request(url, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


class Server:
    """A database server of the test's own: its folder, its port, started and
    stopped (and started again on the same folder) by the test."""

    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.process = None
        self.log = open(os.path.join(folder, 'server.log'), 'ab')

    def start(self):
        self.process = subprocess.Popen(self.command(), stdout=self.log, stderr=self.log)
        if not wait_for(self.ready, 30):
            raise RuntimeError(f'{self.name} did not start: see {self.log.name}')

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


class VictoriaMetrics(Server):
    name = 'VictoriaMetrics'

    def __init__(self, binary, folder):
        super().__init__(folder)
        self.binary = binary

    def command(self):
        # One point a second and series at most: a batch sent again after a
        # kill stays single.
        return [self.binary, f'-storageDataPath={self.folder}/data', f'-httpListenAddr=127.0.0.1:{self.port}',
                '-retentionPeriod=100y', '-dedup.minScrapeInterval=1s', '-search.latencyOffset=0s']

    def ready(self):
        return http(f'http://127.0.0.1:{self.port}/health')[0] == 200

    def write_url(self):
        return f'http://127.0.0.1:{self.port}/write'

    def points(self, station):
        """{time: {field: value}} of a station's records, from /api/v1/export."""
        http(f'http://127.0.0.1:{self.port}/internal/force_flush')
        status, body = http(f'http://127.0.0.1:{self.port}/api/v1/export',
                            urllib.parse.urlencode({'match[]': f'{{station="{station}"}}'}).encode())
        points, times = {}, {}
        for line in body.decode().splitlines():
            series = json.loads(line)
            field = series['metric']['__name__'][len('wind_'):]
            times[field] = series['timestamps']
            for value, stamp in zip(series['values'], series['timestamps']):
                points.setdefault(stamp // 1000, {})[field] = value
        return points, times


class InfluxDB(Server):
    name = 'InfluxDB'
    user, password = 'windlog', 'pw-Vk3j9 q'

    def __init__(self, binary, folder):
        super().__init__(folder)
        self.binary = binary
        self.rpc_port = free_port()
        with open(os.path.join(folder, 'influxdb.conf'), 'w') as config:
            config.write(f'''reporting-disabled = true
bind-address = "127.0.0.1:{self.rpc_port}"
[meta]
  dir = "{folder}/meta"
[data]
  dir = "{folder}/data"
  wal-dir = "{folder}/wal"
  query-log-enabled = false
[http]
  bind-address = "127.0.0.1:{self.port}"
  auth-enabled = true
  log-enabled = false
[monitor]
  store-enabled = false
''')

    def command(self):
        return [self.binary, '-config', os.path.join(self.folder, 'influxdb.conf')]

    def ready(self):
        return http(f'http://127.0.0.1:{self.port}/ping')[0] == 204

    def query(self, statement, database=None):
        form = {'q': statement, 'epoch': 's'}
        if database:
            form['db'] = database
        login = base64.b64encode(f'{self.user}:{self.password}'.encode()).decode()
        status, body = http(f'http://127.0.0.1:{self.port}/query', urllib.parse.urlencode(form).encode(),
                            {'Authorization': 'Basic ' + login})
        return status, json.loads(body or b'{}')

    def set_up(self):
        # The first user may be made without one: the admin that windlog logs in as.
        http(f'http://127.0.0.1:{self.port}/query', urllib.parse.urlencode(
            {'q': f"CREATE USER {self.user} WITH PASSWORD '{self.password}' WITH ALL PRIVILEGES"}).encode())
        self.query('CREATE DATABASE wind')

    def write_url(self, database='wind'):
        return f'http://127.0.0.1:{self.port}/write?db={database}'

    def write(self, lines, database):
        login = base64.b64encode(f'{self.user}:{self.password}'.encode()).decode()
        return http(self.write_url(database) + '&precision=s', lines.encode(), {'Authorization': 'Basic ' + login})

    def points(self, station):
        status, answer = self.query(f"SELECT * FROM wind WHERE station = '{station}'", 'wind')
        points = {}
        for series in answer.get('results', [{}])[0].get('series', []):
            columns = series['columns']
            for row in series['values']:
                fields = {name: value for name, value in zip(columns, row) if value is not None}
                points[fields.pop('time')] = fields
        times = {'mean': sorted(points)}
        return points, times


class Windlog:
    def __init__(self, windlog, library, folder, arguments, environment=None):
        self.errors_path = os.path.join(folder, f'stderr-{time.monotonic_ns()}')
        env = dict(os.environ, LD_LIBRARY_PATH=library, PORTSIM_WIND=str(WIND), **(environment or {}))
        env.pop('WINDLOG_CONFIG', None)
        env.pop('WINDLOG_DATABASE_SECRET', None)
        env.pop('CREDENTIALS_DIRECTORY', None)
        self.process = subprocess.Popen([windlog, '--every', '1'] + arguments, env=env, stdout=subprocess.DEVNULL,
                                        stderr=open(self.errors_path, 'wb'))

    def end(self, sig=signal.SIGTERM):
        self.process.send_signal(sig)
        try:
            return self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def errors(self):
        return open(self.errors_path, errors='replace').read()


def read_csv(path):
    with open(path, newline='') as file:
        return list(csv.DictReader(file))


def epoch(text):
    return calendar.timegm(time.strptime(text, '%Y-%m-%dT%H:%M:%SZ'))


def archived_times(path):
    with sqlite3.connect(path) as db:
        return {row[0] for row in db.execute('SELECT time FROM records')}


def same_value(text, value):
    """A field of the record file against the database's: numbers as numbers
    (VictoriaMetrics keeps numbers alone), texts as texts."""
    try:
        return abs(float(text) - float(value)) < 1e-9
    except ValueError:
        return text == value


def compare(server, records, points, times):
    """Each record once, in order of time, its fields equal to the file's."""
    wanted = [epoch(record['time']) for record in records]
    check(sorted(points) == sorted(wanted),
          f'{server.name}: every record once ({len(points)} points for {len(wanted)} records; missing '
          f'{sorted(set(wanted) - set(points))[:5]}, extra {sorted(set(points) - set(wanted))[:5]})')
    check(all(stamps == sorted(set(stamps)) for stamps in times.values()),
          f'{server.name}: no point twice, in order of time')
    numbers_only = isinstance(server, VictoriaMetrics)
    differing = []
    for record, when in zip(records, wanted):
        point = points.get(when, {})
        for field in FIELDS:
            text = record[field]
            if numbers_only and field in ('status', 'flags'):
                continue
            if text == '' and field != 'flags':
                if field in point:
                    differing.append((record['time'], field, text, point[field]))
            elif not same_value(text, point.get(field)):
                differing.append((record['time'], field, text, point.get(field)))
        flags = {f'flag_{name.replace("-", "_")}' for name in record['flags'].split()}
        if {name for name in point if name.startswith('flag_')} != flags:
            differing.append((record['time'], 'flags', record['flags'], point))
    check(not differing, f'{server.name}: every field as the record file has it {differing[:3]}')


def counted_exactly(server, records):
    wrong = [record for record in records if record['status'] != 'ok' or record['seconds'] not in ('0', '1')
             or int(record['pulses']) != PULSES_PER_SECOND * int(record['seconds'])]
    check(not wrong, f'{server.name}: every window counted exactly while the database was away {wrong[:3]}')


def through_outage_and_kill(server, windlog, library, folder, extra):
    """The server goes away while windlog records; windlog is killed while it
    is away and started again; the server comes back: everything arrives."""
    archive = os.path.join(folder, 'wind.db')
    arguments = ['--archive', archive, '--station', 'mast', '--database', server.write_url()] + extra
    first = Windlog(windlog, library, folder, arguments + ['-o', os.path.join(folder, 'first.csv')])
    time.sleep(4)
    server.stop()
    time.sleep(3)
    first.end(signal.SIGKILL)
    second = Windlog(windlog, library, folder, arguments + ['-o', os.path.join(folder, 'second.csv')])
    time.sleep(3)
    server.start()
    time.sleep(4)
    status = second.end()
    check(status == 0, f'{server.name}: windlog ends normally after the outage (status {status})')
    errors = first.errors() + second.errors()
    check('database' in errors and 'records wait in the archive' in errors,
          f'{server.name}: the outage is told: {errors[-600:]}')
    check(errors.count('takes records again') >= 1, f'{server.name}: and its end')
    records = read_csv(os.path.join(folder, 'first.csv'))
    # A kill between the record file's line and the archive's commit: the
    # archive is what goes to the database.
    kept = archived_times(archive)
    if records and epoch(records[-1]['time']) not in kept:
        records.pop()
    records += read_csv(os.path.join(folder, 'second.csv'))
    wait_for(lambda: len(server.points('mast')[0]) >= len(records), 20, 0.5)
    points, times = server.points('mast')
    compare(server, records, points, times)
    counted_exactly(server, records)
    return errors


def influx_answers(server, windlog, library, folder):
    secret = os.path.join(folder, 'wrong-password')
    with open(secret, 'w') as file:
        file.write('not-the-password\n')
    run = Windlog(windlog, library, folder, ['--station', 'refused', '--database', server.write_url(),
                                              '--database-user', server.user, '--database-secret-file', secret])
    time.sleep(4)
    check(run.end() == 0, 'InfluxDB: windlog with a refused password ends normally')
    errors = run.errors()
    check(errors.count("refused windlog's credential (HTTP 401)") == 1, f'InfluxDB: a refused password told once: {errors}')
    check('not-the-password' not in errors, 'InfluxDB: and never shown')
    check(server.points('refused')[0] == {}, 'InfluxDB: nothing of it written')

    # A field of another type in the shard of now: each batch is refused
    # for its lines, told with the server's words and skipped.
    server.query('CREATE DATABASE conflict')
    status, said = server.write(f'wind,station=conflict mean="calm" {int(time.time())}', 'conflict')
    check(status == 204, f'InfluxDB: a mean as a text taken first {status} {said}')
    password = os.path.join(folder, 'password')
    with open(password, 'w') as file:
        file.write(server.password + '\n')
    run = Windlog(windlog, library, folder, ['--station', 'conflict', '--database', server.write_url('conflict'),
                                              '--database-user', server.user, '--database-secret-file', password])
    time.sleep(7)
    began = time.monotonic()
    check(run.end() == 0 and time.monotonic() - began < 3, 'InfluxDB: windlog refused its lines goes on and ends in time')
    errors = run.errors()
    check("the database refused the batch's lines (HTTP 400)" in errors and 'field type conflict' in errors
          and 'are skipped' in errors, f'InfluxDB: a batch refused for its lines is told with the server\'s words: {errors}')
    check(errors.count('refused the batch') <= 3, 'InfluxDB: each batch once, never again')


def memory_through_outage(server, windlog, library, folder):
    """Without an archive, the records wait in memory while the server is away."""
    output = os.path.join(folder, 'pier.csv')
    run = Windlog(windlog, library, folder, ['--station', 'pier', '--database', server.write_url(), '-o', output,
                                              '--flag-mean-max', '3'])
    time.sleep(2)
    server.stop()
    time.sleep(3)
    server.start()
    time.sleep(6)
    check(run.end() == 0, f'{server.name}: windlog without an archive ends normally')
    records = read_csv(output)
    wait_for(lambda: len(server.points('pier')[0]) >= len(records), 10, 0.5)
    points, times = server.points('pier')
    compare(server, records, points, times)


def too_old_left_out(server, windlog, library, folder):
    """An archive of three days' hourly records, and a database that takes
    one day's: the older ones are told and left out, the day's all go."""
    now = int(time.time())
    hours = [now - 1800 - 3600 * i for i in range(72)][::-1]
    path = os.path.join(folder, 'old.csv')
    with open(path, 'w') as file:
        file.write('time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort\n')
        for when in hours:
            file.write(time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(when)) + ',ok,3600,25200,3.50,,,,,\n')
    archive = os.path.join(folder, 'old.db')
    subprocess.run([windlog, 'import', '--archive', archive, path], check=True, capture_output=True)
    run = Windlog(windlog, library, folder, ['--archive', archive, '--station', 'old', '--database', server.write_url(),
                                              '--database-backfill-days', '1', '-o', os.path.join(folder, 'old-live.csv')])
    time.sleep(3)
    run.end()
    day = [when for when in hours if when > now - 86400]
    check(f'{len(hours) - len(day)} record(s) older than 1 days that never went are left out' in run.errors(),
          f'{server.name}: what is older than the days it takes is told: {run.errors()}')
    live = [epoch(record['time']) for record in read_csv(os.path.join(folder, 'old-live.csv'))]
    wait_for(lambda: len(server.points('old')[0]) >= len(day) + len(live), 10, 0.5)
    check(sorted(server.points('old')[0]) == sorted(day + live),
          f'{server.name}: and the day\'s records all go, with the live ones')


def dashboard_queries(server, path):
    """Every query of the network's dashboard, for every station, answers
    with data of both stations."""
    dashboard = json.load(open(path))
    variable = next(v for v in dashboard['templating']['list'] if v['name'] == 'station')
    status, body = http(f'http://127.0.0.1:{server.port}/api/v1/label/station/values')
    check({'mast', 'pier'} <= set(json.loads(body)['data']), f'dashboard: the station variable\'s values {body[:200]}')
    check(variable['definition'].startswith('label_values(wind_seconds'), 'dashboard: stations by their records')
    now = time.time()
    for panel in dashboard['panels']:
        for target in panel['targets']:
            expression = target['expr'].replace('$station', '.*')
            if target.get('instant'):
                form = {'query': expression, 'time': now}
                url = f'http://127.0.0.1:{server.port}/api/v1/query'
            else:
                # The test's records are a second apart, and a minute old at most.
                form = {'query': expression, 'start': now - 120, 'end': now, 'step': 1}
                url = f'http://127.0.0.1:{server.port}/api/v1/query_range'
            status, body = http(url, urllib.parse.urlencode(form).encode())
            answer = json.loads(body)
            stations = {series['metric'].get('station') for series in answer.get('data', {}).get('result', [])}
            check(status == 200 and stations == {'mast', 'pier'},
                  f'dashboard: {panel["title"]} ({target["refId"]}) for both stations: {stations or body[:300]}')


def main():
    windlog, library, victoria_metrics, influxd, dashboard = sys.argv[1:6]
    with tempfile.TemporaryDirectory(prefix='windlog-database-') as root:
        servers = []
        try:
            vm_folder = os.path.join(root, 'victoria-metrics')
            os.mkdir(vm_folder)
            vm = VictoriaMetrics(victoria_metrics, vm_folder)
            servers.append(vm)
            vm.start()
            influx_folder = os.path.join(root, 'influxdb')
            os.mkdir(influx_folder)
            influx = InfluxDB(influxd, influx_folder)
            servers.append(influx)
            influx.start()
            influx.set_up()

            run_folder = os.path.join(root, 'vm-run')
            os.mkdir(run_folder)
            # Every record flagged, for the flags' fields and the dashboard's table.
            through_outage_and_kill(vm, windlog, library, run_folder, ['--flag-mean-max', '3'])
            memory_through_outage(vm, windlog, library, run_folder)
            dashboard_queries(vm, dashboard)
            too_old_left_out(vm, windlog, library, run_folder)

            run_folder = os.path.join(root, 'influx-run')
            os.mkdir(run_folder)
            password = os.path.join(run_folder, 'password')
            with open(password, 'w') as file:
                file.write(influx.password + '\n')
            errors = through_outage_and_kill(influx, windlog, library, run_folder,
                                             ['--database-user', influx.user, '--database-secret-file', password])
            check(influx.password not in errors, 'InfluxDB: the password is never shown')
            influx_answers(influx, windlog, library, run_folder)
        finally:
            for server in servers:
                server.stop()
    if failures:
        print(f'{len(failures)} check(s) failed', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
