#!/usr/bin/env python3
"""windlog's alerting rules and Grafana dashboard against a real Prometheus:
Debian's server (unpacked by the set-up script) scrapes a windlog on the
simulated sensor, with an alarm and a network (the tests' local WindGuru),
loads the rules, and answers every panel's and every rule's expression
through its HTTP API. Every expression is valid, every panel shows data, and
every series a rule or panel names is one that windlog serves (the 2- and
10-minute means come once that much wind has been measured).

    prometheus_check.py PROMETHEUS WINDLOG LIBRARY-DIR MONITORING-DIR UPLOAD-SERVER
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from checks import check, failures, free_port, wait_for

# Panels of running means that windlog serves once it has measured that long
# without a break: the 2- and 10-minute means.
NEEDS_MINUTES = {'2- and 10-minute means'}


def query(port, expression):
    url = f'http://127.0.0.1:{port}/api/v1/query?' + urllib.parse.urlencode({'query': expression})
    with urllib.request.urlopen(url, timeout=10) as answer:
        return json.load(answer)


def dashboard_expressions(path):
    """Each panel's title and its targets' expressions, as Grafana would send
    them for the whole station list and a minute's rate interval."""
    dashboard = json.load(open(path))
    for panel in dashboard['panels']:
        yield panel['title'], [target['expr'].replace('$instance', '.*').replace('$__rate_interval', '1m')
                               for target in panel['targets']]


def rule_expressions(path):
    text = open(path).read()
    return re.findall(r'^\s*expr: (.+)$', text, re.MULTILINE)


def series_named(expression):
    return set(re.findall(r'\b(windlog_[a-z0-9_]+|up)\b(?!\s*\()', expression))


def certificates(folder):
    commands = [
        ['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=test CA',
         '-keyout', 'ca.key', '-out', 'ca.pem'],
        ['openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-keyout', 'server.key',
         '-out', 'server.csr'],
        ['openssl', 'x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
         '-days', '2', '-extfile', 'server.ext', '-out', 'server.pem'],
    ]
    with open(os.path.join(folder, 'server.ext'), 'w') as ext:
        ext.write('subjectAltName=DNS:localhost,IP:127.0.0.1\n')
    for command in commands:
        subprocess.run(command, cwd=folder, check=True, capture_output=True)


def main():
    prometheus, windlog, library, monitoring, upload_server = sys.argv[1:6]
    folder = tempfile.mkdtemp(prefix='windlog-prometheus-')
    processes = []
    try:
        certificates(folder)
        plan = json.dumps({'stations': {'windguru': ['slipway', 'secret']}})
        ports_file = os.path.join(folder, 'ports.json')
        processes.append(subprocess.Popen(['python3', upload_server, os.path.join(folder, 'server.pem'),
                                           os.path.join(folder, 'server.key'), ports_file,
                                           os.path.join(folder, 'requests.jsonl'), plan]))
        check(wait_for(lambda: os.path.exists(ports_file), 10), 'the network is played')
        windguru = json.load(open(ports_file))['windguru']
        web = free_port()
        env = dict(os.environ, LD_LIBRARY_PATH=library, PORTSIM_WIND='3.5', WINDLOG_UPLOAD_EVERY='2',
                   WINDLOG_UPLOAD_CAFILE=os.path.join(folder, 'ca.pem'), WINDLOG_WINDGURU_PASSWORD='secret',
                   WINDLOG_WINDGURU_URL=f'https://localhost:{windguru}/windguru')
        processes.append(subprocess.Popen(
            [windlog, '--every', '1', '--http', f'127.0.0.1:{web}', '--alarm', 'breeze:gust>=1', '--windguru', 'slipway'],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        api = free_port()
        shutil.copy(os.path.join(monitoring, 'windlog-alerts.yml'), folder)
        with open(os.path.join(folder, 'prometheus.yml'), 'w') as config:
            config.write('global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n'
                         'rule_files:\n  - windlog-alerts.yml\n'
                         f'scrape_configs:\n  - job_name: windlog\n    static_configs:\n      - targets: ["127.0.0.1:{web}"]\n')
        processes.append(subprocess.Popen(
            [prometheus, f'--config.file={folder}/prometheus.yml', f'--storage.tsdb.path={folder}/data',
             f'--web.listen-address=127.0.0.1:{api}', '--log.level=error'],
            cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        check(wait_for(lambda: query(api, 'windlog_upload_ok_total > 0')['data']['result'], 40),
              'Prometheus scrapes windlog, whose network takes its wind')
        time.sleep(10)  # a few scrapes for the rates

        served = set(query(api, 'count by (__name__) ({job="windlog"})')['data']['result'][i]['metric']['__name__']
                     for i in range(len(query(api, 'count by (__name__) ({job="windlog"})')['data']['result'])))
        served.add('up')
        for title, expressions in dashboard_expressions(os.path.join(monitoring, 'windlog-dashboard.json')):
            answers = [query(api, expression) for expression in expressions]
            check(all(answer['status'] == 'success' for answer in answers), f'panel "{title}": every expression is valid')
            # A panel of running means has its series once that much wind has
            # been measured, which this run is too short for.
            if title not in NEEDS_MINUTES:
                check(any(answer['data']['result'] for answer in answers), f'panel "{title}" shows data')
            for expression in expressions:
                missing = series_named(expression) - served
                check(not missing, f'panel "{title}": {", ".join(sorted(missing)) or "every series"} served')
        for expression in rule_expressions(os.path.join(monitoring, 'windlog-alerts.yml')):
            check(query(api, expression)['status'] == 'success', f'rule {expression}: valid')
            missing = series_named(expression) - served
            check(not missing, f'rule {expression}: {", ".join(sorted(missing)) or "every series"} served')
        with urllib.request.urlopen(f'http://127.0.0.1:{api}/api/v1/rules', timeout=10) as answer:
            rules = [rule for group in json.load(answer)['data']['groups'] for rule in group['rules']]
        check(len(rules) == 7 and all(rule['health'] == 'ok' for rule in rules), 'Prometheus evaluates every rule')
        # The alarm that the steady wind raises is the one alert that fires.
        firing = sorted(rule['name'] for rule in rules if rule['state'] == 'firing')
        check(firing == ['WindlogAlarmActive'], f'the alarm alone fires ({firing})')
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f'{len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
