// The page's pairing and keyboard against the real program on Xvfb, started with "/pair".

import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {KeyWindow, openPhone, placeCursor, PLAIN_SETTINGS, printedKey, startDesktopWithOwnSettings, streamOpens, waitFor} from '../support/harness.js';

const PLAIN = PLAIN_SETTINGS;

describe('the page\'s newer operations against velquor on Xvfb', () => {
    let xvfb;
    let velquor;
    let xEvents;
    let browser;
    let phone;
    let desktop;

    before(async () => {
        desktop = await startDesktopWithOwnSettings(['/pair']);
        ({xvfb, velquor, xEvents, browser} = desktop);
    });

    after(async () => {
        await desktop?.stop();
    });

    async function freshStart() {
        await placeCursor(xvfb.display, 640, 400);
        await xEvents.settle(300);
        xEvents.clear();
    }

    describe('pairing', () => {
        test(
            'the key in the address is kept, removed from the address bar, and works', async () => {
                const key = printedKey(velquor);
                const context = await browser.newContext({hasTouch: true, isMobile: true});
                const page = await context.newPage();
                await page.goto(`${velquor.origin}/#k=${key}`);
                await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
                assert.equal(await page.evaluate(() => location.hash), '');
                assert.equal(await page.evaluate(() => location.href), `${velquor.origin}/`);
                await freshStart();
                await page.locator('[data-button="left"]').evaluate((b) => b.click());
                await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, 'the click');
                assert.deepEqual(
                    xEvents.inputs(), [['RawButtonPress', 1], ['RawButtonRelease', 1]]);
                // A later visit without the fragment still has it.
                await page.goto(`${velquor.origin}/`);
                await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
                await freshStart();
                await page.locator('[data-button="right"]').evaluate((b) => b.click());
                await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, 'the click');
                assert.equal(await page.locator('#banner').isHidden(), true);
                await context.close();
            });

        test(
            'without the key: nothing happens on the PC, and the page says to scan again',
            async () => {
                const context = await browser.newContext({hasTouch: true, isMobile: true});
                const page = await context.newPage();
                await page.goto(`${velquor.origin}/`);
                await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
                await freshStart();
                await page.locator('[data-button="left"]').evaluate((b) => b.click());
                await page.locator('#banner[data-state="unpaired"]').waitFor({timeout: 5000});
                assert.match(await page.locator('#banner').textContent(), /scan the QR code/i);
                await xEvents.settle(500);
                assert.deepEqual(xEvents.inputs(), []);
                await context.close();
            });

        test('a key scanned while the page is open pairs it at once', async () => {
            const unpaired = await openPhone(browser, velquor.origin, PLAIN);
            try {
                const {page} = unpaired;
                await streamOpens(unpaired);
                // Only the fragment changes: the browser keeps the page, which takes the key.
                await page.goto(`${velquor.origin}/#k=${printedKey(velquor)}`);
                await page.waitForFunction(() => location.hash === '');
                await freshStart();
                await page.locator('[data-button="left"]').evaluate((b) => b.click());
                await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, 'the click');
                assert.deepEqual(
                    xEvents.inputs(), [['RawButtonPress', 1], ['RawButtonRelease', 1]]);
                assert.equal(await page.locator('#banner').isHidden(), true);
            } finally {
                await unpaired.context.close();
            }
        });
    });

    describe('with a paired phone', () => {
        before(async () => {
            const key = printedKey(velquor);
            phone = await openPhone(browser, velquor.origin, PLAIN);
            // The address with the key loaded afresh, as from the QR code, so that the page's
            // stream opens with the key.
            await phone.page.goto('about:blank');
            await phone.page.goto(`${velquor.origin}/#k=${key}`);
            await phone.page.waitForFunction(
                () => document.documentElement.dataset.ready === 'true');
            await streamOpens(phone);
        });

        test('typing in the field types on the PC, characters and Enter', async () => {
            const window = await new KeyWindow(xvfb.display).start();
            try {
                const {page} = phone;
                await page.locator('#open-keyboard').click();
                const field = page.locator('#type-field');
                await field.focus();
                await page.keyboard.type('héllo');
                await page.keyboard.press('Enter');
                await page.locator('[data-mod="ctrl"]').click();
                await page.locator('[data-key="End"]').click();
                const expected = ['h', 'eacute', 'l', 'l', 'o', 'Return', 'Control_L', 'End'];
                await waitFor(
                    () => window.keysyms.filter((k) => expected.includes(k)).length >=
                        expected.length,
                    {timeoutMs: 5000, what: `keys at the window: ${window.keysyms.join(' ')}`});
                assert.deepEqual(
                    window.keysyms.filter((k) => expected.includes(k) || /^[a-z]$/.test(k)),
                    expected);
                assert.equal(await field.inputValue(), '', 'Enter empties the field');
            } finally {
                window.stop();
            }
        });
    });
});
