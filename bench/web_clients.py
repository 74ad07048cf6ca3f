#!/usr/bin/env python3
"""Live pages for the benchmark: CLIENTS open streams of windlog's events for
SECONDS, and the delay from each window's end to its arrival at each of them.

    web_clients.py PORT CLIENTS SECONDS

Prints "weight <bytes of the page and its files> <bytes of its first data>",
then "events <received>", "latency-p50 <ms>", "latency-p99 <ms>" and
"latency-max <ms>". The first event of each stream (the latest window at the
moment it opened) is no push and is left out.
"""
import datetime
import http.client
import json
import selectors
import socket
import sys
import time


def body_size(port, path):
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
    connection.request('GET', path)
    size = len(connection.getresponse().read())
    connection.close()
    return size


def window_end(event):
    end = json.loads(event)['windowEnd']
    return datetime.datetime.fromisoformat(end.replace('Z', '+00:00')).timestamp()


def main():
    port, clients, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    page = sum(body_size(port, path) for path in ('/', '/app.js', '/style.css', '/icon.svg'))
    data = sum(body_size(port, path) for path in ('/api/now', '/api/hour'))
    print(f'weight {page} {data}')

    streams = selectors.DefaultSelector()
    for _ in range(clients):
        stream = socket.create_connection(('127.0.0.1', port))
        # HTTP/1.0: the stream comes without chunks, up to the closing.
        stream.sendall(b'GET /events HTTP/1.0\r\nAccept: text/event-stream\r\n\r\n')
        stream.setblocking(False)
        streams.register(stream, selectors.EVENT_READ, {'buffer': b'', 'seen': 0})
    delays = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for key, _ in streams.select(timeout=0.5):
            arrived = time.time()
            chunk = key.fileobj.recv(65536)
            if not chunk:
                streams.unregister(key.fileobj)
                continue
            state = key.data
            state['buffer'] += chunk
            while b'\n\n' in state['buffer']:
                block, state['buffer'] = state['buffer'].split(b'\n\n', 1)
                for line in block.split(b'\n'):
                    if line.startswith(b'data: '):
                        state['seen'] += 1
                        if state['seen'] > 1:
                            delays.append((arrived - window_end(line[6:])) * 1000)
    for key in list(streams.get_map().values()):
        key.fileobj.close()
    delays.sort()
    print(f'events {len(delays)}')
    for name, share in (('p50', 0.5), ('p99', 0.99)):
        print(f'latency-{name} {delays[min(len(delays) - 1, int(share * len(delays)))]:.1f}' if delays else f'latency-{name} -')
    print(f'latency-max {delays[-1]:.1f}' if delays else 'latency-max -')


if __name__ == '__main__':
    main()
