#!/usr/bin/env python3
"""Two real browsers on the remote page: a phone pairs by its link, types a text and presses Play; a desktop
browser pairs next and sees the phone's changes. Talks to the test over stdin/stdout: prints NEED_CODE and reads
the next pairing link, prints DONE at the end. Screenshots go to the folder given."""
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

first_url, shots = sys.argv[1], sys.argv[2]


def browser(width, height):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
                     '--disable-dev-shm-usage', f'--window-size={width},{height}', '--hide-scrollbars'):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.set_window_size(width, height)
    return driver


def wait(driver, condition, what):
    try:
        WebDriverWait(driver, 20).until(lambda d: condition(d))
    except Exception:
        print(f'FAILED waiting for {what}', flush=True)
        raise


def paired(driver):
    wait(driver, lambda d: d.find_element(By.ID, 'controlView').is_displayed(), 'the controls')
    wait(driver, lambda d: d.find_element(By.ID, 'direction').get_attribute('value') != '', 'the first state')
    # The pairing code left the address bar.
    assert '#pair' not in driver.current_url, driver.current_url


def type_text(driver, text):
    field = driver.find_element(By.ID, 'text')
    field.clear()
    field.send_keys(text)


def text_of(driver):
    return driver.find_element(By.ID, 'text').get_attribute('value')


phone = browser(390, 844)
desktop = None
try:
    phone.get(first_url)
    paired(phone)
    type_text(phone, 'Hello from the phone')
    phone.find_element(By.ID, 'play').click()
    wait(phone, lambda d: d.find_element(By.ID, 'play').text == 'Stop', 'Play to turn into Stop')
    wait(phone, lambda d: (d.find_element(By.ID, 'preview').get_attribute('src') or '').startswith('blob:'),
         'the live picture')
    phone.save_screenshot(f'{shots}/remote-page-390.png')

    print('NEED_CODE', flush=True)
    second_url = sys.stdin.readline().strip()
    desktop = browser(1280, 800)
    desktop.get(second_url)
    paired(desktop)
    wait(desktop, lambda d: text_of(d) == 'Hello from the phone', "the phone's text on the desktop")
    # A change on the phone now reaches the desktop while both are open.
    type_text(phone, 'Second change')
    wait(desktop, lambda d: text_of(d) == 'Second change', 'the second change on the desktop')
    wait(desktop, lambda d: (d.find_element(By.ID, 'preview').get_attribute('src') or '').startswith('blob:'),
         'the live picture on the desktop')
    desktop.save_screenshot(f'{shots}/remote-page-1280.png')
    print('DONE', flush=True)
finally:
    phone.quit()
    if desktop:
        desktop.quit()
