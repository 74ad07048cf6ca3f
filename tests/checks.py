"""What the Python tests share: checks that are told as they pass or fail and
counted, a free port on loopback, and a wait for a condition."""
import socket
import time

failures = []


def check(condition, what):
    print(('PASS' if condition else 'FAIL') + f': {what}', flush=True)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def wait_for(condition, seconds, step=0.25):
    """Whether the condition came true within the time; a server that isn't
    listening yet counts as not yet."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if condition():
                return True
        except OSError:
            pass
        time.sleep(step)
    try:
        return bool(condition())
    except OSError:
        return False
