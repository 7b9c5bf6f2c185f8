import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {createTransport, NO_KEY} from '../../../web/transport.js';

import {FakeScheduler} from './fakes.js';

function response(status) {
    return {status, arrayBuffer: () => Promise.resolve(new ArrayBuffer(0))};
}

describe('one request to the server', () => {
    test('any answer counts as reached, error statuses included', async () => {
        for (const status of [200, 400, 403, 404, 500]) {
            const transport = createTransport(() => Promise.resolve(response(status)));
            assert.equal((await transport('/move.api?x=1&y=1')).status, status);
        }
    });

    test('a network failure is a rejection', async () => {
        const transport = createTransport(() => Promise.reject(new TypeError('Failed to fetch')));
        await assert.rejects(transport('/click.api'), TypeError);
    });

    test('asks for the path on its own server, never from a cache', async () => {
        let seen = null;
        const transport = createTransport((url, init) => {
            seen = {url, cache: init.cache, keepalive: init.keepalive};
            return Promise.resolve(response(200));
        });
        await transport('/wheel.api?delta=120');
        // keepalive: a release sent as the page goes away must still arrive.
        assert.deepEqual(seen, {url: '/wheel.api?delta=120', cache: 'no-store', keepalive: true});
    });

    test('always sends the key header, the key when there is one, and reads the reason of a refusal', async () => {
        const cases = [
            // [key, expected header, answer headers, expected answer]
            [null, NO_KEY, {}, {status: 200, reason: null, skipped: 0}],
            ['abc_-9', 'abc_-9', {}, {status: 200, reason: null, skipped: 0}],
            [
                'k', 'k', {'X-Velquor-Reason': 'pairing-key'},
                {status: 403, reason: 'pairing-key', skipped: 0}
            ],
            [
                null, NO_KEY, {'X-Velquor-Reason': 'pairing-off'},
                {status: 403, reason: 'pairing-off', skipped: 0}
            ],
            ['k', 'k', {'X-Velquor-Skipped': '2'}, {status: 200, reason: null, skipped: 2}],
        ];
        for (const [key, header, answerHeaders, expected] of cases) {
            let sent = null;
            const transport = createTransport((url, init) => {
                sent = init.headers['X-Velquor-Key'];
                const headers = new Headers(answerHeaders);
                return Promise.resolve({...response(expected.status), headers});
            }, {pairingKey: () => key});
            assert.deepEqual(await transport('/text.api?s=a'), expected);
            assert.equal(sent, header);
        }
    });

    test('a body goes out as a form POST', async () => {
        let seen = null;
        const transport = createTransport((url, init) => {
            seen = {url, method: init.method, body: init.body, type: init.headers['Content-Type']};
            return Promise.resolve(response(200));
        });
        await transport('/text.api', {body: 's=%C3%A9'});
        assert.deepEqual(seen, {
            url: '/text.api',
            method: 'POST',
            body: 's=%C3%A9',
            type: 'application/x-www-form-urlencoded'
        });
    });

    test('a server that does not answer in time is given up', async () => {
        const scheduler = new FakeScheduler();
        const transport = createTransport(
            (url, {signal}) => new Promise((_, reject) => {
                signal.addEventListener(
                    'abort', () => reject(new DOMException('aborted', 'AbortError')));
            }),
            {scheduler});
        for (const [options, limit] of [[undefined, 5000], [{timeoutMs: 1000}, 1000]]) {
            const started = scheduler.now;
            const pending = transport('/pos.api', options);
            let settled = false;
            pending.catch(() => {}).finally(() => {
                settled = true;
            });
            scheduler.advanceTo(started + limit - 1);
            await new Promise((resolve) => setImmediate(resolve));
            assert.equal(settled, false);
            scheduler.advanceTo(started + limit);
            await assert.rejects(pending, {name: 'AbortError'});
        }
    });

    test('an answered request leaves no timer behind', async () => {
        const scheduler = new FakeScheduler();
        const transport = createTransport(() => Promise.resolve(response(200)), {scheduler});
        await transport('/pos.api');
        assert.equal(scheduler.timers.size, 0);
    });
});
