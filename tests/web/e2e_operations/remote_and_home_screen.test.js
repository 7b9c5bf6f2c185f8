// The remote's keys and the home-screen app against the real program on Xvfb, started with
// "/pair": every button reaches the PC as its key with the pairing key and nothing without it;
// the manifest and icons come from the program, and the app's start address pairs with the key
// kept from the QR code.

import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {KeyWindow, openPhone, PLAIN_SETTINGS, printedKey, REMOTE_KEYS, startDesktopWithOwnSettings, waitFor} from '../support/harness.js';

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

describe('the remote and the home-screen app against velquor on Xvfb', () => {
    let xvfb;
    let velquor;
    let xEvents;
    let browser;
    let desktop;
    let window;

    before(async () => {
        desktop = await startDesktopWithOwnSettings(['/pair']);
        ({xvfb, velquor, xEvents, browser} = desktop);
        window = await new KeyWindow(xvfb.display).start();
    });

    after(async () => {
        window?.stop();
        await desktop?.stop();
    });

    async function ready(page) {
        await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    }

    // A phone that scanned the QR code: the page takes the key from the address, and loads
    // again with it, so that its input stream too opens with the key.
    async function pairedPhone() {
        const phone = await openPhone(browser, velquor.origin, PLAIN_SETTINGS);
        await phone.page.goto(`${velquor.origin}/#k=${printedKey(velquor)}`);
        await phone.page.waitForFunction(() => location.hash === '');
        await phone.page.reload();
        await ready(phone.page);
        return phone;
    }

    async function openRemote(page) {
        await page.locator('#open-remote').click();
        await page.locator('#remote').waitFor({state: 'visible'});
        assert.equal(await page.locator('#open-remote').getAttribute('aria-expanded'), 'true');
        assert.equal(
            await page.locator('#pad').isHidden(), true, 'the remote takes the pad\'s place');
    }

    // The keys the window got since `from`, once `count` of them have come and the X server
    // has fallen quiet (so that a key sent twice would be seen too).
    async function keysAfter(from, count, what) {
        await waitFor(() => window.keysyms.length - from >= count, {
            timeoutMs: 5000,
            what: `${what}: keys at the window: ${window.keysyms.slice(from).join(' ')}`,
        });
        await xEvents.settle();
        return window.keysyms.slice(from);
    }

    test('each remote button reaches the PC as its key, once per tap', async () => {
        const phone = await pairedPhone();
        try {
            const {page} = phone;
            await openRemote(page);
            const from = window.keysyms.length;
            for (const [selector] of REMOTE_KEYS) {
                await page.locator(`#remote ${selector}`).tap();
            }
            const keys = await keysAfter(from, REMOTE_KEYS.length, 'taps');
            assert.deepEqual(keys, REMOTE_KEYS.map(([, keysym]) => keysym));
            assert.equal(await page.locator('#banner').isHidden(), true);
            assert.deepEqual(phone.problems, []);
        } finally {
            await phone.context.close();
        }
    });

    test('without a pointer too: Enter, Space and click() press a button once', async () => {
        const phone = await pairedPhone();
        try {
            const {page} = phone;
            await openRemote(page);
            const button = page.locator('#remote [data-key="PageDown"]');
            const cases = [
                ['Enter', () => button.press('Enter')],
                ['Space', () => button.press(' ')],
                ['click()', () => button.evaluate((element) => element.click())],
            ];
            for (const [name, press] of cases) {
                const from = window.keysyms.length;
                await press();
                assert.deepEqual(await keysAfter(from, 1, name), ['Next'], name);
            }
        } finally {
            await phone.context.close();
        }
    });

    test('without the key: nothing reaches the PC, and the page says to scan again', async () => {
        const phone = await openPhone(browser, velquor.origin, PLAIN_SETTINGS);
        try {
            const {page} = phone;
            await openRemote(page);
            await xEvents.settle(300);
            xEvents.clear();
            const from = window.keysyms.length;
            await page.locator('#remote [data-key="PlayPause"]').tap();
            await page.locator('#banner[data-state="unpaired"]').waitFor({timeout: 5000});
            assert.match(await page.locator('#banner').textContent(), /scan the QR code/i);
            await page.locator('#remote [data-text="b"]').tap();
            await waitFor(() => phone.outstanding() === 0, {what: 'answers to the presses'});
            await xEvents.settle(500);
            assert.deepEqual(xEvents.inputs(), []);
            assert.deepEqual(window.keysyms.slice(from), []);
        } finally {
            await phone.context.close();
        }
    });

    test('the manifest and icons come from the program, as their types and sizes say', async () => {
        const phone = await openPhone(browser, velquor.origin, PLAIN_SETTINGS);
        try {
            const {page} = phone;
            const href =
                await page.evaluate(() => document.querySelector('link[rel=manifest]').href);
            assert.equal(href, `${velquor.origin}/manifest.webmanifest`);
            const answer = await page.request.get(href);
            assert.equal(answer.status(), 200);
            assert.equal(answer.headers()['content-type'], 'application/manifest+json');
            const manifest = JSON.parse((await answer.body()).toString('utf8'));
            assert.equal(manifest.display, 'standalone');
            assert.ok(manifest.name && manifest.short_name);
            const icons = manifest.icons.map((icon) => [new URL(icon.src, href).href, icon.sizes]);
            const touchIcon = await page.evaluate(
                () => document.querySelector('link[rel=apple-touch-icon]').href);
            icons.push([touchIcon, '180x180']);
            const sizes = new Set();
            for (const [url, stated] of icons) {
                const png = await page.request.get(url);
                assert.equal(png.status(), 200, url);
                assert.equal(png.headers()['content-type'], 'image/png', url);
                const body = await png.body();
                assert.deepEqual([...body.subarray(0, 8)], PNG_SIGNATURE, url);
                assert.equal(body.toString('latin1', 12, 16), 'IHDR', url);
                assert.equal(`${body.readUInt32BE(16)}x${body.readUInt32BE(20)}`, stated, url);
                sizes.add(stated);
            }
            assert.deepEqual([...sizes].sort(), ['180x180', '192x192', '512x512']);
            // Other images stay refused.
            assert.equal((await page.request.get(`${velquor.origin}/image.png`)).status(), 400);
        } finally {
            await phone.context.close();
        }
    });

    test(
        'the app opened from the home screen pairs with the key kept from the QR code',
        async () => {
            const phone = await pairedPhone();
            try {
                const {page} = phone;
                const href =
                    await page.evaluate(() => document.querySelector('link[rel=manifest]').href);
                const manifest = await (await page.request.get(href)).json();
                const start = new URL(manifest.start_url, href);
                assert.equal(start.hash, '', 'the start address has no key in it');
                assert.ok(
                    start.href.startsWith(new URL(manifest.scope, href).href), 'inside its scope');
                // The home screen opens the start address in a window of its own, with the
                // storage of the address it was added from.
                await page.close();
                const app = await phone.context.newPage();
                const problems = [];
                app.on('pageerror', (error) => problems.push(error.message));
                await app.goto(start.href);
                await ready(app);
                await openRemote(app);
                const from = window.keysyms.length;
                await app.locator('#remote [data-key="PageDown"]').tap();
                assert.deepEqual(await keysAfter(from, 1, 'next slide'), ['Next']);
                assert.equal(await app.locator('#banner').isHidden(), true);
                assert.deepEqual(problems, []);
            } finally {
                await phone.context.close();
            }
        });
});
