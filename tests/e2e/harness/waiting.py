"""Waiting for what a kiosk, a portal or a screen will do: asked again and
again, never slept through blindly."""
import time


def wait_for(predicate, timeout=20.0, step=0.1, what="condition"):
    """The first true value of predicate(), asked every step seconds; an
    AssertionError naming what when there is none within timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


def wait_until(predicate, timeout, step=0.1):
    """Seconds until predicate() held, or None when it did not within timeout."""
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        if predicate():
            return time.monotonic() - start
        time.sleep(step)
    return None
