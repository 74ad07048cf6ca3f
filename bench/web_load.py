#!/usr/bin/env python3
"""The page's server under the loads that once took it down, measured
against the same server idle, in one run.

    web_load.py ARCHIVE_PORT ARCHIVE_PID FILE_PORT FILE_PID SPAN PAST_DAY

ARCHIVE_PORT/PID: a windlog with an archive of a week of one-second records;
FILE_PORT/PID: one with the same week in its record file alone. SPAN is the
week as /api/records's query, PAST_DAY a day of it (YYYY-MM-DD). Prints a
Markdown table: the answer time of /api/now (median and slowest of its
requests) and windlog's resident memory, under each load and idle.
"""
import socket
import statistics
import sys
import threading
import time


def resident_kb(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def get(port, path, source='127.0.0.1', timeout=30):
    """The time to a whole answer, in ms; None when there was none."""
    started = time.monotonic()
    try:
        connection = socket.create_connection(('127.0.0.1', port), timeout=timeout, source_address=(source, 0))
        connection.sendall(f'GET {path} HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n'.encode())
        answer = b''
        while chunk := connection.recv(65536):
            answer += chunk
        connection.close()
    except OSError:
        return None
    return (time.monotonic() - started) * 1000 if answer.startswith(b'HTTP/1.1 200') else None


def now_times(port, count=40, source='127.0.0.1'):
    times = []
    for _ in range(count):
        times.append(get(port, '/api/now', source))
        time.sleep(0.05)
    answered = [t for t in times if t is not None]
    return answered, len(times) - len(answered)


def slow_readers(port, span, count):
    """Connections that ask for the week's records and read nothing."""
    readers = []
    for _ in range(count):
        reader = socket.create_connection(('127.0.0.1', port))
        reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        reader.sendall(f'GET /api/records?{span} HTTP/1.1\r\nHost: bench\r\n\r\n'.encode())
        readers.append(reader)
    return readers


def streams(port, count):
    opened = []
    for _ in range(count):
        stream = socket.create_connection(('127.0.0.1', port))
        stream.sendall(b'GET /events HTTP/1.1\r\nHost: bench\r\nAccept: text/event-stream\r\n\r\n')
        opened.append(stream)
    return opened


def looping(port, path, clients, stop):
    def loop():
        while not stop.is_set():
            get(port, path)
    threads = [threading.Thread(target=loop) for _ in range(clients)]
    for thread in threads:
        thread.start()
    return threads


def row(name, port, pid, idle, source='127.0.0.1'):
    answered, failed = now_times(port, source=source)
    memory = resident_kb(pid)
    median = statistics.median(answered) if answered else float('nan')
    slowest = max(answered) if answered else float('nan')
    ratio_time = median / idle[0] if idle else 1.0
    ratio_memory = memory / idle[1] if idle else 1.0
    print(f'| {name} | {median:.1f} ms | {slowest:.1f} ms | {failed} | {memory} kB | **{ratio_time:.2f}** | **{ratio_memory:.2f}** |')
    return median, memory


def main():
    archive_port, archive_pid, file_port, file_pid = map(int, sys.argv[1:5])
    span, past_day = sys.argv[5], sys.argv[6]
    print('| load | /api/now, median | slowest | unanswered | resident memory | time / idle | memory / idle |')
    print('|---|---:|---:|---:|---:|---:|---:|')
    idle = row('idle (the archive\'s windlog)', archive_port, archive_pid, None)

    readers = slow_readers(archive_port, span, 16)
    time.sleep(5)
    row('16 clients asking for a week of records (100 MB each) and reading nothing', archive_port, archive_pid, idle)
    for reader in readers:
        reader.close()
    time.sleep(2)

    opened = streams(archive_port, 500)
    time.sleep(2)
    row('500 live streams from 127.0.0.1, a visitor from there', archive_port, archive_pid, idle)
    row('the same, a visitor from 127.0.0.2', archive_port, archive_pid, idle, '127.0.0.2')
    for stream in opened:
        stream.close()
    time.sleep(2)

    file_idle = row('idle (the record file\'s windlog)', file_port, file_pid, None)
    stop = threading.Event()
    threads = looping(file_port, f'/day.svg?date={past_day}', 8, stop)
    time.sleep(3)
    row(f'8 clients looping on /day.svg of {past_day}, from a 7-day record file', file_port, file_pid, file_idle)
    stop.set()
    for thread in threads:
        thread.join()


if __name__ == '__main__':
    main()
