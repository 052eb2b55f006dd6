#!/usr/bin/python3
"""The guests' page in a real browser (Chromium headless, driven by Selenium,
phone-sized) against songshelf --no-window --remote: search as you type with
accents folded, "Sing this" under a name kept in the browser, the queue seen
in the page and by songshelf --queue-list, a hostile name shown as text, a
wrong token refused, the fourth song of one name refused with a message,
changes seen within two seconds, a clean end on SIGTERM.

  guest_page_check.py BUILD_DIR [SCREENSHOT_FOLDER]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_run import RemoteShelf, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "songshelf"))
from shelf_checks import check, summary  # noqa: E402

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.chrome.service import Service
except ImportError:
    print("guest_page_check skipped: python3-selenium is not installed")
    sys.exit(77)

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
HOSTILE = "<img src=x onerror=alert(1)>"


def browser(width, height, phone):
    """Chromium headless; as a phone, the page gets a viewport width pixels wide
    (a desktop window cannot be made that narrow)."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=%d,%d" % (width, height), "--force-device-scale-factor=1",
                     "--no-first-run", "--disable-extensions", "--lang=en"):
        options.add_argument(argument)
    if phone:
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": width, "height": height, "pixelRatio": 1.0, "touch": True}})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def layout_check(driver, width):
    """Nothing wider than the screen: no sideways scrolling."""
    sizes = driver.execute_script(
        "return [window.innerWidth, document.documentElement.scrollWidth]")
    check(sizes[0] == width and sizes[1] <= width,
          "readable %d pixels wide: the page is %d wide in a %d viewport" % (width, sizes[1], sizes[0]))


def texts(driver, selector):
    """The text of each element matching, read at one moment (the queue is
    drawn again every second)."""
    return driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map(e => e.innerText)", selector)


def search(driver, words, expected):
    """Types the words as a guest would; the titles found once expected shows."""
    field = driver.find_element(By.ID, "search")
    field.clear()
    # What an earlier search found goes first, so that only this one's answer counts.
    driver.execute_script("document.getElementById('results').replaceChildren()")
    field.send_keys(words)
    wait_for(lambda: expected in texts(driver, "#results .title"), 5)
    return texts(driver, "#results .title")


def sing(driver, title):
    """Clicks "Sing this" beside the title; False when it is not listed."""
    for item in driver.find_elements(By.CSS_SELECTOR, "#results li"):
        if item.find_element(By.CSS_SELECTOR, ".title").text == title:
            item.find_element(By.CSS_SELECTOR, "button.sing").click()
            return True
    return False


def give_name(driver, name):
    wait_for(lambda: driver.find_element(By.ID, "name-form").is_displayed(), 5)
    field = driver.find_element(By.ID, "name")
    field.clear()
    field.send_keys(name)
    driver.find_element(By.ID, "name-ok").click()


def message(driver):
    return driver.find_element(By.ID, "message").text


def page_checks(shelf, driver, shots):
    driver.get(shelf.url)
    check(driver.title.startswith("Karaoke"), "the page opens at the address printed")
    found = search(driver, "frere", "Frère Jacques")
    check(found == ["Frère Jacques"], "\"frere\" finds Frère Jacques: %s" % found)

    check(sing(driver, "Frère Jacques"), "Sing this next to Frère Jacques")
    give_name(driver, "Ana")
    check(wait_for(lambda: any("Ana" in t for t in texts(driver, "#queue li.mine")), 3),
          "Ana's song shows in the queue, marked as hers: %s" % texts(driver, "#queue li"))
    listed = shelf.queue_list()
    check(listed == ["1\tAna\t" + shelf.paths[0]], "songshelf --queue-list: %s" % listed)
    check(driver.execute_script("return localStorage.getItem('karaoke-singer-name')") == "Ana",
          "the name is kept in the browser")

    # The name is asked once: the next song goes straight in.
    search(driver, "yesterday", "Yesterday")
    sing(driver, "Yesterday")
    check(wait_for(lambda: len(texts(driver, "#queue li.mine")) == 2, 3)
          and not driver.find_element(By.ID, "name-form").is_displayed(),
          "a second song is queued without asking the name again")
    search(driver, "jude", "Hey Jude")
    sing(driver, "Hey Jude")
    wait_for(lambda: len(texts(driver, "#queue li.mine")) == 3, 3)
    search(driver, "imagine", "Imagine")
    sing(driver, "Imagine")
    check(wait_for(lambda: "already has 3 songs waiting" in message(driver), 3),
          "the fourth song of one name is refused with a message: %r" % message(driver))
    check(len(shelf.queue_list()) == 3, "and is not queued")

    # Another way in: songshelf --queue-add reaches the page within two seconds.
    added = subprocess.run([shelf.shelf, "--queue-add", "Bo", shelf.paths[3]], env=shelf.user.env,
                           capture_output=True, text=True, timeout=30)
    start = time.monotonic()  # the owner has queued it when --queue-add returns
    seen = wait_for(lambda: any("Bo" in t for t in texts(driver, "#queue li")), 5)
    delay = time.monotonic() - start
    check(added.returncode == 0 and seen and delay <= 2.0,
          "a song queued elsewhere shows within two seconds (%.2f s)" % delay)
    own = texts(driver, "#queue li.mine")
    check(len(own) == 3 and not any("Bo" in t for t in own), "only Ana's entries are marked")
    starts = texts(driver, "#queue li .when")
    check(len(starts) == 4 and starts[0] == "next" and all("minute" in t for t in starts[1:]),
          "every entry has its estimated start: %s" % starts)

    search(driver, "jude", "Hey Jude")
    layout_check(driver, 360)
    if shots:
        driver.save_screenshot(os.path.join(shots, "guest-page-phone.png"))

    # A hostile name is text everywhere and runs nothing.
    driver.find_element(By.ID, "change-name").click()
    give_name(driver, HOSTILE)
    search(driver, "rainbow", "Over the Rainbow")
    sing(driver, "Over the Rainbow")
    check(wait_for(lambda: any(HOSTILE in t for t in texts(driver, "#queue li")), 3),
          "the hostile name shows as text in the queue")
    check(HOSTILE in driver.find_element(By.ID, "who-name").text, "and as the guest's own name")
    images = driver.execute_script("return document.images.length")
    try:
        driver.switch_to.alert
        alerted = True
    except NoAlertPresentException:
        alerted = False
    check(images == 0 and not alerted, "no image made, no script run (%d images)" % images)
    check(any(HOSTILE in line for line in shelf.queue_list()), "and the queue holds the name")


def refusal_checks(shelf):
    token = shelf.base.strip("/")
    wrong = "0" * len(token) if token != "0" * len(token) else "1" * len(token)
    for path, what in [("/" + wrong + "/", "a wrong token"),
                       ("/" + wrong + "/api/queue", "a wrong token's queue"),
                       ("/" + wrong + "/api/search?q=e", "a wrong token's search"),
                       ("/", "no token"), ("/api/queue", "no token's queue"),
                       ("/" + token[:-1] + "/", "a token cut short")]:
        status, headers, body = shelf.request("GET", path, absolute=True)
        check(status == 403 and body == "", "%s: 403 and nothing said (%d, %r)"
              % (what, status, body[:40]))


def main():
    build = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else ""
    shelf = RemoteShelf(build)
    driver = None
    try:
        check(shelf.first_line.startswith("remote http://") and shelf.base.count("/") == 2,
              "the first line is \"remote URL\": %s" % shelf.first_line)
        driver = browser(360, 740, True)
        page_checks(shelf, driver, shots)
        driver.quit()
        driver = browser(1280, 800, False)
        driver.get(shelf.url)
        wait_for(lambda: len(texts(driver, "#queue li")) == 5, 5)
        search(driver, "la", "La Bamba")
        layout_check(driver, 1280)
        if shots:
            driver.save_screenshot(os.path.join(shots, "guest-page-desktop.png"))
        refusal_checks(shelf)
        before = shelf.queue_list()
        status, stderr = shelf.stop()
        check(status == 0, "SIGTERM ends it cleanly (%d: %s)" % (status, stderr.strip()))
        check(shelf.queue_list() == before and len(before) == 5,
              "the queue is kept after the end: %d entries" % len(before))
    finally:
        if driver is not None:
            driver.quit()
        shelf.close()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
