"""The web page served on loopback and opened in headless Chromium through ChromeDriver."""

import contextlib
import functools
import http.server
import os
import shutil
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def chromium_path():
    """Chromium as the user has it: ORLENDA_CHROMIUM, else chromium on PATH."""
    found = os.environ.get("ORLENDA_CHROMIUM") or shutil.which("chromium")
    if not found:
        raise RuntimeError("no chromium on PATH (or ORLENDA_CHROMIUM)")
    return found


@contextlib.contextmanager
def served(folder):
    """The folder served over http on a free loopback port; yields the address."""
    handler = functools.partial(_QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@contextlib.contextmanager
def browser(language="en-US"):
    """Headless Chromium in a fresh profile, its languages `language`."""
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    with tempfile.TemporaryDirectory() as profile:
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=900,640", f"--user-data-dir={profile}",
                     # Its scratch files in the profile's folder, not in a small /dev/shm.
                     "--disable-dev-shm-usage",
                     f"--lang={language}"):
            options.add_argument(flag)
        # Chromium will not start as root with its sandbox on.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
        driver_path = os.environ.get("ORLENDA_CHROMEDRIVER") or shutil.which("chromedriver")
        driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
        try:
            yield driver
        finally:
            driver.quit()


def open_page(driver, address, timeout=60):
    """Opens the page and waits until its model has loaded and it runs."""
    driver.get(address)
    WebDriverWait(driver, timeout).until(
        lambda d: d.execute_script("return window.orlendaPage !== undefined"))


def view(driver):
    """The page's run as numbers: seed, steps, running, states (hex), white, chart points."""
    return driver.execute_script("return window.orlendaPage.view()")


def wait_frames(driver, frames=5):
    """Waits until the page has drawn a few frames: ticks and repaints have had their turn."""
    driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        let left = arguments[0];
        const next = () => (--left <= 0 ? done() : requestAnimationFrame(next));
        requestAnimationFrame(next);""", frames)


def wait_until(driver, condition, timeout=60):
    return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: condition())
