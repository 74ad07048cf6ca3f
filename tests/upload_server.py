#!/usr/bin/env python3
"""The four wind networks as local HTTPS servers, for windlog's upload tests:
each checks a request as its network would (fields, units, rounding, the
hash, the token, the interval) and answers as the test's plan says.

    upload_server.py CERT KEY PORT_FILE LOG PLAN

Every network listens on its own port of 127.0.0.1, written to PORT_FILE as
JSON ({"windguru": 40001, ...}) once all listen. PLAN is JSON:

    {"stations": {"windguru": ["UID", "PASSWORD"], ...},
     "interval": 2,
     "answers": {"windguru": [{"status": 500}, ...], ...}}

Without "interval", any interval of whole seconds passes.

A network answers its planned answers in order, then as it does when all is
well. An answer may have "status", "body", "retry_after", "hang" (seconds
without an answer) and "echo" (the request's path in the body, as a careless
server might). Each request goes to LOG as a line of JSON: the network, the
time it came, its query, its Authorization header, the problems found and the
status answered (0 for none).
"""
import calendar
import hashlib
import json
import os
import re
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

ONE_DECIMAL = re.compile(r'^\d+\.\d$')
UTC_DATE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$')
ISO_TIME = re.compile(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$')


def speeds(query, names, problems):
    """The speeds among names that are there, each with one decimal."""
    values = {}
    for name in names:
        if name in query:
            if not ONE_DECIMAL.match(query[name]):
                problems.append(f'{name} is not a speed with one decimal: {query[name]}')
            else:
                values[name] = float(query[name])
    return values


def time_problems(seconds, interval, problems, oldest=None):
    now = time.time()
    if seconds % interval:
        problems.append(f'the time {seconds} is not the end of an interval of {interval} s')
    if seconds > now + 1:
        problems.append(f'the time {seconds} is in the future')
    if oldest is not None and now - seconds > oldest:
        problems.append(f'the time {seconds} is older than {oldest} s')


class Network:
    salts = set()

    def __init__(self, name, station, secret, interval):
        self.name, self.station, self.secret, self.interval = name, station, secret, interval

    def check(self, query, authorization):
        problems = []
        getattr(self, 'check_' + self.name)(query, authorization, problems)
        return problems

    def expect_fields(self, query, required, optional, problems):
        for name in required:
            if name not in query:
                problems.append(f'{name} is missing')
        for name in query:
            if name not in required and name not in optional:
                problems.append(f'{name} is not a field of {self.name}')

    def check_windguru(self, query, authorization, problems):
        self.expect_fields(query, ['uid', 'salt', 'hash', 'unixtime', 'interval', 'wind_avg'],
                           ['wind_max', 'wind_min'], problems)
        if query.get('uid') != self.station:
            problems.append('wrong uid')
        salt = query.get('salt', '')
        if salt in Network.salts:
            problems.append('a salt used before')
        Network.salts.add(salt)
        expected = hashlib.md5((salt + self.station + self.secret).encode()).hexdigest()
        if query.get('hash') != expected:
            problems.append('wrong hash')
        interval = query.get('interval', '')
        if not interval.isdigit() or (self.interval and int(interval) != self.interval):
            problems.append(f'interval {interval}, not {self.interval or "whole seconds"}')
        time_problems(int(query.get('unixtime', '0')), self.interval or 1, problems, oldest=7200)
        wind = speeds(query, ['wind_avg', 'wind_max', 'wind_min'], problems)
        # The gust and lull are 3-second means that may begin before a short
        # interval: only their order is certain.
        if wind.get('wind_min', 0) > wind.get('wind_max', 1e9):
            problems.append('the lull above the gust')

    def check_windy(self, query, authorization, problems):
        self.expect_fields(query, ['id', 'time', 'wind'], ['gust'], problems)
        if query.get('id') != self.station:
            problems.append('wrong id')
        if authorization != 'Bearer ' + self.secret:
            problems.append('wrong token')
        if not ISO_TIME.match(query.get('time', '')):
            problems.append(f'time is not ISO 8601 UTC: {query.get("time")}')
        else:
            seconds = calendar.timegm(time.strptime(query['time'], '%Y-%m-%dT%H:%M:%SZ'))
            time_problems(seconds, self.interval or 1, problems)
        speeds(query, ['wind', 'gust'], problems)

    def check_utc_date(self, query, problems):
        date = query.get('dateutc', '')
        if not UTC_DATE.match(date):
            problems.append(f'dateutc is not YYYY-MM-DD HH:MM:SS: {date}')
        else:
            seconds = calendar.timegm(time.strptime(date, '%Y-%m-%d %H:%M:%S'))
            time_problems(seconds, self.interval or 1, problems)

    def check_wow(self, query, authorization, problems):
        self.expect_fields(query, ['siteid', 'siteAuthenticationKey', 'dateutc', 'softwaretype', 'windspeedmph'],
                           ['windgustmph'], problems)
        if query.get('siteid') != self.station or query.get('siteAuthenticationKey') != self.secret:
            problems.append('wrong site or key')
        self.check_utc_date(query, problems)
        speeds(query, ['windspeedmph', 'windgustmph'], problems)

    def check_wunderground(self, query, authorization, problems):
        self.expect_fields(query, ['ID', 'PASSWORD', 'dateutc', 'action', 'windspeedmph'],
                           ['windgustmph', 'windspdmph_avg2m', 'softwaretype'], problems)
        if query.get('ID') != self.station or query.get('PASSWORD') != self.secret:
            problems.append('wrong id or key')
        if query.get('action') != 'updateraw':
            problems.append('action is not updateraw')
        self.check_utc_date(query, problems)
        speeds(query, ['windspeedmph', 'windgustmph', 'windspdmph_avg2m'], problems)

    def success(self):
        return {'windguru': 'OK', 'wunderground': 'success\n', 'windy': 'SUCCESS', 'wow': '{}'}[self.name]


def main():
    cert, key, port_file, log_path, plan_text = sys.argv[1:6]
    plan = json.loads(plan_text)
    interval = plan.get('interval')
    log = open(log_path, 'a', buffering=1)
    lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    def handler_for(network, answers):
        class Handler(BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def log_message(self, *args):
                pass

            def do_GET(self):
                query = {name: values[-1] for name, values in parse_qs(urlsplit(self.path).query).items()}
                with lock:
                    answer = answers.pop(0) if answers else {}
                    problems = network.check(query, self.headers.get('Authorization', ''))
                    status = 0 if answer.get('hang') else answer.get('status', 400 if problems else 200)
                    log.write(json.dumps({'network': network.name, 'time': time.time(), 'query': query,
                                          'authorization': self.headers.get('Authorization'),
                                          'problems': problems, 'status': status}) + '\n')
                if answer.get('hang'):
                    time.sleep(answer['hang'])
                    self.close_connection = True
                    return
                body = answer.get('body', network.success() if status == 200 else '; '.join(problems) or 'error')
                if answer.get('echo'):
                    body += ' ' + self.path
                data = body.encode()
                self.send_response(status)
                if 'retry_after' in answer:
                    self.send_header('Retry-After', str(answer['retry_after']))
                self.send_header('Content-Type', 'text/plain')
                self.send_header('Content-Length', str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        return Handler

    ports = {}
    for name, (station, secret) in plan['stations'].items():
        network = Network(name, station, secret, interval)
        server = ThreadingHTTPServer(('127.0.0.1', 0), handler_for(network, list(plan.get('answers', {}).get(name, []))))
        server.daemon_threads = True
        server.socket = context.wrap_socket(server.socket, server_side=True)
        ports[name] = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(port_file + '.part', 'w') as f:
        json.dump(ports, f)
    os.rename(port_file + '.part', port_file)
    threading.Event().wait()


if __name__ == '__main__':
    main()
