// The page's middle button, horizontal scrolling and the keyboard's and the remote's refusal
// without pairing, against the real program on Xvfb.

import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {cursor, openPhone, placeCursor, PLAIN_SETTINGS, startDesktopWithOwnSettings, streamOpens} from '../support/harness.js';

const PLAIN = PLAIN_SETTINGS;

describe('without a pairing key', () => {
    let xvfb;
    let velquor;
    let xEvents;
    let browser;
    let phone;
    let desktop;

    before(async () => {
        desktop = await startDesktopWithOwnSettings();
        ({xvfb, velquor, xEvents, browser} = desktop);
        phone = await openPhone(browser, velquor.origin, PLAIN);
        // Everything here goes over the page's input stream, as it does whenever it can.
        await streamOpens(phone);
    });

    after(async () => {
        await desktop?.stop();
    });

    async function freshStart() {
        await placeCursor(xvfb.display, 640, 400);
        await xEvents.settle(300);
        xEvents.clear();
    }

    test('a three-finger tap clicks button 2', async () => {
        const box = await phone.page.locator('#pad').boundingBox();
        await freshStart();
        const f = (id, x) => ({id, x: box.x + x, y: box.y + 200});
        await phone.touch.timed([
            [0, 'touchStart', [f(1, 60), f(2, 120), f(3, 180)]],
            [100, 'touchEnd', []],
        ]);
        await xEvents.waitFor((e) => e.name === 'RawButtonRelease', 3000, 'the middle click');
        await xEvents.settle();
        assert.deepEqual(xEvents.inputs(), [['RawButtonPress', 2], ['RawButtonRelease', 2]]);
    });

    test('a sideways two-finger swipe turns the horizontal wheel', async () => {
        const box = await phone.page.locator('#pad').boundingBox();
        const cases = [
            // [fingers' travel, X button]: natural scrolling, the content follows the fingers
            [-180, 7],
            [180, 6],
        ];
        for (const [dx, button] of cases) {
            await freshStart();
            const x0 = dx < 0 ? box.x + box.width - 40 : box.x + 40;
            const y = box.y + 200;
            await phone.touch.swipe([{id: 1, x: x0, y}, {id: 2, x: x0, y: y + 60}], dx, 0, 20);
            await xEvents.settle();
            const presses = xEvents.inputs().filter(([name]) => name === 'RawButtonPress');
            // 180 px at 2 units per pixel: three notches.
            assert.deepEqual(presses, Array(3).fill(['RawButtonPress', button]), `${dx}`);
            assert.deepEqual(await cursor(xvfb.display), {x: 640, y: 400});
        }
    });

    test('the keyboard explains that typing needs the pairing key', async () => {
        await phone.page.locator('#open-keyboard').click();
        await phone.page.locator('#type-field').focus();
        await phone.page.keyboard.type('a');
        const message = phone.page.locator('#keyboard-message');
        await message.waitFor({state: 'visible', timeout: 5000});
        assert.match(await message.textContent(), /pairing key/i);
    });

    test('the remote explains it too, and no key reaches the PC', async () => {
        const {page} = phone;
        await page.locator('#open-remote').click();
        await page.locator('#remote').waitFor({state: 'visible'});
        assert.equal(await page.locator('#keyboard').isHidden(), true, 'one panel at a time');
        await xEvents.settle(300);
        xEvents.clear();
        for (const selector of ['[data-key="PlayPause"]', '[data-text="b"]']) {
            await page.locator(`#remote ${selector}`).tap();
        }
        const message = page.locator('#remote-message');
        await message.waitFor({state: 'visible', timeout: 5000});
        assert.match(await message.textContent(), /pairing key/i);
        await xEvents.settle(500);
        assert.deepEqual(xEvents.inputs(), []);
    });
});
