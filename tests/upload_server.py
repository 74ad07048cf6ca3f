#!/usr/bin/env python3
"""The wind networks as local servers, for windlog's upload tests: WindGuru,
Windy, Met Office WOW and Weather Underground over HTTPS, and CWOP as an
APRS-IS server over TCP. Each checks a request as its network would (fields,
units, rounding, the hash, the token, the interval, the APRS report field by
field and, where Debian's decode_aprs is there, as a second reader reads it)
and answers as the test's plan says.

    upload_server.py CERT KEY PORT_FILE LOG PLAN

Every network listens on its own port of 127.0.0.1, written to PORT_FILE as
JSON ({"windguru": 40001, ...}) once all listen. PLAN is JSON:

    {"stations": {"windguru": ["UID", "PASSWORD"], ..., "cwop": ["CW1234", "-1"]},
     "position": [50.0755, 14.4378],
     "interval": 2,
     "answers": {"windguru": [{"status": 500}, ...], ...}}

Without "interval", any interval of whole seconds passes.

A network answers its planned answers in order, then as it does when all is
well. An answer may have "status", "body", "retry_after" (a Retry-After
header), "retry_after_body" (Windy's way: {"retry_after": ...} as the body),
"hang" (seconds without an answer), "take" (with "hang": the reading is
taken before the server hangs, so that its answer is lost), "delay" (seconds
before the answer), "for" (the answer is given again for that many seconds
after its first) and "echo" (the request's path in the body, as a careless
server might). A plan's "clock" ({"at": SECONDS, "speed": 100}) is the
station's, for a windlog whose clocks run faster. WOW answers 429 to a reading that it has taken already, as
the real one does. CWOP's answers: "never_read" (the connection is taken and
nothing more) and "unverified" (the login's answer, whatever the passcode).
A CWOP visit closed before its login or its packet is no request.

Each request goes to LOG as a line of JSON: the network, the time it came,
its query (CWOP: its login and packet), its Authorization header, the
problems found and the status answered (0 for none).
"""
import calendar
import hashlib
import shutil
import socketserver
import subprocess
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


# For a windlog whose clocks run faster (the soak's libfaketime): its times
# are checked against its own clock, the plan's "clock" (seconds since 1970
# at the server's start, and how many times faster).
CLOCK = None


def now_of_the_station():
    if CLOCK is None:
        return time.time()
    return CLOCK['at'] + (time.time() - CLOCK['started']) * CLOCK['speed']


def time_problems(seconds, interval, problems, oldest=None):
    now = now_of_the_station()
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


class Answers:
    """A network's planned answers, in order; one with "for" repeats for that
    many seconds after it was first given."""

    def __init__(self, planned):
        self.planned, self.since = list(planned), None

    def next(self):
        if not self.planned:
            return {}
        answer = self.planned[0]
        if 'for' in answer:
            self.since = self.since or time.time()
            if time.time() - self.since < answer['for']:
                return answer
            self.planned.pop(0)
            self.since = None
            return self.next()
        return self.planned.pop(0)


APRS_PACKET = re.compile(r'^(?P<call>[A-Z0-9]{1,6}(-\d{1,2})?)>APRS,TCPIP\*:@(?P<day>\d\d)(?P<hour>\d\d)(?P<minute>\d\d)z'
                         r'(?P<lat>\d{4}\.\d\d)(?P<ns>[NS])/(?P<lon>\d{5}\.\d\d)(?P<ew>[EW])_'
                         r'(?P<rest>.*)$')
# The weather fields of a report with its position, in their order: each
# either its digits or as many dots (a field the station doesn't measure).
APRS_WEATHER = [('direction', '/', 3), ('speed', 'g', 3), ('gust', 't', 3), ('temperature', 'r', 3), ('rain hour', 'p', 3),
                ('rain day', 'P', 3), ('rain midnight', 'h', 3), ('humidity', 'b', 2), ('pressure', '', 5)]


def aprs_passcode(call):
    """The APRS-IS passcode of a callsign, as the servers verify it."""
    code = 0x73e2
    base = call.split('-')[0].upper()
    for i in range(0, len(base), 2):
        code ^= ord(base[i]) << 8
        if i + 1 < len(base):
            code ^= ord(base[i + 1])
    return str(code & 0x7fff)


def degrees(text, hemisphere, degree_digits):
    value = int(text[:degree_digits]) + float(text[degree_digits:]) / 60
    return -value if hemisphere in 'SW' else value


def weather_fields(rest, problems):
    """The report's weather fields after the symbol, by name: None for missing."""
    fields, position = {}, 0
    for name, after, width in APRS_WEATHER:
        value = rest[position:position + width]
        position += width
        if value == '.' * width:
            fields[name] = None
        elif value.isdigit() and len(value) == width:
            fields[name] = int(value)
        else:
            problems.append(f'{name} is neither {width} digits nor {width} dots: {value!r}')
            return fields
        if after:
            if rest[position:position + 1] != after:
                problems.append(f'{name} is not followed by {after!r}')
                return fields
            position += 1
    if rest[position:]:
        problems.append(f'more after the pressure: {rest[position:]!r}')
    return fields


def second_reader(packet, problems):
    """What direwolf's decode_aprs reads of the packet, where it is there."""
    if not shutil.which('decode_aprs'):
        return None
    shown = subprocess.run(['decode_aprs'], input=packet + '\n', capture_output=True, text=True, timeout=10).stdout
    shown = re.sub(r'\x1b\[[0-9;]*[A-Za-z]', '', shown)
    if 'Weather Report' not in shown:
        problems.append('decode_aprs reads no weather report: ' + shown.strip())
    return shown


def check_cwop(login, packet, station, passcode, position, problems):
    """The login and the report as an APRS-IS server and CWOP would take them."""
    parts = login.split(' ')
    if len(parts) < 6 or parts[0] != 'user' or parts[2] != 'pass' or parts[4] != 'vers':
        problems.append(f'a login is "user CALL pass CODE vers SOFTWARE VERSION", not {login!r}')
    elif parts[1] != station or parts[3] != passcode:
        problems.append(f'logged in as {parts[1]} with passcode {parts[3]}')
    match = APRS_PACKET.match(packet)
    if not match:
        problems.append(f'not a weather report with its position: {packet!r}')
        return {}
    if match['call'] != station:
        problems.append(f'the report is of {match["call"]}')
    stamp = match['day'] + match['hour'] + match['minute']
    now = now_of_the_station()
    if stamp not in {time.strftime('%d%H%M', time.gmtime(now + offset)) for offset in (-180, -120, -60, 0, 60)}:
        problems.append(f'the time stamp {stamp} is not now (UTC)')
    latitude, longitude = degrees(match['lat'], match['ns'], 2), degrees(match['lon'], match['ew'], 3)
    if abs(latitude - position[0]) > 0.0002 or abs(longitude - position[1]) > 0.0002:
        problems.append(f'the position {latitude:.5f},{longitude:.5f} is not the station\'s')
    fields = weather_fields(match['rest'], problems)
    if fields.get('direction') is not None:
        problems.append('a wind direction, from a station without a vane')
    for name in ('temperature', 'rain hour', 'rain day', 'rain midnight', 'humidity', 'pressure'):
        if fields.get(name) is not None:
            problems.append(f'a {name}, which the station does not measure')
    if fields.get('speed') is None:
        problems.append('no wind speed')
    return {'speed': fields.get('speed'), 'gust': fields.get('gust'), 'decoded': second_reader(packet, problems)}


def serve_cwop(plan, log, lock):
    """CWOP's APRS-IS server: a greeting, the login and its answer, a packet."""
    station, passcode = plan['stations']['cwop']
    answers = Answers(plan.get('answers', {}).get('cwop', []))

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            with lock:
                answer = answers.next()
            if answer.get('never_read'):
                time.sleep(answer.get('hang', 30))
                return
            self.wfile.write(b'# aprsc 2.1.14-g5e22b37\r\n')
            raw_login = self.rfile.readline()
            login = raw_login.decode('ascii', 'replace').rstrip('\r\n')
            call = login.split(' ')[1] if len(login.split(' ')) > 1 else ''
            verified = not answer.get('unverified') and login.split(' ')[3:4] == [aprs_passcode(call)]
            self.wfile.write(f'# logresp {call} {"verified" if verified else "unverified"}, server CWOP-T\r\n'.encode())
            raw_packet = self.rfile.readline()
            # Closed before a word of its login or of its packet (windlog lets
            # go of a visit under way when it stops): no request, as an HTTP
            # request cut short is none. Whatever was sent is checked.
            if not raw_login or not raw_packet:
                return
            packet = raw_packet.decode('ascii', 'replace').rstrip('\r\n')
            problems = []
            read = check_cwop(login, packet, station, passcode, plan.get('position', [0, 0]), problems)
            with lock:
                log.write(json.dumps({'network': 'cwop', 'time': time.time(), 'query': {'login': login, 'packet': packet},
                                      'read': read, 'problems': problems, 'status': 200 if not problems else 400}) + '\n')

    server = socketserver.ThreadingTCPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    cert, key, port_file, log_path, plan_text = sys.argv[1:6]
    plan = json.loads(plan_text)
    interval = plan.get('interval')
    if 'clock' in plan:
        global CLOCK
        CLOCK = dict(plan['clock'], started=time.time())
    log = open(log_path, 'a', buffering=1)
    lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    def handler_for(network, answers):
        taken = set()

        class Handler(BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def log_message(self, *args):
                pass

            def do_GET(self):
                query = {name: values[-1] for name, values in parse_qs(urlsplit(self.path).query).items()}
                with lock:
                    answer = answers.next()
                    problems = network.check(query, self.headers.get('Authorization', ''))
                    status = 0 if answer.get('hang') else answer.get('status', 400 if problems else 200)
                    # WOW takes a reading once, and answers 429 to it after that.
                    reading = query.get('dateutc')
                    if network.name == 'wow' and status == 200 and reading in taken:
                        status = 429
                    if status == 200 or (answer.get('hang') and answer.get('take')):
                        taken.add(reading)
                    log.write(json.dumps({'network': network.name, 'time': time.time(), 'query': query,
                                          'authorization': self.headers.get('Authorization'),
                                          'problems': problems, 'status': status,
                                          'taken': status == 200 or bool(answer.get('take'))}) + '\n')
                if answer.get('hang'):
                    time.sleep(answer['hang'])
                    self.close_connection = True
                    return
                time.sleep(answer.get('delay', 0))
                body = answer.get('body', network.success() if status == 200 else '; '.join(problems) or 'error')
                if 'retry_after_body' in answer:
                    body = json.dumps({'retry_after': answer['retry_after_body']})
                if answer.get('echo'):
                    body += ' ' + self.path
                data = body.encode()
                self.send_response(status)
                if 'retry_after' in answer:
                    self.send_header('Retry-After', str(answer['retry_after']))
                self.send_header('Content-Type', 'application/json' if 'retry_after_body' in answer else 'text/plain')
                self.send_header('Content-Length', str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        return Handler

    ports = {}
    for name, (station, secret) in plan['stations'].items():
        if name == 'cwop':
            ports[name] = serve_cwop(plan, log, lock)
            continue
        network = Network(name, station, secret, interval)
        server = ThreadingHTTPServer(('127.0.0.1', 0), handler_for(network, Answers(plan.get('answers', {}).get(name, []))))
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
