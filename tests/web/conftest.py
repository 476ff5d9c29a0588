import os

import pytest

import browser


@pytest.fixture(scope="session")
def page_address():
    with browser.served(os.environ["ORLENDA_PAGE"]) as address:
        yield address + "index.html"


@pytest.fixture(scope="session")
def chromium():
    with browser.browser() as driver:
        yield driver
