import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {createTransport} from '../../../web/transport.js';

import {FakeScheduler} from './fakes.js';

function response(status) {
    return {status, arrayBuffer: () => Promise.resolve(new ArrayBuffer(0))};
}

describe('one request to the server', () => {
    test('any answer counts as reached, error statuses included', async () => {
        for (const status of [200, 400, 403, 404, 500]) {
            const transport = createTransport(() => Promise.resolve(response(status)));
            assert.equal(await transport('/move.api?x=1&y=1'), status);
        }
    });

    test('a network failure is a rejection', async () => {
        const transport = createTransport(() => Promise.reject(new TypeError('Failed to fetch')));
        await assert.rejects(transport('/click.api'), TypeError);
    });

    test('asks for the path on its own server, never from a cache', async () => {
        let seen = null;
        const transport = createTransport((url, init) => {
            seen = {url, cache: init.cache};
            return Promise.resolve(response(200));
        });
        await transport('/wheel.api?delta=120');
        assert.deepEqual(seen, {url: '/wheel.api?delta=120', cache: 'no-store'});
    });

    test('a server that does not answer in time is given up', async () => {
        const scheduler = new FakeScheduler();
        const transport = createTransport(
            (url, {signal}) => new Promise((_, reject) => {
                signal.addEventListener(
                    'abort', () => reject(new DOMException('aborted', 'AbortError')));
            }),
            {timeoutMs: 3000, scheduler});
        const pending = transport('/pos.api');
        let settled = false;
        pending.catch(() => {}).finally(() => {
            settled = true;
        });
        scheduler.advanceTo(2999);
        await new Promise((resolve) => setImmediate(resolve));
        assert.equal(settled, false);
        scheduler.advanceTo(3000);
        await assert.rejects(pending, {name: 'AbortError'});
    });

    test('an answered request leaves no timer behind', async () => {
        const scheduler = new FakeScheduler();
        const transport = createTransport(() => Promise.resolve(response(200)), {scheduler});
        await transport('/pos.api');
        assert.equal(scheduler.timers.size, 0);
    });
});
