#!/usr/bin/python3
"""The console's pages in a real headless Chromium against the real server (qarnserver --headless)
printing through the private scheduler of the "cups" fixture.

Without a password this computer comes in without a login and the page says so. With one, the
operator logs in, stops the spooler, sees an order dropped into ToPrint appear and its progress
move once the spooler runs again, pauses and resumes a printer, and prints a history row again. The
page is never reloaded meanwhile. Screenshots at a phone's and a desktop's width are left in --shots.

The paused printer is Office_Gamma: no other test prints on it, so pausing it for a while on the shared
scheduler holds up nobody else's jobs.

    test_console.py --server QARNSERVER --files CONSOLE_TEST_FILES --shots DIR
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import uuid

from selenium import webdriver
from selenium.common.exceptions import (StaleElementReferenceException, TimeoutException,
                                        WebDriverException)
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PASSWORD = "Фото-" + uuid.uuid4().hex[:12]
WAIT_S = 40
STATE_WORDS = ("РАБОТАЕТ", "ОЖИДАНИЕ ПРИНТЕРА", "ОСТАНОВЛЕН", "ОСТАНОВЛЕН ИЗ-ЗА ОШИБКИ")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Server:
    """The real server in a working folder of its own, with its own runtime folder and port."""

    def __init__(self, binary, files):
        self.binary = binary
        self.files = files
        self.folder = tempfile.mkdtemp(prefix="qarn-console-")
        self.runtime = tempfile.mkdtemp(prefix="qarn-console-run-")
        os.chmod(self.runtime, 0o700)
        self.port = free_port()
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.folder,
                        XDG_CONFIG_HOME=os.path.join(self.folder, ".config"))
        self.process = None
        with open(os.path.join(self.folder, "QarnServer.ini"), "w", newline="") as settings:
            settings.write(f"[Main]\r\nAutoStart=1\r\n[Web]\r\nAddress=127.0.0.1\r\nPort={self.port}\r\n")

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def make(self, *args):
        subprocess.run([self.files, *args[:1], self.folder, *args[1:]], check=True)

    def set_password(self, password):
        subprocess.run([self.binary, "--web-password"], input=password + "\n", text=True, cwd=self.folder,
                       env=self.env, check=True, timeout=60, capture_output=True)

    def start(self):
        self.log = open(os.path.join(self.folder, "stderr.txt"), "w")
        self.process = subprocess.Popen([self.binary, "--headless"], cwd=self.folder, env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        # Up once the console answers.
        for _ in range(300):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                if self.process.poll() is not None:
                    raise AssertionError(f"the server ended with {self.process.returncode}: {self.stderr()}")
                time.sleep(0.1)
        raise AssertionError("the console did not answer on its port: " + self.stderr())

    def stderr(self):
        with open(os.path.join(self.folder, "stderr.txt")) as text:
            return text.read()[-3000:]

    def stop(self):
        """Ends the server with SIGTERM; its exit code."""
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def remove(self):
        self.stop()
        if self.process:
            self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)


def chromium():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--no-sandbox", "--headless", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run", "--hide-scrollbars"):
        options.add_argument(flag)
    profile = tempfile.mkdtemp(prefix="qarn-chromium-")
    options.add_argument("--user-data-dir=" + profile)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_window_size(1280, 900)
    return driver, profile


def printer_state(name):
    """The scheduler's own word on the queue, from lpstat (CUPS_SERVER of the fixture)."""
    return subprocess.run(["lpstat", "-p", name], capture_output=True, text=True, check=True).stdout


class ConsoleTest:
    def __init__(self, server, driver, shots):
        self.server = server
        self.driver = driver
        self.shots = shots
        self.order = "web-" + uuid.uuid4().hex[:8]

    # ---- helpers --------------------------------------------------------------------------------------

    def wait(self, condition, what):
        """Waits until condition(driver) holds; fails naming what was awaited."""
        def checked(driver):
            try:
                return condition(driver)
            except StaleElementReferenceException:
                return False
            except WebDriverException as error:
                # An element of a document the page has just replaced, told in other words.
                if "does not belong to the document" in str(error):
                    return False
                raise
        try:
            return WebDriverWait(self.driver, WAIT_S, poll_frequency=0.2).until(checked)
        except TimeoutException:
            self.shoot("failed")
            raise AssertionError(f"not seen: {what}\nlog:\n{self.server.stderr()}") from None

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def usable(self, css):
        """The element when it can be clicked now, else None."""
        element = self.find(css)
        return element if element.is_displayed() and element.is_enabled() else None

    def text(self, css):
        found = self.driver.find_elements(By.CSS_SELECTOR, css)
        return found[0].text if found else None

    def state_word(self):
        return self.text("#state-word")

    def order_row(self, name):
        rows = [r for r in self.driver.find_elements(By.CSS_SELECTOR, "#orders > li")
                if r.get_attribute("data-order") == name]
        return rows[0] if rows else None

    def printer_row(self, name):
        rows = [r for r in self.driver.find_elements(By.CSS_SELECTOR, "#printers > li")
                if r.get_attribute("data-printer") == name]
        return rows[0] if rows else None

    def history(self, order):
        """The history's rows of the order as the page shows them now: state class and cells' texts."""
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#history-rows > tr')]"
            ".filter(row => row.dataset.order === arguments[0])"
            ".map(row => ({state: row.className, cells: [...row.cells].map(cell => cell.textContent)}))",
            order)

    def order_items(self, order):
        """The pictures listed under the order as the page shows them now: name and reason."""
        return self.driver.execute_script(
            "const row = [...document.querySelectorAll('#orders > li')]"
            ".find(r => r.dataset.order === arguments[0]);"
            "const text = (item, css) => item.querySelector(css) ? item.querySelector(css).textContent : '';"
            "return row ? [...row.querySelectorAll('.item')]"
            ".map(item => [text(item, '.item-name'), text(item, '.reason')]) : null",
            order)

    def click(self, locate, what):
        """Clicks what locate() finds, found again when the page has just replaced it."""
        def clicked(driver):
            element = locate()
            if element is None:
                return False
            element.click()
            return True
        self.wait(clicked, what)

    def not_reloaded(self):
        return self.driver.execute_script("return window.qarnTestMark") == self.mark

    def shoot(self, name):
        """A screenshot of the whole page at the window's width."""
        os.makedirs(self.shots, exist_ok=True)
        self.driver.execute_script("window.scrollTo(0, 0)")
        width = self.driver.get_window_size()["width"]
        page = self.driver.execute_script("return document.documentElement.scrollHeight")
        # The window is made as tall as the page plus what the browser keeps for itself.
        self.driver.set_window_size(width, page)
        spare = page - self.driver.execute_script("return window.innerHeight")
        self.driver.set_window_size(width, min(page + spare, 8000))
        self.driver.save_screenshot(os.path.join(self.shots, f"{name}-{width}.png"))

    # ---- the steps --------------------------------------------------------------------------------------

    def log_in(self):
        # Without a session the main page sends the browser to the login page.
        self.driver.get(self.server.url + "/")
        self.wait(lambda d: d.current_url.endswith("/login") and
                  d.execute_script("return document.readyState") == "complete",
                  "the login page without a session")
        password = self.find("#password")
        password.send_keys("не тот пароль")
        self.find("#login-button").click()
        self.wait(lambda d: self.text("#login-error") == "Неверный пароль", "«Неверный пароль»")

        # A failure makes the next try wait a while: tried too soon, the page tells the wait and counts
        # it down, then the same password goes again.
        password.clear()
        password.send_keys(PASSWORD)
        while True:
            self.find("#login-button").click()
            self.wait(lambda d: d.current_url == self.server.url + "/" or
                      (self.text("#login-error") or "").startswith("Слишком"), "the login answered")
            if self.driver.current_url == self.server.url + "/":
                break
            assert re.fullmatch(r"Слишком много попыток, подождите \d+ с", self.text("#login-error")), \
                self.text("#login-error")
            self.wait(lambda d: self.find("#login-button").is_enabled(), "the login button usable again")
        self.wait(lambda d: self.state_word() == "РАБОТАЕТ", "the main page with the state РАБОТАЕТ")
        assert self.find("#loopback-only").is_displayed() is False, "a password is set"
        # The page asks again with the answer's ETag: an unchanged state comes back as 304.
        self.wait(lambda d: d.execute_script(
            "return performance.getEntriesByType('resource').some("
            "e => e.name.endsWith('/api/v1/status') && e.responseStatus === 304)"),
            "a 304 answer to the page's next look at the state")
        self.mark = uuid.uuid4().hex
        self.driver.execute_script("window.qarnTestMark = arguments[0]", self.mark)

    def pause_printer(self):
        self.wait(lambda d: self.printer_row("Office_Gamma") and self.printer_row("Photo_Alpha"),
                  "both printers of the formats listed")
        pause = self.printer_row("Office_Gamma").find_element(By.CSS_SELECTOR, "button.pause")
        assert pause.text == "Приостановить", pause.text
        self.click(lambda: self.printer_row("Office_Gamma").find_element(By.CSS_SELECTOR, "button.pause"),
                   "«Приостановить» of Office_Gamma")
        self.wait(lambda d: "paused" in self.printer_row("Office_Gamma").get_attribute("class")
                  and self.printer_row("Office_Gamma").find_element(By.CSS_SELECTOR, "button.pause").text
                  == "Возобновить", "Office_Gamma shown paused")
        assert "disabled" in printer_state("Office_Gamma"), printer_state("Office_Gamma")
        assert "paused" not in self.printer_row("Photo_Alpha").get_attribute("class")

    def order_appears_and_moves(self):
        self.click(lambda: self.usable("#spool-stop"), "СТОП")
        self.wait(lambda d: self.state_word() == "ОСТАНОВЛЕН", "the state ОСТАНОВЛЕН after СТОП")
        # One picture for a printer that takes it, one for the paused printer.
        self.server.make("picture", self.order, "1.bmp", "10x15", "1")
        self.server.make("picture", self.order, "2.bmp", "A4", "1")
        self.wait(lambda d: self.order_row(self.order) is not None and
                  self.order_row(self.order).find_element(By.CSS_SELECTOR, ".order-figures").text
                  == "Снимки: 0 из 2 · копии: 0 из 2",
                  f"the order {self.order} in the queue, nothing printed")

        self.click(lambda: self.usable("#spool-start"), "СТАРТ")
        self.wait(lambda d: self.order_row(self.order).find_element(By.CSS_SELECTOR, ".order-figures").text
                  == "Снимки: 1 из 2 · копии: 1 из 2", "the order's first picture printed")
        progress = self.order_row(self.order).find_element(By.CSS_SELECTOR, "progress")
        assert (progress.get_attribute("value"), progress.get_attribute("max")) == ("1", "2")
        # The picture left waits for its printer and the page says why, shown once its list is opened.
        self.wait(lambda d: self.order_items(self.order) == [["2.bmp", "нет готового принтера"]],
                  "the picture left waiting for want of a printer")
        self.click(lambda: self.order_row(self.order).find_element(By.CSS_SELECTOR, ".items summary"),
                   "the order's list of pictures")
        self.wait(lambda d: self.order_row(self.order).find_element(By.CSS_SELECTOR, ".item .reason")
                  .is_displayed(), "why the picture waits, shown")
        self.wait(lambda d: self.state_word() == "ОЖИДАНИЕ ПРИНТЕРА", "the state ОЖИДАНИЕ ПРИНТЕРА")
        assert self.not_reloaded()

        for width in (390, 1280):
            self.driver.set_window_size(width, 900)
            self.wait(lambda d: d.execute_script("return window.innerWidth") == width, f"width {width}")
            # Nothing sticks out sideways at either width.
            overflow = self.driver.execute_script(
                "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
            assert overflow == 0, f"the page is {overflow} px wider than the window at {width} px"
            self.shoot("console")
        self.driver.set_window_size(1280, 900)

    def resume_printer(self):
        self.click(lambda: self.printer_row("Office_Gamma").find_element(By.CSS_SELECTOR, "button.pause"),
                   "«Возобновить» of Office_Gamma")
        self.wait(lambda d: "paused" not in self.printer_row("Office_Gamma").get_attribute("class"),
                  "Office_Gamma shown running again")
        assert "disabled" not in printer_state("Office_Gamma"), printer_state("Office_Gamma")
        # The waiting picture goes out and the order leaves the queue.
        self.wait(lambda d: self.order_row(self.order) is None, "the printed order gone from the queue")
        self.wait(lambda d: self.state_word() == "РАБОТАЕТ", "the state РАБОТАЕТ again")
        assert self.not_reloaded()

    def print_again(self):
        # A row can be printed again once its picture is kept, after the scheduler reported it printed.
        self.wait(lambda d: any(row["state"] == "state-completed" and row["cells"][2] == "1.bmp"
                                for row in self.history(self.order)),
                  f"the history row of {self.order}/1.bmp printed")

        def reprint_button():
            for row in self.driver.find_elements(By.CSS_SELECTOR, "#history-rows > tr.state-completed"):
                cells = row.find_elements(By.CSS_SELECTOR, "td")
                if row.get_attribute("data-order") == self.order and cells[2].text == "1.bmp":
                    return row.find_element(By.CSS_SELECTOR, "button.reprint")
            return None
        self.click(reprint_button, "«Напечатать снова» of the row")
        copies = self.find("#ask-copies")
        self.wait(lambda d: copies.is_displayed(), "the question of how many copies")
        assert copies.get_attribute("value") == "1", copies.get_attribute("value")
        copies.clear()
        copies.send_keys("2")
        self.find("#ask-ok").click()
        again = self.order + "_повтор1"
        self.wait(lambda d: self.text("#action-done") == "Поставлен в очередь: " + again,
                  "the page telling the new order")
        # The new order goes out: its journal row comes into the history with the copies asked for.
        self.wait(lambda d: [row["cells"][2] for row in self.history(again)] == ["1.bmp"],
                  f"{again} in the history")
        copies = self.history(again)[0]["cells"][5]
        assert copies == "2", copies
        assert self.not_reloaded()

    def the_log_tells_the_actions(self):
        # The page's log section shows the server's log, the console's actions among its lines.
        self.wait(lambda d: "(веб: 127.0.0.1)" in self.find("#log").get_attribute("textContent"),
                  "an action of the console in the log section")


def without_password(server, driver):
    """No password set: this computer is let in without one and the page says so."""
    driver.get(server.url + "/")
    # Without formats the server waits for them: any of its state words will do.
    WebDriverWait(driver, WAIT_S).until(
        lambda d: d.find_element(By.ID, "state-word").text in STATE_WORDS, "the main page without a login")
    line = driver.find_element(By.ID, "loopback-only")
    assert line.is_displayed(), "no line about the missing password"
    assert line.text == "Пароль не задан: консоль доступна только с этого компьютера", line.text
    assert not driver.find_element(By.ID, "logout").is_displayed(), "«Выйти» without a password"
    assert driver.current_url == server.url + "/", driver.current_url
    driver.delete_all_cookies()


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--server", required=True)
    arguments.add_argument("--files", required=True)
    arguments.add_argument("--shots", required=True)
    options = arguments.parse_args()
    if not os.environ.get("CUPS_SERVER"):
        sys.exit("run through ctest: the cups fixture gives CUPS_SERVER")

    server = Server(options.server, options.files)
    open_server = Server(options.server, options.files)
    driver = profile = None
    try:
        driver, profile = chromium()
        open_server.start()
        without_password(open_server, driver)
        assert open_server.stop() == 0

        server.make("format", "10x15", "152", "102", "Photo_Alpha")
        server.make("format", "A4", "210", "297", "Office_Gamma")
        server.set_password(PASSWORD)
        server.start()
        test = ConsoleTest(server, driver, options.shots)
        test.log_in()
        test.pause_printer()
        test.order_appears_and_moves()
        test.resume_printer()
        test.print_again()
        test.the_log_tells_the_actions()
        test.shoot("console-history")
        # Nothing the pages did was refused by the Content-Security-Policy or failed in a script (refused
        # requests, as the wrong password's, are the network's entries).
        problems = [entry["message"] for entry in driver.get_log("browser") if entry["source"] != "network"]
        assert not problems, problems
        code = server.stop()
        assert code == 0, f"the server ended with {code}"
    finally:
        # Office_Gamma is never left paused on the shared scheduler.
        subprocess.run(["cupsenable", "Office_Gamma"], check=False)
        if driver:
            driver.quit()
        if profile:
            shutil.rmtree(profile, ignore_errors=True)
        server.remove()
        open_server.remove()
    print("console: every step seen in the browser")


if __name__ == "__main__":
    main()
