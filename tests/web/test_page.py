"""The web page in a real browser: the desktop program's run to the bit, its buttons, its
threshold box and its errors, its picture and chart."""

import numpy as np
import orlenda
import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser
from browser import open_page, view, wait_frames, wait_until

SEED = 77


def click(driver, name):
    driver.find_element(By.ID, name).click()


def set_threshold(driver, text):
    box = driver.find_element(By.ID, "thresholdEdit")
    box.click()
    box.send_keys(Keys.END + Keys.BACKSPACE * len(box.get_attribute("value")))
    if text:
        box.send_keys(text)


def stopped_after(driver, steps):
    """Lets the page run until it has made `steps` steps, then clicks stop; the page's view."""
    wait_until(driver, lambda: view(driver)["steps"] >= steps)
    click(driver, "stopButton")
    return view(driver)


def test_a_seeded_run_is_the_desktop_programs_to_the_bit(chromium, page_address):
    open_page(chromium, f"{page_address}?seed={SEED}")
    assert chromium.find_element(By.ID, "seedText").text == str(SEED)
    page = stopped_after(chromium, 400)
    steps = page["steps"]

    lattice = orlenda.Lattice(135, 135, seed=SEED, thresholds=4.5)
    largest = lattice.step(steps)
    assert len(largest) == steps
    # Each state's 10 bytes (the x87's format) in scan order.
    states = np.ascontiguousarray(lattice.states).view(np.uint8).reshape(135 * 135, -1)[:, :10]
    assert page["states"] == states.tobytes().hex()
    white = lattice.white(4.5).reshape(-1)
    assert white.any()
    assert page["white"] == "".join("1" if w else "0" for w in white)
    expected = [[0.0, 0.0]] + [[float(step), abs(float(state))] for step, state in
                               zip(range(1, steps + 1), largest)][:999]
    assert page["chart"] == expected


def test_stop_go_on_restart_and_new_setup(chromium, page_address):
    open_page(chromium, page_address)
    page = stopped_after(chromium, 5)
    assert not page["running"]
    wait_frames(chromium)
    assert view(chromium)["steps"] == page["steps"]
    label = chromium.find_element(By.ID, "stepCountLabel").text
    assert label == str(page["steps"])

    # A new setup while stopped: black, count 0, a fresh seed, the chart back at the origin;
    # the label keeps its text until the next step.
    click(chromium, "newSetupButton")
    fresh = view(chromium)
    assert (fresh["steps"], fresh["running"], fresh["chart"]) == (0, False, [[0.0, 0.0]])
    assert fresh["seed"] != page["seed"] and set(fresh["white"]) == {"0"}
    wait_frames(chromium)
    assert chromium.find_element(By.ID, "stepCountLabel").text == label

    for button in ("goOnButton", "restartButton"):
        click(chromium, button)
        wait_until(chromium, lambda: view(chromium)["steps"] >= 3)
        running = view(chromium)
        assert running["running"] and running["chart"][:2][0] == [0.0, 0.0]
        assert [point[0] for point in running["chart"][:3]] == [0.0, 1.0, 2.0]
        click(chromium, "stopButton")
        click(chromium, "newSetupButton")


def error_box_text(driver):
    return driver.execute_script(
        "const box = document.getElementById('errorBox');"
        "return box.open ? document.getElementById('errorText').textContent : null;")


@pytest.mark.parametrize("text, message", [
    ("4,5", "'4,5' ist kein gültiger Gleitkommawert."),
    ("", "'' ist kein gültiger Gleitkommawert."),
    ("1e400", "Gleitkommaüberlauf."),
])
def test_a_threshold_that_is_not_a_number_is_reported_and_changes_nothing(
        chromium, page_address, text, message):
    open_page(chromium, page_address)
    wait_until(chromium, lambda: view(chromium)["steps"] >= 2)
    set_threshold(chromium, text)
    box = chromium.find_element(By.ID, "thresholdEdit")
    assert "not-a-number" in box.get_attribute("class")
    assert box.get_attribute("title") == message
    # Once the text has stood for a while, one box; the steps stand meanwhile, the timer on.
    wait_until(chromium, lambda: error_box_text(chromium) is not None)
    assert error_box_text(chromium) == message
    before = view(chromium)
    assert before["running"]
    wait_frames(chromium)
    assert view(chromium)["steps"] == before["steps"]
    chromium.find_element(By.CSS_SELECTOR, "#errorBox button").click()
    wait_frames(chromium, 10)
    assert error_box_text(chromium) is None

    set_threshold(chromium, "3.5")
    assert box.get_attribute("value") == "3.5"
    assert "not-a-number" not in box.get_attribute("class")
    wait_until(chromium, lambda: view(chromium)["steps"] > before["steps"])


def test_the_decimal_separator_is_the_users():
    with browser.browser("de-DE") as driver, browser.served(
            __import__("os").environ["ORLENDA_PAGE"]) as address:
        open_page(driver, address + "index.html")
        box = driver.find_element(By.ID, "thresholdEdit")
        assert box.get_attribute("value") == "4,5"
        set_threshold(driver, "4.5")
        assert box.get_attribute("title") == "'4.5' ist kein gültiger Gleitkommawert."
        set_threshold(driver, "2,5")
        assert box.get_attribute("title") == ""


def test_a_negative_threshold_turns_every_cell_white_at_once(chromium, page_address):
    open_page(chromium, page_address)
    stopped_after(chromium, 1)
    set_threshold(chromium, "-1")
    click(chromium, "newSetupButton")
    click(chromium, "goOnButton")
    wait_until(chromium, lambda: view(chromium)["steps"] >= 1)
    assert set(view(chromium)["white"]) == {"1"}


def pixels(driver, canvas, x, y, width, height):
    """The canvas's pixels in a rectangle as (red, green, blue) rows."""
    data = driver.execute_script(
        "const c = document.getElementById(arguments[0]).getContext('2d');"
        "return Array.from(c.getImageData(arguments[1], arguments[2], arguments[3], arguments[4]).data);",
        canvas, x, y, width, height)
    return np.array(data, dtype=np.uint8).reshape(height, width, 4)[:, :, :3]


def test_the_picture_and_the_chart_show_the_run(chromium, page_address):
    open_page(chromium, f"{page_address}?seed={SEED}")
    page = stopped_after(chromium, 300)
    wait_frames(chromium)
    # The plotting area: its frame black, inside white with a red line and nothing else.
    plot = pixels(chromium, "chart", 50, 20, 300, 261)
    frame = np.concatenate([plot[0], plot[-1], plot[:, 0], plot[:, -1]])
    assert (frame == 0).all()
    inside = plot[1:-1, 1:-1].reshape(-1, 3)
    red = (inside == [255, 0, 0]).all(axis=1)
    white = (inside == 255).all(axis=1)
    assert red.sum() >= page["steps"] / 2 and (red | white).all()
    # The line starts at the left border (the origin) and ends at step 300, a third of the way.
    columns = np.flatnonzero(red.reshape(259, 298).any(axis=0))
    assert columns[0] == 0 and abs(columns[-1] + 1 - 0.299 * page["steps"]) <= 1
    # Drawn a frame's new lines at a time, it is what one rendering of the whole list draws.
    chromium.execute_script("const c = window.orlendaPage.chart; c.rendered = null; c.showDrawing();")
    assert (pixels(chromium, "chart", 50, 20, 300, 261) == plot).all()

    # Each pixel shows the last cell in scan order whose 4-pixel square, 3 pixels apart, covers it.
    picture = pixels(chromium, "latticePicture", 0, 0, 400, 400)
    white_cells = np.array([c == "1" for c in page["white"]]).reshape(135, 135)
    owner = np.minimum(np.arange(400) // 3, 134)
    expected = np.where(white_cells[owner][:, owner][:, :, None], 255, 0)
    assert (picture == expected).all()


@pytest.mark.parametrize("given, taken", [
    ("18446744073709551615", "18446744073709551615"),
    ("0", "0"),
    ("18446744073709551616", None),
    ("-1", None),
    ("seven", None),
])
def test_the_seed_of_the_address_is_taken_or_refused_by_name(chromium, page_address, given,
                                                              taken):
    open_page(chromium, f"{page_address}?seed={given}")
    shown = chromium.find_element(By.ID, "seedText").text
    problem = chromium.find_element(By.ID, "pageProblem").text
    if taken is not None:
        assert (shown, problem) == (taken, "")
    else:
        assert shown.isdigit() and f"the seed '{given}' is not a whole number" in problem
    assert chromium.find_element(By.ID, "replayLink").get_attribute("href").endswith(
        f"?seed={shown}")
