import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {storageKeyFor, takePairingKey} from '../../../web/pairing.js';

class MemoryStorage {
    constructor(items = {}) { this.items = new Map(Object.entries(items)); }
    getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
    setItem(key, value) { this.items.set(key, String(value)); }
}

const ORIGIN = 'http://192.168.1.20:8000';
const KEY = 'q3Xv9_aZ-0pLmN2bC4dE5w';

function page(hash, stored = {}) {
    const replaced = [];
    const location = {origin: ORIGIN, pathname: '/', search: '', hash};
    const history = {state: null, replaceState: (state, title, url) => replaced.push(url)};
    const storage = new MemoryStorage(stored);
    return {location, history, storage, replaced};
}

describe('the pairing key', () => {
    const cases = [
        // [name, hash, stored, expected key, expected address after, expected stored]
        [
            'taken from the address, kept, and removed from the address bar', `#k=${KEY}`, {}, KEY,
            ['/'], KEY
        ],
        ['kept from an earlier visit', '', {[storageKeyFor(ORIGIN)]: KEY}, KEY, [], KEY],
        [
            'a new key replaces the kept one', `#k=${KEY}`,
            {[storageKeyFor(ORIGIN)]: 'old-key-123'}, KEY, ['/'], KEY
        ],
        ['none anywhere: none sent', '', {}, null, [], null],
        [
            'a malformed key is dropped from the address and not kept', '#k=<script>', {}, null,
            ['/'], null
        ],
        ['another fragment survives the key\'s removal', `#k=${KEY}&x=1`, {}, KEY, ['/#x=1'], KEY],
    ];
    for (const [name, hash, stored, key, replaced, kept] of cases) {
        test(name, () => {
            const p = page(hash, stored);
            assert.equal(takePairingKey(p), key);
            assert.deepEqual(p.replaced, replaced);
            assert.equal(p.storage.getItem(storageKeyFor(ORIGIN)), kept);
        });
    }

    test('each address has its own key', () => {
        assert.notEqual(storageKeyFor('http://10.0.0.2:8000'), storageKeyFor(ORIGIN));
        const p = page('', {[storageKeyFor('http://10.0.0.2:8000')]: KEY});
        assert.equal(takePairingKey(p), null);
    });

    test('a browser without storage still uses the key for this visit', () => {
        const p = page(`#k=${KEY}`);
        p.storage = {
            getItem() { throw new Error('SecurityError'); },
            setItem() { throw new Error('SecurityError'); },
        };
        assert.equal(takePairingKey(p), KEY);
        assert.deepEqual(p.replaced, ['/']);
    });
});
